// theDatabase opened on a new file "Vellaro.kvx" in a temporary folder that is
// also its data folder; closed, forgotten and removed when the object goes.
// For tests of any layer that reach the data through theDatabase; rowCount
// counts a table's rows there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/temp_folder.h"

class TestDatabase {
public:
    TestDatabase() {
        theDatabase.setAllowColumnDrop(true);
        opened = theDatabase.setDataFolder(folder.path().string()) && theDatabase.open("Vellaro", file().c_str());
        EXPECT_TRUE(opened) << "cannot open " << file();
    }
    ~TestDatabase() { close(); }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Commits and closes (as a clean exit would); the file stays.
    void close() {
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
    std::string file() const { return folder.file("Vellaro.kvx"); }
    const TempFolder& tempFolder() const { return folder; }

    bool opened = false;

private:
    TempFolder folder;
};

// The rows of table T in theDatabase; ends the read transaction.
template <class T>
int rowCount() {
    korvexCursor<T> rows;
    const int n = rows.selectAll();
    theDatabase.commit();
    return n;
}
