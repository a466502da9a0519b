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

// The object id of T's first record (T needs two records or more) and the
// file offsets of that record and of T's table row; commits.
struct FirstRecord {
    oid_t id = 0;
    uint32_t recordAt = 0;
    uint32_t tableAt = 0;
};
template <class T>
FirstRecord firstRecordOf() {
    FirstRecord first;
    {
        korvexCursor<T> rows;
        EXPECT_GE(rows.selectAll(), 2);
        first.id = rows.getOid();
    }
    first.recordAt = dbDatabaseTestAccess::indexEntry(theDatabase, first.id);
    first.tableAt = dbDatabaseTestAccess::indexEntry(theDatabase, T::dbDescriptor.tableId);
    theDatabase.commit();
    EXPECT_EQ((first.recordAt | first.tableAt) & 7u, 0u) << "live records";
    return first;
}

// Writes value at offset of the open database's file, past the mapping.
inline void writeIntoDatabaseFile(uint32_t offset, uint32_t value) {
    const int fd = ::open(theDatabase.databaseFilePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, &value, sizeof value, off_t(offset)), ssize_t(sizeof value));
    ::close(fd);
}

// Cuts the record chain of table T after its first record: a walk of T then
// ends before the table's row count.
template <class T>
void cutRecordChainAfterFirst() {
    const FirstRecord first = firstRecordOf<T>();
    writeIntoDatabaseFile(first.recordAt + offsetof(dbRecord, next), 0);
}

// Cuts it so and makes T's table row agree (last row the first, one row): T
// then reads one record without a word, the others left in the object index
// on no chain.
template <class T>
void cutRecordChainToAgree() {
    const FirstRecord first = firstRecordOf<T>();
    writeIntoDatabaseFile(first.recordAt + offsetof(dbRecord, next), 0);
    writeIntoDatabaseFile(first.tableAt + offsetof(dbTable, lastRow), first.id);
    writeIntoDatabaseFile(first.tableAt + offsetof(dbTable, nRows), 1);
}

// Reads every record of table T along its chain.
template <class T>
void walkAll() {
    korvexCursor<T> rows;
    if (rows.selectAll() == 0) return;
    while (rows.next() != nullptr) {
    }
}
