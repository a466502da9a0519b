// dbSymbolTable: the process-wide table of interned names (table names, field
// names, query keywords). After interning, names inside the engine compare by
// pointer.
//
// Invariants
//  - One entry per distinct text; an interned pointer stays valid until exit.
//  - An entry's tag only grows: keywords are entered with their token codes,
//    so a name entered with tag 0 that equals a keyword answers the keyword's
//    tag.
//  - Hash code: h := h * 31 + c over the name's bytes as unsigned values, from
//    0, in unsigned 32-bit arithmetic; bucket = hash code mod 1009.
//
// Usable during static initialisation from any translation unit: the table is
// a function-local static. Every call runs under the table's own mutex.
#pragma once

#include <cstdint>
#include <mutex>

class dbSymbolTable {
public:
    static constexpr uint32_t hashTableSize = 1009;

    // Interns name: on return it points at the interned text. An existing
    // entry's tag is raised to tag when that is larger and its tag returned;
    // a new entry takes tag and returns it. With copy the table keeps its own
    // copy of a new text; without, the caller's text must live until exit.
    static int add(const char*& name, int tag = 0, bool copy = true);

    static uint32_t hashCode(const char* name);

    ~dbSymbolTable();

private:
    struct Entry {
        Entry* next;
        const char* name;
        uint32_t hash;
        int tag;
        bool owned;
    };

    dbSymbolTable() = default;
    static dbSymbolTable& instance();
    int intern(const char*& name, int tag, bool copy);

    std::mutex mutex;
    Entry* buckets[hashTableSize] = {};
};
