// Metatable rows: the Metatable's own row of a new file byte for byte, a
// table's row from its descriptor, the rows a first schema load writes, and
// the exact comparison of a stored row with a descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/metatable.h"
#include "engine/reference.h"
#include "engine/schema_load.h"
#include "engine/table_descriptor.h"
#include "tests/engine/schema_fixture.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"

namespace {

using L = dbMetatableLayout;

int32_t int4At(const char* bytes, size_t offset) { return loadUnaligned<int32_t>(bytes + offset); }

TEST(MetatableRow, NewFileRowIsByteExact) {
    std::vector<char> row(dbMetatableRowSize + 8, '\x7f');  // guard bytes after the row
    dbWriteMetatableRow(row.data());
    const char* r = row.data();

    EXPECT_EQ(int4At(r, 0), 1041);  // size
    EXPECT_EQ(int4At(r, 4), 0);     // next
    EXPECT_EQ(int4At(r, 8), 0);     // prev
    EXPECT_EQ(int4At(r, L::nameSize), 10);
    // The texts start after the fixed part and the elements: 52 + 17 * 44 = 800.
    EXPECT_EQ(int4At(r, L::nameOffset), 800);
    EXPECT_EQ(int4At(r, L::fieldsCount), 17);
    EXPECT_EQ(int4At(r, L::fieldsOffset), 52);
    EXPECT_EQ(int4At(r, L::fixedSize), 52);
    EXPECT_EQ(int4At(r, L::nRows), 0);
    EXPECT_EQ(int4At(r, L::nColumns), 5);
    EXPECT_EQ(int4At(r, L::firstRow), 0);
    EXPECT_EQ(int4At(r, L::lastRow), 0);
    EXPECT_EQ(int4At(r, L::count), 0);

    struct Element {
        const char* name;
        int32_t type, size, offset;
    };
    // The parts of the array follow it, and their offsets are relative to one 44-byte array
    // element, not to the row. Top-level offsets start at 12, after size, next and prev.
    const Element elements[17] = {
        {"name", 7, 8, 12},
        {"fields", 9, 8, 20},
        {"fields[]", 19, 44, 0},
        {"fields[].name", 7, 8, 0},
        {"fields[].tableName", 7, 8, 8},
        {"fields[].inverse", 7, 8, 16},
        {"fields[].type", 3, 4, 24},
        {"fields[].offset", 3, 4, 28},
        {"fields[].size", 3, 4, 32},
        {"fields[].hashTable", 8, 4, 36},
        {"fields[].tTree", 8, 4, 40},
        {"fixedSize", 3, 4, 28},
        {"nRows", 3, 4, 32},
        {"nColumns", 3, 4, 36},
        {"firstRow", 8, 4, 40},
        {"lastRow", 8, 4, 44},
        {"count", 3, 4, 48},
    };
    // The explicit length takes in the terminating zero, so the next text starts at 800 + 10 =
    // 810.
    std::string texts("Metatable", 10);
    size_t position = 810;
    for (size_t i = 0; i < 17; ++i) {
        const Element& e = elements[i];
        // Text offsets are relative to the element that holds them. For the first, at = 52 and
        // position = 810, so its name lies at 758, the empty table name at 763 and the empty
        // inverse at 764; the next element's texts start at 817.
        const size_t at = 52 + 44 * i;
        const int32_t nameSize = int32_t(strlen(e.name)) + 1;
        const int32_t expected[11] = {nameSize, int32_t(position - at),
                                      1,        int32_t(position + nameSize - at),
                                      1,        int32_t(position + nameSize + 1 - at),
                                      e.type,  // index flags 0
                                      e.offset, e.size,
                                      0,        0};
        for (size_t k = 0; k < 11; ++k) {
            EXPECT_EQ(int4At(r, at + 4 * k), expected[k]) << e.name << " word " << k;
        }
        texts.append(e.name, size_t(nameSize));
        // An absent table name and inverse still take one zero byte each, which is why position
        // moves on by two more than the name.
        texts.append(2, '\0');
        position += size_t(nameSize) + 2;
    }
    EXPECT_EQ(position, 1041u);
    // Comparing the block from 800 to 1041 as a whole also checks the terminators and the empty
    // texts, which the offsets alone do not.
    EXPECT_EQ(std::string(r + 800, 241), texts);
    // Still the filler, so the writer did not run on past the row's last byte.
    EXPECT_EQ(row[1041], '\x7f');
}

// ---- a table's row ----

struct Category {
    const char* name;
};
dbFieldDescriptor* describeCategory() {
    return describeStringField(field<const char*>("name", offsetof(Category, name)));
}

struct Payee {
    dbReference<Category> category;
    const char* id;
    const char16_t* name;
    double amount;
    dbDateTime since;
};
// A describe function takes no arguments, so the reference target and the inverse name reach
// describePayee through these globals. They must be set before the Payee descriptor is
// constructed.
dbTableDescriptor* payeeCategoryTarget = nullptr;
const char* payeeInverse = nullptr;
dbFieldDescriptor* describePayee() {
    dbFieldDescriptor* list = describeReferenceField(
        field<dbReference<Category>>("category", offsetof(Payee, category), 0, payeeInverse), payeeCategoryTarget);
    list = joinFieldLists(list, describeStringField(field<const char*>("id", offsetof(Payee, id), fieldHashed)));
    list =
        joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Payee, name), fieldIndexed)));
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Payee, amount))));
    list = joinFieldLists(list, describeDateTimeField(field<dbDateTime>("since", offsetof(Payee, since))));
    return list;
}

using MetatableFixture = SchemaFixture;

TEST_F(MetatableFixture, TableRowHoldsElementsTypeWordsAndTexts) {
    auto category = std::make_unique<dbTableDescriptor>("Category", nullptr, sizeof(Category), &describeCategory);
    payeeCategoryTarget = category.get();
    payeeInverse = "payees";
    auto payee = std::make_unique<dbTableDescriptor>("Payee", nullptr, sizeof(Payee), &describePayee);
    // Can be cleared already, as the constructor has run describePayee by now.
    payeeInverse = nullptr;
    payee->autoIncrementCount = 7;

    // category, id, name, amount, since, since.stamp
    ASSERT_EQ(payee->fieldCount, 6);
    // Each bracket is one element: its name, table name and inverse, plus three terminating zeros.
    // The category field gives 8 + 8 + 6 + 3 = 25. With the 6 bytes of "Payee" the total is 74, so
    // the row takes 52 + 264 + 74 = 390 bytes.
    const size_t texts = strlen("Payee") + 1 + (8 + 8 + 6 + 3) + (2 + 3) + (4 + 3) + (6 + 3) + (5 + 3) + (11 + 3);
    EXPECT_EQ(payee->storedDescriptionSize(), texts);
    const size_t size = dbStoredRowSize(payee.get());
    EXPECT_EQ(size, 52 + 44 * 6 + texts);

    // The filler is not zero, so a terminator the writer left out would show up as a wrong text.
    std::vector<char> row(size, '\x5a');
    payee->writeStoredDescription(row.data());
    dbMetatableRow r(row.data());
    EXPECT_STREQ(r.name(), "Payee");
    EXPECT_EQ(r.get(L::nameOffset), int32_t(52 + 44 * 6));
    EXPECT_EQ(r.fieldCount(), 6);
    EXPECT_EQ(r.get(L::fixedSize), payee->fixedSize);
    // Five columns but six fields, because since.stamp is a part of since.
    EXPECT_EQ(r.get(L::nColumns), 5);
    EXPECT_EQ(r.get(L::count), 7);
    EXPECT_EQ(r.nRows(), 0);

    struct Expected {
        const char* name;
        const char* table;
        const char* inverse;
        int32_t typeWord;
    };
    // The low byte of the type word is the field type and the index flags sit above it, hence the
    // factor 256.
    const Expected expected[6] = {
        {"category", "Category", "payees", 8},
        {"id", "", "", fieldHashed * 256 + 7},
        {"name", "", "", fieldIndexed * 256 + 23},
        {"amount", "", "", 6},
        {"since", "", "", 19},
        {"since.stamp", "", "", 3},
    };
    int32_t i = 0;
    for (dbFieldDescriptor* fd = payee->firstField; fd != nullptr; fd = fd->nextField, ++i) {
        dbMetatableRow::Element e = r.element(i);
        EXPECT_STREQ(e.name(), expected[i].name);
        EXPECT_STREQ(e.tableName(), expected[i].table) << expected[i].name;
        EXPECT_STREQ(e.inverseName(), expected[i].inverse) << expected[i].name;
        EXPECT_EQ(e.get(L::elementType), expected[i].typeWord) << expected[i].name;
        EXPECT_EQ(e.offset(), fd->storedOffset) << expected[i].name;
        EXPECT_EQ(e.size(), int32_t(fd->storedSize)) << expected[i].name;
    }
    // The texts end exactly at the row's end.
    EXPECT_EQ(std::string(row.data() + size - 14, 14), std::string("since.stamp\0\0\0", 14));
    // The descriptor it points to ends with this test, and a later describePayee must not pick it
    // up.
    payeeCategoryTarget = nullptr;
}

TEST_F(MetatableFixture, FirstLoadLinksRowsNewestDescriptorFirst) {
    // The target has to be declared first, because describePayee reads payeeCategoryTarget when
    // Payee is declared.
    dbTableDescriptor* category = declare("Category", sizeof(Category), &describeCategory);
    payeeCategoryTarget = category;
    dbTableDescriptor* payee = declare("Payee", sizeof(Payee), &describePayee);

    ASSERT_TRUE(dbSchemaLoader(db, storage).loadSchema(true));
    EXPECT_TRUE(storage.exclusiveLock);
    EXPECT_EQ(storage.commits, 1);

    dbMetatableRow meta(storage.getObject(dbMetatableId));
    EXPECT_EQ(meta.nRows(), 2);
    EXPECT_EQ(meta.get(L::count), 2);
    // Payee was registered last, so it is first in the chain and first in the file.
    const oid_t first = meta.firstRow();
    EXPECT_EQ(first, payee->tableId);
    EXPECT_EQ(meta.lastRow(), category->tableId);
    EXPECT_EQ(dbMetatableRow(storage.getObject(first)).next(), category->tableId);
    EXPECT_EQ(storage.header(category->tableId)->prev, first);

    for (dbTableDescriptor* table : {payee, category}) {
        std::vector<char> expected(dbStoredRowSize(table));
        table->writeStoredDescription(expected.data());
        std::vector<char> stored = storage.bytes(table->tableId);
        ASSERT_EQ(stored.size(), expected.size()) << table->name;
        // Starts after the 12 bytes of size, next and prev: the loader links the stored rows,
        // while the expected row is in no chain.
        EXPECT_EQ(memcmp(stored.data() + 12, expected.data() + 12, expected.size() - 12), 0) << table->name;
        EXPECT_EQ(table->db, &db);
        // The bucket comes from the address of the name, not from its letters.
        EXPECT_EQ(testStorage(db).tableHash[reinterpret_cast<uintptr_t>(table->name) % 1009], table);
    }
    payeeCategoryTarget = nullptr;
}

// equalsStoredTable against rows written from variations of one table.
struct Item {
    int32_t code;
    const char* label;
    int32_t extra;
};
struct ItemShape {
    uint32_t codeFlags;
    bool labelWide;
    bool withExtra;
    const char* codeName;
};
// Read by describeItem, which takes no arguments; item sets it before the constructor runs.
ItemShape itemShape;
dbFieldDescriptor* describeItem() {
    dbFieldDescriptor* list =
        describeInt4Field(field<int32_t>(itemShape.codeName, offsetof(Item, code), itemShape.codeFlags));
    dbFieldDescriptor* label = field<const char*>("label", offsetof(Item, label));
    // The member's own type does not matter when the label is declared wide, since these
    // descriptors are only compared and no Item record is written.
    list = joinFieldLists(list, itemShape.labelWide ? describeWStringField(label) : describeStringField(label));
    if (itemShape.withExtra) {
        list = joinFieldLists(list, describeInt4Field(field<int32_t>("extra", offsetof(Item, extra))));
    }
    return list;
}

std::unique_ptr<dbTableDescriptor> item(const ItemShape& shape) {
    itemShape = shape;
    // Without extra the record ends where extra would begin, so the declared size shrinks with the
    // column.
    return std::make_unique<dbTableDescriptor>("Item", nullptr, shape.withExtra ? sizeof(Item) : offsetof(Item, extra),
                                               &describeItem);
}

TEST(MetatableCompare, ExactMatchNeedsNamesOffsetsFlagsAndTypes) {
    const ItemShape stored{fieldHashed, false, true, "code"};
    struct Case {
        const char* what;
        ItemShape declared;
        bool equal;
    };
    // Each case after the first differs from the stored shape in one point, so a failure tells
    // which property the comparison got wrong.
    const Case cases[] = {
        {"same declaration", stored, true},
        {"index flag changed", {fieldIndexed, false, true, "code"}, false},
        {"text became wide", {fieldHashed, true, true, "code"}, false},
        {"column removed", {fieldHashed, false, false, "code"}, false},
        {"column renamed", {fieldHashed, false, true, "number"}, false},
    };
    std::vector<char> row;
    {
        auto table = item(stored);
        // Stored in the row as its count; the fresh descriptors in the loop must take it over.
        table->autoIncrementCount = 41;
        row.assign(dbStoredRowSize(table.get()), 0);
        table->writeStoredDescription(row.data());
        // The row names the field's hash table.
        dbPutRowValue(row.data() + 52, L::elementHashTable, 9000);
    }
    for (const Case& c : cases) {
        auto table = item(c.declared);
        EXPECT_EQ(table->equalsStoredTable(row.data()), c.equal) << c.what;
        // The count is expected on a mismatch too, not just when the tables are equal.
        EXPECT_EQ(table->autoIncrementCount, 41) << c.what;
        // On a match the descriptor must also have taken the hash table id from the row, so that
        // the field can use the stored index.
        if (c.equal) {
            EXPECT_EQ(table->firstField->hashTable, 9000u);
        }
    }
}

}  // namespace
