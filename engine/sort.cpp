#include "engine/sort.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/array.h"
#include "engine/comparators.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/prefetch.h"
#include "engine/query.h"
#include "engine/record_format.h"
#include "engine/selection.h"
#include "engine/storage_access.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/unaligned.h"

namespace {

// Ranges of this many ids or fewer are finished by insertion sort.
constexpr size_t insertionSortLimit = 50;
// Items ahead of the one whose record is read whose records (and, twice as
// far, whose index entries) the key loop asks the processor to load.
constexpr uint32_t prefetchRecordItems = 8;
constexpr uint32_t prefetchEntryItems = 2 * prefetchRecordItems;
// Fixed, so that the pivot's index depends on the range's length only.
constexpr uint64_t pivotSeed = 1527239318;

int sign(int value) { return (value > 0) - (value < 0); }

// A total order on reals: NaN equals NaN and sorts below every number.
template <class T>
int compareReals(T a, T b) {
    bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan) return int(bNan) - int(aNan);
    return dbCompareNumbers(a, b);
}

// Texts and arrays store (size or count, offset) at the field's place; the
// offset counts from the start of the record.
const char* variablePart(const char* record, const dbFieldDescriptor* fd) {
    return record + loadUnaligned<uint32_t>(record + fd->storedOffset + 4);
}

dbAnyArray arrayView(const char* record, const dbFieldDescriptor* fd) {
    dbAnyArray array;
    array.nElems = loadUnaligned<int32_t>(record + fd->storedOffset);
    array.data = const_cast<char*>(variablePart(record, fd));
    return array;
}

// A plain field read from the two stored records.
int compareFieldKeys(const dbFieldDescriptor* fd, const char* a, const char* b) {
    const char* x = a + fd->storedOffset;
    const char* y = b + fd->storedOffset;
    switch (fd->type) {
        case dbField::tpBool: return int(loadUnaligned<uint8_t>(x)) - int(loadUnaligned<uint8_t>(y));
        case dbField::tpInt1: return int(loadUnaligned<int8_t>(x)) - int(loadUnaligned<int8_t>(y));
        case dbField::tpInt2: return int(loadUnaligned<int16_t>(x)) - int(loadUnaligned<int16_t>(y));
        case dbField::tpInt4: return dbCompareNumbers(loadUnaligned<int32_t>(x), loadUnaligned<int32_t>(y));
        case dbField::tpInt8: return dbCompareNumbers(loadUnaligned<int64_t>(x), loadUnaligned<int64_t>(y));
        case dbField::tpReal4: return compareReals(loadUnaligned<float>(x), loadUnaligned<float>(y));
        case dbField::tpReal8: return compareReals(loadUnaligned<double>(x), loadUnaligned<double>(y));
        case dbField::tpReference: return dbCompareNumbers(loadUnaligned<oid_t>(x), loadUnaligned<oid_t>(y));
        case dbField::tpString:
        case dbField::tpStlString:
        case dbField::tpWString:
        case dbField::tpStlWString:
            dbCheck(fd->comparator != nullptr);
            return fd->comparator(variablePart(a, fd), variablePart(b, fd), dbWholeKey);
        case dbField::tpArray: {
            dbCheck(fd->comparator != nullptr);
            dbAnyArray left = arrayView(a, fd), right = arrayView(b, fd);
            return fd->comparator(&left, &right, dbWholeKey);
        }
        case dbField::tpRaw: dbCheck(fd->comparator != nullptr); return fd->comparator(x, y, fd->storedSize);
        default: dbCheck(false); return 0;
    }
}

// Texts of key expressions: by unsigned byte or UTF-16 unit, never by the
// process locale; a text that is a prefix of the other sorts first.
int compareTexts(const dbExprSequence& a, const dbExprSequence& b, size_t unit) {
    const size_t n = size_t(std::min(a.count, b.count));
    for (size_t i = 0; i < n; ++i) {
        const char* x = a.chars + i * unit;
        const char* y = b.chars + i * unit;
        int diff = unit == 2 ? int(loadUnaligned<char16_t>(x)) - int(loadUnaligned<char16_t>(y))
                             : int(uint8_t(*x)) - int(uint8_t(*y));
        if (diff != 0) return diff;
    }
    return dbCompareNumbers(a.count, b.count);
}

// A key expression, evaluated for each record in a context of its own; both
// contexts live until the values are compared, since texts are kept in them.
int compareExpressionKeys(const dbSortContext& context, const dbOrderByNode& key, oid_t a, const char* recordA, oid_t b,
                          const char* recordB) {
    dbRecordSource& records = *context.records;
    dbInheritedAttribute left(context.database, records, a, recordA, context.parameterBase);
    dbInheritedAttribute right(context.database, records, b, recordB, context.parameterBase);
    dbExprValue x, y;
    evaluate(key.expr, left, x);
    evaluate(key.expr, right, y);
    switch (key.expr->type) {
        case exprInteger: return dbCompareNumbers(x.intValue, y.intValue);
        case exprBoolean: return int(x.boolValue != 0) - int(y.boolValue != 0);
        case exprReal: return compareReals(x.realValue, y.realValue);
        case exprString: return compareTexts(x.text, y.text, 1);
        case exprWString: return compareTexts(x.text, y.text, 2);
        case exprReference: return dbCompareNumbers(x.oid, y.oid);
        default: dbCheck(false); return 0;
    }
}

// Restores the thread's previous sort context when the sort ends.
class SortContextScope {
public:
    explicit SortContextScope(const dbSortContext* context) : previous(dbSortContextSlot().get()) {
        dbSortContextSlot().set(const_cast<dbSortContext*>(context));
    }
    ~SortContextScope() { dbSortContextSlot().set(previous); }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;

private:
    dbSortContext* previous;
};

// Either order: greater(a, b) when a sorts after b.
class IdOrder {
public:
    explicit IdOrder(const dbSortContext& context) : context(context) {}
    bool greater(oid_t a, oid_t b) const { return compareByOrder(a, b, context) > 0; }

private:
    const dbSortContext& context;
};

// One id of a selection being sorted, with its record's bytes read once
// before the sort and, for a single integer key, the key itself, so that a
// comparison reads neither the object index nor (for such a key) the record.
// For a first key that is a text compared by unsigned byte or UTF-16 unit,
// key holds the text's first 8 bytes or 4 units packed big-endian (zeros
// after the terminator): two different prefixes are in the texts' order,
// equal ones leave the comparison to the whole records.
struct SortItem {
    oid_t id;
    const char* record;
    int64_t key;
};

enum class KeyKind { None, Integer, TextPrefix };

// The key of a sort by one plain field of an integer type, or null.
const dbFieldDescriptor* singleIntegerKey(const dbOrderByNode* orderBy) {
    if (orderBy == nullptr || orderBy->next != nullptr || orderBy->expr != nullptr || orderBy->field == nullptr) {
        return nullptr;
    }
    switch (orderBy->field->type) {
        case dbField::tpBool:
        case dbField::tpInt1:
        case dbField::tpInt2:
        case dbField::tpInt4:
        case dbField::tpInt8:
        case dbField::tpReference: return orderBy->field;
        default: return nullptr;
    }
}

int64_t integerKey(const dbFieldDescriptor* fd, const char* record) {
    const char* x = record + fd->storedOffset;
    switch (fd->type) {
        case dbField::tpBool: return loadUnaligned<uint8_t>(x);
        case dbField::tpInt1: return loadUnaligned<int8_t>(x);
        case dbField::tpInt2: return loadUnaligned<int16_t>(x);
        case dbField::tpInt4: return loadUnaligned<int32_t>(x);
        case dbField::tpInt8: return loadUnaligned<int64_t>(x);
        default: return loadUnaligned<oid_t>(x);
    }
}

// The first key when it is a plain text field compared by unsigned byte or
// UTF-16 unit (not case-insensitively), or null.
const dbFieldDescriptor* plainTextKey(const dbOrderByNode* orderBy) {
    if (orderBy == nullptr || orderBy->expr != nullptr || orderBy->field == nullptr) {
        return nullptr;
    }
    const dbFieldDescriptor* fd = orderBy->field;
    switch (fd->type) {
        case dbField::tpString:
        case dbField::tpStlString: return fd->comparator == &dbCompareString ? fd : nullptr;
        case dbField::tpWString:
        case dbField::tpStlWString: return fd->comparator == &dbCompareWString ? fd : nullptr;
        default: return nullptr;
    }
}

uint64_t textPrefix(const dbFieldDescriptor* fd, const char* record) {
    const char* text = variablePart(record, fd);
    const bool wide = fd->type == dbField::tpWString || fd->type == dbField::tpStlWString;
    // A text of at least 8 bytes (its terminator included, the count the
    // record gives, checked to lie inside it) has no zero before its end: its
    // first 8 bytes are the prefix, read at once.
    const uint32_t count = loadUnaligned<uint32_t>(record + fd->storedOffset);
    if (uint64_t(count) * (wide ? 2 : 1) >= 8) {
        const uint64_t bytes = loadUnaligned<uint64_t>(text);
        if (!wide) return __builtin_bswap64(bytes);
        // Four little-endian units, the first in the highest bits.
        return ((bytes & 0xFFFF) << 48) | (((bytes >> 16) & 0xFFFF) << 32) | (((bytes >> 32) & 0xFFFF) << 16) |
               (bytes >> 48);
    }
    const int units = wide ? 4 : 8;
    const int bits = wide ? 16 : 8;
    uint64_t prefix = 0;
    bool ended = false;
    for (int i = 0; i < units; ++i) {
        uint64_t unit = 0;
        if (!ended) {
            unit = wide ? loadUnaligned<char16_t>(text + 2 * i) : uint8_t(text[i]);
            ended = unit == 0;
        }
        prefix = (prefix << bits) | unit;
    }
    return prefix;
}

// The one key a SortItem (or KeyItem) carries, and the field it is read from:
// a single integer field, else a first key that is a plain text field, else
// none (the records decide every comparison).
struct OneKey {
    KeyKind kind = KeyKind::None;
    const dbFieldDescriptor* field = nullptr;
};

OneKey oneKeyOf(const dbOrderByNode* orderBy) {
    if (const dbFieldDescriptor* fd = singleIntegerKey(orderBy)) return {KeyKind::Integer, fd};
    if (const dbFieldDescriptor* fd = plainTextKey(orderBy)) return {KeyKind::TextPrefix, fd};
    return {};
}

// A SortItem's key from its record.
int64_t itemKey(const OneKey& key, const char* record) {
    return key.kind == KeyKind::Integer      ? integerKey(key.field, record)
           : key.kind == KeyKind::TextPrefix ? int64_t(textPrefix(key.field, record))
                                             : 0;
}

int compareRecords(oid_t a, const char* recordA, oid_t b, const char* recordB, const dbSortContext& context);

// The text and array keys of a record lie inside it, as its fetch requires:
// a damaged one ends the sort (DeletedObject) instead of being read past. Checked
// once for each record read.
void checkFieldKeys(const dbSortContext& context, oid_t id, const char* record) {
    for (const dbOrderByNode* key = context.orderBy; key != nullptr; key = key->next) {
        const dbFieldDescriptor* fd = key->expr == nullptr ? key->field : nullptr;
        if (fd == nullptr || (!dbField::isText(fd->type) && fd->type != dbField::tpArray)) continue;
        if (dbVariablePartInside(fd, record, record, loadUnaligned<uint32_t>(record))) continue;
        if (context.database != nullptr) {
            dbStorageOf(context.database)->reportDamage("sort key lies outside its record", id);
        }
        throw dbException(dbErrorCode::DeletedObject, "Database file was corrupted: sort key lies outside its record",
                          int(id));
    }
}

class ItemOrder {
public:
    ItemOrder(const dbSortContext& context, KeyKind kind)
        : context(context), kind(kind), ascendingKey(context.orderBy->ascending) {}
    bool greater(const SortItem& a, const SortItem& b) const {
        if (kind == KeyKind::Integer) return ascendingKey ? a.key > b.key : a.key < b.key;
        if (kind == KeyKind::TextPrefix && a.key != b.key) {
            const uint64_t x = uint64_t(a.key), y = uint64_t(b.key);
            return ascendingKey ? x > y : x < y;
        }
        return compareRecords(a.id, a.record, b.id, b.record, context) > 0;
    }

private:
    const dbSortContext& context;
    KeyKind kind;
    bool ascendingKey;
};

template <class Item, class Order>
bool inAscendingOrder(const Order& order, const Item* items, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (order.greater(items[i - 1], items[i])) return false;
    }
    return true;
}

template <class Item, class Order>
bool inDescendingOrder(const Order& order, const Item* items, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (order.greater(items[i], items[i - 1])) return false;
    }
    return true;
}

template <class Item, class Order>
void siftDown(const Order& order, Item* ids, size_t root, size_t n) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && order.greater(ids[child + 1], ids[child])) ++child;
        if (!order.greater(ids[child], ids[root])) return;
        std::swap(ids[root], ids[child]);
        root = child;
    }
}

// A heap whose top sorts after every other item of it.
template <class Item, class Order>
void makeHeap(const Order& order, Item* ids, size_t n) {
    for (size_t i = n / 2; i-- > 0;) siftDown(order, ids, i, n);
}

template <class Item, class Order>
void sortHeap(const Order& order, Item* ids, size_t n) {
    for (size_t end = n; end-- > 1;) {
        std::swap(ids[0], ids[end]);
        siftDown(order, ids, 0, end);
    }
}

template <class Item, class Order>
void heapSort(const Order& order, Item* ids, size_t n) {
    makeHeap(order, ids, n);
    sortHeap(order, ids, n);
}

template <class Item, class Order>
void insertionSort(const Order& order, Item* ids, size_t n) {
    if (n < 2) return;
    size_t smallest = 1;
    for (size_t i = 2; i < n; ++i) {
        if (order.greater(ids[smallest], ids[i])) smallest = i;
    }
    if (order.greater(ids[0], ids[smallest])) std::swap(ids[0], ids[smallest]);
    // ids[0] is now the smallest and stops every shift; j > 0 guards against a
    // comparator that breaks its own order.
    for (size_t i = 2; i < n; ++i) {
        Item id = ids[i];
        size_t j = i;
        while (j > 0 && order.greater(ids[j - 1], id)) {
            ids[j] = ids[j - 1];
            --j;
        }
        ids[j] = id;
    }
}

template <class Item, class Order>
void sortRange(const Order& order, Item* ids, size_t n, unsigned depthLimit) {
    while (n > insertionSortLimit) {
        if (inAscendingOrder(order, ids, n)) return;
        if (depthLimit == 0) {
            heapSort(order, ids, n);
            return;
        }
        std::swap(ids[0], ids[pivotSeed % (n - 1)]);
        // Index 1 the smallest, index 0 the median, index n - 1 the largest of
        // the three: they stop the scans below.
        if (order.greater(ids[1], ids[0])) std::swap(ids[1], ids[0]);
        if (order.greater(ids[0], ids[n - 1])) std::swap(ids[0], ids[n - 1]);
        if (order.greater(ids[1], ids[0])) std::swap(ids[1], ids[0]);

        Item pivot = ids[0];
        size_t left = 2, right = n - 2;
        for (;;) {
            while (left < n - 1 && order.greater(pivot, ids[left])) ++left;
            while (right > 1 && order.greater(ids[right], pivot)) --right;
            if (left >= right) break;
            std::swap(ids[left], ids[right]);
            ++left;
            --right;
        }
        std::swap(ids[0], ids[right]);

        depthLimit -= 1;
        sortRange(order, ids + right + 1, n - right - 1, depthLimit);
        n = right;
    }
    insertionSort(order, ids, n);
}

// The whole array: linear passes for sorted and reversed input, else the
// introspective sort.
template <class Item, class Order>
void sortAll(const Order& order, Item* ids, size_t n);

unsigned depthLimitFor(size_t n) {
    unsigned log2 = 0;
    while ((n >> (log2 + 1)) != 0) ++log2;
    return 2 * (log2 + 1);
}

}  // namespace

dbThreadContext<dbSortContext>& dbSortContextSlot() {
    static dbThreadContext<dbSortContext> slot;
    return slot;
}

namespace {

// recordA and recordB may be null: they are read when a field key needs them.
int compareRecords(oid_t a, const char* recordA, oid_t b, const char* recordB, const dbSortContext& context) {
    for (const dbOrderByNode* key = context.orderBy; key != nullptr; key = key->next) {
        if (recordA == nullptr) {
            recordA = context.records->recordBytes(a);
            checkFieldKeys(context, a, recordA);
        }
        if (recordB == nullptr) {
            recordB = context.records->recordBytes(b);
            checkFieldKeys(context, b, recordB);
        }
        int diff;
        if (key->expr != nullptr) {
            diff = compareExpressionKeys(context, *key, a, recordA, b, recordB);
        } else {
            dbCheck(key->field != nullptr);
            diff = compareFieldKeys(key->field, recordA, recordB);
        }
        if (diff != 0) return key->ascending ? sign(diff) : -sign(diff);
    }
    return 0;
}

template <class Item, class Order>
void sortAll(const Order& order, Item* ids, size_t n) {
    if (n <= 1) return;
    if (inAscendingOrder(order, ids, n)) return;
    if (inDescendingOrder(order, ids, n)) {
        std::reverse(ids, ids + n);
        return;
    }
    sortRange(order, ids, n, depthLimitFor(n));
}

// Below this many items the comparison sort is as quick as the radix sort.
constexpr size_t radixSortAbove = 256;

// One id of a large selection ordered by one integer key or by a text's first
// bytes, with that key as an unsigned value in the order wanted (a signed
// integer with its sign bit flipped, a prefix as it is; complemented for a
// descending order), which the radix sort and the linear passes compare
// alone. Records are read again only where two text prefixes are equal.
struct KeyItem {
    uint64_t key;
    oid_t id;
};

// The items by key, the selection's order kept among equal keys: a
// least-significant-digit radix sort on the digits in which the keys differ,
// O(n) for the key that the comparisons would read n log n times. `spare`
// holds room for n items.
void radixSortByKey(KeyItem* items, KeyItem* spare, size_t n) {
    // 16-bit digits halve the passes over a large selection (text prefixes
    // vary in most of their bytes); their counts cost too much for a small one.
    const int bits = n >= 65536 ? 16 : 8;
    const size_t values = size_t(1) << bits;
    const uint64_t mask = values - 1;
    const int passes = 64 / bits;
    std::vector<uint32_t> counts(size_t(passes) * values, 0);
    for (size_t i = 0; i < n; ++i) {
        for (int d = 0; d < passes; ++d) counts[size_t(d) * values + ((items[i].key >> (bits * d)) & mask)]++;
    }
    KeyItem* from = items;
    KeyItem* to = spare;
    for (int d = 0; d < passes; ++d) {
        uint32_t* count = &counts[size_t(d) * values];
        if (std::find(count, count + values, uint32_t(n)) != count + values) continue;  // one value: nothing moves
        uint32_t start = 0;
        for (size_t v = 0; v < values; ++v) {
            const uint32_t c = count[v];
            count[v] = start;
            start += c;
        }
        const int shift = bits * d;
        for (size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + n, items);
}

// Calls read(i, record) for the record of each of the n ids in order, asking
// for the records (and index entries) of those a few items on first: the
// selection's order need not be their order in the file.
template <class Id, class Read>
void readRecords(const dbSortContext& context, uint32_t n, Id idAt, Read read) {
    const dbStorage* db = context.database != nullptr ? dbStorageOf(context.database) : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (db != nullptr) {
            const uint32_t idsUsed = db->workingRoot().idsUsed;
            if (i + prefetchEntryItems < n) dbPrefetchEntry(db->workingIndex(), idsUsed, idAt(i + prefetchEntryItems));
            if (i + prefetchRecordItems < n) {
                dbPrefetchRecord(db->baseAddress, db->workingIndex(), idsUsed, idAt(i + prefetchRecordItems));
            }
        }
        const oid_t id = idAt(i);
        const char* record = context.records->recordBytes(id);
        checkFieldKeys(context, id, record);
        read(i, record);
    }
}

// The key of an item of the linear sort (see KeyItem) from its record.
uint64_t orderedKey(KeyKind kind, const dbFieldDescriptor* field, bool ascending, const char* record) {
    const uint64_t key = kind == KeyKind::Integer ? uint64_t(integerKey(field, record)) ^ (uint64_t(1) << 63)
                                                  : textPrefix(field, record);
    return ascending ? key : ~key;
}

// Puts the items in order: linear passes for keys already in order or in
// reverse, else the radix sort; equal text prefixes then by the whole keys.
void orderKeyItems(KeyItem* all, uint32_t n, const dbSortContext& context, KeyKind kind) {
    const auto keyOrder = [](const KeyItem& a, const KeyItem& b) { return a.key < b.key; };
    if (std::is_sorted(all, all + n, keyOrder)) {
    } else if (std::is_sorted(all, all + n, [&](const KeyItem& a, const KeyItem& b) { return keyOrder(b, a); })) {
        std::reverse(all, all + n);
    } else {
        std::unique_ptr<KeyItem[]> spare(new KeyItem[n]);
        radixSortByKey(all, spare.get(), n);
    }
    if (kind != KeyKind::TextPrefix) return;
    // Equal prefixes: the whole keys decide, each record of such a run read
    // once more and kept beside its id for the comparisons.
    dbSortContext tieContext = context;
    SortContextScope scope(&tieContext);
    const ItemOrder order(tieContext, KeyKind::None);
    std::vector<SortItem> run;
    for (size_t from = 0; from < n;) {
        size_t to = from + 1;
        while (to < n && all[to].key == all[from].key) ++to;
        if (to - from > 1) {
            run.resize(to - from);
            readRecords(
                context, uint32_t(to - from), [&](uint32_t i) { return all[from + i].id; },
                [&](uint32_t i, const char* record) {
                    run[i] = {all[from + i].id, record, 0};
                });
            sortAll(order, run.data(), run.size());
            for (size_t i = 0; i < run.size(); ++i) all[from + i].id = run[i].id;
        }
        from = to;
    }
}

// The selection ordered by its one integer key or text prefix (see KeyItem).
void sortByOneKey(dbSelection& selection, uint32_t n, const dbSortContext& context, KeyKind kind,
                  const dbFieldDescriptor* field) {
    std::unique_ptr<KeyItem[]> items(new KeyItem[n]);
    KeyItem* p = items.get();
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        for (uint32_t i = 0; i < s->rowCount; ++i) (p++)->id = s->ids[i];
    }
    const bool ascending = context.orderBy->ascending;
    KeyItem* all = items.get();
    readRecords(
        context, n, [all](uint32_t i) { return all[i].id; },
        [&](uint32_t i, const char* record) { all[i].key = orderedKey(kind, field, ascending, record); });
    orderKeyItems(all, n, context, kind);
    p = all;
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        for (uint32_t i = 0; i < s->rowCount; ++i) s->ids[i] = (p++)->id;
    }
}

// Offers an item to a heap of the keep first items so far: kept while the
// heap is not full (made a heap when it fills), else in place of the top when
// it sorts before it.
template <class Item, class Order>
void offerToHeap(const Order& order, std::vector<Item>& heap, size_t keep, const Item& next) {
    if (heap.size() < keep) {
        heap.push_back(next);
        if (heap.size() == keep) makeHeap(order, heap.data(), keep);
    } else if (order.greater(heap[0], next)) {
        heap[0] = next;
        siftDown(order, heap.data(), 0, keep);
    }
}

// The keep ids that sort first, in order, at the front of the selection and
// the others after them in the selection's order (ties at the boundary chosen
// arbitrarily, as an unstable full sort would): one pass over the records
// keeping a heap of keep items whose top sorts last of them, n log keep
// comparisons and no item for every id.
template <class KeyOf>
void keepFirst(dbSelection& selection, uint32_t n, const dbSortContext& sortContext, KeyKind kind, KeyOf keyOf,
               size_t keep) {
    std::vector<oid_t> ids;
    ids.reserve(n);
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        ids.insert(ids.end(), s->ids, s->ids + s->rowCount);
    }
    struct Kept {
        SortItem item;
        uint32_t at;  // its place in the selection
    };
    dbSortContext context = sortContext;
    SortContextScope scope(&context);
    const ItemOrder itemOrder(context, kind);
    struct KeptOrder {
        const ItemOrder& order;
        bool greater(const Kept& a, const Kept& b) const { return order.greater(a.item, b.item); }
    } order{itemOrder};
    std::vector<Kept> heap;
    heap.reserve(keep);
    if (keep > 0) {
        readRecords(
            sortContext, n, [&](uint32_t i) { return ids[i]; },
            [&](uint32_t i, const char* record) {
                offerToHeap(order, heap, keep, Kept{{ids[i], record, keyOf(record)}, i});
            });
    }
    sortHeap(order, heap.data(), heap.size());
    std::vector<char> taken(n, 0);
    for (const Kept& k : heap) taken[k.at] = 1;
    size_t front = 0, rest = 0;
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        for (uint32_t i = 0; i < s->rowCount; ++i) {
            if (front < heap.size()) {
                s->ids[i] = heap[front++].item.id;
                continue;
            }
            while (taken[rest]) ++rest;
            s->ids[i] = ids[rest++];
        }
    }
}

}  // namespace

int compareByOrder(oid_t a, oid_t b, const dbSortContext& context) {
    return compareRecords(a, nullptr, b, nullptr, context);
}

void sortIdRange(oid_t* ids, size_t n, unsigned depthLimit) {
    const dbSortContext* context = dbSortContextSlot().get();
    dbCheck(context != nullptr);
    sortRange(IdOrder(*context), ids, n, depthLimit);
}

void sortIds(oid_t* ids, size_t n) {
    if (n <= 1) return;
    const dbSortContext* context = dbSortContextSlot().get();
    dbCheck(context != nullptr);
    sortAll(IdOrder(*context), ids, n);
}

const dbTable* dbOrderTableRow(dbDatabase& db, const dbOrderByNode* orderBy) {
    const dbTableDescriptor* table = orderBy != nullptr ? orderBy->table : nullptr;
    return table != nullptr && table->tableId != 0 ? dbTableRow(dbStorageOf(db).getRow(table->tableId)) : nullptr;
}

void dbSortSelection(dbSelection& selection, const dbSortContext& sortContext, size_t keep) {
    uint32_t n = selection.countIds();
    if (n < 2) return;
    dbCheck(sortContext.orderBy != nullptr);
    // Every record is read once here; the comparisons then use the bytes (or
    // the integer key) kept with its id. Records do not move while the
    // caller's transaction lock is held.
    const OneKey oneKey = oneKeyOf(sortContext.orderBy);
    const KeyKind kind = oneKey.kind;
    if (kind != KeyKind::None && keep >= n / 2 && n > radixSortAbove) {
        sortByOneKey(selection, n, sortContext, kind, oneKey.field);
        return;
    }
    const auto keyOf = [&](const char* record) { return itemKey(oneKey, record); };
    if (keep < n / 2) {
        keepFirst(selection, n, sortContext, kind, keyOf, keep);
        return;
    }
    std::unique_ptr<SortItem[]> items(new SortItem[n]);
    SortItem* p = items.get();
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        for (uint32_t i = 0; i < s->rowCount; ++i) (p++)->id = s->ids[i];
    }
    SortItem* all = items.get();
    readRecords(
        sortContext, n, [all](uint32_t i) { return all[i].id; },
        [&](uint32_t i, const char* record) {
            all[i].record = record;
            all[i].key = keyOf(record);
        });

    dbSortContext context = sortContext;
    {
        SortContextScope scope(&context);
        sortAll(ItemOrder(context, kind), all, n);
    }

    p = items.get();
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        for (uint32_t i = 0; i < s->rowCount; ++i) s->ids[i] = (p++)->id;
    }
}

struct dbScanKeys::Items {
    // A whole sort: every id with its key.
    std::vector<KeyItem> items;
    // A window: the keep first so far, a heap whose top sorts last of them.
    std::vector<SortItem> heap;
};

std::unique_ptr<dbScanKeys> dbScanKeys::forOrder(const dbSortContext& context, size_t most, size_t keep) {
    const OneKey oneKey = oneKeyOf(context.orderBy);
    const bool window = keep < most / 2;
    if (!window && oneKey.kind == KeyKind::None) return nullptr;
    std::unique_ptr<dbScanKeys> keys(new dbScanKeys(context, oneKey.field, int(oneKey.kind), window ? keep : SIZE_MAX));
    if (window)
        keys->taken->heap.reserve(keep);
    else
        keys->taken->items.reserve(most);
    return keys;
}

dbScanKeys::dbScanKeys(const dbSortContext& context, const dbFieldDescriptor* field, int kind, size_t keep)
    : context(context), field(field), kind(kind), keep(keep), taken(std::make_unique<Items>()) {}

dbScanKeys::~dbScanKeys() = default;

void dbScanKeys::add(oid_t id, const char* record) {
    checkFieldKeys(context, id, record);
    const auto keyKind = KeyKind(kind);
    if (keep == SIZE_MAX) {
        taken->items.push_back({orderedKey(keyKind, field, context.orderBy->ascending, record), id});
        return;
    }
    if (keep == 0) return;
    const SortItem next{id, record, itemKey({keyKind, field}, record)};
    std::vector<SortItem>& heap = taken->heap;
    // Once the heap is full most records sort after its top, which their key
    // alone tells where it differs from the top's: ItemOrder then compares
    // the keys only, and reads no record.
    if (heap.size() == keep && keyKind != KeyKind::None && heap[0].key != next.key &&
        ItemOrder(context, keyKind).greater(next, heap[0])) {
        return;
    }
    // Key expressions read the context through the thread's slot; field keys
    // take it as it is.
    dbSortContext scoped = context;
    std::optional<SortContextScope> scope;
    if (keyKind == KeyKind::None) scope.emplace(&scoped);
    offerToHeap(ItemOrder(scoped, keyKind), heap, keep, next);
}

void dbScanKeys::sortInto(dbSelection& selection) {
    if (keep != SIZE_MAX) {
        std::vector<SortItem>& heap = taken->heap;
        dbSortContext scoped = context;
        SortContextScope scope(&scoped);
        const ItemOrder order(scoped, KeyKind(kind));
        // Fewer than keep selected: the heap was never made.
        if (heap.size() < keep)
            sortAll(order, heap.data(), heap.size());
        else
            sortHeap(order, heap.data(), heap.size());
        for (const SortItem& item : heap) selection.add(item.id);
        return;
    }
    std::vector<KeyItem>& items = taken->items;
    orderKeyItems(items.data(), uint32_t(items.size()), context, KeyKind(kind));
    for (const KeyItem& item : items) selection.add(item.id);
}
