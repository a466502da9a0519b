// Transactions of theDatabase as scopes that the logic owns: a window never
// commits or rolls back; the logic function that reads or changes data holds
// a scope, and the scope ends the engine's transaction when it leaves.
//
// The engine keeps one transaction per thread: the first read takes the
// shared lock, the first change the exclusive lock, and a commit or a
// rollback ends it (releasing the locks and resetting every cursor of the
// thread). So a scope must be declared before the cursors it covers.
//
//  - ReadScope: leaving, it ends the transaction it began (a rollback: a read
//    scope saves nothing, and releases the shared lock at once). One begun
//    before it, outside any scope (a test's fixture, a cursor its caller
//    holds), it leaves to whoever began it.
//  - WriteScope: commit() commits and ends the scope's transaction (scopes
//    opened after it, while the object lives on, are outermost ones of
//    their own); leaving without a commit that returned (a refusal, an
//    exception) rolls back, so nothing half written is ever saved by a later
//    commit. A scope commits once.
//
// Invariants
//  - Scopes nest, and only the outermost one ends the transaction: a scope
//    inside another joins its transaction. An inner WriteScope's commit()
//    leaves the saving to the outer one; an inner WriteScope that leaves
//    uncommitted rolls the whole transaction back at once, and the outer
//    one's commit() then reports an assertion failure (AssertionFailed) instead of
//    saving the rest, since part of its work is gone.
//  - A WriteScope never opens inside a ReadScope (reported as AssertionFailed): the
//    read scope would roll its work back.
//  - A failed commit (a lost file, a revoked lock) throws the engine's
//    dbException; the scope has then rolled back when the exception leaves it.
//  - The program writes only inside a WriteScope; an outermost WriteScope
//    saves or undoes whatever the thread's transaction holds.
//
// GUI thread only (the nesting is counted per process, for theDatabase).
#pragma once

// True while a WriteScope is open: the thread's transaction is a change to
// be saved, whatever it reads first.
bool writeScopeOpen();

class ReadScope {
public:
    ReadScope();
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    bool ends_;  // outermost, and no transaction was running when it began
};

class WriteScope {
public:
    WriteScope();
    // Rolls back unless commit() returned.
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    // Outermost: commits theDatabase (a dbException when refused). Inside
    // another WriteScope: the outer one saves it.
    void commit();

private:
    bool outermost_;
    bool committed_ = false;
};
