// Hash index: bucket pages, items, growth by rebuilding, search and drop.
#include "engine/hash_index.h"

#include <cstring>

#include "engine/allocator.h"
#include "engine/case_mapping.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/index_keys.h"
#include "engine/internal_object.h"
#include "engine/monitor.h"
#include "engine/search_context.h"
#include "engine/storage_access.h"
#include "engine/unaligned.h"

// ---- hash functions (unsigned 32-bit arithmetic from 0) ----

uint32_t dbHashBytes(const void* key, size_t length) {
    // Reads unsigned bytes, so the result does not depend on the signedness of char. The bytes 97,
    // 98 give 97 * 31 + 98 = 3105; an empty key gives 0.
    const auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    for (size_t i = 0; i < length; i++) h = h * 31 + p[i];
    return h;
}

uint32_t dbHashBytesIgnoreCase(const void* key, size_t length) {
    const auto* p = static_cast<const char*>(key);
    uint32_t h = 0;
    // Folding each character before it is mixed in gives keys that differ only in ASCII case the
    // same code, and so the same bucket.
    for (size_t i = 0; i < length; i++) h = h * 31 + uint8_t(dbAsciiToUpper(p[i]));
    return h;
}

uint32_t dbHashUnits(const void* key, size_t length) {
    const auto* p = static_cast<const char*>(key);
    uint32_t h = 0;
    // The length counts 16-bit units, hence the step of 2 * i bytes; the load tolerates a key at
    // an odd address.
    for (size_t i = 0; i < length; i++) h = h * 31 + loadUnaligned<uint16_t>(p + 2 * i);
    return h;
}

uint32_t dbHashUnitsIgnoreCase(const void* key, size_t length) {
    const auto* p = static_cast<const char*>(key);
    uint32_t h = 0;
    for (size_t i = 0; i < length; i++) {
        h = h * 31 + uint16_t(dbWideToUpper(char16_t(loadUnaligned<uint16_t>(p + 2 * i))));
    }
    return h;
}

uint32_t dbHashLittleEndian(const void* key, size_t length) {
    const auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    // Bytes after the fourth do not count, so longer keys with the same first four share a code
    // and are told apart by the comparator. The bytes 01 02 give 0x0201.
    for (size_t i = 0; i < length && i < 4; i++) h |= uint32_t(p[i]) << (8 * i);
    return h;
}

uint32_t dbHashRotateXor(const void* key, size_t length) {
    const auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    // The two shifts rotate h left by 8 bits, so early bytes wrap round instead of being lost: 01
    // 02 03 04 gives 0x01020304, and a fifth byte 05 makes it 0x02030401 ^ 05 = 0x02030404.
    for (size_t i = 0; i < length; i++) h = (h << 8) ^ (h >> 24) ^ p[i];
    return h;
}

uint32_t dbHashByteValue(const void* key, size_t) { return *static_cast<const uint8_t*>(key); }

uint32_t dbHashUnitValue(const void* key, size_t) { return loadUnaligned<uint16_t>(key); }

uint32_t dbHashWordValue(const void* key, size_t) { return loadUnaligned<uint32_t>(key); }

uint32_t dbHashDoubleWordXor(const void* key, size_t) {
    const uint64_t v = loadUnaligned<uint64_t>(key);
    return uint32_t(v) ^ uint32_t(v >> 32);
}

// Items store their hash codes in the file, so the choice for a given version and type must stay
// as it is: another function would send searches to the wrong buckets. Byte strings are settled
// before any version test. Types without a case of their own get dbHashLittleEndian for versions
// 308 to 332, dbHashBytes for 333 to 358 and dbHashRotateXor from 359.
dbKeyHashFunction selectHashFunction(int32_t version, const dbFieldDescriptor& field) {
    const bool noCase = (field.indexFlags & fieldCaseInsensitive) != 0;
    const int32_t type = field.type;
    if (type == dbField::tpString || type == dbField::tpStlString) {
        return noCase ? &dbHashBytesIgnoreCase : &dbHashBytes;
    }
    if (version < 288) return &dbHashBytes;
    if (version < 308) return &dbHashLittleEndian;
    switch (type) {
        case dbField::tpBool:
        case dbField::tpInt1: return &dbHashByteValue;
        case dbField::tpInt2: return &dbHashUnitValue;
        case dbField::tpInt4:
        case dbField::tpReal4: return &dbHashWordValue;
        case dbField::tpInt8:
        case dbField::tpReal8: return &dbHashDoubleWordXor;
        case dbField::tpWString:
        case dbField::tpStlWString: return noCase ? &dbHashUnitsIgnoreCase : &dbHashUnits;
        default:
            if (version < 333) return &dbHashLittleEndian;
            if (version <= 358) return &dbHashBytes;
            return &dbHashRotateXor;
    }
}

namespace {

dbKeyHashFunction hashFunctionOf(dbDatabase& db, dbFieldDescriptor& field) {
    // Chosen on first use from the version in the file's header, then kept in the field for later
    // calls.
    if (field.hashFunction == nullptr) {
        field.hashFunction = selectHashFunction(dbStorageOf(db).header->versionNumber(), field);
    }
    return field.hashFunction;
}

// A header whose bucket count is 0 or whose pages run past the ids in use
// is damage (DeletedObject): every bucket read then finds a page.
dbHashTable* header(dbDatabase& db, oid_t id) {
    auto* h = reinterpret_cast<dbHashTable*>(dbStorageOf(db).getInternalObject(id, dbHashTableObject));
    // The sum is widened to 64 bits so that a damaged, huge size or firstPage cannot wrap round
    // and pass. A size of 21911 needs 22 pages, and firstPage + 22 may be at most idsUsed.
    if (h->size == 0 || uint64_t(h->firstPage) + (uint64_t(h->size) + dbHashBucketsPerPage - 1) / dbHashBucketsPerPage >
                            dbStorageOf(db).workingRoot().idsUsed) {
        dbStorageOf(db).reportDamage("hash table header", id);
    }
    return h;
}
// Does not repeat the range test of header(); the functions here that use it have read the table
// through header() first.
dbHashTable* writableHeader(dbDatabase& db, oid_t id) {
    return reinterpret_cast<dbHashTable*>(dbStorageOf(db).getWritableInternalObject(id, dbHashTableObject));
}
dbHashItem* item(dbDatabase& db, oid_t id) {
    return reinterpret_cast<dbHashItem*>(dbStorageOf(db).getInternalObject(id, dbHashItemObject));
}
dbHashItem* writableItem(dbDatabase& db, oid_t id) {
    return reinterpret_cast<dbHashItem*>(dbStorageOf(db).getWritableInternalObject(id, dbHashItemObject));
}

// Returns the start of the page, not the bucket's slot: the caller still indexes it with bucket %
// dbHashBucketsPerPage. Bucket 2500 is slot 452 of page firstPage + 2.
oid_t* page(dbDatabase& db, oid_t firstPage, uint32_t bucket) {
    return reinterpret_cast<oid_t*>(
        dbStorageOf(db).getInternalObject(firstPage + bucket / dbHashBucketsPerPage, dbPageObject));
}
oid_t* writablePage(dbDatabase& db, oid_t firstPage, uint32_t bucket) {
    return reinterpret_cast<oid_t*>(
        dbStorageOf(db).getWritableInternalObject(firstPage + bucket / dbHashBucketsPerPage, dbPageObject));
}

// Rounds up: 1024 buckets take one page, 1025 take two. The sum fits 32 bits even for the largest
// prime.
uint32_t pagesFor(uint32_t size) { return (size + dbHashBucketsPerPage - 1) / dbHashBucketsPerPage; }

// The first bucket count not below wanted (the largest when all are).
uint32_t bucketCountFor(size_t wanted) {
    // Relies on the primes being in ascending order; 16383 gives 21911.
    for (uint32_t prime : dbHashTablePrimes) {
        if (prime >= wanted) return prime;
    }
    return dbHashTablePrimes[std::size(dbHashTablePrimes) - 1];
}

// Zeroed bucket pages for size buckets: consecutive ids over one contiguous,
// page-aligned run of space. Returns the first page id.
oid_t allocateBucketPages(dbDatabase& db, uint32_t size) {
    const uint32_t pages = pagesFor(size);
    const oid_t first = dbStorageOf(db).allocateId(pages);
    const offs_t pos = dbStorageOf(db).allocator->allocate(size_t(pages) * dbPageSize);
    // An index entry holds the position and the object kind in one word, so the position's low
    // bits must be clear before the kind is or-ed in.
    dbCheck(pos % dbPageSize == 0);
    // A head of 0 is an empty chain, so the pages must be cleared before an item can be linked in.
    memset(dbStorageOf(db).baseAddress + pos, 0, size_t(pages) * dbPageSize);
    for (uint32_t i = 0; i < pages; i++) {
        dbStorageOf(db).workingIndex()[first + i] = (pos + i * dbPageSize) | dbPageObject;
        dbStorageOf(db).monitor->markIndexPageDirty(first + i);
    }
    return first;
}

// Moves every item into a table of the next bucket count; items keep their
// hash codes, so no record is read.
void rebuild(dbDatabase& db, oid_t tableId) {
    // A copy, because size and firstPage are overwritten below while the old pages are still to be
    // walked.
    const dbHashTable old = *header(db, tableId);
    uint32_t newSize = old.size;
    for (uint32_t prime : dbHashTablePrimes) {
        if (prime > old.size) {
            newSize = prime;
            break;
        }
    }
    if (newSize == old.size) return;  // already the largest
    const oid_t newFirst = allocateBucketPages(db, newSize);
    dbHashTable* h = writableHeader(db, tableId);
    h->size = newSize;
    h->firstPage = newFirst;
    // Counted afresh: items that shared a bucket may part under the new size, and others may meet.
    uint32_t used = 0;
    const uint32_t oldPages = pagesFor(old.size);
    for (uint32_t p = 0; p < oldPages; p++) {
        const oid_t* heads =
            reinterpret_cast<const oid_t*>(dbStorageOf(db).getInternalObject(old.firstPage + p, dbPageObject));
        for (uint32_t slot = 0; slot < dbHashBucketsPerPage; slot++) {
            oid_t id = heads[slot];
            while (id != 0) {
                // Copied before relinking, as the old next is still needed to go on along the old
                // chain after the item's own link has changed.
                const dbHashItem it = *item(db, id);
                // For example, hash code 100000 moves from bucket 12356 of 21911 to bucket 12294
                // of 43853.
                const uint32_t bucket = it.hashCode % newSize;
                oid_t* target = writablePage(db, newFirst, bucket);
                oid_t& head = target[bucket % dbHashBucketsPerPage];
                if (head == 0) used += 1;
                // An item whose link is already right is not taken for writing, which spares a
                // needless copy.
                if (it.next != head) writableItem(db, id)->next = head;
                head = id;
                id = it.next;
            }
        }
        // The old page can go now, since each of its chains has been relinked into the new pages.
        dbStorageOf(db).freeInternalObject(old.firstPage + p);
    }
    // Until this write the header still carries the count of the old table.
    writableHeader(db, tableId)->usedBuckets = used;
}

}  // namespace

// Hashes the key as the record holds it now. hashTableRemove finds the bucket this way too, so it
// must run while the record still has the key it was inserted with.
uint32_t hashTableRecordHash(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    dbStoredKey key;
    key.read(dbStorageOf(db).getKeyRecord(record, field.type, field.storedOffset, field.storedSize, field.elementSize),
             field.type, field.storedOffset, field.storedSize, field.elementSize);
    return hashFunctionOf(db, field)(key.hashed, key.hashedLength);
}

oid_t hashTableCreate(dbDatabase& db, size_t expectedRows) {
    // The minimum applies to small estimates: 100 expected rows give 21911 buckets, 50000 give
    // 87719.
    const uint32_t size =
        bucketCountFor(expectedRows > dbHashMinimumExpectedRows ? expectedRows : dbHashMinimumExpectedRows);
    const oid_t id = allocateInternalObject(db, dbHashTableObject);
    const oid_t firstPage = allocateBucketPages(db, size);
    *reinterpret_cast<dbHashTable*>(dbStorageOf(db).getInternalObject(id, dbHashTableObject)) =
        dbHashTable{size, 0, firstPage};
    return id;
}

void hashTableInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record, size_t expectedRows) {
    dbCheck(field.hashTable != 0);
    const oid_t tableId = field.hashTable;
    const uint32_t hashCode = hashTableRecordHash(db, field, record);
    {
        const dbHashTable* h = header(db, tableId);
        // With 21911 buckets the table grows once 14608 are in use (14608 * 3 / 2 = 21912),
        // provided more rows than buckets are expected. Many records with equal keys fill few
        // buckets and so cause no growth, which would not shorten their chain. The product is
        // taken in 64 bits to avoid overflow.
        if (h->size < expectedRows && uint64_t(h->usedBuckets) * 3 / 2 > h->size) {
            rebuild(db, tableId);
        }
    }
    const oid_t itemId = allocateInternalObject(db, dbHashItemObject);
    // Read again after the possible rebuild: both the bucket number and the page depend on the new
    // size and firstPage.
    const dbHashTable h = *header(db, tableId);
    const uint32_t bucket = hashCode % h.size;
    oid_t* heads = writablePage(db, h.firstPage, bucket);
    oid_t& head = heads[bucket % dbHashBucketsPerPage];
    *item(db, itemId) = dbHashItem{head, record, hashCode};
    // Noted before head is overwritten, since usedBuckets grows only when an empty bucket gets its
    // first item. The new item goes in front of the chain, so inserting does not walk it.
    const bool wasEmpty = head == 0;
    head = itemId;
    if (wasEmpty) writableHeader(db, tableId)->usedBuckets += 1;
}

void hashTableRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    dbCheck(field.hashTable != 0);
    const oid_t tableId = field.hashTable;
    const uint32_t hashCode = hashTableRecordHash(db, field, record);
    const dbHashTable h = *header(db, tableId);
    const uint32_t bucket = hashCode % h.size;
    oid_t previous = 0;
    oid_t id = page(db, h.firstPage, bucket)[bucket % dbHashBucketsPerPage];
    // Matches the record id, not the key, so among records with equal keys exactly the given one
    // is removed.
    while (id != 0 && item(db, id)->indexedRecord != record) {
        previous = id;
        id = item(db, id)->next;
    }
    dbCheck(id != 0);  // the index and the table disagree
    const oid_t next = item(db, id)->next;
    if (previous != 0) {
        writableItem(db, previous)->next = next;
    } else {
        writablePage(db, h.firstPage, bucket)[bucket % dbHashBucketsPerPage] = next;
        // The bucket became empty only if the removed item was both first and last in its chain.
        // The number of buckets does not shrink.
        if (next == 0) writableHeader(db, tableId)->usedBuckets -= 1;
    }
    dbStorageOf(db).freeInternalObject(id);
}

// Hashes the search value, walks the one chain that can hold it and offers matching records to
// sc.collect. The value must be hashed with the same function and length as the stored keys, or
// equal keys would be looked for in different buckets.
bool hashTableFind(dbDatabase& db, oid_t tableId, dbSearchContext& sc) {
    dbCheck(sc.field != nullptr && sc.field->comparator != nullptr);
    dbFieldDescriptor& field = *sc.field;
    const dbKeyHashFunction hash = hashFunctionOf(db, field);
    const int32_t type = field.type;
    // The search value as a key of the field's type.
    const void* hashed = sc.firstKey;
    // Holds for fixed-size types; the branches below replace it for text and arrays, whose length
    // comes from the search value itself.
    size_t length = field.storedSize;
    if (type == dbField::tpString || type == dbField::tpStlString) {
        length = strlen(static_cast<const char*>(sc.firstKey));
    } else if (dbField::isWideText(type)) {
        const char* p = static_cast<const char*>(sc.firstKey);
        // Counts 16-bit units up to the terminator, which is left out: a two-character key gives
        // 2, not 4.
        for (length = 0; loadUnaligned<uint16_t>(p + 2 * length) != 0; length++) {
        }
    } else if (type == dbField::tpArray) {
        const auto* array = static_cast<const dbAnyArray*>(sc.firstKey);
        hashed = array->base();
        // Arrays are hashed as bytes: 3 elements of 4 bytes give 12.
        length = array->length() * size_t(field.elementSize);
    }
    const uint32_t hashCode = hash(hashed, length);
    const dbHashTable h = *header(db, tableId);
    const uint32_t bucket = hashCode % h.size;
    // A chain has at most one item per id: a longer one is a cycle.
    uint64_t walked = 0;
    const uint64_t ids = dbStorageOf(db).workingRoot().idsUsed;
    for (oid_t id = page(db, h.firstPage, bucket)[bucket % dbHashBucketsPerPage]; id != 0;) {
        if (++walked > ids) dbStorageOf(db).reportDamage("hash chain with a cycle", id);
        const dbHashItem it = *item(db, id);
        sc.probes += 1;
        // Different codes can share a bucket, as 12356 and 34267 do among 21911. Comparing the
        // full code first avoids reading those records; the comparator still decides, since
        // different keys can have equal codes.
        if (it.hashCode == hashCode) {
            dbStoredKey key;
            key.read(dbStorageOf(db).getKeyRecord(it.indexedRecord, type, field.storedOffset, field.storedSize,
                                                  field.elementSize),
                     type, field.storedOffset, field.storedSize, field.elementSize);
            // The order matters: collect is called only for a record whose key is equal, and its
            // false ends the search.
            if (field.comparator(sc.firstKey, key.compared, key.limit) == 0 && !sc.collect(it.indexedRecord)) {
                return false;
            }
        }
        id = it.next;
    }
    return true;
}

// Frees items, then their page, then the header, as each level is needed to find the one below. It
// is given only the id, so clearing a field's hashTable is left to the caller.
void hashTableDrop(dbDatabase& db, oid_t tableId) {
    const dbHashTable h = *header(db, tableId);
    const uint32_t pages = pagesFor(h.size);
    for (uint32_t p = 0; p < pages; p++) {
        const oid_t* heads =
            reinterpret_cast<const oid_t*>(dbStorageOf(db).getInternalObject(h.firstPage + p, dbPageObject));
        for (uint32_t slot = 0; slot < dbHashBucketsPerPage; slot++) {
            for (oid_t id = heads[slot]; id != 0;) {
                // Read before the item is freed, because its link is not to be used afterwards.
                const oid_t next = item(db, id)->next;
                dbStorageOf(db).freeInternalObject(id);
                id = next;
            }
        }
        dbStorageOf(db).freeInternalObject(h.firstPage + p);
    }
    dbStorageOf(db).freeInternalObject(tableId);
}
