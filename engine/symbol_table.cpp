/*
 * Interning runs over a chained hash table: the name is hashed first, then its bucket is searched
 * under the mutex, and a new text goes to the head of the chain.
 */
#include "engine/symbol_table.h"

#include <cstring>

dbSymbolTable& dbSymbolTable::instance() {
    static dbSymbolTable table;
    return table;
}

dbSymbolTable::~dbSymbolTable() {
    for (Entry*& head : buckets) {
        while (head != nullptr) {
            Entry* entry = head;
            head = entry->next;
            // An entry made without a copy points at its caller's text, which is not the table's
            // to free.
            if (entry->owned) delete[] entry->name;
            delete entry;
        }
    }
}

uint32_t dbSymbolTable::hashCode(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        // For "ab" this gives 97 * 31 + 98 = 3105, which falls in bucket 78.
        h = h * 31 + *p;
    }
    return h;
}

int dbSymbolTable::add(const char*& name, int tag, bool copy) { return instance().intern(name, tag, copy); }

int dbSymbolTable::intern(const char*& name, int tag, bool copy) {
    uint32_t hash = hashCode(name);
    std::lock_guard<std::mutex> lock(mutex);
    // A reference, so that storing the new entry below updates the bucket itself.
    Entry*& head = buckets[hash % hashTableSize];
    for (Entry* entry = head; entry != nullptr; entry = entry->next) {
        if (entry->hash == hash && strcmp(entry->name, name) == 0) {
            name = entry->name;
            if (tag > entry->tag) entry->tag = tag;
            return entry->tag;
        }
    }
    const char* kept = name;
    if (copy) {
        size_t n = strlen(name) + 1;
        char* text = new char[n];
        memcpy(text, name, n);
        kept = text;
    }
    head = new Entry{head, kept, hash, tag, copy};
    name = kept;
    return tag;
}
