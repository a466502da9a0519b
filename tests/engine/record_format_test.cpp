// Stored record format: layout of the program's kind of records, byte-exact
// store, fetch into the record, change detection, rebasing and re-packing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/ansi_codec.h"
#include "engine/array.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/method_trampoline.h"
#include "engine/record_format.h"
#include "engine/reference.h"
#include "engine/symbol_table.h"
#include "engine/table_descriptor.h"
#include "tests/engine/array_field.h"
#include "tests/engine/test_field.h"

namespace {

// ---- record types shaped like the program's ----

struct CustomerCategory {
    const char* name;
    static dbTableDescriptor dbDescriptor;
};
dbFieldDescriptor* describeCustomerCategory() {
    return describeStringField(field<const char*>("name", offsetof(CustomerCategory, name)));
}
// Placed after the describing function because the constructor is given its address. The struct's
// size is passed as well, so the descriptor can compare it with the bytes the described fields
// cover; a member left out of the list shows up as the warning tested further down.
dbTableDescriptor CustomerCategory::dbDescriptor("CustomerCategory", nullptr, sizeof(CustomerCategory),
                                                 &describeCustomerCategory);

struct ExpenseCategory {
    const char* name;
    static dbTableDescriptor dbDescriptor;
};
dbFieldDescriptor* describeExpenseCategory() {
    return describeStringField(field<const char*>("name", offsetof(ExpenseCategory, name)));
}
dbTableDescriptor ExpenseCategory::dbDescriptor("ExpenseCategory", nullptr, sizeof(ExpenseCategory),
                                                &describeExpenseCategory);

// A layout-like record: a font byte array, and a date-time whose stored place
// equals its place in memory (so its query methods take the fast path).
struct ChequeHKSetup {
    // On the stored side the array is a pair of 4-byte numbers, its element count and the offset
    // of its bytes. The pair takes bytes 12 to 19, margin is raised from 20 to 24 for its 8-byte
    // alignment, saved lands at 32 and the name's pair at 36, which ends the fixed part at 44.
    dbArray<signed char> font;
    double margin;
    dbDateTime saved;
    const char* name;
    // The offsets are taken relative to base, so the same list could describe this record as a
    // member placed inside a larger one; the free function below passes 0 for a record standing
    // alone. The nesting of the joins does not matter, but their left-to-right order decides the
    // stored order: font, margin, saved, name.
    static dbFieldDescriptor* describeComponents(size_t base) {
        return joinFieldLists(
            joinFieldLists(
                describeByteArrayField(field<dbArray<signed char>>("font", base + offsetof(ChequeHKSetup, font))),
                describeReal8Field(field<double>("margin", base + offsetof(ChequeHKSetup, margin)))),
            joinFieldLists(describeDateTimeField(field<dbDateTime>("saved", base + offsetof(ChequeHKSetup, saved))),
                           describeStringField(field<const char*>("name", base + offsetof(ChequeHKSetup, name)))));
    }
    static dbTableDescriptor dbDescriptor;
};
dbFieldDescriptor* describeChequeHKSetup() { return ChequeHKSetup::describeComponents(0); }
dbTableDescriptor ChequeHKSetup::dbDescriptor("ChequeHKSetup", nullptr, sizeof(ChequeHKSetup), &describeChequeHKSetup);

struct Customer {
    dbReference<CustomerCategory> category;
    const char* id;
    const char16_t* name;
    const char16_t* remark;
    dbReference<ChequeHKSetup> cheque;
    dbReference<ExpenseCategory> expenseCategory;
    // In memory description comes before amount, while the field list below joins amount ahead of
    // both expenseCategory and description. The layout test relies on this difference, so
    // reordering either side changes what it proves.
    const char16_t* description;
    double amount;
    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// Declared order differs from the order in memory: amount comes sixth.
dbFieldDescriptor* Customer::describeComponents(size_t base) {
    // The list is built by appending, and stored offsets and field numbers follow the order of
    // these joins. Moving a join therefore changes the bytes of a record even when the struct
    // stays the same.
    dbFieldDescriptor* list = describeReferenceField<CustomerCategory>(
        field<dbReference<CustomerCategory>>("category", base + offsetof(Customer, category)));
    list = joinFieldLists(list, describeStringField(field<const char*>("id", base + offsetof(Customer, id))));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", base + offsetof(Customer, name))));
    list =
        joinFieldLists(list, describeWStringField(field<const char16_t*>("remark", base + offsetof(Customer, remark))));
    list = joinFieldLists(list, describeReferenceField<ChequeHKSetup>(
                                    field<dbReference<ChequeHKSetup>>("cheque", base + offsetof(Customer, cheque))));
    // Stored after cheque, which ends at 44, so the double is aligned up to 48 and four bytes of
    // padding appear before it. Expense category follows at 56 and description at 60.
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", base + offsetof(Customer, amount))));
    list = joinFieldLists(list, describeReferenceField<ExpenseCategory>(field<dbReference<ExpenseCategory>>(
                                    "expenseCategory", base + offsetof(Customer, expenseCategory))));
    list = joinFieldLists(
        list, describeWStringField(field<const char16_t*>("description", base + offsetof(Customer, description))));
    return list;
}
dbFieldDescriptor* describeCustomer() { return Customer::describeComponents(0); }
// Objects at namespace scope in one source file are constructed from top to bottom, so the three
// tables that Customer refers to are built before it. Keep a table's definition below those its
// references name.
dbTableDescriptor Customer::dbDescriptor("Customer", nullptr, sizeof(Customer), &describeCustomer);

struct ChequeHKRecord {
    const char* chequeNo;
    const char16_t* description;
    double amount;
    const char16_t* customerName;
    // Two 4-byte references precede the date-time, so in memory transDate lies at 40, while in the
    // record it is stored at 44. The date-time method test needs these two places to differ.
    dbReference<ChequeHKSetup> setup;
    dbReference<ExpenseCategory> category;
    dbDateTime transDate;
    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// The stored order departs from memory here too: setup and transDate are joined before
// customerName, although the struct holds customerName right after amount. The byte table in
// ChequeRecordBytes follows this order.
dbFieldDescriptor* ChequeHKRecord::describeComponents(size_t base) {
    dbFieldDescriptor* list =
        describeStringField(field<const char*>("chequeNo", base + offsetof(ChequeHKRecord, chequeNo)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>(
                                    "description", base + offsetof(ChequeHKRecord, description))));
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", base + offsetof(ChequeHKRecord, amount))));
    list = joinFieldLists(list, describeReferenceField<ChequeHKSetup>(field<dbReference<ChequeHKSetup>>(
                                    "setup", base + offsetof(ChequeHKRecord, setup))));
    list = joinFieldLists(
        list, describeDateTimeField(field<dbDateTime>("transDate", base + offsetof(ChequeHKRecord, transDate))));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>(
                                    "customerName", base + offsetof(ChequeHKRecord, customerName))));
    list = joinFieldLists(list, describeReferenceField<ExpenseCategory>(field<dbReference<ExpenseCategory>>(
                                    "category", base + offsetof(ChequeHKRecord, category))));
    return list;
}
dbFieldDescriptor* describeChequeHKRecord() { return ChequeHKRecord::describeComponents(0); }
dbTableDescriptor ChequeHKRecord::dbDescriptor("ChequeHKRecord", nullptr, sizeof(ChequeHKRecord),
                                               &describeChequeHKRecord);

// ---- helpers ----

const char* interned(const char* name) {
    // The name goes into the symbol table before it is used for a lookup, and the pointer handed
    // back is the parameter as it stands after that call. Pass lookup names through here and not
    // as bare literals.
    dbSymbolTable::add(name, 0, true);
    return name;
}

dbFieldDescriptor* column(dbTableDescriptor& table, const char* name) {
    dbFieldDescriptor* fd = table.findField(interned(name));
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing column is
    // reported here and null is still returned. A caller that dereferences the result goes on to
    // crash after the message.
    EXPECT_NE(fd, nullptr) << name;
    return fd;
}

// A record image: the 12-byte header left zero, fields stored after it.
std::vector<unsigned char> storeRecord(dbTableDescriptor& table, void* object,
                                       dbFieldDescriptor::StoreMode mode = dbFieldDescriptor::Insert) {
    // The size is worked out first and the buffer is zero-filled to exactly that length. Padding
    // and the header thus hold zeros, which lets a test compare whole records byte by byte.
    size_t size = table.recordSize(object);
    std::vector<unsigned char> record(size, 0);
    // The variable parts are laid down from fixedSize onwards, and the return value is the offset
    // just after the last of them. For the cheque record that is 60 + 5 + 6 + 2 = 73.
    size_t end =
        dbFieldDescriptor::storeRecordFields(table.columns, record.data(), object, size_t(table.fixedSize), mode);
    // Sizing and storing are two separate walks over the fields, and they have to agree: a larger
    // end would mean writing past the buffer, a smaller one would leave unused bytes at the tail.
    EXPECT_EQ(end, size) << table.name;
    return record;
}

// Reads a wide text that may lie at an odd address.
std::u16string wideText(const char16_t* text) {
    std::u16string result;
    const char* p = reinterpret_cast<const char*>(text);
    // Steps by two bytes through a char pointer and stops at a zero unit, so the text must be
    // non-null and terminated. The terminator is not part of the result.
    for (char16_t unit;; p += 2) {
        // Copying the two bytes avoids reading a char16_t through a misaligned pointer, which is
        // undefined behaviour and which the sanitizer reports.
        memcpy(&unit, p, 2);
        if (unit == 0) break;
        result += unit;
    }
    return result;
}

bool inside(const void* p, const std::vector<unsigned char>& record) {
    auto* c = static_cast<const unsigned char*>(p);
    // Half-open range: the address just past the last byte counts as outside.
    return c >= record.data() && c < record.data() + record.size();
}

// ---- layout ----

TEST(RecordLayout, CustomerColumnsFollowTheDeclaredOrder) {
    struct Case {
        const char* name;
        int32_t offset;
        int32_t type;
    };
    // Each offset is the end of the field before it, raised to the alignment of the next. A
    // reference takes 4 bytes and a text 8, for its count and offset: 12 + 4 = 16 for id, 16 + 8 =
    // 24 for name, and 44 raised to 48 for amount.
    const Case cases[] = {
        {"category", 12, dbField::tpReference},
        {"id", 16, dbField::tpString},
        {"name", 24, dbField::tpWString},
        {"remark", 32, dbField::tpWString},
        {"cheque", 40, dbField::tpReference},
        {"amount", 48, dbField::tpReal8},
        {"expenseCategory", 56, dbField::tpReference},
        {"description", 60, dbField::tpWString},
    };
    dbTableDescriptor& table = Customer::dbDescriptor;
    int no = 0;
    dbFieldDescriptor* fd = table.firstField;
    for (const Case& c : cases) {
        ASSERT_NE(fd, nullptr);
        EXPECT_STREQ(fd->longName, c.name);
        EXPECT_EQ(fd->storedOffset, c.offset) << c.name;
        EXPECT_EQ(fd->type, c.type) << c.name;
        // The counter moves on once per field, because the macro evaluates its argument a single
        // time. Field numbers thus have to run 0 to 7 along the nextField chain.
        EXPECT_EQ(fd->fieldNo, no++);
        fd = fd->nextField;
    }
    // The chain has to end right after the eighth field; an extra field would otherwise go
    // unnoticed by the loop.
    EXPECT_EQ(fd, nullptr);
    // Description's pair begins at 60 and ends at 68, and no trailing padding is added although
    // the record contains a double.
    EXPECT_EQ(table.fixedSize, 68);
    EXPECT_EQ(table.nColumns, 8);
    EXPECT_EQ(table.fieldCount, 8);
    EXPECT_EQ(column(table, "cheque")->targetTable, &ChequeHKSetup::dbDescriptor);
    // No member of Customer carries a hash or index flag, so both key chains stay empty.
    EXPECT_EQ(table.hashedFields, nullptr);
    EXPECT_EQ(table.indexedFields, nullptr);
}

TEST(RecordLayout, DateTimeIsOneColumnOfTwoFields) {
    dbTableDescriptor& table = ChequeHKRecord::dbDescriptor;
    struct Case {
        const char* longName;
        int32_t offset;
    };
    // The date-time appears twice at offset 44, once as the member and once as its stamp
    // component, and it takes up 4 bytes in total: customerName follows at 48. The methods of the
    // date-time are absent from this chain.
    const Case cases[] = {
        {"chequeNo", 12},  {"description", 20},     {"amount", 32},       {"setup", 40},
        {"transDate", 44}, {"transDate.stamp", 44}, {"customerName", 48}, {"category", 56},
    };
    dbFieldDescriptor* fd = table.firstField;
    for (const Case& c : cases) {
        ASSERT_NE(fd, nullptr);
        EXPECT_STREQ(fd->longName, c.longName);
        EXPECT_EQ(fd->storedOffset, c.offset) << c.longName;
        fd = fd->nextField;
    }
    EXPECT_EQ(table.fixedSize, 60);
    // The stamp is counted as a field but not as a column, hence seven columns against eight
    // fields.
    EXPECT_EQ(table.nColumns, 7);
    EXPECT_EQ(table.fieldCount, 8);
    dbFieldDescriptor* transDate = column(table, "transDate");
    EXPECT_EQ(transDate->storedSize, 4u);
    EXPECT_EQ(transDate->alignment, 4u);
    // The member's index flags are none, so stamp's do not take effect.
    EXPECT_EQ(transDate->components->indexFlags, 0u);
    // Methods such as month are found among the components by name and carry a method type in
    // place of a stored one. An unknown name gives null, not an error.
    EXPECT_EQ(dbFieldDescriptor::findComponent(transDate, interned("month"))->type, dbField::tpMethodInt4);
    EXPECT_EQ(dbFieldDescriptor::findComponent(transDate, interned("nothing")), nullptr);
}

TEST(RecordLayout, NoWarningForFullyDescribedRecordsAndOneForAMissingMember) {
    // Eight of the ten integers are described, 32 of 40 bytes. A local class may not have static
    // data members, which is why the descriptor is built as a separate object in the test.
    struct Partial {
        int32_t counted[8];
        int32_t forgotten[2];
        static dbFieldDescriptor* describe() {
            dbFieldDescriptor* list = nullptr;
            for (int i = 0; i < 8; ++i) {
                static const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
                // The list starts as null, which joinFieldLists accepts as an empty first part.
                // The offset is written as 4 * i because the fields are elements of one array, so
                // the eighth lies at 28.
                list = joinFieldLists(list, describeInt4Field(field<int32_t>(names[i], 4 * i)));
            }
            return list;
        }
    };
    // The warning is printed while a descriptor is being constructed. The tables at namespace
    // scope were built before the test began, so copies with other names are made here, inside the
    // capture.
    testing::internal::CaptureStderr();
    {
        // Customer has alignment padding after its 4-byte category, and the cheque record has some
        // at its end. Silence here shows that such gaps are not taken for forgotten members.
        dbTableDescriptor customer("CustomerCopy", nullptr, sizeof(Customer), &describeCustomer);
        dbTableDescriptor record("ChequeHKRecordCopy", nullptr, sizeof(ChequeHKRecord), &describeChequeHKRecord);
        dbTableDescriptor setup("ChequeHKSetupCopy", nullptr, sizeof(ChequeHKSetup), &describeChequeHKSetup);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The test depends on the undescribed part being 8 real bytes and not padding; this stops the
    // build if the struct changes size.
    static_assert(sizeof(Partial) == 40);
    testing::internal::CaptureStderr();
    { dbTableDescriptor partial("Partial", nullptr, sizeof(Partial), &Partial::describe); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: may be not all fields of the class 'Partial' were described\n");
}

TEST(RecordLayout, OneInt4FieldMakesSixteenBytes) {
    struct One {
        int32_t value;
        static dbFieldDescriptor* describe() { return describeInt4Field(field<int32_t>("value", 0)); }
    };
    dbTableDescriptor table("One", nullptr, sizeof(One), &One::describe);
    // The 12-byte header plus one 4-byte integer. The record is not rounded up any further.
    EXPECT_EQ(table.fixedSize, 16);
    EXPECT_EQ(table.nColumns, 1);
    One one{-7};
    EXPECT_EQ(table.recordSize(&one), 16u);
    std::vector<unsigned char> record = storeRecord(table, &one);
    // -7 is 0xFFFFFFF9, stored with its low byte first.
    const unsigned char expected[] = {0xF9, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(record.data() + 12, expected, 4), 0);
}

// ---- store and fetch ----

TEST(RecordFormat, ChequeRecordBytes) {
    ChequeHKRecord cheque{};
    cheque.chequeNo = "0012";  // odd stored size: the wide text after it is unaligned
    cheque.description = u"租金";
    cheque.amount = 1234.5;
    cheque.customerName = nullptr;  // a null text is stored as one terminator
    cheque.setup = dbReference<ChequeHKSetup>(0x2002);
    cheque.category = dbReference<ExpenseCategory>(0x2003);
    cheque.transDate = dbDateTime(1709173230);
    std::vector<unsigned char> record = storeRecord(ChequeHKRecord::dbDescriptor, &cheque);

    // Text pairs hold a count that includes the terminator, then an offset from the start of the
    // record. The count is in units, not bytes: the wide description has count 3 but takes 6
    // bytes, so customerName starts at 65 + 6 = 71. The variable parts follow one another in
    // column order with no alignment between texts.
    const std::vector<unsigned char> expected = {
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  // header, left to the storage code
        0x05, 0,    0,    0,    0x3C, 0,    0,    0,                 // 12 chequeNo: size 5 at 60
        0x03, 0,    0,    0,    0x41, 0,    0,    0,                 // 20 description: 3 units at 65
        0,    0,    0,    0,                                         // 28 padding before the real8
        0,    0,    0,    0,    0,    0x4A, 0x93, 0x40,              // 32 amount 1234.5
        0x02, 0x20, 0,    0,                                         // 40 setup
        0xEE, 0xE9, 0xDF, 0x65,                                      // 44 transDate.stamp
        0x01, 0,    0,    0,    0x47, 0,    0,    0,                 // 48 customerName: size 1 at 71
        0x03, 0x20, 0,    0,                                         // 56 category
        '0',  '0',  '1',  '2',  0,                                   // 60 chequeNo
        0xDF, 0x79, 0xD1, 0x91, 0,    0,                             // 65 "租金", UTF-16LE, odd offset
        0,    0,                                                     // 71 customerName
    };
    // Comparing the whole vector also checks the length and that the padding at 28 and the header
    // are still zero.
    EXPECT_EQ(record, expected);

    ChequeHKRecord fetched{};
    // Fetching fills the object from the same column list that stored it. The record has to
    // outlive the fetched object, whose text members are plain addresses inside it.
    dbFieldDescriptor::fetchRecordFields(ChequeHKRecord::dbDescriptor.columns, &fetched, record.data());
    EXPECT_STREQ(fetched.chequeNo, "0012");
    // Read through the helper because the text lies at offset 65, an odd address whenever the
    // record starts at an even one.
    EXPECT_EQ(wideText(fetched.description), u"租金");
    // The null stored above comes back as an empty text, so null and empty cannot be told apart
    // after a round trip.
    EXPECT_EQ(wideText(fetched.customerName), u"");
    EXPECT_EQ(fetched.amount, 1234.5);
    EXPECT_EQ(fetched.setup.getOid(), 0x2002u);
    EXPECT_EQ(fetched.category.getOid(), 0x2003u);
    EXPECT_EQ(fetched.transDate.stamp, 1709173230);
    // Texts are not copied: they point into the record.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(fetched.chequeNo), record.data() + 60);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(fetched.description), record.data() + 65);
}

TEST(RecordFormat, TextsRoundTrip) {
    const std::string big5 = "\xA4\xA4\xA4\xE5\xFA\x40\xFE\xFE";  // 中文 + two user-defined cells
    // The wide form is produced by the codec itself, and the expected size below uses its length,
    // so the test does not assume how many units the user-defined cells become.
    const std::u16string big5Wide = AnsiCodec::toWide(big5);
    struct Case {
        const char* id;
        const char16_t* name;
        // An absent text still costs its terminator: 1 byte for id and 2 for a wide text. The
        // third case needs 4 bytes for "123", 8 for three wide characters, then 2 + 2, so its
        // record is 68 + 16 = 84 bytes.
        size_t varBytes;  // bytes of the variable parts: id, name, remark, description
    };
    const Case cases[] = {
        {nullptr, nullptr, 1 + 2 + 2 + 2},
        {"", u"", 1 + 2 + 2 + 2},
        {"123", u"陳大文", 4 + 8 + 2 + 2},
        {big5.c_str(), big5Wide.c_str(), 9 + 2 * (big5Wide.size() + 1) + 2 + 2},
    };
    for (const Case& c : cases) {
        Customer customer{};
        customer.id = c.id;
        customer.name = c.name;
        customer.amount = 88.8;
        std::vector<unsigned char> record = storeRecord(Customer::dbDescriptor, &customer);
        EXPECT_EQ(record.size(), 68 + c.varBytes);

        Customer fetched{};
        dbFieldDescriptor::fetchRecordFields(Customer::dbDescriptor.columns, &fetched, record.data());
        EXPECT_EQ(std::string(fetched.id), c.id ? c.id : "");
        EXPECT_EQ(wideText(fetched.name), c.name ? c.name : u"");
        ASSERT_NE(fetched.remark, nullptr);  // an empty text, not a missing one
        EXPECT_EQ(wideText(fetched.remark), u"");
        // Both pointers have to lie in the record even for the null and empty cases, where they
        // point at a stored terminator.
        EXPECT_TRUE(inside(fetched.id, record) && inside(fetched.name, record));
        // Exact comparison is right although 88.8 has no exact binary form, because the eight
        // bytes are carried over unchanged.
        EXPECT_EQ(fetched.amount, 88.8);
    }
    // The user-defined cells survive the trip through the wide field.
    EXPECT_EQ(AnsiCodec::fromWide(big5Wide), big5);
}

TEST(RecordFormat, ByteArrayIsStoredAfterTheFixedPartAndFetchedAsAView) {
    signed char logfont[60];
    // The values start at -100 and pass 127 at i = 33, where 131 wraps to -125, so the array holds
    // negative and positive bytes and zero gets no special role as a terminator.
    for (int i = 0; i < 60; ++i) logfont[i] = static_cast<signed char>(i * 7 - 100);
    ChequeHKSetup setup{};
    // With true the array owns a block of its own; with false, as used in later tests, it refers
    // to the caller's buffer, which must then stay alive.
    setup.font.assign(logfont, 60, true);
    setup.margin = 2.5;
    setup.name = "HSBC";
    dbTableDescriptor& table = ChequeHKSetup::dbDescriptor;
    EXPECT_EQ(table.fixedSize, 44);
    std::vector<unsigned char> record = storeRecord(table, &setup);
    // 44 fixed bytes, 60 array bytes and 5 for "HSBC" with its terminator, 109 in all.
    ASSERT_EQ(record.size(), 44u + 60 + 5);
    uint32_t pair[2];
    memcpy(pair, record.data() + 12, 8);
    // For the array the first number is the count of elements, with no terminator added, and the
    // second is where they begin, directly after the fixed part.
    EXPECT_EQ(pair[0], 60u);
    EXPECT_EQ(pair[1], 44u);
    EXPECT_EQ(memcmp(record.data() + 44, logfont, 60), 0);
    memcpy(pair, record.data() + 36, 8);
    // The name's pair sits at 36. Its text follows the array: 44 + 60 = 104.
    EXPECT_EQ(pair[1], 104u);

    ChequeHKSetup fetched{};
    fetched.font.assign(logfont, 10, true);  // an owned block is freed by the fetch
    dbFieldDescriptor::fetchRecordFields(table.columns, &fetched, record.data());
    EXPECT_EQ(fetched.font.size(), 60u);
    // Zero marks a view: the array does not own its elements and must not free them. They are the
    // record's own bytes, so the record has to stay in place while the array is used.
    EXPECT_EQ(fetched.font.allocated, 0);
    EXPECT_EQ(static_cast<const void*>(fetched.font.get()), record.data() + 44);
    EXPECT_STREQ(fetched.name, "HSBC");
}

TEST(RecordFormat, AutoIncrementFillsRecordAndObjectOnInsertOnly) {
    struct Numbered {
        int32_t no;
        const char* label;
        static dbFieldDescriptor* describe() {
            return joinFieldLists(describeInt4Field(field<int32_t>("no", offsetof(Numbered, no), fieldAutoIncrement)),
                                  describeStringField(field<const char*>("label", offsetof(Numbered, label))));
        }
    };
    dbTableDescriptor table("Numbered", nullptr, sizeof(Numbered), &Numbered::describe);
    // The counter belongs to the table descriptor, so setting it here fixes the number that the
    // next insert hands out.
    table.autoIncrementCount = 7;
    // The 99 is there to be overwritten. An insert ignores the object's own value, and the new
    // number 7 has to reach both the record and the object.
    Numbered row{99, "x"};
    std::vector<unsigned char> inserted = storeRecord(table, &row, dbFieldDescriptor::Insert);
    int32_t stored;
    memcpy(&stored, inserted.data() + 12, 4);
    EXPECT_EQ(stored, 7);
    EXPECT_EQ(row.no, 7);

    row.no = 42;
    // In update mode the field is treated as an ordinary integer: the object's 42 is stored, and
    // the counter leaves the row alone.
    std::vector<unsigned char> updated = storeRecord(table, &row, dbFieldDescriptor::Update);
    memcpy(&stored, updated.data() + 12, 4);
    EXPECT_EQ(stored, 42);
    EXPECT_EQ(row.no, 42);
}

TEST(RecordFormat, DateTimeMethodsReadTheStoredStamp) {
    // In the cheque record the stamp is not where it lies in memory: copying path.
    dbFieldDescriptor* transDate = column(ChequeHKRecord::dbDescriptor, "transDate");
    dbFieldDescriptor* year = dbFieldDescriptor::findComponent(transDate, interned("year"));
    using Fast = dbMethodFastTrampoline<dbDateTime, int>;
    // In memory the date-time is at 40 and in the record at 44, so a method cannot simply treat
    // the record as the object. The cast tells the two trampoline kinds apart, and null means this
    // is not the fast one.
    EXPECT_EQ(dynamic_cast<Fast*>(year->method), nullptr);
    // In the layout-like record both places agree: fast path.
    dbFieldDescriptor* saved = column(ChequeHKSetup::dbDescriptor, "saved");
    dbFieldDescriptor* day = dbFieldDescriptor::findComponent(saved, interned("day"));
    EXPECT_NE(dynamic_cast<Fast*>(day->method), nullptr);
    // A method has no stored bytes of its own; its offset is that of the date-time it is called
    // on.
    EXPECT_EQ(day->storedOffset, 32);

    ChequeHKRecord cheque{};
    cheque.transDate = dbDateTime(1709173230);  // 2024-02-29 10:20:30 in Hong Kong
    std::vector<unsigned char> record = storeRecord(ChequeHKRecord::dbDescriptor, &cheque);
    int value = 0;
    // The method is given the start of the record, not the address of the stamp, and finds the
    // date-time through its own offset. The result is written through the second pointer, which
    // must point to an int here.
    year->method->invoke(record.data(), &value);
    // Compared with what the object itself answers, so the test contains no calendar value that
    // could depend on the time zone of the machine.
    EXPECT_EQ(value, cheque.transDate.year());

    ChequeHKSetup setup{};
    setup.saved = cheque.transDate;
    std::vector<unsigned char> setupRecord = storeRecord(ChequeHKSetup::dbDescriptor, &setup);
    day->method->invoke(setupRecord.data(), &value);
    EXPECT_EQ(value, cheque.transDate.day());
}

// ---- change detection ----

struct Keyed {
    // The members mix hashed, indexed and plain fields over the kinds of key: integer, 8-bit text,
    // wide text, array, date-time and double. Leaving plain without a flag gives the test a change
    // that must not be marked.
    int32_t code;
    const char* key;
    const char16_t* wideKey;
    dbArray<signed char> font;
    int32_t plain;
    dbDateTime when;
    double amount;
    static dbFieldDescriptor* describe() {
        dbFieldDescriptor* list = describeInt4Field(field<int32_t>("code", offsetof(Keyed, code), fieldHashed));
        list = joinFieldLists(list, describeStringField(field<const char*>("key", offsetof(Keyed, key), fieldIndexed)));
        list = joinFieldLists(
            list, describeWStringField(field<const char16_t*>("wideKey", offsetof(Keyed, wideKey), fieldHashed)));
        list = joinFieldLists(
            list, describeByteArrayField(field<dbArray<signed char>>("font", offsetof(Keyed, font), fieldIndexed)));
        list = joinFieldLists(list, describeInt4Field(field<int32_t>("plain", offsetof(Keyed, plain))));
        // The flag is set on the member as a whole. The test below checks that it reaches the
        // stamp component, in contrast to the cheque record, whose member has no flags.
        list =
            joinFieldLists(list, describeDateTimeField(field<dbDateTime>("when", offsetof(Keyed, when), fieldIndexed)));
        list = joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Keyed, amount), fieldHashed)));
        return list;
    }
};

TEST(ChangeDetection, MarksExactlyTheIndexedKeysThatDiffer) {
    dbTableDescriptor table("Keyed", nullptr, sizeof(Keyed), &Keyed::describe);
    const signed char bytes[] = {1, 2, 3};
    const signed char otherBytes[] = {1, 2, 4};
    Keyed original{};
    original.code = 5;
    original.key = "k1";
    original.wideKey = u"鍵";
    original.font.assign(bytes, 3, true);
    original.plain = 1;
    original.when = dbDateTime(1709173230);
    original.amount = 10.5;
    // The record takes copies of the texts and array bytes, so it stands for the old version of
    // the row while changed versions are compared with it.
    std::vector<unsigned char> record = storeRecord(table, &original);

    dbFieldDescriptor* stamp = dbFieldDescriptor::findComponent(column(table, "when"), interned("stamp"));
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->indexFlags & fieldIndexed, uint32_t(fieldIndexed));

    // These three hold the same content at other addresses. They guard against a comparison by
    // pointer, which would mark a key as changed when merely its buffer is new.
    std::string sameKeyElsewhere = "k1";
    std::u16string sameWideElsewhere = u"鍵";
    signed char sameBytesElsewhere[] = {1, 2, 3};
    struct Case {
        const char* what;
        // Plain function pointers can hold only lambdas without captures, so a case passes its
        // data through arg and receives itself as the second parameter.
        void (*change)(Keyed&, const Case&);
        const char* marked;  // longName of the one marked field, or null
        const void* arg;
    };
    // The array cases change one thing at a time: {1, 2, 4} differs in its last element, and the
    // first two elements of {1, 2, 3} differ in length alone. A changed date-time is marked on its
    // stamp, not on the member. A null wide text against the stored one-character key counts as a
    // change.
    const Case cases[] = {
        {"nothing", [](Keyed&, const Case&) {}, nullptr, nullptr},
        {"unindexed field", [](Keyed& k, const Case&) { k.plain = 2; }, nullptr, nullptr},
        {"hashed int4", [](Keyed& k, const Case&) { k.code = 6; }, "code", nullptr},
        {"same text in another buffer", [](Keyed& k, const Case& c) { k.key = static_cast<const char*>(c.arg); },
         nullptr, sameKeyElsewhere.c_str()},
        {"indexed text", [](Keyed& k, const Case&) { k.key = "k2"; }, "key", nullptr},
        {"null for empty wide text", [](Keyed& k, const Case&) { k.wideKey = nullptr; }, "wideKey", nullptr},
        {"same wide text elsewhere", [](Keyed& k, const Case& c) { k.wideKey = static_cast<const char16_t*>(c.arg); },
         nullptr, sameWideElsewhere.c_str()},
        {"same array bytes elsewhere",
         [](Keyed& k, const Case& c) { k.font.assign(static_cast<const signed char*>(c.arg), 3, false); }, nullptr,
         sameBytesElsewhere},
        {"array element",
         [](Keyed& k, const Case& c) { k.font.assign(static_cast<const signed char*>(c.arg), 3, true); }, "font",
         otherBytes},
        {"array length",
         [](Keyed& k, const Case& c) { k.font.assign(static_cast<const signed char*>(c.arg), 2, true); }, "font",
         bytes},
        {"date-time", [](Keyed& k, const Case&) { k.when = dbDateTime(1709173231); }, "when.stamp", nullptr},
        {"real8", [](Keyed& k, const Case&) { k.amount = 10.25; }, "amount", nullptr},
    };
    for (const Case& c : cases) {
        for (dbFieldDescriptor* fd = table.firstField; fd; fd = fd->nextField) {
            // The mark is kept in the shared field descriptor and not in the object, so without
            // this reset a field marked by one case would still look marked in the next.
            fd->attributes &= ~uint32_t(fieldKeyChanged);
        }
        Keyed changed{};
        // Starting from a fetch makes the unchanged keys equal to the record; the case then alters
        // one member. Calling change before the fetch would lose the alteration.
        dbFieldDescriptor::fetchRecordFields(table.columns, &changed, record.data());
        c.change(changed, c);
        dbFieldDescriptor::markUpdatedFields(table.columns, record.data(), &changed);
        for (dbFieldDescriptor* fd = table.firstField; fd; fd = fd->nextField) {
            bool expected = c.marked != nullptr && strcmp(fd->longName, c.marked) == 0;
            // The check runs over the whole chain, so it catches a mark on a wrong field as well
            // as a missing one.
            EXPECT_EQ((fd->attributes & fieldKeyChanged) != 0, expected) << c.what << ": " << fd->longName;
        }
    }
}

// ---- rebasing and re-packing ----

TEST(RecordFormat, RebaseMovesOnlyPointersIntoTheOldImage) {
    ChequeHKSetup setup{};
    const signed char bytes[] = {9, 8, 7};
    setup.font.assign(bytes, 3, true);
    setup.name = "Bank";
    std::vector<unsigned char> oldImage = storeRecord(ChequeHKSetup::dbDescriptor, &setup);
    // A copy of the vector has the same bytes at another address, which stands for an image that
    // has been moved.
    std::vector<unsigned char> newImage = oldImage;

    ChequeHKSetup fetched{};
    dbFieldDescriptor::fetchRecordFields(ChequeHKSetup::dbDescriptor.columns, &fetched, oldImage.data());
    ChequeHKRecord cheque{};
    cheque.chequeNo = "kept outside the image";
    dbFieldDescriptor::fetchRecordFields(ChequeHKRecord::dbDescriptor.columns, &cheque,
                                         storeRecord(ChequeHKRecord::dbDescriptor, &cheque).data());
    cheque.chequeNo = "kept outside the image";

    // New base minus old base, in bytes. The name is stored at 44 + 3 = 47, so its pointer goes
    // from byte 47 of the old image to byte 47 of the new one.
    ptrdiff_t delta = reinterpret_cast<const char*>(newImage.data()) - reinterpret_cast<const char*>(oldImage.data());
    const char* oldBase = reinterpret_cast<const char*>(oldImage.data());
    // Base and length give the range of addresses to be moved. Pointers inside it are shifted by
    // delta; nothing is read again from the record.
    dbFieldDescriptor::rebaseFetchedPointers(ChequeHKSetup::dbDescriptor.columns, &fetched, oldBase, oldImage.size(),
                                             delta);
    // The pointer itself is remembered, because the check at the end is about the address and not
    // the text: a literal outside the old image must not be shifted.
    const char* before = cheque.chequeNo;
    dbFieldDescriptor::rebaseFetchedPointers(ChequeHKRecord::dbDescriptor.columns, &cheque, oldBase, oldImage.size(),
                                             delta);
    EXPECT_TRUE(inside(fetched.name, newImage));
    EXPECT_TRUE(inside(fetched.font.get(), newImage));
    EXPECT_STREQ(fetched.name, "Bank");
    // The array was a view of the old image, so its element pointer is rebased just like a text's.
    EXPECT_EQ(fetched.font[2], 7);
    EXPECT_EQ(cheque.chequeNo, before);
}

TEST(RecordFormat, RepackingAroundOneArray) {
    ChequeHKSetup setup{};
    const signed char bytes[] = {1, 2, 3, 4, 5};
    setup.font.assign(bytes, 5, true);
    setup.margin = 1.5;
    setup.name = "Hang Seng";
    dbTableDescriptor& table = ChequeHKSetup::dbDescriptor;
    std::vector<unsigned char> record = storeRecord(table, &setup);
    dbFieldDescriptor* font = column(table, "font");

    // Used for input and output: it goes in as the fixed size, where the packing starts, and comes
    // back as the size of a record without the array's bytes.
    size_t size = size_t(table.fixedSize);
    size_t largest = dbFieldDescriptor::sizeWithoutField(table.columns, font, record.data(), size);
    EXPECT_EQ(size, 44u + 10);
    // In the source record the array takes bytes 44 to 48, so the name starts at 49, and that is
    // the value returned. The size, in contrast, becomes 44 + 10 = 54, since "Hang Seng" needs ten
    // bytes with its terminator.
    EXPECT_EQ(largest, 44u + 5);  // the name lies after the array

    std::vector<unsigned char> copy(size, 0);
    // Copies the fixed fields and moves the other variable parts down from fixedSize, writing new
    // offsets for them. The name thus goes from 49 to 44, and the returned end has to match the
    // size computed before.
    size_t end = dbFieldDescriptor::copyRecordExceptField(table.columns, font, copy.data(), record.data(),
                                                          size_t(table.fixedSize));
    EXPECT_EQ(end, size);
    ChequeHKSetup fetched{};
    // The array's pair is not filled in by the copy, so the caller has to write it before the
    // record is fetched. Zero count and zero offset make an empty array.
    memset(copy.data() + 12, 0, 8);  // the caller's part: an empty array
    dbFieldDescriptor::fetchRecordFields(table.columns, &fetched, copy.data());
    EXPECT_STREQ(fetched.name, "Hang Seng");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(fetched.name), copy.data() + 44);
    EXPECT_EQ(fetched.margin, 1.5);
    EXPECT_EQ(fetched.font.size(), 0u);
}

// ---- whole-record fetch through the table's plan ----

// An array element with a text of its own (stored in 12 bytes, kept in 16).
struct Line {
    int32_t qty;
    const char* note;
};

struct Box {
    int32_t left, top, right, bottom;
};

// A structure with a text inside, at the top level.
struct Labelled {
    int16_t level;
    const char16_t* label;
};

// Every kind of member a fetch fills, in an order where some fixed fields lie
// side by side in both places and others do not.
struct Mixed {
    // The struct holds values that are copied in place, strings that own their text, pointers into
    // the record, a nested structure, and arrays with and without texts in their elements. A new
    // kind of member needs adding to describe, sampleMixed and expectSameFetch alike.
    bool flag;
    int8_t tiny;
    int16_t small;
    int64_t big;
    float ratio;
    char tag[6];
    std::string code;
    std::u16string title;
    Box box;
    Labelled labelled;
    dbArray<int32_t> counts;
    dbArray<Line> lines;
    double amount;
    dbReference<CustomerCategory> category;
    dbDateTime when;
    const char16_t* remark;
    const char* id;

    static dbFieldDescriptor* describe() {
        dbFieldDescriptor* list = describeBoolField(field<bool>("flag", offsetof(Mixed, flag)));
        list = joinFieldLists(list, describeInt1Field(field<int8_t>("tiny", offsetof(Mixed, tiny))));
        list = joinFieldLists(list, describeInt2Field(field<int16_t>("small", offsetof(Mixed, small))));
        list = joinFieldLists(list, describeInt8Field(field<int64_t>("big", offsetof(Mixed, big))));
        list = joinFieldLists(list, describeReal4Field(field<float>("ratio", offsetof(Mixed, ratio))));
        list = joinFieldLists(list, describeRawField(field<char[6]>("tag", offsetof(Mixed, tag))));
        // Text held in a std::string is described by the same helper with another type code. The
        // fetch copies such a text into the string, so it does not point into the record.
        list = joinFieldLists(
            list, describeStringField(field<std::string>("code", offsetof(Mixed, code)), dbField::tpStlString));
        list = joinFieldLists(
            list, describeWStringField(field<std::u16string>("title", offsetof(Mixed, title)), dbField::tpStlWString));
        list = joinFieldLists(list, describeRectangleField(field<Box>("box", offsetof(Mixed, box))));
        // The components' offsets count from the start of Labelled. The descriptor joined next
        // adds the place of the structure within Mixed, so using offsets in Mixed here would count
        // that place twice.
        dbFieldDescriptor* labelParts = describeInt2Field(field<int16_t>("level", offsetof(Labelled, level)));
        labelParts = joinFieldLists(labelParts,
                                    describeWStringField(field<const char16_t*>("label", offsetof(Labelled, label))));
        list = joinFieldLists(list, new dbFieldDescriptor("labelled", offsetof(Mixed, labelled), sizeof(Labelled), 0,
                                                          nullptr, labelParts));
        list = joinFieldLists(list, describeArrayOf<int32_t>(field<dbArray<int32_t>>("counts", offsetof(Mixed, counts)),
                                                             describeInt4Field(field<int32_t>("[]", 0))));
        // An element descriptor is named "[]" and sits at offset 0; the offsets of its parts count
        // from the start of one element.
        dbFieldDescriptor* lineParts = describeInt4Field(field<int32_t>("qty", offsetof(Line, qty)));
        lineParts = joinFieldLists(lineParts, describeStringField(field<const char*>("note", offsetof(Line, note))));
        list = joinFieldLists(
            list, describeArrayOf<Line>(field<dbArray<Line>>("lines", offsetof(Mixed, lines)),
                                        new dbFieldDescriptor("[]", 0, sizeof(Line), 0, nullptr, lineParts)));
        list = joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Mixed, amount))));
        list = joinFieldLists(list, describeReferenceField<CustomerCategory>(
                                        field<dbReference<CustomerCategory>>("category", offsetof(Mixed, category))));
        list = joinFieldLists(list, describeDateTimeField(field<dbDateTime>("when", offsetof(Mixed, when))));
        list = joinFieldLists(list, describeWStringField(field<const char16_t*>("remark", offsetof(Mixed, remark))));
        return joinFieldLists(list, describeStringField(field<const char*>("id", offsetof(Mixed, id))));
    }
};

// The lines keep pointers into the strings in notes, so notes must outlive the returned object and
// must not grow beyond its reserved capacity. A reallocation would move short strings, whose
// characters lie inside the string object, and leave the earlier pointers dangling.
Mixed sampleMixed(std::mt19937& random, std::vector<std::string>& notes) {
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    Mixed m{};
    m.flag = pick(2) != 0;
    m.tiny = int8_t(pick(256));
    m.small = int16_t(pick(65536));
    // The shift binds tighter than the or, so 32 random bits sit above 20 more. The value has up
    // to 52 bits, which makes use of the upper half of the stored integer.
    m.big = int64_t(random()) << 20 | pick(1 << 20);
    m.ratio = float(pick(1000)) / 7.0f;
    // Three letters without a terminator, then an arbitrary byte and two zeros left by the
    // initialisation. The field is raw bytes, not a text.
    memcpy(m.tag, "TAG", 3);
    m.tag[3] = char(pick(256));
    m.code = std::string(pick(12), 'c');
    m.title = std::u16string(pick(9), u'題');
    m.box = Box{int32_t(pick(100)), 2, 3, int32_t(pick(100))};
    m.labelled = Labelled{int16_t(pick(100)), pick(3) == 0 ? nullptr : u"標籤"};
    // Zero to four elements, so empty arrays occur regularly. The lines below range from zero to
    // three.
    std::vector<int32_t> counts(pick(5));
    for (int32_t& c : counts) c = int32_t(random());
    // The array must own its elements here, because the local vector is destroyed when the
    // function returns. The same holds for the lines.
    m.counts.assign(counts.data(), counts.size(), true);
    std::vector<Line> lines(pick(4));
    for (Line& line : lines) {
        notes.push_back(std::string(pick(6), 'n'));
        line = Line{int32_t(pick(50)), notes.back().c_str()};
    }
    m.lines.assign(lines.data(), lines.size(), true);
    m.amount = double(pick(100000)) / 100;
    m.category = dbReference<CustomerCategory>(pick(1000));
    m.when = dbDateTime(int32_t(random()));
    m.remark = pick(4) == 0 ? nullptr : u"備註";
    m.id = pick(4) == 0 ? nullptr : "P0000001";
    return m;
}

// The two fetches agree member by member: pointers and views at the same
// bytes, copied values equal.
void expectSameFetch(const Mixed& a, const Mixed& b, int round) {
    EXPECT_EQ(a.flag, b.flag) << round;
    EXPECT_EQ(a.tiny, b.tiny) << round;
    EXPECT_EQ(a.small, b.small) << round;
    EXPECT_EQ(a.big, b.big) << round;
    // Compared as bits and not as a number, so that the check is for an exact copy and would also
    // accept a NaN.
    EXPECT_EQ(memcmp(&a.ratio, &b.ratio, sizeof a.ratio), 0) << round;
    EXPECT_EQ(memcmp(a.tag, b.tag, sizeof a.tag), 0) << round;
    EXPECT_EQ(a.code, b.code) << round;
    EXPECT_EQ(a.title, b.title) << round;
    EXPECT_EQ(memcmp(&a.box, &b.box, sizeof a.box), 0) << round;
    EXPECT_EQ(a.labelled.level, b.labelled.level) << round;
    // For wide texts this compares addresses, not characters: both fetches have to point at the
    // same stored bytes.
    EXPECT_EQ(a.labelled.label, b.labelled.label) << round;
    EXPECT_EQ(a.counts.size(), b.counts.size()) << round;
    // The elements have the same form in the record and in memory, so both objects can refer to
    // the record directly, and the addresses must agree.
    EXPECT_EQ(a.counts.get(), b.counts.get()) << round;
    EXPECT_EQ(a.counts.allocated, b.counts.allocated) << round;
    // Stops this helper before the loop indexes an array that is too short. The element addresses
    // are not compared: a stored line differs in size from one in memory, so each object needs
    // converted elements of its own.
    ASSERT_EQ(a.lines.size(), b.lines.size()) << round;
    for (size_t i = 0; i < a.lines.size(); ++i) {
        EXPECT_EQ(a.lines[i].qty, b.lines[i].qty) << round << " line " << i;
        EXPECT_EQ(a.lines[i].note, b.lines[i].note) << round << " line " << i;
    }
    EXPECT_EQ(a.amount, b.amount) << round;
    EXPECT_EQ(a.category.getOid(), b.category.getOid()) << round;
    EXPECT_EQ(a.when.getStamp(), b.when.getStamp()) << round;
    EXPECT_EQ(a.remark, b.remark) << round;
    EXPECT_EQ(a.id, b.id) << round;
}

// The checks a cursor's fetch made before the plan, from the field lists.
bool generalCheck(const dbTableDescriptor& table, const std::vector<unsigned char>& record, size_t size) {
    // This comes first because the pairs examined next lie in the fixed part. The size is a
    // separate parameter so that a test can claim a shorter record while the buffer keeps its full
    // length.
    if (size < size_t(table.fixedSize)) return false;
    const char* bytes = reinterpret_cast<const char*>(record.data());
    for (const dbFieldDescriptor* fd : table.variableParts) {
        // The pair is located from the first address and its offset is measured from the second.
        // For top-level fields both are the start of the record.
        if (!dbVariablePartInside(fd, bytes, bytes, size)) return false;
    }
    return true;
}

TEST(FetchPlan, JoinsNeighbouringFixedFieldsAndListsTextsAndArrays) {
    dbTableDescriptor table("MixedPlan", nullptr, sizeof(Mixed), &Mixed::describe);
    const dbFetchPlan& plan = table.fetchPlan;
    std::vector<std::string> names;
    for (const dbFetchPlan::Part& part : plan.variableParts()) names.push_back(part.field->longName);
    // Texts kept as pointers first, then the other texts, then the arrays.
    EXPECT_EQ(names, (std::vector<std::string>{"labelled.label", "remark", "id", "code", "title", "counts", "lines"}));
    // The plan regroups the table's variable parts by kind, so the order differs from the table's,
    // but none may be lost or added.
    ASSERT_EQ(plan.variableParts().size(), table.variableParts.size());
    // amount, category and when.stamp follow each other in the record and in
    // the object: one run of 16 bytes; no run takes a gap's bytes.
    uint32_t copied = 0;
    bool amountRun = false;
    for (const dbFetchPlan::Run& run : plan.fixedRuns()) {
        copied += run.size;
        if (run.appOffset == offsetof(Mixed, amount)) {
            // 8 bytes of double, 4 of reference and 4 of stamp. Both offsets are checked, since a
            // run is a single block copy from the record to the object.
            amountRun = run.size == 16 && run.storedOffset == uint32_t(column(table, "amount")->storedOffset);
        }
    }
    EXPECT_TRUE(amountRun);
    // bool, int1, int2, int8, real4, raw 6, rect 16, int2, real8, reference, stamp
    EXPECT_EQ(copied, 1u + 1 + 2 + 8 + 4 + 6 + 16 + 2 + 8 + 4 + 4);
}

// On generated records, whole and with their pairs and terminators broken:
// the plan accepts exactly the records the field-list checks accept, leaves
// the object untouched when it refuses, and otherwise fills it as
// fetchRecordFields does.
TEST(FetchPlan, AgreesWithTheFieldListFetchAndChecks) {
    dbTableDescriptor table("MixedFetch", nullptr, sizeof(Mixed), &Mixed::describe);
    // A fixed seed gives the same sequence of records on each run, so a reported round number can
    // be reproduced.
    std::mt19937 random(20261217);
    std::vector<std::string> notes;
    // Two samples per round with at most three lines each make no more than 24000 notes in 4000
    // rounds, so the vector does not reallocate and the pointers kept in the lines stay valid.
    notes.reserve(40000);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        Mixed source = sampleMixed(random, notes);
        std::vector<unsigned char> record = storeRecord(table, &source);
        size_t size = record.size();
        const int damage = round % 4;  // 0: none, 1: a pair, 2: a byte, 3: the size
        if (damage == 1) {
            // Chosen around the limits: no terminator, terminator alone, just before, at and just
            // past the end, and a value that wraps when something is added to it. The last entry
            // is an arbitrary position within the record.
            const uint32_t values[] = {0,
                                       1,
                                       uint32_t(size) - 2,
                                       uint32_t(size) - 1,
                                       uint32_t(size),
                                       uint32_t(size) + 1,
                                       0xFFFFFFFFu,
                                       uint32_t(random() % size)};
            // A top-level pair, or one inside a stored line element.
            size_t at = table.variableParts[random() % table.variableParts.size()]->storedOffset;
            uint32_t linePair[2];
            memcpy(linePair, record.data() + column(table, "lines")->storedOffset, 8);
            // A stored line is 4 bytes of qty followed by the pair of its note, so adding 4 to the
            // array's offset reaches the first element's pair. This needs at least one line, hence
            // the test of the count.
            if (linePair[0] != 0 && random() % 2 == 0) at = linePair[1] + 4;
            // Chooses between the two halves of the pair: its count at +0 or its offset at +4.
            at += 4 * (random() % 2);
            const uint32_t value = values[random() % 8];
            memcpy(record.data() + at, &value, 4);
        } else if (damage == 2) {
            // The xor value is 1 to 255, so the byte really changes. The divisor cannot be zero,
            // because each text stores at least a terminator after the fixed part. Hitting a
            // letter may leave the record acceptable, whereas hitting a terminator breaks it.
            record[size_t(table.fixedSize) + random() % (size - size_t(table.fixedSize))] ^=
                uint8_t(1 + random() % 255);
        } else if (damage == 3) {
            // Gives a size from one byte short of the fixed part up to the full size, both
            // included. With a fixed part of 100 and a size of 140 that is 99 to 140. The buffer
            // itself is not cut.
            size = size_t(table.fixedSize) - 1 + random() % (size - size_t(table.fixedSize) + 2);
        }

        const bool expected = generalCheck(table, record, size);
        // Agreement alone would also hold if both sides refused everything, so undamaged records
        // are required to pass.
        if (damage == 0) {
            EXPECT_TRUE(expected) << round;
        }
        // The target already holds other data. A refused fetch that had begun writing would then
        // be visible, and an accepted one has to replace old contents completely, as it is
        // compared with a fetch into an empty object.
        Mixed byPlan = sampleMixed(random, notes);
        const Mixed before = byPlan;
        // Taken from the object itself and not from the copy above, whose arrays may have blocks
        // of their own.
        const void* countsBefore = byPlan.counts.get();
        const void* linesBefore = byPlan.lines.get();
        ASSERT_EQ(table.fetchPlan.fetch(&byPlan, record.data(), size), expected) << round;
        if (!expected) {
            ++refused;
            EXPECT_EQ(byPlan.counts.get(), countsBefore) << round;
            EXPECT_EQ(byPlan.lines.get(), linesBefore) << round;
            EXPECT_EQ(byPlan.code, before.code) << round;
            EXPECT_EQ(byPlan.id, before.id) << round;
            EXPECT_EQ(byPlan.big, before.big) << round;
            EXPECT_EQ(byPlan.when.getStamp(), before.when.getStamp()) << round;
            continue;
        }
        ++accepted;
        Mixed general{};
        dbFieldDescriptor::fetchRecordFields(table.columns, &general, record.data());
        expectSameFetch(byPlan, general, round);
    }
    // Both outcomes are exercised, and every undamaged record is accepted.
    EXPECT_GT(refused, 500);
    // A quarter of the 4000 rounds, exactly 1000, is undamaged. More than 1000 therefore means
    // that some damaged records were accepted too, and that their contents were compared.
    EXPECT_GT(accepted, 1000);
}

// Wide texts inside array elements: an array of them, and an array of
// structures holding one after an 8-bit text.
struct Caption {
    const char* note;
    const char16_t* text;
};

struct Captioned {
    dbArray<const char16_t*> titles;
    dbArray<Caption> captions;

    static dbFieldDescriptor* describe() {
        dbFieldDescriptor* titles =
            describeArrayOf<const char16_t*>(field<dbArray<const char16_t*>>("titles", offsetof(Captioned, titles)),
                                             describeWStringField(field<const char16_t*>("[]", 0)));
        // The 8-bit note is joined before the wide text, so the length of the note decides whether
        // the text after it begins at an odd or an even address.
        dbFieldDescriptor* parts = describeStringField(field<const char*>("note", offsetof(Caption, note)));
        parts = joinFieldLists(parts, describeWStringField(field<const char16_t*>("text", offsetof(Caption, text))));
        return joinFieldLists(
            titles, describeArrayOf<Caption>(field<dbArray<Caption>>("captions", offsetof(Captioned, captions)),
                                             new dbFieldDescriptor("[]", 0, sizeof(Caption), 0, nullptr, parts)));
    }
};

// Wide texts inside array elements stored at odd addresses (a record at an
// odd address, or a text after an 8-bit text of odd size): with a copy
// vector the fetch hands each out aligned (UBSan stops a misaligned char16_t
// read), all copies alive at once; one at an even address, and every one
// without the vector, is handed out where it is stored. The stored bytes
// stay as they are.
TEST(FetchPlan, WideTextsInsideArraysAreHandedOutAligned) {
    dbTableDescriptor table("CaptionedFetch", nullptr, sizeof(Captioned), &Captioned::describe);
    const char16_t* titles[] = {u"\u6a19\u984c", u"", u"second title"};
    Caption captions[] = {{"ab", u"\u8aaa\u660e"}, {"", u"x"}, {"odd", u"last one"}};
    Captioned source{};
    // Both arrays refer to the local tables above without copying them. They are needed until the
    // record has been stored, and again as the expected texts further down.
    source.titles.assign(titles, 3, false);
    source.captions.assign(captions, 3, false);
    const std::vector<unsigned char> stored = storeRecord(table, &source);
    // Two spare bytes leave room for the record to start at offset 1 or 2.
    std::vector<unsigned char> buffer(stored.size() + 2);
    // The wide texts in order: titles, then the captions' texts.
    auto wideTexts = [](const Captioned& c) {
        std::vector<const char16_t*> texts;
        for (size_t i = 0; i < c.titles.size(); i++) texts.push_back(c.titles[i]);
        for (size_t i = 0; i < c.captions.size(); i++) texts.push_back(c.captions[i].text);
        return texts;
    };
    // With shift 1 the record begins at an odd address. With shift 2 it begins at an even one, and
    // the odd texts come from notes such as "ab", which takes 3 bytes with its terminator.
    for (size_t shift : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(shift);
        const unsigned char* record = buffer.data() + shift;
        memcpy(buffer.data() + shift, stored.data(), stored.size());
        Captioned where{};
        // This first fetch has no copy vector and so reveals where each text is stored. The second
        // is compared against it.
        ASSERT_TRUE(table.fetchPlan.fetch(&where, record, stored.size()));
        // Declared before the object that is filled with its help, because the aligned texts live
        // in this vector and must outlast the pointers to them.
        std::vector<char16_t> copies;
        Captioned fetched{};
        ASSERT_TRUE(table.fetchPlan.fetch(&fetched, record, stored.size(), &copies));
        const std::vector<const char16_t*> storedAt = wideTexts(where), handedOut = wideTexts(fetched);
        ASSERT_EQ(handedOut.size(), 6u);
        int odd = 0;
        for (size_t i = 0; i < handedOut.size(); i++) {
            const bool even = reinterpret_cast<uintptr_t>(storedAt[i]) % 2 == 0;
            odd += even ? 0 : 1;
            // Equal addresses exactly when the stored one is even: an aligned text is not copied
            // needlessly, and a misaligned one is not handed out as it stands.
            EXPECT_EQ(handedOut[i] == storedAt[i], even) << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(handedOut[i]) % alignof(char16_t), 0u) << i;
            // Building the string reads through the pointer as char16_t, which is what the
            // alignment is for. Indexes 0 to 2 are titles, and 3 to 5 are the captions' texts.
            EXPECT_EQ(std::u16string(handedOut[i]), i < 3 ? titles[i] : captions[i - 3].text) << i;
        }
        EXPECT_GT(odd, 0) << "some text is stored at an odd address";
        for (size_t i = 0; i < 3; i++) EXPECT_STREQ(fetched.captions[i].note, captions[i].note) << i;
    }
    // Offset 2 is where the last pass put its record, so this shows that handing out aligned
    // copies did not alter it.
    EXPECT_TRUE(memcmp(buffer.data() + 2, stored.data(), stored.size()) == 0);
}

// Every record storing makes ends its variable parts at its size, each where
// the packing puts it (texts, wide texts, structures, arrays of numbers and of
// structures holding texts, empty ones raised to their alignment); a record
// with a byte more than its parts, or whose last text lies a byte further on,
// still holds its parts but is not packed.
TEST(FetchPlan, PackedEndIsTheSizeOfEveryStoredRecord) {
    dbTableDescriptor mixed("MixedPacked", nullptr, sizeof(Mixed), &Mixed::describe);
    dbTableDescriptor captioned("CaptionedPacked", nullptr, sizeof(Captioned), &Captioned::describe);
    std::mt19937 random(20261219);
    std::vector<std::string> notes;
    // One sample per round with at most three lines gives no more than 3000 notes, within the
    // reserved space.
    notes.reserve(4000);
    for (int round = 0; round < 1000; ++round) {
        Mixed source = sampleMixed(random, notes);
        std::vector<unsigned char> record = storeRecord(mixed, &source);
        ASSERT_TRUE(mixed.fetchPlan.holds(record.data(), record.size())) << round;
        ASSERT_EQ(mixed.fetchPlan.packedEnd(record.data(), record.size()), record.size()) << round;
        // The extra byte belongs to no part. The record still holds its parts, but the packed end
        // now falls one short of its size. The byte also makes room for the shift below.
        record.push_back(0);
        EXPECT_TRUE(mixed.fetchPlan.holds(record.data(), record.size())) << round;
        EXPECT_EQ(mixed.fetchPlan.packedEnd(record.data(), record.size()), record.size() - 1) << round;
        // The last text (id) a byte on, its pair following it.
        const size_t idPair = size_t(column(mixed, "id")->storedOffset);
        uint32_t pair[2];
        memcpy(pair, record.data() + idPair, 8);
        // Source and target overlap by all but one byte, so memmove is required. The count
        // includes the terminator, which moves along with the text, and since id is declared last
        // its end is the end of the parts.
        memmove(record.data() + pair[1] + 1, record.data() + pair[1], pair[0]);
        pair[1] += 1;
        memcpy(record.data() + idPair, pair, 8);
        EXPECT_TRUE(mixed.fetchPlan.holds(record.data(), record.size())) << round;
        // The text no longer starts where the part before it ends. A gap inside the record gives
        // npos, unlike spare bytes at the tail, which give a smaller end.
        EXPECT_EQ(mixed.fetchPlan.packedEnd(record.data(), record.size()), dbFetchPlan::npos) << round;
    }
    const char16_t* titles[] = {u"\u6a19\u984c", u"", u"second title"};
    Caption captions[] = {{"ab", u"\u8aaa\u660e"}, {"", u"x"}, {"odd", u"last one"}};
    // Zero covers arrays without elements, one a single element, and three the mix of odd and even
    // text lengths.
    for (size_t count : {size_t(0), size_t(1), size_t(3)}) {
        Captioned source{};
        source.titles.assign(titles, count, false);
        source.captions.assign(captions, count, false);
        const std::vector<unsigned char> record = storeRecord(captioned, &source);
        EXPECT_EQ(captioned.fetchPlan.packedEnd(record.data(), record.size()), record.size()) << count;
    }
}

// The record bytes of a cursor's refusal, case by case, on a payee-like record.
TEST(FetchPlan, RefusesVariablePartsOutsideTheRecord) {
    Customer customer{};
    customer.id = "P1";
    customer.name = u"陳";
    customer.remark = u"r";
    customer.description = u"d";
    const std::vector<unsigned char> stored = storeRecord(Customer::dbDescriptor, &customer);
    // 68 fixed bytes, then 3 for "P1", 4 each for the one-character name, remark and description:
    // 83. The id's pair is at 16 and its text at 68, the description's pair at 60 and its text at
    // 79.
    const size_t size = stored.size();
    const size_t idPair = size_t(column(Customer::dbDescriptor, "id")->storedOffset);
    const size_t lastPair = size_t(column(Customer::dbDescriptor, "description")->storedOffset);
    uint32_t last[2];
    memcpy(last, stored.data() + lastPair, 8);
    uint32_t id[2];
    memcpy(id, stored.data() + idPair, 8);
    // The count includes the terminator, so the last byte of the text is at 68 + 3 - 1 = 70.
    const size_t idTerminator = id[1] + id[0] - 1;
    // The cases that touch the last bytes or shorten the record assume that the description lies
    // at the end: 79 + 2 * 2 = 83. If the column order changed, they would hit something else.
    ASSERT_EQ(last[1] + 2 * last[0], size);  // the description ends the record
    struct Case {
        const char* what;
        size_t at;       // byte to overwrite, or SIZE_MAX
        uint32_t value;  // written as 4 bytes, or 1 byte when byteOnly
        bool byteOnly;
        size_t size;
        bool accepted;
    };
    // Counts of wide texts are in units, so raising the description's count from 2 to 3 reaches 79
    // + 6 = 85, beyond 83. The wrapping offset plus a count of 3 would come out as 2 in 32-bit
    // arithmetic and look valid. A wide terminator has two bytes, and the cases set each of them
    // in turn.
    const Case cases[] = {
        {"whole record", SIZE_MAX, 0, false, size, true},
        {"one byte short of the fixed part", SIZE_MAX, 0, false, 67, false},
        {"exactly the fixed part", SIZE_MAX, 0, false, 68, false},
        {"text without a terminator (count 0)", idPair, 0, false, size, false},
        {"text offset past the end", idPair + 4, uint32_t(size) + 1, false, size, false},
        {"text running one byte past the end", lastPair, last[0] + 1, false, size, false},
        {"text offset that wraps", idPair + 4, 0xFFFFFFFFu, false, size, false},
        {"8-bit terminator not zero", idTerminator, 'x', true, size, false},
        {"wide terminator with its high byte set", size - 1, 0x01, true, size, false},
        {"wide terminator with its low byte set", size - 2, 0x01, true, size, false},
        {"record cut before the last terminator", SIZE_MAX, 0, false, size - 1, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the damage does not add up. The copy keeps its full
        // length even when the case claims a smaller size.
        std::vector<unsigned char> record = stored;
        if (c.at != SIZE_MAX) {
            if (c.byteOnly) {
                record[c.at] = uint8_t(c.value);
            } else {
                memcpy(record.data() + c.at, &c.value, 4);
            }
        }
        // Both the field-list check and the plan are held to the same expected answer, so a case
        // fails if either of them departs from it.
        EXPECT_EQ(generalCheck(Customer::dbDescriptor, record, c.size), c.accepted) << c.what;
        Customer fetched{};
        // A marker that shows whether a refused fetch has written to the object.
        fetched.id = "untouched";
        EXPECT_EQ(Customer::dbDescriptor.fetchPlan.fetch(&fetched, record.data(), c.size), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_STREQ(fetched.id, "untouched") << c.what;
        }
    }
}

}  // namespace
