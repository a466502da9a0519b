// The check of a stored table description: every row the engine writes passes
// (every stored type, structures in place, arrays of structures, the odd
// layouts the rules give, the table of tables' own row), and a row damaged in
// its packing, its layout, its nesting or its index ids is refused with what
// failed. The schema load's refusals on a real file, in every access type,
// are in damaged_file_test.cpp.
#include "engine/table_description_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/array.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/metatable.h"
#include "engine/rectangle.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/test_field.h"

namespace table_description_check_test {

using L = dbMetatableLayout;

constexpr oid_t rowId = dbFirstUserId;
constexpr const char* misplacedTexts = "a table description's texts lie elsewhere than the packing puts them";
constexpr const char* misplacedField = "a table description's field lies elsewhere than the fields before it end";
constexpr const char* wrongSize = "a table description's field has another size than its type";

struct Other {
    int32_t number;
    static dbTableDescriptor dbDescriptor;
};
dbTableDescriptor Other::dbDescriptor("Other", nullptr, 0,
                                      [] { return describeInt4Field(field<int32_t>("number", 0)); });

// A field of each stored type: in-place structures after an odd offset, one
// inside another, and an array of structures.
struct Part {
    int16_t a;
    double b;
    const char* c;
};
dbFieldDescriptor* describeLedger() {
    dbFieldDescriptor* list = describeBoolField(field<bool>("flag", 0));
    // A structure after one byte: it lies at its first component, 13.
    dbFieldDescriptor* pair =
        joinFieldLists(describeInt1Field(field<int8_t>("x", 0)), describeInt4Field(field<int32_t>("y", 4)));
    list = joinFieldLists(list, new dbFieldDescriptor("pair", 8, 8, 0, nullptr, pair));
    list = joinFieldLists(list, describeInt2Field(field<int16_t>("small", 16)));
    list = joinFieldLists(
        list, describeInt4Field(field<int32_t>("number", 20, fieldHashed | fieldIndexed | fieldAutoIncrement)));
    list = joinFieldLists(list, describeInt8Field(field<int64_t>("big", 24)));
    list = joinFieldLists(list, describeReal4Field(field<float>("ratio", 32)));
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", 40)));
    list =
        joinFieldLists(list, describeStringField(field<const char*>("code", 48, fieldIndexed | fieldCaseInsensitive)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", 56, fieldHashed)));
    list = joinFieldLists(list, describeReferenceField(field<dbReference<Other>>("other", 64), &Other::dbDescriptor));
    list = joinFieldLists(list, describeByteArrayField(field<dbArray<signed char>>("bytes", 72)));
    list = joinFieldLists(list, describeDateTimeField(field<dbDateTime>("when", 88)));
    list = joinFieldLists(list, describeRawField(field<char[3]>("tag", 92)));
    list = joinFieldLists(list, describeRectangleField(field<dbRectangle>("area", 96, fieldIndexed)));
    // A structure inside a structure.
    dbFieldDescriptor* inner =
        joinFieldLists(describeInt1Field(field<int8_t>("q", 0)), describeReal8Field(field<double>("r", 8)));
    dbFieldDescriptor* outer = joinFieldLists(describeInt2Field(field<int16_t>("p", 0)),
                                              new dbFieldDescriptor("inner", 8, 16, 0, nullptr, inner));
    list = joinFieldLists(list, new dbFieldDescriptor("outer", 112, 24, 0, nullptr, outer));
    // An array of structures.
    dbFieldDescriptor* part = describeInt2Field(field<int16_t>("a", offsetof(Part, a)));
    part = joinFieldLists(part, describeReal8Field(field<double>("b", offsetof(Part, b))));
    part = joinFieldLists(part, describeStringField(field<const char*>("c", offsetof(Part, c))));
    auto* parts = new dbFieldDescriptor("parts", 136, sizeof(dbAnyArray));
    parts->type = parts->appType = dbField::tpArray;
    parts->storedSize = dbField::storedSize(dbField::tpArray);
    parts->alignment = dbField::storedAlignment(dbField::tpArray);
    parts->components = new dbFieldDescriptor("[]", 0, sizeof(Part), 0, nullptr, part);
    return joinFieldLists(list, parts);
}

class TableDescriptionCheck : public testing::Test {
protected:
    TableDescriptionCheck() : ledger("Ledger", nullptr, 0, &describeLedger) {}

    // The row the engine writes for the table, its record header included.
    static std::vector<char> rowOf(const dbTableDescriptor& table) {
        std::vector<char> row(dbStoredRowSize(&table));
        storeUnaligned(row.data(), uint32_t(row.size()));
        table.writeStoredDescription(row.data());
        return row;
    }
    // Where the element of the field named longName lies in the row.
    size_t elementOf(const char* longName) const {
        size_t at = L::header;
        for (const dbFieldDescriptor* fd = ledger.firstField; fd != nullptr; fd = fd->nextField, at += L::elementSize) {
            if (strcmp(fd->longName, longName) == 0) return at;
        }
        ADD_FAILURE() << longName;
        return 0;
    }
    static const char* problemOf(oid_t id, const std::vector<char>& row) {
        return dbTableDescriptionProblem(id, row.data(), [](oid_t, dbObjectKind) { return true; });
    }

    dbTableDescriptor ledger;
};

// The layout as declared, written and read back: the checks of the rules the
// odd places come from, and every row the engine writes passing.
TEST_F(TableDescriptionCheck, EveryRowTheEngineWritesPasses) {
    const std::vector<char> row = rowOf(ledger);
    EXPECT_EQ(problemOf(rowId, row), nullptr);
    const dbMetatableRow stored(row.data());
    auto offsetOf = [&](const char* name) { return dbMetatableRow::Element(row.data() + elementOf(name)).offset(); };
    auto sizeOf = [&](const char* name) { return dbMetatableRow::Element(row.data() + elementOf(name)).size(); };
    EXPECT_EQ(offsetOf("pair"), 13);
    EXPECT_EQ(offsetOf("pair.y"), 16);
    EXPECT_EQ(sizeOf("pair"), 8);  // 13 to 20, from the end of flag at 13
    EXPECT_EQ(offsetOf("small"), 20);
    EXPECT_EQ(offsetOf("big"), 32);
    EXPECT_EQ(offsetOf("tag"), 88);
    EXPECT_EQ(offsetOf("area"), 92);  // after 3 raw bytes, aligned to 4
    EXPECT_EQ(offsetOf("outer.inner"), 110);
    EXPECT_EQ(sizeOf("outer.inner"), 16);  // 110 to 120, raised to 8
    EXPECT_EQ(sizeOf("outer"), 16);
    EXPECT_EQ(offsetOf("parts[].b"), 8);
    EXPECT_EQ(sizeOf("parts[]"), 24);
    EXPECT_EQ(stored.get(L::fixedSize), 128);  // not padded
    EXPECT_EQ(stored.get(L::nColumns), 16);

    const dbTableDescriptor one("One", nullptr, 0, [] { return describeInt4Field(field<int32_t>("n", 0)); });
    EXPECT_EQ(problemOf(rowId, rowOf(one)), nullptr);

    // The table of tables' own row counts 5 columns of its 8, as every file
    // holds it; another row counting so is damage.
    std::vector<char> own(dbMetatableRowSize);
    dbWriteMetatableRow(own.data());
    EXPECT_EQ(problemOf(dbMetatableId, own), nullptr);
    EXPECT_STREQ(problemOf(rowId, own), "a table description counts other columns than it holds");
}

TEST_F(TableDescriptionCheck, DamagedRowsAreRefusedSayingWhatFailed) {
    auto put = [](std::vector<char>& row, size_t at, int32_t value) { storeUnaligned(row.data() + at, value); };
    auto get = [](const std::vector<char>& row, size_t at) { return loadUnaligned<int32_t>(row.data() + at); };
    // A field's name changed in place, its length kept.
    auto rename = [&](std::vector<char>& row, const char* from, const char* to) {
        const size_t at = elementOf(from);
        memcpy(row.data() + at + size_t(get(row, at + L::elementNameOffset)), to, strlen(to));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        const char* problem;
    };
    const Case cases[] = {
        {"a structure one byte longer",
         [&](std::vector<char>& r) { put(r, elementOf("pair") + L::elementStoredSize, 9); }, wrongSize},
        {"a structure apart from its first component",
         [&](std::vector<char>& r) { put(r, elementOf("pair") + L::elementOffset, 16); }, misplacedField},
        {"a structure's first component renamed out of it",
         [&](std::vector<char>& r) { rename(r, "pair.x", "pairXx"); },
         "a table description's structure is not followed by its components"},
        {"a component of a structure inside a structure one bit off",
         [&](std::vector<char>& r) { put(r, elementOf("outer.inner.r") + L::elementOffset, 113); }, misplacedField},
        {"an array's element renamed", [&](std::vector<char>& r) { rename(r, "parts[]", "parts{}"); },
         "a table description's array is not followed by its element"},
        {"a component of an array's element one bit off",
         [&](std::vector<char>& r) { put(r, elementOf("parts[].b") + L::elementOffset, 12); }, misplacedField},
        {"an array's element structure one bit longer",
         [&](std::vector<char>& r) { put(r, elementOf("parts[]") + L::elementStoredSize, 25); }, wrongSize},
        {"raw bytes of no size", [&](std::vector<char>& r) { put(r, elementOf("tag") + L::elementStoredSize, 0); },
         wrongSize},
        {"a type code only a schema change uses",
         [&](std::vector<char>& r) { put(r, elementOf("small") + L::elementType, dbField::tpAbsent); },
         "a table description's field has a type the engine does not know"},
        {"a text's offset counted from the row instead of its element",
         [&](std::vector<char>& r) {
             const size_t at = elementOf("flag");
             put(r, at + L::elementNameOffset, get(r, at + L::elementNameOffset) + int32_t(at));
         },
         misplacedTexts},
        {"the field list a field further, one field fewer",
         [&](std::vector<char>& r) {
             put(r, L::fieldsOffset, int32_t(L::header + L::elementSize));
             put(r, L::fieldsCount, get(r, L::fieldsCount) - 1);
         },
         "a table description's field list lies elsewhere than the packing puts it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> row = rowOf(ledger);
        c.damage(row);
        EXPECT_STREQ(problemOf(rowId, row), c.problem);
    }
}

// Each index id is asked for as an object of its field's kind: a hash table,
// a T-tree, an R-tree for a rectangle; one that names none is damage.
TEST_F(TableDescriptionCheck, IndexIdsNameIndexObjectsOfTheirFieldsKind) {
    auto fieldNamed = [&](const char* name) {
        dbFieldDescriptor* fd = ledger.firstField;
        while (strcmp(fd->longName, name) != 0) fd = fd->nextField;
        return fd;
    };
    fieldNamed("number")->hashTable = 9001;
    fieldNamed("number")->tTree = 9002;
    fieldNamed("code")->tTree = 9003;
    fieldNamed("area")->tTree = 9004;
    const std::vector<char> row = rowOf(ledger);
    for (dbFieldDescriptor* fd = ledger.firstField; fd != nullptr; fd = fd->nextField) fd->hashTable = fd->tTree = 0;

    std::vector<std::pair<oid_t, dbObjectKind>> asked;
    oid_t missing = 0;
    auto names = [&](oid_t id, dbObjectKind kind) {
        asked.emplace_back(id, kind);
        return id != missing;
    };
    EXPECT_EQ(dbTableDescriptionProblem(rowId, row.data(), names), nullptr);
    const std::vector<std::pair<oid_t, dbObjectKind>> expected = {
        {9001, dbHashTableObject}, {9002, dbTtreeObject}, {9003, dbTtreeObject}, {9004, dbRtreeObject}};
    EXPECT_EQ(asked, expected);
    for (const auto& [id, kind] : expected) {
        SCOPED_TRACE(id);
        missing = id;
        EXPECT_STREQ(dbTableDescriptionProblem(rowId, row.data(), names),
                     "a table description's index id names no index of its field's kind");
    }
}

// A declaration nests a few levels; the check follows a description as deep
// as 64 levels, and refuses one nested deeper instead of recursing on.
dbFieldDescriptor* nested(int levels) {
    dbFieldDescriptor* fd = describeInt4Field(field<int32_t>("n", 0));
    for (int i = 0; i < levels; i++) fd = new dbFieldDescriptor("s", 0, 4, 0, nullptr, fd);
    return fd;
}
dbFieldDescriptor* nested64() { return nested(64); }
dbFieldDescriptor* nested65() { return nested(65); }
TEST(TableDescriptionNesting, DeeperThanADeclarationIsRefused) {
    for (const int levels : {64, 65}) {
        SCOPED_TRACE(levels);
        const dbTableDescriptor table("Deep", nullptr, 0, levels == 64 ? &nested64 : &nested65);
        std::vector<char> row(dbStoredRowSize(&table));
        storeUnaligned(row.data(), uint32_t(row.size()));
        table.writeStoredDescription(row.data());
        const char* problem = dbTableDescriptionProblem(rowId, row.data(), [](oid_t, dbObjectKind) { return true; });
        if (levels == 64) {
            EXPECT_EQ(problem, nullptr);
        } else {
            EXPECT_STREQ(problem, "a table description nests its fields deeper than a declaration does");
        }
    }
}

}  // namespace table_description_check_test
