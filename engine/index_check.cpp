#include "engine/index_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/field_descriptor.h"
#include "engine/hash_index.h"
#include "engine/index_keys.h"
#include "engine/rectangle.h"
#include "engine/rtree.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/ttree.h"

namespace {

constexpr const char* kindProblem = "Database file was corrupted: an index names an object of another kind";
constexpr const char* sharedProblem = "Database file was corrupted: an index object is named twice";
constexpr const char* recordProblem = "Database file was corrupted: an index names no record of its table";
constexpr const char* twiceProblem = "Database file was corrupted: an index holds a record twice";
constexpr const char* countProblem = "Database file was corrupted: an index holds other records than its table";
constexpr const char* hashHeaderProblem =
    "Database file was corrupted: a hash table's buckets lie past the object index";
constexpr const char* bucketProblem =
    "Database file was corrupted: a hash item lies in another bucket than its key gives";
constexpr const char* usedBucketsProblem =
    "Database file was corrupted: a hash table counts other used buckets than it holds";
constexpr const char* nodeProblem = "Database file was corrupted: a T-tree node holds no items or more than its room";
constexpr const char* orderProblem = "Database file was corrupted: a T-tree holds keys out of order";
constexpr const char* balanceProblem =
    "Database file was corrupted: a T-tree node's balance is not its subtrees' heights";
constexpr const char* rtreeHeaderProblem = "Database file was corrupted: an R-tree's height does not fit its root";
constexpr const char* pageProblem =
    "Database file was corrupted: an R-tree page holds no branches or more than its room";
constexpr const char* coverProblem = "Database file was corrupted: an R-tree branch lies outside the branch above it";
constexpr const char* leafProblem =
    "Database file was corrupted: an R-tree holds a record under another rectangle than its own";

// A balanced T-tree of the most nodes a file can hold is 46 deep (its
// height is below 1.44 log2 of the node count): deeper is damage.
constexpr int maxTtreeDepth = 64;
// An R-tree of this height would hold more than 102^31 records.
constexpr int32_t maxRtreeHeight = 32;
// How many items on a T-tree walk starts loading a record's key.
constexpr int keyAhead = 8;
// How many index objects and records a walk passes between two looks at its
// stop flag.
constexpr uint32_t stopLookInterval = 65536;

class IndexWalk {
public:
    IndexWalk(const char* base, const dbIndexRoot& root, const dbRecordChains& chains, const std::atomic<bool>* stop)
        : base_(base),
          index_(reinterpret_cast<const uint32_t*>(base + root.indexOffset)),
          idsUsed_(root.idsUsed),
          version_(reinterpret_cast<const dbFileHeader*>(base)->versionNumber()),
          chains_(chains),
          claimed_((size_t(root.idsUsed) + 63) / 64),
          found_((size_t(root.idsUsed) + 63) / 64),
          stop_(stop) {}

    const char* problem(const dbTableLayout& layout) {
        const dbTableDescriptor& table = *layout.table;
        tag_ = chains_.tableTag(layout.tableRow);
        // A descriptor whose row the table of tables does not chain reads
        // nothing (the chain walk refused any such row as an orphan).
        if (tag_ == 0) return nullptr;
        rows_ = reinterpret_cast<const dbTable*>(object(layout.tableRow))->nRows;
        for (const dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextField) {
            if (fd->type == dbField::tpStruct) continue;
            if ((fd->indexFlags & fieldHashed) && fd->hashTable != 0) {
                if (const char* p = walkIndex(*fd, &IndexWalk::hashTable)) return p;
            }
            if ((fd->indexFlags & fieldIndexed) && fd->tTree != 0) {
                if (const char* p = walkIndex(*fd, fd->type == dbField::tpRect ? &IndexWalk::rtree : &IndexWalk::ttree))
                    return p;
            }
        }
        return nullptr;
    }

private:
    using Walker = const char* (IndexWalk::*)(const dbFieldDescriptor&);

    // One index of the table: its own walk, then its records counted.
    const char* walkIndex(const dbFieldDescriptor& fd, Walker walker) {
        std::fill(found_.begin(), found_.end(), 0);
        foundCount_ = 0;
        field_ = &fd;
        if (const char* p = (this->*walker)(fd)) return p;
        return foundCount_ == int64_t(rows_) ? nullptr : countProblem;
    }

    const char* object(oid_t id) const { return base_ + (index_[id] & ~dbInternalObjectMarker); }
    bool stopped() { return ++steps_ % stopLookInterval == 0 && stop_ != nullptr && stop_->load(); }

    // The object id of an index part of the kind: none other names it.
    const char* claim(oid_t id, uint32_t kind) {
        if (id < dbFirstUserId || id >= idsUsed_ || (index_[id] & dbFreeHandleMarker) ||
            (index_[id] & dbInternalObjectMarker) != kind) {
            return kindProblem;
        }
        uint64_t& word = claimed_[id / 64];
        const uint64_t bit = uint64_t(1) << (id % 64);
        if (word & bit) return sharedProblem;
        word |= bit;
        return stopped() ? dbWalkStopped : nullptr;
    }
    // A record the index names: one of its table's, named once. Its bytes,
    // or null with what is wrong in problem.
    const char* find(oid_t id, const char*& problem) {
        problem = nullptr;
        if (stopped()) {
            problem = dbWalkStopped;
            return nullptr;
        }
        if (id == 0 || id >= idsUsed_ || chains_.tagOf(id) != tag_) {
            problem = recordProblem;
            return nullptr;
        }
        uint64_t& word = found_[id / 64];
        const uint64_t bit = uint64_t(1) << (id % 64);
        if (word & bit) {
            problem = twiceProblem;
            return nullptr;
        }
        word |= bit;
        foundCount_++;
        // Its key lies inside it: the chain walk checked the record whole
        // against its table's plan, which holds every field of the table.
        return object(id);
    }

    const char* hashTable(const dbFieldDescriptor& fd) {
        if (const char* p = claim(fd.hashTable, dbHashTableObject)) return p;
        const dbHashTable h = *reinterpret_cast<const dbHashTable*>(object(fd.hashTable));
        const uint64_t pages = (uint64_t(h.size) + dbHashBucketsPerPage - 1) / dbHashBucketsPerPage;
        if (h.size == 0 || uint64_t(h.firstPage) + pages > idsUsed_) return hashHeaderProblem;
        for (uint64_t p = 0; p < pages; p++) {
            if (const char* problem = claim(h.firstPage + oid_t(p), dbPageObject)) return problem;
        }
        const dbKeyHashFunction hash = selectHashFunction(version_, fd);
        uint32_t used = 0;
        for (uint32_t b = 0; b < h.size; b++) {
            if (b % dbHashBucketsPerPage == 0 && stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
                return dbWalkStopped;
            }
            const auto* heads = reinterpret_cast<const oid_t*>(object(h.firstPage + b / dbHashBucketsPerPage));
            oid_t id = heads[b % dbHashBucketsPerPage];
            if (id != 0) used++;
            while (id != 0) {
                if (const char* p = claim(id, dbHashItemObject)) return p;
                const dbHashItem item = *reinterpret_cast<const dbHashItem*>(object(id));
                const char* problem;
                const char* bytes = find(item.indexedRecord, problem);
                if (bytes == nullptr) return problem;
                dbStoredKey key;
                key.read(bytes, fd.type, fd.storedOffset, fd.storedSize, fd.elementSize);
                if (item.hashCode % h.size != b || hash(key.hashed, key.hashedLength) != item.hashCode) {
                    return bucketProblem;
                }
                id = item.next;
            }
        }
        return used == h.usedBuckets ? nullptr : usedBucketsProblem;
    }

    const char* ttree(const dbFieldDescriptor& fd) {
        if (const char* p = claim(fd.tTree, dbTtreeObject)) return p;
        keysRead_ = 0;
        previousKey_ = nullptr;
        fixedKey_ = !dbField::isText(fd.type) && fd.type != dbField::tpArray;
        keyCopies_ = chains_.keyCopiesOf(&fd);
        int height;
        return ttreeNode(reinterpret_cast<const dbTtree*>(object(fd.tTree))->root, 0, height);
    }
    // The subtree of id, its keys after the last one met; height gets its height.
    const char* ttreeNode(oid_t id, int depth, int& height) {
        height = 0;
        if (id == 0) return nullptr;
        if (depth > maxTtreeDepth) return balanceProblem;
        if (const char* p = claim(id, dbTtreeNodeObject)) return p;
        const auto* node = reinterpret_cast<const dbTtreeNode*>(object(id));
        if (node->nItems == 0 || node->nItems > dbTtreeNode::maxItems) return nodeProblem;
        int left, right;
        if (const char* p = ttreeNode(node->left, depth + 1, left)) return p;
        const dbFieldDescriptor& fd = *field_;
        // The keys start loading a few items ahead, the first few all at once
        // (hints only: an id past the index is not looked up).
        auto prefetchKey = [&](int i) {
            if (keyCopies_ == nullptr && i < node->nItems && node->item[i] < idsUsed_) {
                __builtin_prefetch(object(node->item[i]) + fd.storedOffset);
            }
        };
        for (int i = 0; i < keyAhead; i++) prefetchKey(i);
        for (int i = 0; i < node->nItems; i++) {
            prefetchKey(i + keyAhead);
            const char* problem;
            const char* bytes = find(node->item[i], problem);
            if (bytes == nullptr) return problem;
            if (fd.comparator == nullptr) continue;
            if (fixedKey_) {
                // A value of the fixed part, compared where the chain walk
                // copied it, or else where it lies.
                const char* key = keyCopies_ != nullptr ? keyCopies_ + size_t(node->item[i]) * fd.storedSize
                                                        : bytes + fd.storedOffset;
                if (previousKey_ != nullptr && fd.comparator(previousKey_, key, fd.storedSize) > 0) return orderProblem;
                previousKey_ = key;
                continue;
            }
            // Each key read once: the one before is kept in the other slot.
            dbStoredKey& key = keys_[keysRead_ % 2];
            key.read(bytes, fd.type, fd.storedOffset, fd.storedSize, 0);
            if (keysRead_++ != 0) {
                const dbStoredKey& before = keys_[keysRead_ % 2];
                if (fd.comparator(before.compared, key.compared, before.limit) > 0) return orderProblem;
            }
        }
        if (const char* p = ttreeNode(node->right, depth + 1, right)) return p;
        if (node->balance != right - left || std::abs(int(node->balance)) > 1) return balanceProblem;
        height = std::max(left, right) + 1;
        return nullptr;
    }

    const char* rtree(const dbFieldDescriptor& fd) {
        if (const char* p = claim(fd.tTree, dbRtreeObject)) return p;
        const dbRtree tree = *reinterpret_cast<const dbRtree*>(object(fd.tTree));
        if (tree.height < 0 || tree.height > maxRtreeHeight || (tree.height == 0) != (tree.root == 0)) {
            return rtreeHeaderProblem;
        }
        return tree.root == 0 ? nullptr : rtreePage(tree.root, tree.height, nullptr);
    }
    // The page of id, `levels` above the records (1: a leaf), every branch
    // inside cover (the branch above it; null for the root).
    const char* rtreePage(oid_t id, int32_t levels, const dbRectangle* cover) {
        if (const char* p = claim(id, dbRtreePageObject)) return p;
        const auto* page = reinterpret_cast<const dbRtreePage*>(object(id));
        if (page->branchCount < 1 || page->branchCount > dbRtreePage::maxBranches) return pageProblem;
        for (int32_t i = 0; i < page->branchCount; i++) {
            const dbRtreeBranch& branch = page->branch[i];
            if (cover != nullptr && !rectangleContains(*cover, branch.rect)) return coverProblem;
            if (levels > 1) {
                if (const char* p = rtreePage(branch.p, levels - 1, &branch.rect)) return p;
                continue;
            }
            const char* problem;
            const char* bytes = find(branch.p, problem);
            if (bytes == nullptr) return problem;
            dbRectangle held;
            memcpy(&held, bytes + field_->storedOffset, sizeof held);
            if (!(held == branch.rect)) return leafProblem;
        }
        return nullptr;
    }

    const char* base_;
    const uint32_t* index_;
    oid_t idsUsed_;
    int32_t version_;
    const dbRecordChains& chains_;
    std::vector<uint64_t> claimed_;  // index objects some index names
    std::vector<uint64_t> found_;    // records the index being walked names
    int64_t foundCount_ = 0;
    dbRecordChains::Tag tag_ = 0;
    int32_t rows_ = 0;
    const dbFieldDescriptor* field_ = nullptr;
    // The last key a T-tree walk met: for a key of the fixed part, where it
    // lies; for a text or array, keys_[(keysRead_ - 1) % 2].
    bool fixedKey_ = false;
    const char* previousKey_ = nullptr;
    const char* keyCopies_ = nullptr;  // dbRecordChains::keyCopiesOf the field
    dbStoredKey keys_[2];
    uint64_t keysRead_ = 0;
    const std::atomic<bool>* stop_;
    uint32_t steps_ = 0;
};

}  // namespace

const char* dbIndexesProblem(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                             const dbRecordChains& chains, const std::atomic<bool>* stop) {
    IndexWalk walk(base, root, chains, stop);
    for (const dbTableLayout& layout : layouts) {
        if (const char* p = walk.problem(layout)) return p;
    }
    return nullptr;
}
