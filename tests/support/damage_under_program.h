// Damage that a running program meets in its database file: written into the
// file under theDatabase while it is open. The engine maps the file shared,
// so its next read of the place sees the damage, as it would see a disk fault
// or a file damaged where the start did not read.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "engine/file_header.h"
#include "engine/table_row.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/database_test_access.h"

// Cuts the record chain of table T after its first record: a walk of T then
// ends before the table's row count. T needs two records or more.
template <class T>
void cutRecordChainAfterFirst() {
    oid_t first = 0;
    {
        korvexCursor<T> rows;
        ASSERT_GE(rows.selectAll(), 2);
        first = rows.getOid();
    }
    const uint32_t offset = dbDatabaseTestAccess::indexEntry(theDatabase, first);
    theDatabase.commit();
    ASSERT_EQ(offset & 7u, 0u) << "a live record";
    const int fd = ::open(theDatabase.databaseFilePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t none = 0;
    EXPECT_EQ(::pwrite(fd, &none, sizeof none, off_t(offset + offsetof(dbRecord, next))), ssize_t(sizeof none));
    ::close(fd);
}

// Cuts T's chain after its first record as above and makes T's table row
// agree (last row the first, one row): T then reads one record without a
// word, the others left in the object index on no chain.
template <class T>
void cutRecordChainToAgree() {
    oid_t first = 0;
    {
        korvexCursor<T> rows;
        ASSERT_GE(rows.selectAll(), 2);
        first = rows.getOid();
    }
    const uint32_t record = dbDatabaseTestAccess::indexEntry(theDatabase, first);
    const uint32_t table = dbDatabaseTestAccess::indexEntry(theDatabase, T::dbDescriptor.tableId);
    theDatabase.commit();
    ASSERT_EQ((record | table) & 7u, 0u) << "live records";
    const int fd = ::open(theDatabase.databaseFilePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t none = 0, one = 1;
    EXPECT_EQ(::pwrite(fd, &none, 4, off_t(record + offsetof(dbRecord, next))), 4);
    EXPECT_EQ(::pwrite(fd, &first, 4, off_t(table + offsetof(dbTable, lastRow))), 4);
    EXPECT_EQ(::pwrite(fd, &one, 4, off_t(table + offsetof(dbTable, nRows))), 4);
    ::close(fd);
}

// Reads every record of table T along its chain.
template <class T>
void walkAll() {
    korvexCursor<T> rows;
    if (rows.selectAll() == 0) return;
    while (rows.next() != nullptr) {
    }
}
