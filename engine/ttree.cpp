// T-tree index: insert with push-down of a full node's extreme item, removal
// with refill from the subtrees, AVL rotations, range and prefix search and
// ordered traversals.
#include "engine/ttree.h"

#include <cstring>

#include "engine/allocator.h"
#include "engine/comparators.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/file.h"
#include "engine/index_keys.h"
#include "engine/internal_object.h"
#include "engine/key_bounds.h"
#include "engine/search_context.h"
#include "engine/storage_access.h"
#include "engine/text_comparison.h"
#include "engine/unaligned.h"

namespace {

constexpr int maxItems = dbTtreeNode::maxItems;
// A node that has lost an item is refilled from a subtree only while it holds
// at most this many, so nodes of 124 and 125 items shrink in place.
constexpr int maxItemsForRefill = maxItems - 2;

// One tree with the key description of its field.
class Tree {
public:
    Tree(dbDatabase& database, int32_t type, size_t size, dbKeyComparator comparator, int32_t offset)
        : db(dbStorageOf(database)),
          type(type),
          size(size),
          comparator(comparator),
          offset(offset),
          idsUsed(db.workingRoot().idsUsed),
          kind(dbField::isText(type)      ? KeyKind::text
               : type == dbField::tpArray ? KeyKind::array
                                          : KeyKind::fixed) {}
    // Keys are compared only through the field's comparator.
    static void requireComparator(dbKeyComparator comparator) { dbCheck(comparator != nullptr); }

    // The working index is read anew on each call: an insert's new node may
    // move it (allocateId doubles it into new space); the base never moves.
    // A node of another kind, outside the file or with an item count beyond
    // its room is damage (DeletedObject), never read past.
    const dbTtreeNode* node(oid_t id) const {
        const auto* n = reinterpret_cast<const dbTtreeNode*>(db.getInternalObject(id, dbTtreeNodeObject));
        if (n->nItems == 0 || n->nItems > maxItems) db.reportDamage("T-tree node item count", id);
        return n;
    }
    // The kind only: a node being emptied is written at an item count that
    // node() refuses.
    dbTtreeNode* writable(oid_t id) {
        return reinterpret_cast<dbTtreeNode*>(db.getWritableInternalObject(id, dbTtreeNodeObject));
    }
    // The image as the comparisons of one insert step read it: the working
    // index moves only when allocateId grows it for a new node, which comes
    // after a step's comparisons, never between them.
    // Every record and node read through it is checked (a damaged file
    // reports DeletedObject, never reads outside the file or the record's key).
    struct Image {
        const Tree* tree;
        const char* base;
        const uint32_t* index;
        uint64_t imageSize;
        // getKeyRecord's checks, made here without a call where they pass;
        // it makes them again and reports what fails.
        const char* record(oid_t id) const {
            if (id < tree->idsUsed) {
                const uint32_t entry = index[id];
                if (!(entry & (dbFreeHandleMarker | dbInternalObjectMarker)) &&
                    uint64_t(entry) + sizeof(dbRecord) <= imageSize) {
                    const char* bytes = base + entry;
                    const uint64_t size = loadUnaligned<uint32_t>(bytes);
                    if (size >= sizeof(dbRecord) && uint64_t(entry) + size <= imageSize &&
                        dbKeyInside(bytes, size, tree->type, tree->offset, tree->size, 0)) {
                        return bytes;
                    }
                }
            }
            return tree->db.getKeyRecord(id, tree->type, tree->offset, tree->size);
        }
        // Tree::node's checks, likewise.
        const dbTtreeNode* node(oid_t id) const {
            if (id < tree->idsUsed) {
                const uint32_t entry = index[id];
                const uint64_t offset = entry & ~dbInternalObjectMarker;
                if (!(entry & dbFreeHandleMarker) && (entry & dbInternalObjectMarker) == dbTtreeNodeObject &&
                    offset + dbInternalObjectSize[dbTtreeNodeObject] <= imageSize) {
                    const auto* n = reinterpret_cast<const dbTtreeNode*>(base + offset);
                    if (n->nItems != 0 && n->nItems <= maxItems) return n;
                }
            }
            return tree->node(id);
        }
        // For a prefetch only: an address near the object, or the base.
        const char* near(oid_t id) const {
            return id < tree->idsUsed ? base + (index[id] & ~dbInternalObjectMarker) : base;
        }
    };
    Image image() const { return {this, db.baseAddress, db.workingIndex(), db.file->getSize()}; }
    const char* recordBytes(oid_t record) const { return image().record(record); }

    void readKey(oid_t record, dbStoredKey& key) const { key.read(recordBytes(record), type, offset, size, 0); }
    // Starts the load of the bytes a comparison with the record reads first
    // (the key, or a text's size and offset), so that the cache misses of the
    // comparisons a step will make overlap instead of following each other.
    void prefetchKey(const Image& im, oid_t record) const { __builtin_prefetch(im.near(record) + offset); }
    void prefetchNode(const Image& im, oid_t id) const {
        if (id != 0) __builtin_prefetch(im.near(id));
    }
    // The comparison of a search key with a record's key.
    int compare(const void* searchKey, oid_t record) const { return compare(image(), searchKey, record); }
    int compare(const Image& im, const void* searchKey, oid_t record) const {
        const char* bytes = im.record(record);
        if (kind == KeyKind::fixed) return comparator(searchKey, bytes + offset, size);
        if (kind == KeyKind::text) return comparator(searchKey, textOf(bytes), dbWholeKey);
        dbStoredKey key;
        key.read(bytes, type, offset, size, 0);
        return comparator(searchKey, key.compared, key.limit);
    }
    // The comparison of a record's key with a search key.
    int compareRecordWith(oid_t record, const void* searchKey) const {
        const char* bytes = recordBytes(record);
        if (kind == KeyKind::fixed) return comparator(bytes + offset, searchKey, size);
        if (kind == KeyKind::text) return comparator(textOf(bytes), searchKey, dbWholeKey);
        dbStoredKey key;
        key.read(bytes, type, offset, size, 0);
        return comparator(key.compared, searchKey, key.limit);
    }

    oid_t newNode(oid_t record) {
        const oid_t id = allocateInternalObject(*db.database(), dbTtreeNodeObject);
        auto* n = reinterpret_cast<dbTtreeNode*>(db.getInternalObject(id));
        memset(n, 0, sizeof *n);
        n->nItems = 1;
        n->item[0] = record;
        return id;
    }

    bool insert(oid_t& r, oid_t record, const void* key);
    int remove(oid_t& r, oid_t record, const void* key);
    void purge(oid_t id);

    dbStorage& db;
    const int32_t type;
    const size_t size;
    const dbKeyComparator comparator;
    const int32_t offset;
    // Ids in use when the tree was opened for this operation: a bound for
    // prefetches (an insert's new node only adds ids).
    const oid_t idsUsed;

private:
    // What a comparison hands the comparator, as dbStoredKey::read makes it:
    // a fixed-size value in place, a text's characters (whole key), an
    // array's view. The first two skip building a dbStoredKey per item.
    enum class KeyKind : uint8_t { fixed, text, array };
    const KeyKind kind;

    const char* textOf(const char* bytes) const { return bytes + loadUnaligned<uint32_t>(bytes + offset + 4); }

    // Rotations: r is the subtree's root id and becomes the new one.
    void rotate(oid_t& r, bool right);
    int rebalanceAfterShrink(oid_t& r, bool heavier);
    bool insertInto(oid_t& r, bool right, oid_t record, const void* key);
};

// The subtree on one side of a node.
oid_t& child(dbTtreeNode* n, bool right) { return right ? n->right : n->left; }

// r's subtree on the `right` side (or the left) is two levels higher than the
// other: a single rotation when that child leans the same way, else a double
// rotation through the child's inner grandchild.
void Tree::rotate(oid_t& r, bool right) {
    const int8_t toward = right ? 1 : -1;
    const oid_t a = r;
    dbTtreeNode* an = writable(a);
    const oid_t b = child(an, right);
    dbTtreeNode* bn = writable(b);
    if (bn->balance == toward) {
        child(an, right) = child(bn, !right);
        child(bn, !right) = a;
        an->balance = bn->balance = 0;
        r = b;
        return;
    }
    const oid_t c = child(bn, !right);
    dbTtreeNode* cn = writable(c);
    child(bn, !right) = child(cn, right);
    child(cn, right) = b;
    child(an, right) = child(cn, !right);
    child(cn, !right) = a;
    an->balance = cn->balance == toward ? int8_t(-toward) : int8_t(0);
    bn->balance = cn->balance == -toward ? toward : int8_t(0);
    cn->balance = 0;
    r = c;
}

// The record goes into the right or left subtree of r (a new node when there
// is none); r's balance follows. True when r's subtree grew.
bool Tree::insertInto(oid_t& r, bool right, oid_t record, const void* key) {
    const dbTtreeNode* n = node(r);
    oid_t child = right ? n->right : n->left;
    bool grew;
    if (child == 0) {
        child = newNode(record);
        grew = true;
    } else {
        grew = insert(child, record, key);
    }
    dbTtreeNode* w = nullptr;
    if (child != (right ? node(r)->right : node(r)->left)) {
        w = writable(r);
        (right ? w->right : w->left) = child;
    }
    if (!grew) return false;
    w = writable(r);
    const int8_t toward = right ? 1 : -1;
    if (w->balance == -toward) {
        w->balance = 0;
        return false;
    }
    if (w->balance == 0) {
        w->balance = toward;
        return true;
    }
    rotate(r, right);
    return false;
}

bool Tree::insert(oid_t& r, oid_t record, const void* key) {
    const Image im = image();
    const dbTtreeNode* n = im.node(r);
    const int count = n->nItems;
    // The step compares with the first item and mostly with the last too,
    // then goes on into a child: their loads start together.
    prefetchKey(im, n->item[count - 1]);
    prefetchNode(im, n->left);
    prefetchNode(im, n->right);
    const int d1 = compare(im, key, n->item[0]);
    if (d1 > 0) {
        const int d2 = compare(im, key, n->item[count - 1]);
        if (d2 < 0) {
            int low = 1;
            int high = count - 1;
            while (low < high) {
                const int middle = (low + high) / 2;
                // Either half's next middle, while this one is compared.
                prefetchKey(im, n->item[(low + middle) / 2]);
                prefetchKey(im, n->item[(middle + 1 + high) / 2]);
                const int diff = compare(im, key, n->item[middle]);
                if (diff <= 0) {
                    high = middle;
                    if (diff == 0) break;
                } else {
                    low = middle + 1;
                }
            }
            const int position = high;
            dbTtreeNode* w = writable(r);
            if (count == maxItems) {
                oid_t pushed;
                if (w->balance < 0) {
                    pushed = w->item[count - 1];
                    memmove(&w->item[position + 1], &w->item[position], size_t(count - 1 - position) * sizeof(oid_t));
                    w->item[position] = record;
                } else {
                    pushed = w->item[0];
                    memmove(&w->item[0], &w->item[1], size_t(position - 1) * sizeof(oid_t));
                    w->item[position - 1] = record;
                }
                // The pushed-out id goes on into the lighter side.
                dbStoredKey pushedKey;
                readKey(pushed, pushedKey);
                return insert(r, pushed, pushedKey.compared);
            }
            memmove(&w->item[position + 1], &w->item[position], size_t(count - position) * sizeof(oid_t));
            w->item[position] = record;
            w->nItems = uint16_t(count + 1);
            return false;
        }
        if ((n->right == 0 || d2 == 0) && count < maxItems) {
            dbTtreeNode* w = writable(r);
            w->item[count] = record;
            w->nItems = uint16_t(count + 1);
            return false;
        }
        return insertInto(r, true, record, key);
    }
    if ((n->left == 0 || d1 == 0) && count < maxItems) {
        dbTtreeNode* w = writable(r);
        memmove(&w->item[1], &w->item[0], size_t(count) * sizeof(oid_t));
        w->item[0] = record;
        w->nItems = uint16_t(count + 1);
        return false;
    }
    return insertInto(r, false, record, key);
}

// r's subtree on the side opposite to `heavier` lost height. Returns 1 when
// r's whole subtree lost height, 0 when not.
int Tree::rebalanceAfterShrink(oid_t& r, bool heavier) {
    const int8_t toward = heavier ? 1 : -1;
    dbTtreeNode* a = writable(r);
    if (a->balance == -toward) {
        a->balance = 0;
        return 1;
    }
    if (a->balance == 0) {
        a->balance = toward;
        return 0;
    }
    const oid_t b = child(a, heavier);
    dbTtreeNode* bn = writable(b);
    if (bn->balance == -toward) {
        rotate(r, heavier);  // the double rotation
        return 1;
    }
    child(a, heavier) = child(bn, !heavier);
    child(bn, !heavier) = r;
    r = b;
    if (bn->balance == 0) {
        a->balance = toward;
        bn->balance = int8_t(-toward);
        return 0;
    }
    a->balance = bn->balance = 0;
    return 1;
}

// Returns -1 when the record is not in the subtree, 1 when the subtree lost
// height, 0 otherwise.
int Tree::remove(oid_t& r, oid_t record, const void* key) {
    const dbTtreeNode* n = node(r);
    const int count = n->nItems;
    const int d1 = compare(key, n->item[0]);
    if (d1 <= 0 && n->left != 0) {
        oid_t child = n->left;
        const int h = remove(child, record, key);
        if (child != node(r)->left) writable(r)->left = child;
        if (h > 0) return rebalanceAfterShrink(r, true);
        if (h == 0) return 0;
    }
    // A key below the first item can be nowhere else.
    if (d1 < 0) return -1;
    n = node(r);
    if (compare(key, n->item[count - 1]) <= 0) {
        for (int i = 0; i < count; i++) {
            if (n->item[i] != record) continue;
            if (count == 1) {
                if (n->right == 0 || n->left == 0) {
                    const oid_t replacement = n->right == 0 ? n->left : n->right;
                    db.freeInternalObject(r);
                    r = replacement;
                    return 1;
                }
            }
            dbTtreeNode* w = writable(r);
            if (count <= maxItemsForRefill && w->left != 0 && w->balance <= 0) {
                const dbTtreeNode* m = node(w->left);
                while (m->right != 0) m = node(m->right);
                const oid_t greatest = m->item[m->nItems - 1];
                memmove(&w->item[1], &w->item[0], size_t(i) * sizeof(oid_t));
                w->item[0] = greatest;
                dbStoredKey greatestKey;
                readKey(greatest, greatestKey);
                oid_t child = w->left;
                const int h = remove(child, greatest, greatestKey.compared);
                dbCheck(h >= 0);
                if (child != node(r)->left) writable(r)->left = child;
                return h > 0 ? rebalanceAfterShrink(r, true) : 0;
            }
            if (count <= maxItemsForRefill && w->right != 0) {
                const dbTtreeNode* m = node(w->right);
                while (m->left != 0) m = node(m->left);
                const oid_t least = m->item[0];
                memmove(&w->item[i], &w->item[i + 1], size_t(count - i - 1) * sizeof(oid_t));
                w->item[count - 1] = least;
                dbStoredKey leastKey;
                readKey(least, leastKey);
                oid_t child = w->right;
                const int h = remove(child, least, leastKey.compared);
                dbCheck(h >= 0);
                if (child != node(r)->right) writable(r)->right = child;
                return h > 0 ? rebalanceAfterShrink(r, false) : 0;
            }
            memmove(&w->item[i], &w->item[i + 1], size_t(count - i - 1) * sizeof(oid_t));
            w->nItems = uint16_t(count - 1);
            return 0;
        }
    }
    oid_t child = n->right;
    if (child == 0) return -1;
    const int h = remove(child, record, key);
    if (child != node(r)->right) writable(r)->right = child;
    return h > 0 ? rebalanceAfterShrink(r, false) : h;
}

void Tree::purge(oid_t id) {
    if (id == 0) return;
    const oid_t left = node(id)->left;
    const oid_t right = node(id)->right;
    db.freeInternalObject(id);
    purge(left);
    purge(right);
}

// ---- searches ----

// How a search compares texts: in place (text_comparison.h, the templates the
// engine's own comparators are made of) when the field's comparator is one of
// them, else through the comparator.
enum class TextComparison : uint8_t { call, bytes, bytesNoCase, units, unitsNoCase, int4, real8 };

constexpr bool isTextComparison(TextComparison c) {
    return c != TextComparison::call && c != TextComparison::int4 && c != TextComparison::real8;
}

// The comparison a search makes inline for its field's key, or call (the
// field's comparator through its pointer).
TextComparison textComparisonOf(const dbFieldDescriptor* field) {
    if (field == nullptr) return TextComparison::call;
    const dbKeyComparator c = field->comparator;
    if (field->type == dbField::tpInt4 && c == &dbCompareInt4) return TextComparison::int4;
    if (field->type == dbField::tpReal8 && c == &dbCompareReal8) return TextComparison::real8;
    if (!dbField::isText(field->type)) return TextComparison::call;
    if (c == &dbCompareString) return TextComparison::bytes;
    if (c == &dbCompareStringIgnoreCase) return TextComparison::bytesNoCase;
    if (c == &dbCompareWString) return TextComparison::units;
    if (c == &dbCompareWStringIgnoreCase) return TextComparison::unitsNoCase;
    return TextComparison::call;
}

class Search {
public:
    // A traversal compares no keys and may come without a field.
    Search(dbDatabase& db, dbSearchContext& sc)
        : sc(sc),
          tree(db, sc.field != nullptr ? sc.field->type : 0, sc.field != nullptr ? sc.field->storedSize : 0,
               sc.field != nullptr ? sc.field->comparator : nullptr, sc.field != nullptr ? sc.field->storedOffset : 0),
          textComparison(textComparisonOf(sc.field)) {}

    // A stored text's characters, as dbStoredKey::read finds them.
    const char* textAt(const Tree::Image& im, oid_t record) const {
        const char* bytes = im.record(record);
        return bytes + loadUnaligned<uint32_t>(bytes + tree.offset + 4);
    }
    // The comparison chosen once per search: C is textComparison.
    template <TextComparison C>
    int compareText(const void* a, const void* b, size_t limit) const {
        if constexpr (C == TextComparison::bytes) return dbCompareTextBytes<false>(a, b, limit);
        if constexpr (C == TextComparison::bytesNoCase) return dbCompareTextBytes<true>(a, b, limit);
        if constexpr (C == TextComparison::units) return dbCompareTextUnits<false>(a, b, limit);
        if constexpr (C == TextComparison::unitsNoCase) return dbCompareTextUnits<true>(a, b, limit);
        return tree.comparator(a, b, limit);
    }

    // im is the image as read on entry to the node being searched: a search
    // allocates nothing, and the comparisons of a descent come before any
    // record is handed to the cursor.
    template <TextComparison C>
    bool belowRange(const Tree::Image& im, oid_t record) const {
        return compareKeyWithRecord<C>(im, sc.firstKey, record) >= int(sc.firstKeyInclusion);
    }
    template <TextComparison C>
    bool aboveRange(oid_t record) const {
        return sc.lastKey != nullptr &&
               compareRecordWithKey<C>(tree.image(), record, sc.lastKey) >= int(sc.lastKeyInclusion);
    }
    // A search key against a record's key, and the other way round (a real
    // NaN compares below in both orders, so neither is the other negated).
    template <TextComparison C>
    int compareKeyWithRecord(const Tree::Image& im, const void* key, oid_t record) const {
        if constexpr (isTextComparison(C)) return compareText<C>(key, textAt(im, record), dbWholeKey);
        if constexpr (C == TextComparison::int4)
            return dbCompareNumbers(loadUnaligned<int32_t>(key), loadUnaligned<int32_t>(keyAt(im, record)));
        if constexpr (C == TextComparison::real8)
            return dbCompareReals(loadUnaligned<double>(key), loadUnaligned<double>(keyAt(im, record)));
        return tree.compare(im, key, record);
    }
    template <TextComparison C>
    int compareRecordWithKey(const Tree::Image& im, oid_t record, const void* key) const {
        if constexpr (isTextComparison(C)) return compareText<C>(textAt(im, record), key, dbWholeKey);
        if constexpr (C == TextComparison::int4)
            return dbCompareNumbers(loadUnaligned<int32_t>(keyAt(im, record)), loadUnaligned<int32_t>(key));
        if constexpr (C == TextComparison::real8)
            return dbCompareReals(loadUnaligned<double>(keyAt(im, record)), loadUnaligned<double>(key));
        return tree.compareRecordWith(record, key);
    }
    // A fixed key's bytes in a record.
    const char* keyAt(const Tree::Image& im, oid_t record) const { return im.record(record) + tree.offset; }

    // An item met in key order: false ends the whole search.
    template <TextComparison C>
    bool walkItem(oid_t record) {
        if (aboveRange<C>(record)) return false;
        if (isTextComparison(C) && sc.prefixLength > 0) {
            const char* text = textAt(tree.image(), record);
            if (compareText<C>(sc.firstKey, text, size_t(sc.prefixLength)) != 0) return false;
        } else if (sc.prefixLength > 0 && dbField::isText(tree.type)) {
            dbStoredKey key;
            tree.readKey(record, key);
            if (tree.comparator(sc.firstKey, key.compared, size_t(sc.prefixLength)) != 0) {
                return false;
            }
        }
        return collect(record);
    }

    // A record that passes the condition goes to the cursor; false when the
    // cursor refused it.
    bool collect(oid_t record) {
        if (sc.collect(record)) return true;
        refused = true;
        return false;
    }
    bool add(oid_t record) {
        if (sc.add(record)) return true;
        refused = true;
        return false;
    }

    // Starts the load of the record's key (of a text, its size and offset).
    // Forced inline: the compiler drops a call to a function that does
    // nothing but prefetch.
    [[gnu::always_inline]] void prefetchItem(oid_t record) const {
        __builtin_prefetch(tree.image().near(record) + tree.offset);
    }

    // Walks the items of a node from `from` on, starting the loads of the
    // records a few items ahead: in key order the records lie anywhere.
    template <TextComparison C>
    bool walkItems(const dbTtreeNode* n, int from, int count) {
        for (int i = from; i < count && i < from + walkAhead; i++) prefetchItem(n->item[i]);
        for (int i = from; i < count; i++) {
            if (i + walkAhead < count) prefetchItem(n->item[i + walkAhead]);
            if (!walkItem<C>(n->item[i])) return false;
        }
        return true;
    }

    bool find(oid_t id) {
        switch (textComparison) {
            case TextComparison::int4: return findAs<TextComparison::int4>(id);
            case TextComparison::real8: return findAs<TextComparison::real8>(id);
            case TextComparison::bytes: return findAs<TextComparison::bytes>(id);
            case TextComparison::bytesNoCase: return findAs<TextComparison::bytesNoCase>(id);
            case TextComparison::units: return findAs<TextComparison::units>(id);
            case TextComparison::unitsNoCase: return findAs<TextComparison::unitsNoCase>(id);
            case TextComparison::call: break;
        }
        return findAs<TextComparison::call>(id);
    }
    template <TextComparison C>
    bool findAs(oid_t id) {
        if (id == 0) return true;
        const Visit visit(*this, id);
        const Tree::Image im = tree.image();
        const dbTtreeNode* n = im.node(id);
        const int count = n->nItems;
        sc.probes += 1;
        if (sc.firstKey != nullptr) {
            // The last item is compared right after the first whenever the
            // first lies below the range: both records load together.
            __builtin_prefetch(im.near(n->item[count - 1]) + tree.offset);
        }
        if (sc.firstKey != nullptr && belowRange<C>(im, n->item[0])) {
            if (!belowRange<C>(im, n->item[count - 1])) {
                // The first item lies below the range, the last does not:
                // the range starts at one of items 1 .. count - 1.
                int low = 1;
                int high = count - 1;
                while (low < high) {
                    const int middle = (low + high) / 2;
                    if (belowRange<C>(im, n->item[middle]))
                        low = middle + 1;
                    else
                        high = middle;
                }
                if (!walkItems<C>(n, high, count)) return false;
            }
            return findAs<C>(n->right);
        }
        if (!findAs<C>(n->left)) return false;
        if (!walkItems<C>(n, 0, count)) return false;
        return findAs<C>(n->right);
    }

    // The comparison of the search value with a stored text, limited to the
    // text and its terminator.
    int compareLimited(oid_t record) const {
        dbStoredKey key;
        tree.readKey(record, key);
        const size_t stored = key.hashedLength + 1;
        return tree.comparator(sc.firstKey, key.compared, stored);
    }

    bool prefixSearch(oid_t id) {
        if (id == 0) return true;
        const Visit visit(*this, id);
        const dbTtreeNode* n = tree.node(id);
        const int count = n->nItems;
        sc.probes += 1;
        int start = count;
        if (compareLimited(n->item[0]) <= 0) {
            if (!find(n->left)) return false;
            start = 0;
        } else if (compareLimited(n->item[count - 1]) <= 0) {
            int low = 0;
            int high = count - 1;
            while (low < high) {
                const int middle = (low + high) / 2;
                if (compareLimited(n->item[middle]) > 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            start = high;
        }
        for (int i = start; i < count; i++) {
            const oid_t record = n->item[i];
            if (compareLimited(record) < 0) return false;
            if (!collect(record)) return false;
        }
        return find(n->right);
    }

    bool traverse(oid_t id, bool forward, bool filtered) {
        if (id == 0) return true;
        const Visit visit(*this, id);
        const dbTtreeNode* n = tree.node(id);
        if (!traverse(forward ? n->left : n->right, forward, filtered)) return false;
        const int count = n->nItems;
        for (int k = 0; k < count; k++) {
            const oid_t record = n->item[forward ? k : count - 1 - k];
            if (filtered ? !collect(record) : !add(record)) return false;
        }
        return traverse(forward ? n->right : n->left, forward, filtered);
    }

    static constexpr int walkAhead = 4;

    // A walk enters each node once; deeper than any balanced tree of 2^32
    // ids, or more nodes than there are ids, is a cycle in a damaged file.
    struct Visit {
        Search& search;
        Visit(Search& s, oid_t id) : search(s) {
            if (++search.depth > maxDepth || ++search.visits > search.tree.idsUsed) {
                search.tree.db.reportDamage("T-tree with a cycle", id);
            }
        }
        ~Visit() { search.depth -= 1; }
    };
    static constexpr int maxDepth = 64;
    int depth = 0;
    uint64_t visits = 0;

    dbSearchContext& sc;
    Tree tree;
    const TextComparison textComparison;
    bool refused = false;  // the cursor took no more rows
};

dbTtree* header(dbDatabase& db, oid_t tree) {
    return reinterpret_cast<dbTtree*>(dbStorageOf(db).getInternalObject(tree, dbTtreeObject));
}

void setRoot(dbDatabase& db, oid_t tree, oid_t root) {
    if (header(db, tree)->root != root) {
        reinterpret_cast<dbTtree*>(dbStorageOf(db).allocator->getWritableObject(tree))->root = root;
    }
}

bool traverse(dbDatabase& db, oid_t tree, dbSearchContext& sc, bool forward, bool filtered) {
    Search search(db, sc);
    search.traverse(header(db, tree)->root, forward, filtered);
    return !search.refused;
}

}  // namespace

oid_t ttreeCreate(dbDatabase& db) {
    const oid_t id = allocateInternalObject(db, dbTtreeObject);
    header(db, id)->root = 0;
    return id;
}

void ttreeInsert(dbDatabase& db, oid_t tree, oid_t record, int32_t type, size_t size, dbKeyComparator comparator,
                 int32_t offset) {
    Tree::requireComparator(comparator);
    Tree t(db, type, size, comparator, offset);
    oid_t root = header(db, tree)->root;
    if (root == 0) {
        root = t.newNode(record);
    } else {
        dbStoredKey key;
        t.readKey(record, key);
        t.insert(root, record, key.compared);
    }
    setRoot(db, tree, root);
}

void ttreeRemove(dbDatabase& db, oid_t tree, oid_t record, int32_t type, size_t size, dbKeyComparator comparator,
                 int32_t offset) {
    Tree::requireComparator(comparator);
    Tree t(db, type, size, comparator, offset);
    oid_t root = header(db, tree)->root;
    dbCheck(root != 0);
    dbStoredKey key;
    t.readKey(record, key);
    const int h = t.remove(root, record, key.compared);
    dbCheck(h >= 0);  // the record is not in the tree: the index and the table disagree
    setRoot(db, tree, root);
}

bool ttreeFind(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    dbCheck(sc.field != nullptr);
    Tree::requireComparator(sc.field->comparator);
    Search search(db, sc);
    search.find(header(db, tree)->root);
    return !search.refused;
}

bool ttreePrefixSearch(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    dbCheck(sc.field != nullptr && (sc.field->type == dbField::tpString || sc.field->type == dbField::tpWString));
    Tree::requireComparator(sc.field->comparator);
    Search search(db, sc);
    search.prefixSearch(header(db, tree)->root);
    return !search.refused;
}

bool ttreeTraverseForward(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    return traverse(db, tree, sc, true, false);
}
bool ttreeTraverseBackward(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    return traverse(db, tree, sc, false, false);
}
bool ttreeTraverseForwardFiltered(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    return traverse(db, tree, sc, true, true);
}
bool ttreeTraverseBackwardFiltered(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    return traverse(db, tree, sc, false, true);
}

void ttreePurge(dbDatabase& db, oid_t tree) {
    Tree t(db, 0, 0, nullptr, 0);
    t.purge(header(db, tree)->root);
    setRoot(db, tree, 0);
}

void ttreeDrop(dbDatabase& db, oid_t tree) {
    ttreePurge(db, tree);
    dbStorageOf(db).freeInternalObject(tree);
}
