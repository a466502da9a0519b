// One record by its object id, read or changed in a scope of its own: the
// way a window's editor is filled from a stored record and its changes are
// stored back, without the window holding a cursor or a transaction.
//
// An id that holds no record of T any more (removed meanwhile) is answered
// as absent; nothing else is read or written then.
//
// GUI thread only, through theDatabase.
#pragma once

#include <vector>

#include "engine/field_types.h"
#include "store/korvex_cursor.h"
#include "store/outcome.h"
#include "store/the_database.h"
#include "store/transaction.h"

// Calls use with the record while a read scope holds it (its texts are
// valid only during the call); false when the id holds no record of T.
template <class T, class Use>
bool readLiveRecord(oid_t id, Use&& use) {
    ReadScope reading;
    korvexCursor<T> cursor;
    const T* record = cursor.positionOnLive(dbReference<T>(id));
    if (record == nullptr) return false;
    use(*record);
    return true;
}

// Lets change write into the stored record and commits it. Refused without a
// message when the id holds no record of T; failed on an engine error.
template <class T, class Change>
Outcome changeLiveRecord(oid_t id, Change&& change) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<T> cursor(cursorForUpdate);
        T* record = cursor.positionOnLive(dbReference<T>(id));
        if (record == nullptr) return Outcome::refused(std::string());
        change(*record);
        cursor.update();
        writing.commit();
        return Outcome();
    });
}

// Removes the records, all or none, and commits; ids that hold no record of
// T any more are passed over.
template <class T>
Outcome removeLiveRecords(const std::vector<oid_t>& ids) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<T> cursor(cursorForUpdate);
        for (oid_t id : ids) {
            if (cursor.positionOnLive(dbReference<T>(id)) != nullptr) cursor.removeCurrent();
        }
        writing.commit();
        return Outcome();
    });
}

// Stores a new record (the engine copies its texts) and commits.
template <class T>
Outcome addRecord(const T& record) {
    return attempt([&] {
        WriteScope writing;
        insertRecord(theDatabase, record);
        writing.commit();
        return Outcome();
    });
}
