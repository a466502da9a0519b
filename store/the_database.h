// theDatabase: the program's one database object, built during static
// initialisation before any window exists and destroyed at process exit
// without a close (the next open restores the last committed state).
// Every window commits, rolls back and inserts through it.
#pragma once

#include <cstddef>

#include "store/korvex_database.h"

// The program's database settings.
struct DatabaseSettings {
    static constexpr size_t initialFileSize = 1048576;  // raised by the engine to 16 bytes per index entry
    static constexpr size_t growthQuantum = 4194304;
    static constexpr size_t initialIndexSize = 524288;  // object-index entries
    static constexpr int threadCount = 1;
};

extern korvexDatabase theDatabase;
