// The program's tables as a database file holds them: names, columns in the
// declared order with their types and offsets (read from the file's Metatable
// rows, not from the descriptors), and records that come back as stored.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/file_header.h"
#include "engine/metatable.h"
#include "engine/unaligned.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace {

// One stored column as plain values. The test compares whole lists of these, so a column in the
// wrong place fails as well as a wrong type or offset.
struct Column {
    std::string name;
    int type;
    int offset;
    bool operator==(const Column& o) const { return name == o.name && type == o.type && offset == o.offset; }
};

// Lets the test framework print a column in a failure, as in "name:" with the type number and
// "@12".
std::ostream& operator<<(std::ostream& out, const Column& c) {
    return out << c.name << ":" << c.type << "@" << c.offset;
}

// Every table's stored columns read from the file's committed state. Only
// top-level columns: a structure's components and array elements are named
// "field.component" or "field[]" in the row.
std::map<std::string, std::vector<Column>> storedTables(const std::string& path) {
    // Reads the raw bytes instead of asking the engine, so what is compared is what the file
    // holds.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::vector<Column>> tables;
    // A file too short for a header gives no tables, and the caller then fails on the first one it
    // looks for.
    if (image.size() < sizeof(dbFileHeader)) return tables;
    dbFileHeader header;
    // Copied out because a char buffer need not be aligned for the header's fields.
    memcpy(&header, image.data(), sizeof header);
    // The header has several roots; currentRoot names the one of the committed state.
    const dbIndexRoot& root = header.roots[header.currentRoot];
    // The object index has four bytes for each id, holding the object's offset in the file. The
    // entry of id 5, for example, lies 20 bytes after indexOffset.
    auto entry = [&](oid_t id) { return loadUnaligned<uint32_t>(image.data() + root.indexOffset + 4 * size_t(id)); };
    const dbMetatableRow metatable(image.data() + entry(dbMetatableId));
    // The metatable object points to the first row and each row to the next; id 0 ends the chain.
    for (oid_t id = metatable.firstRow(); id != 0;) {
        const dbMetatableRow row(image.data() + entry(id));
        // Makes an entry even for a table without columns. Two rows of one name would add up in
        // one list and fail the comparison.
        std::vector<Column>& columns = tables[row.name()];
        for (int32_t i = 0; i < row.fieldCount(); i++) {
            const auto element = row.element(i);
            const std::string name = element.name();
            if (name.find_first_of(".[") != std::string::npos) continue;
            columns.push_back({name, element.type(), element.offset()});
        }
        id = row.next();
    }
    return tables;
}

constexpr int tpBool = dbField::tpBool, tpInt1 = dbField::tpInt1, tpInt2 = dbField::tpInt2, tpInt4 = dbField::tpInt4,
              tpReal4 = dbField::tpReal4, tpReal8 = dbField::tpReal8, tpString = dbField::tpString,
              tpRef = dbField::tpReference, tpArray = dbField::tpArray, tpStruct = dbField::tpStruct,
              tpWString = dbField::tpWString;

// Two tables share this list except for its end. After manYear at 189 a four-byte dollar2Width has
// to start at 192, which puts printerName at 196; a two-byte one fits at 190, with printerName at
// 192.
std::vector<Column> chequeLayoutColumns(int dollar2WidthType, int dollar2WidthOffset, int printerNameOffset) {
    return {
        {"name", tpString, 12},
        {"payeeOnlyLeft", tpInt2, 20},
        {"payeeOnlyTop", tpInt2, 22},
        {"payeeOnlyColor", tpInt4, 24},
        {"payeeOnlyFont", tpArray, 28},
        {"payeeLeft", tpInt2, 36},
        {"payeeTop", tpInt2, 38},
        {"payeeWidth", tpInt2, 40},
        {"payeeColor", tpInt4, 44},
        {"payeeFont", tpArray, 48},
        {"amountLeft", tpInt2, 56},
        {"amountTop", tpInt2, 58},
        {"amountColor", tpInt4, 60},
        {"amountFont", tpArray, 64},
        {"dollar1Left", tpInt2, 72},
        {"dollar1Top", tpInt2, 74},
        {"dollar1Color", tpInt4, 76},
        {"dollar1Font", tpArray, 80},
        {"dollar2Left", tpInt2, 88},
        {"dollar2Top", tpInt2, 90},
        {"yearLeft", tpInt2, 92},
        {"yearTop", tpInt2, 94},
        {"yearColor", tpInt4, 96},
        {"yearFont", tpArray, 100},
        {"monthLeft", tpInt2, 108},
        {"monthTop", tpInt2, 110},
        {"monthColor", tpInt4, 112},
        {"monthFont", tpArray, 116},
        {"dayLeft", tpInt2, 124},
        {"dayTop", tpInt2, 126},
        {"dayColor", tpInt4, 128},
        {"dayFont", tpArray, 132},
        {"vertical", tpBool, 140},
        {"chineseDollar", tpBool, 141},
        {"englishMonth", tpBool, 142},
        {"chequeNo", tpInt4, 144},
        {"printer", tpInt1, 148},
        {"leftMargin", tpReal4, 152},
        {"topMargin", tpReal4, 156},
        {"bearerLeft", tpInt2, 160},
        {"bearerTop", tpInt2, 162},
        {"bearerColor", tpInt4, 164},
        {"bearerFont", tpArray, 168},
        {"dollar1Width", tpInt4, 176},
        {"cross", tpString, 180},
        {"addStar", tpBool, 188},
        {"manYear", tpBool, 189},
        {"dollar2Width", dollar2WidthType, dollar2WidthOffset},
        {"printerName", tpWString, printerNameOffset},
    };
}

// Written out by hand, not worked out from the classes, so that a changed declaration shows up as
// a difference. Offsets start at 12; texts and arrays take 8 bytes and references 4, and an
// eight-byte number starts at a multiple of 8. In Customer, cheque ends at 44, so amount moves up
// to 48.
const std::map<std::string, std::vector<Column>>& declaredTables() {
    static const std::map<std::string, std::vector<Column>> tables = {
        {"CustomerCategory", {{"name", tpString, 12}}},
        {"Customer",
         {{"category", tpRef, 12},
          {"id", tpString, 16},
          {"name", tpWString, 24},
          {"remark", tpWString, 32},
          {"cheque", tpRef, 40},
          {"amount", tpReal8, 48},
          {"expenseCategory", tpRef, 56},
          {"description", tpWString, 60}}},
        {"ExpenseCategory", {{"name", tpString, 12}}},
        {"Expense", {{"category", tpRef, 12}, {"description", tpWString, 16}}},
        {"ChequeHKRecord",
         {{"chequeNo", tpString, 12},
          {"description", tpWString, 20},
          {"amount", tpReal8, 32},
          {"setup", tpRef, 40},
          {"transDate", tpStruct, 44},
          {"customerName", tpWString, 48},
          {"category", tpRef, 56}}},
        {"ColWidth", {{"type", tpInt4, 12}, {"col", tpInt4, 16}, {"width", tpInt4, 20}}},
        {"AboutConfig", {{"version", tpInt4, 12}, {"password", tpString, 16}}},
        {"BackupRecord",
         {{"lastBackupDate", tpStruct, 12},
          {"everytime", tpBool, 16},
          {"everyday", tpBool, 17},
          {"lastBackup", tpInt1, 18},
          {"totalBackup", tpInt1, 19},
          {"path", tpString, 20},
          {"path2", tpString, 28},
          {"backupPath", tpBool, 36},
          {"backupPath2", tpBool, 37}}},
        {"ChequeHKSetup", chequeLayoutColumns(tpInt4, 192, 196)},
        {"ChequeHKTemplate", chequeLayoutColumns(tpInt2, 190, 192)},
    };
    return tables;
}

}  // namespace

TEST(Records, FileHoldsEveryTableWithItsDeclaredColumns) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    // Closed first, so that the bytes read next are a finished file that the engine no longer
    // holds open.
    db.close();
    const auto stored = storedTables(db.file());
    const auto& declared = declaredTables();
    for (const auto& [name, columns] : declared) {
        auto it = stored.find(name);
        ASSERT_NE(it, stored.end()) << name;
        EXPECT_EQ(it->second, columns) << name;
    }
    // The loop shows that no declared table is missing; equal counts then show that the file has
    // no others.
    EXPECT_EQ(stored.size(), declared.size());
}

// A new process (as the next start of the program) opens the file with every
// table attached and reads what the first one stored.
TEST(Records, FileOpensAgainInANewProcess) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    // The arenas hold the texts that payee points to, so they must last until insertRecord has
    // taken the record.
    korvexBuffer texts;
    korvexWBuffer wide;
    Customer payee;
    payee.id = texts.store("10001");
    payee.name = wide.store(u"陳大文");
    payee.remark = wide.store(u"");  // null: stored as an empty text
    payee.amount = 1234.5;
    insertRecord(theDatabase, payee);
    theDatabase.commit();
    // The child opens the same file through its copy of theDatabase, so the parent has to let go
    // of both before it starts.
    db.close();

    // Both paths are taken as strings before the child starts, for it to use.
    const std::string file = db.file();
    const std::string folder = db.tempFolder().path().string();
    // A failed expectation in the child would not reach the parent's test result, so each step has
    // an exit code of its own, and a code other than 0 tells which step went wrong.
    const pid_t child = startChild([&] {
        if (!theDatabase.setDataFolder(folder) || !theDatabase.open("Vellaro", file.c_str())) return 1;
        dbTableDescriptor* tables[] = {
            &CustomerCategory::dbDescriptor, &Customer::dbDescriptor,       &ExpenseCategory::dbDescriptor,
            &Expense::dbDescriptor,          &ChequeHKRecord::dbDescriptor, &ColWidth::dbDescriptor,
            &AboutConfig::dbDescriptor,      &BackupRecord::dbDescriptor,   &ChequeHKSetup::dbDescriptor,
            &ChequeHKTemplate::dbDescriptor,
        };
        for (dbTableDescriptor* t : tables) {
            // Looks for two things: the open database knows the descriptor, and the descriptor has
            // got the id of a stored table. An id of 0 means that it was not tied to one.
            if (theDatabase.findTable(t) == nullptr || t->tableId == 0) return 2;
        }
        dbCursor<Customer> cursor;
        if (cursor.selectAll() != 1) return 3;
        const Customer* read = cursor.get();
        // The null test of remark stands before its text is read, and the chain stops at the first
        // difference. Comparing the amount exactly is fine, as 1234.5 has an exact binary form.
        if (std::string(read->id) != "10001" || wideText(read->name) != u"陳大文" || read->remark == nullptr ||
            wideText(read->remark) != u"" || read->amount != 1234.5)
            return 4;
        return 0;
    });
    EXPECT_EQ(waitChild(child), 0);
}

// Needs no database: these are the values that a record has before anything is assigned, and code
// that fills in some of the fields stores the rest as they are here.
TEST(Records, BuiltInMemoryWithTheirInitialValues) {
    EXPECT_TRUE(Customer().category.isNull());
    EXPECT_TRUE(Customer().cheque.isNull());
    EXPECT_EQ(ChequeHKRecord().transDate.getStamp(), -1);
    // Compares addresses: the password starts as the shared empty text and not as null, so it can
    // be read as a text at once.
    EXPECT_EQ(AboutConfig().password, korvexEmptyText);
    ChequeHKSetup layout;
    EXPECT_EQ(layout.payeeFont.size(), 0u);
    // An unset font owns no memory.
    EXPECT_EQ(layout.payeeFont.allocated, 0);
}

TEST(Records, ByteArrayFontSurvivesTheDatabase) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    signed char bytes[60];
    // Gives bytes of both signs, so that a mix-up of signed and unsigned would show. The values
    // run past 127 and wrap: i = 33 makes 131, which is stored as -125.
    for (int i = 0; i < 60; i++) bytes[i] = static_cast<signed char>(i * 7 - 100);
    ChequeHKSetup layout;
    layout.name = "HSBC";
    layout.cross = "XXXXXX";
    layout.amountFont.assign(bytes, 60);
    // Too large for two bytes, so it comes back whole only from a four-byte column. The template's
    // column has two bytes and gets -2 below, to test the sign.
    layout.dollar2Width = 70000;
    ChequeHKTemplate saved;
    saved.name = "T";
    saved.yearLeft = 321;
    saved.dollar2Width = -2;
    insertRecord(theDatabase, layout);
    insertRecord(theDatabase, saved);
    // One commit covers the records of both tables.
    theDatabase.commit();

    korvexCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 1);
    const ChequeHKSetup* read = layouts.get();
    // The length is checked first, since memcmp below reads 60 bytes whatever the array holds.
    ASSERT_EQ(read->amountFont.size(), 60u);
    EXPECT_EQ(memcmp(read->amountFont.get(), bytes, 60), 0);
    // A font that was not set comes back empty and does not pick up bytes from its neighbour.
    EXPECT_EQ(read->payeeFont.size(), 0u);
    EXPECT_EQ(read->dollar2Width, 70000);
    EXPECT_STREQ(read->cross, "XXXXXX");
    // The two tables have the same column names, so this also shows that each record went into its
    // own.
    korvexCursor<ChequeHKTemplate> templates;
    ASSERT_EQ(templates.selectAll(), 1);
    EXPECT_EQ(templates.get()->yearLeft, 321);
    EXPECT_EQ(templates.get()->dollar2Width, -2);
}
