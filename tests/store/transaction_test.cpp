// Read and write scopes: what a scope saves or undoes when it leaves, how
// scopes nest, and an engine failure answered as an Outcome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/outcome.h"
#include "store/records.h"
#include "store/transaction.h"
#include "tests/support/test_database.h"

namespace {

class TransactionTest : public ::testing::Test {
protected:
    static void addCategory(const std::string& name) {
        CustomerCategory category;
        category.name = name.c_str();
        insertRecord(theDatabase, category);
    }
    static int categories() {
        ReadScope reading;
        dbCursor<CustomerCategory> all;
        return all.selectAll();
    }
    static bool holdsLock() { return theDatabase.inTransaction(); }
    static std::string readWhole(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Categories as another open of the file sees them: only what was committed.
    int committedCategories() {
        db.close();
        EXPECT_TRUE(theDatabase.setDataFolder(db.tempFolder().path().string()) &&
                    theDatabase.open("Vellaro", db.file().c_str()));
        return categories();
    }

    TestDatabase db;
};

}  // namespace

TEST_F(TransactionTest, AWriteScopeLeftUncommittedSavesNothing) {
    struct Case {
        const char* how;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"returns without a commit",
         [] {
             WriteScope writing;
             addCategory("refused");
         }},
        {"an exception leaves it",
         [] {
             try {
                 WriteScope writing;
                 addCategory("thrown");
                 throw std::runtime_error("check failed");
             } catch (const std::runtime_error&) {
             }
         }},
        {"an engine error leaves it",
         [] {
             try {
                 WriteScope writing;
                 addCategory("engine");
                 korvexCursor<CustomerCategory> none;
                 none.get();  // no current record: the engine's internal check throws
             } catch (const dbException&) {
             }
         }},
        {"its inner scope committed, it did not",
         [] {
             WriteScope outer;
             addCategory("outer");
             WriteScope inner;
             addCategory("inner");
             inner.commit();
         }},
    };
    for (const Case& c : cases) {
        c.work();
        EXPECT_FALSE(holdsLock()) << c.how;
        {
            WriteScope later;  // a later commit does not save it either
            later.commit();
        }
        EXPECT_EQ(categories(), 0) << c.how;
    }
    EXPECT_EQ(committedCategories(), 0);
}

TEST_F(TransactionTest, ACommittedWriteScopeSavesItsWorkAndItsInnerScopes) {
    {
        WriteScope outer;
        addCategory("outer");
        {
            WriteScope inner;
            addCategory("inner");
            inner.commit();
            EXPECT_TRUE(holdsLock());  // the outer scope still holds the transaction
        }
        {
            ReadScope reading;  // a read inside ends nothing
        }
        EXPECT_TRUE(holdsLock());
        outer.commit();
    }
    EXPECT_FALSE(holdsLock());
    EXPECT_EQ(committedCategories(), 2);
}

TEST_F(TransactionTest, AnAbandonedInnerScopeUndoesTheWholeTransactionAndRefusesTheOuterCommit) {
    WriteScope outer;
    addCategory("outer");
    {
        WriteScope inner;
        addCategory("inner");
    }
    addCategory("after");
    try {
        outer.commit();
        FAIL() << "the outer commit saved work of which a part was undone";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed));
    }
    EXPECT_EQ(categories(), 0);
}

TEST_F(TransactionTest, AReadScopeEndsTheReadItBeganAndHoldsNoWriteScope) {
    {
        ReadScope reading;
        EXPECT_EQ(categories(), 0);
        dbCursor<CustomerCategory> all;
        all.selectAll();
        EXPECT_TRUE(holdsLock());
        try {
            WriteScope writing;
            FAIL() << "a write scope opened inside a read scope, which would roll it back";
        } catch (const dbException& e) {
            EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed));
        }
    }
    EXPECT_FALSE(holdsLock());
    // A read its caller began outside any scope, with a cursor standing on a
    // row, is the caller's to end.
    dbCursor<CustomerCategory> callers;
    callers.selectAll();
    EXPECT_EQ(categories(), 0);
    EXPECT_TRUE(holdsLock());
    theDatabase.rollback();
}

TEST_F(TransactionTest, ARefusedCommitIsAFailedOutcomeAndSavesNothing) {
    ASSERT_EQ(::unlink(db.file().c_str()), 0);  // the file is lost under the program
    const Outcome outcome = attempt([] {
        WriteScope writing;
        addCategory("lost");
        writing.commit();
        return Outcome();
    });
    ASSERT_TRUE(outcome.isFailed());
    EXPECT_FALSE(outcome.done());
    ASSERT_NE(outcome.failure(), nullptr);
    EXPECT_TRUE(dbIsLostFile(*outcome.failure()));
    EXPECT_STREQ(outcome.message().c_str(), lostFileMessage(LostFile::gone, LostFileAct::save));
    EXPECT_FALSE(holdsLock());
    EXPECT_EQ(categories(), 0);
}

// An older copy of the file written over it in place refuses every
// transaction as it begins: one that only reads is told as a read refused,
// claiming no change; in a write scope, whose first step reads too, the
// change is told as not saved.
TEST_F(TransactionTest, ATransactionRefusedAsItBeginsInAFileWrittenOverIsToldByItsScope) {
    const std::string older = readWhole(db.file());
    WriteScope before;
    addCategory("saved");
    before.commit();
    ASSERT_TRUE(std::ofstream(db.file(), std::ios::binary | std::ios::trunc) << older);
    const Outcome read = attempt([] {
        ReadScope reading;
        dbCursor<CustomerCategory> all;
        all.selectAll();
        return Outcome();
    });
    ASSERT_TRUE(read.isFailed());
    EXPECT_STREQ(read.message().c_str(), lostFileMessage(LostFile::replaced, LostFileAct::access));
    const Outcome written = attempt([] {
        WriteScope writing;
        categories();
        addCategory("refused");
        writing.commit();
        return Outcome();
    });
    ASSERT_TRUE(written.isFailed());
    EXPECT_STREQ(written.message().c_str(), lostFileMessage(LostFile::replaced, LostFileAct::save));
    EXPECT_FALSE(holdsLock());
}
