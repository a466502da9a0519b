// The program's record types: payees and their categories, expense
// categories and presets, printed cheques, saved column widths, the settings
// row and the backup settings row (the cheque layouts are in
// cheque_layout.h). Each type is the table of the same name.
//
// The members are in the order the records keep in memory; describeComponents
// lists them in the declared order, which is the stored column order of every
// existing file: change neither names, types nor that order.
//
// Texts point into a text arena (korvex_buffer.h) or into a fetched record:
// 8-bit texts are Big5 (AnsiCodec), wide texts UTF-16 (null = empty). A
// fetched wide text may sit at an odd address: read it with memcpy or
// wideText() below, never through a dereferenced char16_t pointer.
//
// A record built in memory has null references, a ChequeHKRecord's transDate
// no date (stamp -1), the shared empty password, empty byte arrays; numbers
// and texts start at 0 and null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/datetime.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "store/korvex_buffer.h"

struct ChequeHKSetup;

// A fetched wide text as a string (empty for null), whatever its alignment.
std::u16string wideText(const char16_t* text);

struct CustomerCategory {
    const char* name = nullptr;

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

struct ExpenseCategory {
    const char* name = nullptr;

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// A payee.
struct Customer {
    dbReference<CustomerCategory> category;
    const char* id = nullptr;  // the payee number
    const char16_t* name = nullptr;
    const char16_t* remark = nullptr;
    dbReference<ChequeHKSetup> cheque;  // default layout, null when none
    dbReference<ExpenseCategory> expenseCategory;
    const char16_t* description = nullptr;  // default expense description
    double amount = 0;                      // default cheque amount

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// An expense preset: a description offered for cheques of one category.
struct Expense {
    dbReference<ExpenseCategory> category;
    const char16_t* description = nullptr;

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// One printed cheque.
struct ChequeHKRecord {
    const char* chequeNo = nullptr;
    const char16_t* description = nullptr;
    double amount = 0;
    const char16_t* customerName = nullptr;  // a copy: kept when the payee changes
    dbReference<ChequeHKSetup> setup;
    dbReference<ExpenseCategory> category;
    dbDateTime transDate;

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// One saved column width; type 0 the payee list, 1 the cheque report.
struct ColWidth {
    int32_t type = 0;
    int32_t col = 0;
    int32_t width = 0;  // screen pixels

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// The settings row (one per database).
struct AboutConfig {
    int32_t version = 0;                     // data schema version, 8 when current
    const char* password = korvexEmptyText;  // stored form (password.h); empty: none

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

// The automatic-backup settings and rotation state (one row).
struct BackupRecord {
    dbDateTime lastBackupDate;  // day of the last daily backup; no date at first
    bool everytime = false;     // back up at every exit
    bool everyday = true;       // back up once a day at start-up
    int8_t lastBackup = 0;      // the slot the next automatic backup writes
    int8_t totalBackup = 7;     // slots, at least 1
    const char* path = korvexEmptyText;
    const char* path2 = korvexEmptyText;
    bool backupPath = false;
    bool backupPath2 = false;

    static dbFieldDescriptor* describeComponents(size_t base);
    static dbTableDescriptor dbDescriptor;
};

dbFieldDescriptor* describeCustomerCategory();
dbFieldDescriptor* describeCustomer();
dbFieldDescriptor* describeExpenseCategory();
dbFieldDescriptor* describeExpense();
dbFieldDescriptor* describeChequeHKRecord();
dbFieldDescriptor* describeColWidth();
dbFieldDescriptor* describeAboutConfig();
dbFieldDescriptor* describeBackupRecord();
