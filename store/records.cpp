/*
 * Describes the program's record types to the engine and defines their tables. Each
 * describeComponents chains RecordFields calls into one descriptor list, with offsets counted from
 * the given base. The argument-free describe functions call it with base 0, and the table
 * descriptors at the end are constructed with such functions. wideText stands apart from this: it
 * copies a stored UTF-16 text into a string.
 */
#include "store/records.h"

#include <cstring>

#include "store/cheque_layout.h"
#include "store/record_fields.h"

std::u16string wideText(const char16_t* text) {
    if (text == nullptr) return {};
    // The units are read as bytes: a fetched text may be misaligned.
    const char* bytes = reinterpret_cast<const char*>(text);
    // i counts bytes, two to a unit: a text of two units is read at 0 and 2 and ends at the zero
    // unit found at 4. That zero is the only bound, so the text must have one.
    std::u16string result;
    for (size_t i = 0;; i += 2) {
        char16_t unit;
        memcpy(&unit, bytes + i, sizeof unit);
        if (unit == 0) return result;
        result += unit;
    }
}

// A single call gives a list of one: the first field becomes the list itself, with nothing to
// join. The quoted name goes into the descriptor, while offsetof finds the member.
dbFieldDescriptor* CustomerCategory::describeComponents(size_t base) {
    return RecordFields(base).text("name", offsetof(CustomerCategory, name)).list;
}

dbFieldDescriptor* ExpenseCategory::describeComponents(size_t base) {
    return RecordFields(base).text("name", offsetof(ExpenseCategory, name)).list;
}

// The calls receive only a name and an offset, so the compiler cannot check that a call suits its
// member; choose it by the member's type. Here id is an 8-bit text, while name, remark and
// description are UTF-16. The order of the calls is the order of the fields in the list, so a call
// moved for looks changes the description.
dbFieldDescriptor* Customer::describeComponents(size_t base) {
    return RecordFields(base)
        .reference<CustomerCategory>("category", offsetof(Customer, category))
        .text("id", offsetof(Customer, id))
        .wideText("name", offsetof(Customer, name))
        .wideText("remark", offsetof(Customer, remark))
        .reference<ChequeHKSetup>("cheque", offsetof(Customer, cheque))
        .real8("amount", offsetof(Customer, amount))
        .reference<ExpenseCategory>("expenseCategory", offsetof(Customer, expenseCategory))
        .wideText("description", offsetof(Customer, description))
        .list;
}

// category refers to an ExpenseCategory here, as Customer's expenseCategory does; Customer's own
// category refers to a CustomerCategory.
dbFieldDescriptor* Expense::describeComponents(size_t base) {
    return RecordFields(base)
        .reference<ExpenseCategory>("category", offsetof(Expense, category))
        .wideText("description", offsetof(Expense, description))
        .list;
}

// The customer is described as a text, not as a reference, so the field does not lead to a
// Customer record. setup and category are references and have to be resolved in their own tables.
dbFieldDescriptor* ChequeHKRecord::describeComponents(size_t base) {
    return RecordFields(base)
        .text("chequeNo", offsetof(ChequeHKRecord, chequeNo))
        .wideText("description", offsetof(ChequeHKRecord, description))
        .real8("amount", offsetof(ChequeHKRecord, amount))
        .reference<ChequeHKSetup>("setup", offsetof(ChequeHKRecord, setup))
        // Ordered: the report finds a range of dates and the newest date
        // through the tree, in the same time whatever the register holds.
        .dateTime("transDate", offsetof(ChequeHKRecord, transDate), fieldIndexed)
        .wideText("customerName", offsetof(ChequeHKRecord, customerName))
        .reference<ExpenseCategory>("category", offsetof(ChequeHKRecord, category))
        .list;
}

// The descriptor's size comes from int32_t, not from the member, so all three members must stay
// four bytes wide.
dbFieldDescriptor* ColWidth::describeComponents(size_t base) {
    return RecordFields(base)
        .int4("type", offsetof(ColWidth, type))
        .int4("col", offsetof(ColWidth, col))
        .int4("width", offsetof(ColWidth, width))
        .list;
}

// An 8-bit text suits both stored forms of the password: plain Big5 bytes, or the mark byte
// followed by the hash.
dbFieldDescriptor* AboutConfig::describeComponents(size_t base) {
    return RecordFields(base)
        .int4("version", offsetof(AboutConfig, version))
        .text("password", offsetof(AboutConfig, password))
        .list;
}

// lastBackup and totalBackup are described as signed single bytes, so neither can hold more than
// 127. lastBackupDate is given no index flag and so gets no T-tree, unlike transDate of
// ChequeHKRecord.
dbFieldDescriptor* BackupRecord::describeComponents(size_t base) {
    return RecordFields(base)
        .dateTime("lastBackupDate", offsetof(BackupRecord, lastBackupDate))
        .boolean("everytime", offsetof(BackupRecord, everytime))
        .boolean("everyday", offsetof(BackupRecord, everyday))
        .int1("lastBackup", offsetof(BackupRecord, lastBackup))
        .int1("totalBackup", offsetof(BackupRecord, totalBackup))
        .text("path", offsetof(BackupRecord, path))
        .text("path2", offsetof(BackupRecord, path2))
        .boolean("backupPath", offsetof(BackupRecord, backupPath))
        .boolean("backupPath2", offsetof(BackupRecord, backupPath2))
        .list;
}

// These wrappers supply the base that describeComponents asks for, so that a table descriptor can
// be given a function without arguments. The base is 0 because the offsets count from the start of
// the record object.
dbFieldDescriptor* describeCustomerCategory() { return CustomerCategory::describeComponents(0); }
dbFieldDescriptor* describeCustomer() { return Customer::describeComponents(0); }
dbFieldDescriptor* describeExpenseCategory() { return ExpenseCategory::describeComponents(0); }
dbFieldDescriptor* describeExpense() { return Expense::describeComponents(0); }
dbFieldDescriptor* describeChequeHKRecord() { return ChequeHKRecord::describeComponents(0); }
dbFieldDescriptor* describeColWidth() { return ColWidth::describeComponents(0); }
dbFieldDescriptor* describeAboutConfig() { return AboutConfig::describeComponents(0); }
dbFieldDescriptor* describeBackupRecord() { return BackupRecord::describeComponents(0); }

// Every table of the program in one translation unit, so that any use of one
// links them all and a new file gets every table at its first open.
dbTableDescriptor CustomerCategory::dbDescriptor("CustomerCategory", nullptr, sizeof(CustomerCategory),
                                                 describeCustomerCategory);
// Objects of one translation unit are initialised from top to bottom, so these tables keep the
// order written here; against static objects of other units no such order is promised.
dbTableDescriptor Customer::dbDescriptor("Customer", nullptr, sizeof(Customer), describeCustomer);
dbTableDescriptor ExpenseCategory::dbDescriptor("ExpenseCategory", nullptr, sizeof(ExpenseCategory),
                                                describeExpenseCategory);
dbTableDescriptor Expense::dbDescriptor("Expense", nullptr, sizeof(Expense), describeExpense);
dbTableDescriptor ChequeHKRecord::dbDescriptor("ChequeHKRecord", nullptr, sizeof(ChequeHKRecord),
                                               describeChequeHKRecord);
dbTableDescriptor ColWidth::dbDescriptor("ColWidth", nullptr, sizeof(ColWidth), describeColWidth);
dbTableDescriptor AboutConfig::dbDescriptor("AboutConfig", nullptr, sizeof(AboutConfig), describeAboutConfig);
dbTableDescriptor BackupRecord::dbDescriptor("BackupRecord", nullptr, sizeof(BackupRecord), describeBackupRecord);
// This type and ChequeHKTemplate have no wrapper among those above; their tables stand here so
// that they are linked along with the others.
dbTableDescriptor ChequeHKSetup::dbDescriptor("ChequeHKSetup", nullptr, sizeof(ChequeHKSetup), describeChequeHKSetup);
dbTableDescriptor ChequeHKTemplate::dbDescriptor("ChequeHKTemplate", nullptr, sizeof(ChequeHKTemplate),
                                                 describeChequeHKTemplate);
