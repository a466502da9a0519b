#include "store/transaction.h"

#include "engine/error.h"
#include "store/the_database.h"

namespace {

// The scopes open now, outermost first by kind; GUI thread only.
struct OpenScopes {
    int count = 0;
    bool writing = false;    // the outermost scope is a WriteScope
    bool abandoned = false;  // an inner WriteScope left uncommitted and rolled back
};
OpenScopes scopes;

void rollBackQuietly() {
    try {
        theDatabase.rollback();
    } catch (const dbException&) {
        // A revoked lock or an internal fault while undoing: the engine has
        // ended the transaction, and a destructor cannot report it.
    }
}

}  // namespace

bool writeScopeOpen() { return scopes.count > 0 && scopes.writing; }

ReadScope::ReadScope() : ends_(scopes.count == 0 && !theDatabase.inTransaction()) { ++scopes.count; }

ReadScope::~ReadScope() {
    --scopes.count;
    if (ends_) rollBackQuietly();
}

WriteScope::WriteScope() : outermost_(scopes.count == 0) {
    if (!outermost_ && !scopes.writing)
        theDatabase.assertionFailed("transaction", "WriteScope inside a ReadScope", __LINE__);
    ++scopes.count;
    if (outermost_) {
        scopes.writing = true;
        scopes.abandoned = false;
    }
}

WriteScope::~WriteScope() {
    if (outermost_ && committed_) return;  // closed by its commit
    --scopes.count;
    if (outermost_) {
        scopes.writing = false;
        rollBackQuietly();
    } else if (!committed_) {
        scopes.abandoned = true;
        rollBackQuietly();
    }
}

void WriteScope::commit() {
    if (committed_) theDatabase.assertionFailed("transaction", "a WriteScope committed twice", __LINE__);
    if (scopes.abandoned) {
        rollBackQuietly();
        theDatabase.assertionFailed("transaction", "commit after an inner WriteScope was abandoned", __LINE__);
    }
    if (!outermost_) {
        committed_ = true;
        return;
    }
    theDatabase.commit();
    committed_ = true;
    --scopes.count;
    scopes.writing = false;
}
