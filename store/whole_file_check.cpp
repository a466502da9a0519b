/*
 * Walks an open database inside a ReadScope and answers from its damage state, so damage found
 * before a close or a caught exception counts.
 */
#include "store/whole_file_check.h"

#include "engine/error.h"
#include "store/the_database.h"
#include "store/transaction.h"

bool wholeFileCheckFindsDamage() {
    if (theDatabase.isOpen() && !theDatabase.damageMet()) {
        ReadScope checking;
        try {
            theDatabase.checkFileNow();
        } catch (const dbException&) {
            // Reported, and so noted as damage met.
        }
    }
    return theDatabase.damageMet() || theDatabase.fileCheckFoundDamage();
}
