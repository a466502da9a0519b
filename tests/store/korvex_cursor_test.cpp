// Row-counting cursors: seek and position on a table walk and on a
// materialised selection, find, positionOnLive and get without a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_header.h"
#include "engine/query.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "tests/support/test_database.h"

namespace {

class KorvexCursorTest : public ::testing::Test {
protected:
    // Categories "c0", "c1", ... in insertion order; returns their references.
    std::vector<dbReference<CustomerCategory>> addCategories(int count) {
        // The references come back in insertion order, so refs[i] belongs to the category named
        // "c" plus i.
        std::vector<dbReference<CustomerCategory>> refs;
        korvexBuffer texts;
        for (int i = 0; i < count; i++) {
            CustomerCategory category;
            category.name = texts.store("c" + std::to_string(i));
            refs.push_back(insertRecord(theDatabase, category));
            // Once the names spill into a second block the arena starts over, which keeps it from
            // growing with count. This must follow insertRecord, as the name of the record just
            // inserted is overwritten next.
            if (texts.currentBlock != &texts.firstBlock) texts.rewind();
        }
        theDatabase.commit();
        return refs;
    }
    // Returns a copy, so that a name can still be compared after the cursor has moved on.
    static std::string name(korvexCursor<CustomerCategory>& c) { return c.get()->name; }

    TestDatabase db;
};

}  // namespace

TEST_F(KorvexCursorTest, SeekOnATableWalkStepsFromTheCurrentRow) {
    addCategories(5);
    korvexCursor<CustomerCategory> cursor;
    ASSERT_EQ(cursor.selectAll(), 5);
    // selectAll on a table keeps no list of rows; the cursor walks the table itself, and a seek
    // has to step from row to row.
    ASSERT_TRUE(cursor.wholeTable);
    EXPECT_EQ(cursor.position(), 0);
    EXPECT_EQ(name(cursor), "c0");

    ASSERT_NE(cursor.at(3), nullptr);
    EXPECT_EQ(cursor.position(), 3);
    EXPECT_EQ(name(cursor), "c3");
    ASSERT_NE(cursor.at(1), nullptr);  // two steps back
    EXPECT_EQ(cursor.position(), 1);
    EXPECT_EQ(name(cursor), "c1");
    // Rows run from 0 to 4. Where a table walk stands after a failed seek is not checked here;
    // first() below sets it to a known row.
    EXPECT_FALSE(cursor.seek(7));
    EXPECT_EQ(cursor.at(7), nullptr);

    ASSERT_TRUE(cursor.first());
    EXPECT_EQ(cursor.position(), 0);
    ASSERT_NE(cursor.next(), nullptr);
    EXPECT_EQ(cursor.position(), 1);
    EXPECT_EQ(name(cursor), "c1");
}

TEST_F(KorvexCursorTest, SeekOnASelectionJumpsThroughSegments) {
    addCategories(3000);
    korvexCursor<CustomerCategory> cursor;
    dbQuery all("order by name");  // a materialised, sorted selection
    ASSERT_EQ(cursor.select(all), 3000);
    ASSERT_FALSE(cursor.wholeTable);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) names.push_back("c" + std::to_string(i));
    // The query sorts names as texts, so "c10" comes before "c2" and a row's number is not the
    // number in its name.
    std::sort(names.begin(), names.end());

    // Jumps forwards and backwards, to the first and the last row and to two neighbours, so that
    // no jump can rely on the one before it.
    for (uint32_t row : {2500u, 0u, 1023u, 1024u, 2999u, 7u}) {
        ASSERT_NE(cursor.at(row), nullptr) << row;
        EXPECT_EQ(cursor.position(), int32_t(row));
        EXPECT_EQ(name(cursor), names[row]) << row;
    }
    ASSERT_NE(cursor.at(2500), nullptr);
    EXPECT_FALSE(cursor.seek(3000));
    EXPECT_EQ(cursor.position(), 2500);  // a failed seek leaves the cursor where it was
    EXPECT_EQ(name(cursor), names[2500]);
    // Stepping goes on from row 2500, which shows that the failed seek left the walking state
    // intact as well as the number.
    ASSERT_NE(cursor.next(), nullptr);
    EXPECT_EQ(cursor.position(), 2501);
    EXPECT_EQ(name(cursor), names[2501]);
}

TEST_F(KorvexCursorTest, SeekInAnEmptyTableFindsNoRow) {
    korvexCursor<CustomerCategory> cursor;
    ASSERT_EQ(cursor.selectAll(), 0);
    EXPECT_FALSE(cursor.seek(0));
    EXPECT_EQ(cursor.at(0), nullptr);
    EXPECT_THROW(
        {
            try {
                // Without a current row get throws an error that carries no code and a null
                // message, so a handler cannot print getMessage unchecked. The exception is looked
                // at here and thrown on for EXPECT_THROW to see.
                cursor.get();
            } catch (const dbException& e) {
                EXPECT_EQ(e.code(), dbErrorCode::NoError);
                EXPECT_EQ(e.getMessage(), nullptr);
                EXPECT_EQ(e.argument, 0);
                throw;
            }
        },
        dbException);
}

TEST_F(KorvexCursorTest, FindGivesTheRowOfAReference) {
    const auto refs = addCategories(5);
    korvexCursor<CustomerCategory> cursor;
    ASSERT_EQ(cursor.selectAll(), 5);
    ASSERT_NE(cursor.find(refs[2]), nullptr);
    EXPECT_EQ(cursor.position(), 2);
    EXPECT_EQ(name(cursor), "c2");
    EXPECT_EQ(cursor.currentRef(), refs[2]);
    // An id well beyond the five rows. The search runs through the whole selection, which is why
    // it ends on the last row instead of going back.
    EXPECT_EQ(cursor.find(dbReference<CustomerCategory>(refs[4].getOid() + 1000)), nullptr);
    EXPECT_EQ(cursor.position(), 4);  // left on the last row
}

TEST_F(KorvexCursorTest, PositionOnLiveRefusesNullAndRemovedReferences) {
    const auto refs = addCategories(3);
    {
        korvexCursor<CustomerCategory> remover(cursorForUpdate);
        // Goes straight to a row by its reference, with no selection made first.
        ASSERT_NE(remover.positionOnLive(refs[1]), nullptr);
        remover.removeCurrent();
        theDatabase.commit();
    }
    korvexCursor<CustomerCategory> cursor;
    // Rows "c0" and "c2" are left, so row 1 is "c2".
    ASSERT_EQ(cursor.selectAll(), 2);
    ASSERT_NE(cursor.at(1), nullptr);
    const oid_t before = cursor.getOid();
    struct Case {
        const char* what;
        dbReference<CustomerCategory> ref;
    };
    // Four references without a live category behind them: none, one whose row was removed, an id
    // not given to any row here, and an object of the engine's own.
    const Case cases[] = {
        {"null", dbReference<CustomerCategory>()},
        {"removed", refs[1]},
        {"never handed out", dbReference<CustomerCategory>(0x7ffffff0)},
        {"internal object", dbReference<CustomerCategory>(dbBitmapId)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cursor.positionOnLive(c.ref), nullptr) << c.what;
        // Unlike find, a refusal leaves the cursor on its row with its number unchanged.
        EXPECT_EQ(cursor.getOid(), before) << c.what;
        EXPECT_EQ(cursor.position(), 1) << c.what;
    }
    // A live reference is still accepted after the refusals.
    ASSERT_NE(cursor.positionOnLive(refs[2]), nullptr);
    EXPECT_EQ(name(cursor), "c2");
}
