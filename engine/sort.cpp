#include "engine/sort.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/array.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/selection.h"
#include "engine/unaligned.h"

namespace {

// Ranges of this many ids or fewer are finished by insertion sort.
constexpr size_t insertionSortLimit = 50;
// Fixed, so that the pivot's index depends on the range's length only.
constexpr uint64_t pivotSeed = 1527239318;

int sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int threeWay(T a, T b) {
    return a < b ? -1 : a == b ? 0 : 1;
}

// A total order on reals: NaN equals NaN and sorts below every number.
template <class T>
int compareReals(T a, T b) {
    bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan) return int(bNan) - int(aNan);
    return threeWay(a, b);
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
        case dbField::tpBool:
            return int(loadUnaligned<uint8_t>(x)) - int(loadUnaligned<uint8_t>(y));
        case dbField::tpInt1:
            return int(loadUnaligned<int8_t>(x)) - int(loadUnaligned<int8_t>(y));
        case dbField::tpInt2:
            return int(loadUnaligned<int16_t>(x)) - int(loadUnaligned<int16_t>(y));
        case dbField::tpInt4: return threeWay(loadUnaligned<int32_t>(x), loadUnaligned<int32_t>(y));
        case dbField::tpInt8: return threeWay(loadUnaligned<int64_t>(x), loadUnaligned<int64_t>(y));
        case dbField::tpReal4:
            return compareReals(loadUnaligned<float>(x), loadUnaligned<float>(y));
        case dbField::tpReal8:
            return compareReals(loadUnaligned<double>(x), loadUnaligned<double>(y));
        case dbField::tpReference:
            return threeWay(loadUnaligned<oid_t>(x), loadUnaligned<oid_t>(y));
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
        case dbField::tpRaw:
            dbCheck(fd->comparator != nullptr);
            return fd->comparator(x, y, fd->storedSize);
        default:
            dbCheck(false);
            return 0;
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
    return threeWay(a.count, b.count);
}

// A key expression, evaluated for each record in a context of its own; both
// contexts live until the values are compared, since texts are kept in them.
int compareExpressionKeys(const dbSortContext& context, const dbOrderByNode& key, oid_t a,
                          oid_t b) {
    dbRecordSource& records = *context.records;
    dbInheritedAttribute left(context.database, records, a, records.recordBytes(a),
                              context.parameterBase);
    dbInheritedAttribute right(context.database, records, b, records.recordBytes(b),
                               context.parameterBase);
    dbExprValue x, y;
    evaluate(key.expr, left, x);
    evaluate(key.expr, right, y);
    switch (key.expr->type) {
        case exprInteger: return threeWay(x.intValue, y.intValue);
        case exprBoolean: return int(x.boolValue != 0) - int(y.boolValue != 0);
        case exprReal: return compareReals(x.realValue, y.realValue);
        case exprString: return compareTexts(x.text, y.text, 1);
        case exprWString: return compareTexts(x.text, y.text, 2);
        case exprReference: return threeWay(x.oid, y.oid);
        default: dbCheck(false); return 0;
    }
}

// Restores the thread's previous sort context when the sort ends.
class SortContextScope {
public:
    explicit SortContextScope(const dbSortContext* context)
        : previous(dbSortContextSlot().get()) {
        dbSortContextSlot().set(const_cast<dbSortContext*>(context));
    }
    ~SortContextScope() { dbSortContextSlot().set(previous); }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;

private:
    dbSortContext* previous;
};

class IdOrder {
public:
    explicit IdOrder(const dbSortContext& context) : context(context) {}
    bool greater(oid_t a, oid_t b) const { return compareByOrder(a, b, context) > 0; }

    bool ascending(const oid_t* ids, size_t n) const {
        for (size_t i = 1; i < n; ++i) {
            if (greater(ids[i - 1], ids[i])) return false;
        }
        return true;
    }
    bool descending(const oid_t* ids, size_t n) const {
        for (size_t i = 1; i < n; ++i) {
            if (greater(ids[i], ids[i - 1])) return false;
        }
        return true;
    }

private:
    const dbSortContext& context;
};

void siftDown(const IdOrder& order, oid_t* ids, size_t root, size_t n) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && order.greater(ids[child + 1], ids[child])) ++child;
        if (!order.greater(ids[child], ids[root])) return;
        std::swap(ids[root], ids[child]);
        root = child;
    }
}

void heapSort(const IdOrder& order, oid_t* ids, size_t n) {
    for (size_t i = n / 2; i-- > 0;) siftDown(order, ids, i, n);
    for (size_t end = n; end-- > 1;) {
        std::swap(ids[0], ids[end]);
        siftDown(order, ids, 0, end);
    }
}

void insertionSort(const IdOrder& order, oid_t* ids, size_t n) {
    if (n < 2) return;
    size_t smallest = 1;
    for (size_t i = 2; i < n; ++i) {
        if (order.greater(ids[smallest], ids[i])) smallest = i;
    }
    if (order.greater(ids[0], ids[smallest])) std::swap(ids[0], ids[smallest]);
    // ids[0] is now the smallest and stops every shift; j > 0 guards against a
    // comparator that breaks its own order.
    for (size_t i = 2; i < n; ++i) {
        oid_t id = ids[i];
        size_t j = i;
        while (j > 0 && order.greater(ids[j - 1], id)) {
            ids[j] = ids[j - 1];
            --j;
        }
        ids[j] = id;
    }
}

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

int compareByOrder(oid_t a, oid_t b, const dbSortContext& context) {
    const char* recordA = nullptr;
    const char* recordB = nullptr;
    for (const dbOrderByNode* key = context.orderBy; key != nullptr; key = key->next) {
        int diff;
        if (key->expr != nullptr) {
            diff = compareExpressionKeys(context, *key, a, b);
        } else {
            dbCheck(key->field != nullptr);
            if (recordA == nullptr) {
                recordA = context.records->recordBytes(a);
                recordB = context.records->recordBytes(b);
            }
            diff = compareFieldKeys(key->field, recordA, recordB);
        }
        if (diff != 0) return key->ascending ? sign(diff) : -sign(diff);
    }
    return 0;
}

void sortIdRange(oid_t* ids, size_t n, unsigned depthLimit) {
    const dbSortContext* context = dbSortContextSlot().get();
    dbCheck(context != nullptr);
    IdOrder order(*context);
    while (n > insertionSortLimit) {
        if (order.ascending(ids, n)) return;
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

        oid_t pivot = ids[0];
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
        sortIdRange(ids + right + 1, n - right - 1, depthLimit);
        n = right;
    }
    insertionSort(order, ids, n);
}

void sortIds(oid_t* ids, size_t n) {
    if (n <= 1) return;
    const dbSortContext* context = dbSortContextSlot().get();
    dbCheck(context != nullptr);
    IdOrder order(*context);
    if (order.ascending(ids, n)) return;
    if (order.descending(ids, n)) {
        std::reverse(ids, ids + n);
        return;
    }
    sortIdRange(ids, n, depthLimitFor(n));
}

void dbSortSelection(dbSelection& selection, const dbSortContext& sortContext) {
    uint32_t n = selection.countIds();
    if (n < 2) return;
    std::unique_ptr<oid_t[]> ids(new oid_t[n]);
    oid_t* p = ids.get();
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        p = std::copy(s->ids, s->ids + s->rowCount, p);
    }

    dbSortContext context = sortContext;
    {
        SortContextScope scope(&context);
        sortIds(ids.get(), n);
    }

    p = ids.get();
    for (dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        std::copy(p, p + s->rowCount, s->ids);
        p += s->rowCount;
    }
}
