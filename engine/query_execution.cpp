// The query executor: selectByQuery and the index choice, the scans, the
// ordered traversal and the START FROM / FOLLOW BY walk (query_execution.h).
#include "engine/query_execution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/database_thread_context.h"
#include "engine/error.h"
#include "engine/evaluator.h"
#include "engine/expr_node.h"
#include "engine/field_descriptor.h"
#include "engine/file.h"
#include "engine/hash_index.h"
#include "engine/prefetch.h"
#include "engine/query.h"
#include "engine/record_format.h"
#include "engine/rectangle.h"
#include "engine/rtree.h"
#include "engine/search_context.h"
#include "engine/sort.h"
#include "engine/storage_access.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/ttree.h"
#include "engine/unaligned.h"
#include "engine/worker_pool.h"

dbQueryCounters& dbQueryStatistics() {
    static dbQueryCounters counters;
    return counters;
}

namespace {

bool addFoundRecord(dbAnyCursor* cursor, oid_t id) { return cursor->addToSelection(id); }

// A bound address as the evaluator reads it: relative to the cursor's
// parameter base when there is one.
const void* boundAddress(const void* address, const void* base) {
    if (base == nullptr) return address;
    return static_cast<const char*>(base) + reinterpret_cast<uintptr_t>(address);
}

const dbTable* tableRowOf(dbDatabase& db, const dbTableDescriptor* table) {
    return dbTableRow(dbStorageOf(db).getRow(table->tableId));
}

// Sorts the cursor's selection by the query's keys. Under a LIMIT only the
// rows the limit keeps (the first limitStart + limitCount) are put in order;
// applyOrderedLimits cuts the rest off afterwards.
void sortRows(dbDatabase& db, dbAnyCursor& cursor, const dbCompiledQuery& query) {
    size_t keep = SIZE_MAX;
    if (query.limitSpecified) {
        cursor.setLimits(query);
        keep = size_t(cursor.limitStart) + size_t(cursor.limitCount);
    }
    dbDatabaseRecords records(db, dbOrderTableRow(db, query.orderBy));
    dbSortSelection(cursor.rows, dbSortContext{query.orderBy, &records, &db, cursor.parameterBase}, keep);
}

// The elements of the reference array fd of the record id (read through
// getObject, so inside the file), with their count: DeletedObject when they do not
// lie inside the record.
const char* referenceElements(dbDatabase& db, oid_t id, const char* record, const dbFieldDescriptor* fd,
                              uint32_t& count) {
    if (!dbVariablePartInside(fd, record, record, loadUnaligned<uint32_t>(record))) {
        dbStorageOf(db).reportDamage("array lies outside its record", id);
    }
    count = loadUnaligned<uint32_t>(record + fd->storedOffset);
    return record + loadUnaligned<uint32_t>(record + fd->storedOffset + 4);
}

bool isEmptyCondition(const dbExprNode* tree) { return tree == nullptr || tree->opcode == opEmptyCondition; }

// ---- keys: a constant or parameter converted to the field's own type ----

// Holds one search key and what it points into: the evaluation that read the
// value (texts may lie in its text space) and a copy for prefixes.
class dbSearchKey {
public:
    dbSearchKey(dbDatabase& db, const void* parameterBase)
        : records(db, nullptr), context(&db, records, 0, nullptr, parameterBase) {}

    // Reads node (a constant or parameter) as a key of field's type; false
    // when the value has no exact equivalent in that type.
    bool read(const dbExprNode* node, const dbFieldDescriptor* field) {
        if (!node->isConstantOrParameter() || node->opcode == opRectConst) return false;
        dbExprValue value;
        evaluate(node, context, value);
        return convert(value, node->type, field);
    }

    // The value of node without conversion (arrays of an IN, LIKE patterns).
    void readRaw(const dbExprNode* node, dbExprValue& value) { evaluate(node, context, value); }

    bool convert(const dbExprValue& value, int exprType, const dbFieldDescriptor* field) {
        switch (field->type) {
            case dbField::tpBool:
                if (exprType != exprBoolean) return false;
                scalar.b = value.boolValue != 0;
                pointer = &scalar.b;
                return true;
            case dbField::tpInt1: return integer<int8_t>(value, exprType, scalar.i1);
            case dbField::tpInt2: return integer<int16_t>(value, exprType, scalar.i2);
            case dbField::tpInt4: return integer<int32_t>(value, exprType, scalar.i4);
            case dbField::tpInt8: return integer<int64_t>(value, exprType, scalar.i8);
            case dbField::tpReal4: {
                if (exprType != exprReal) return false;
                scalar.r4 = float(value.realValue);
                // A value a float cannot hold compares differently in the index.
                if (double(scalar.r4) != value.realValue) return false;
                pointer = &scalar.r4;
                return true;
            }
            case dbField::tpReal8:
                if (exprType != exprReal || std::isnan(value.realValue)) return false;
                scalar.r8 = value.realValue;
                pointer = &scalar.r8;
                return true;
            case dbField::tpReference:
                if (exprType != exprReference) return false;
                scalar.ref = value.oid;
                pointer = &scalar.ref;
                return true;
            case dbField::tpString:
            case dbField::tpStlString:
                if (exprType != exprString) return false;
                pointer = value.text.chars;
                return true;
            case dbField::tpWString:
            case dbField::tpStlWString:
                if (exprType != exprWString) return false;
                pointer = value.text.chars;
                return true;
            case dbField::tpArray:
                if (exprType != exprArray) return false;
                array.nElems = value.array.count;
                array.data = const_cast<char*>(value.array.chars);
                pointer = &array;
                return true;
            case dbField::tpRaw:
                if (exprType != exprRaw) return false;
                pointer = value.raw;
                return true;
            case dbField::tpRect:
                if (exprType != exprRectangle) return false;
                memcpy(&rect, value.rect, sizeof rect);
                pointer = &rect;
                return true;
            default: return false;
        }
    }

    // A zero-terminated copy of the first `length` characters of a text key.
    void setPrefix(const char* chars, int32_t length, bool wide) {
        const size_t unit = wide ? 2 : 1;
        prefix.assign(size_t(length + 1) * unit, '\0');
        memcpy(prefix.data(), chars, size_t(length) * unit);
        pointer = prefix.data();
    }

    const void* pointer = nullptr;

private:
    template <class T>
    bool integer(const dbExprValue& value, int exprType, T& slot) {
        if (exprType != exprInteger) return false;
        if (value.intValue < int64_t(std::numeric_limits<T>::min()) ||
            value.intValue > int64_t(std::numeric_limits<T>::max())) {
            return false;
        }
        slot = T(value.intValue);
        pointer = &slot;
        return true;
    }

    dbDatabaseRecords records;
    dbInheritedAttribute context;
    union {
        bool b;
        int8_t i1;
        int16_t i2;
        int32_t i4;
        int64_t i8;
        float r4;
        double r8;
        oid_t ref;
    } scalar{};
    dbAnyArray array;
    dbRectangle rect{};
    std::string prefix;
};

// The comparator's limit for whole keys of a field (see index_keys.h).
size_t wholeKeyLimit(const dbFieldDescriptor* field) {
    if (dbField::isText(field->type)) return dbWholeKey;
    if (field->type == dbField::tpArray) return 0;
    return field->storedSize;
}

// ---- the index choice ----

enum class SearchOrder { Unordered, Ascending };

class IndexChooser {
public:
    IndexChooser(dbDatabase& db, dbAnyCursor& cursor) : db(db), cursor(cursor) {}

    // The predicate was answered from an index into the cursor; F is the field
    // used, `order` whether the rows came in ascending key order.
    bool canUseIndex(const dbExprNode* predicate, const dbExprNode* andExpr, const dbFieldDescriptor*& used,
                     SearchOrder& order) {
        // An EXISTS is left to the scan: its body is decided per variable
        // value, which one key search cannot stand for.
        if (predicate->opcode == opExists) return false;
        if (predicate->opcode != opIsNull && exprNodeOperandCounts[predicate->opcode] < 2) {
            return false;
        }
        const dbExprNode* load = predicate->operand[0];
        if (load == nullptr) return false;
        const bool ownField = load->opcode >= opRecBool && load->opcode <= opRecRaw;
        const bool throughReference = load->opcode <= opPtrRaw;
        if (!ownField && !throughReference) return false;
        const dbFieldDescriptor* field = load->field;
        if (field == nullptr || !hasIndex(field)) return false;
        if (ownField) {
            if (!searchIndex(predicate, andExpr, field, order)) return false;
        } else if (!searchThroughInverseReferences(predicate, andExpr, load) &&
                   !searchThroughReferences(predicate, andExpr, load)) {
            return false;
        } else {
            order = SearchOrder::Unordered;
        }
        used = field;
        return true;
    }

private:
    bool hasIndex(const dbFieldDescriptor* f) const {
        return (hasHash(f) || f->tTree != 0) && (f->indexFlags & fieldIndexBuild) == 0;
    }

    // The reference fields of a path of references ending at the record
    // itself, from the compared field's side; empty when the path has
    // another form.
    static std::vector<const dbFieldDescriptor*> referencePathOf(const dbExprNode* load) {
        std::vector<const dbFieldDescriptor*> path;
        const dbExprNode* node = load->operand[0];
        while (true) {
            if (node == nullptr || node->opcode != opDeref) return {};
            const dbExprNode* ref = node->operand[0];
            if (ref == nullptr || ref->field == nullptr) return {};
            path.push_back(ref->field);
            if (ref->opcode == opRecReference) return path;
            if (ref->opcode != opPtrReference) return {};
            node = ref->operand[0];
        }
    }

    // A field read through references that all have an inverse: the compared
    // field's index gives the target records, their inverse references lead
    // back to the records of the queried table, which the rest of the
    // conjunction filters.
    bool searchThroughInverseReferences(const dbExprNode* predicate, const dbExprNode* andExpr,
                                        const dbExprNode* load) {
        const std::vector<const dbFieldDescriptor*> path = referencePathOf(load);
        if (path.empty()) return false;
        for (const dbFieldDescriptor* ref : path) {
            if (ref->inverseField == nullptr) return false;
        }
        dbAnyCursor targets;
        targets.parameterBase = cursor.parameterBase;
        IndexChooser search(db, targets);
        search.referencePath = true;
        SearchOrder ignored;
        if (!search.searchIndex(predicate, nullptr, load->field, ignored)) return false;
        cursor.checkForDuplicates();
        const dbExprNode* filter = andExpr != nullptr ? andExpr->operand[1] : nullptr;
        const dbTable* tableRow = tableRowOf(db, cursor.table);
        for (dbSelection::segment* s = targets.rows.first; s != nullptr; s = s->next) {
            for (uint32_t i = 0; i < s->rowCount; i++) {
                if (!followInverseReferences(path, 0, filter, tableRow, s->ids[i])) return true;
            }
        }
        return true;
    }

    // From record id, the records that reference it through path[level],
    // and on to the queried table; false when the cursor takes no more.
    bool followInverseReferences(const std::vector<const dbFieldDescriptor*>& path, size_t level,
                                 const dbExprNode* filter, const dbTable* tableRow, oid_t id) {
        const dbFieldDescriptor* inverse = path[level]->inverseField;
        const char* record = reinterpret_cast<const char*>(dbStorageOf(db).getObject(id));
        std::vector<oid_t> owners;
        if (inverse->type == dbField::tpReference) {
            owners.push_back(loadUnaligned<oid_t>(record + inverse->storedOffset));
        } else {
            dbAssert(&db, inverse->type == dbField::tpArray && inverse->components != nullptr &&
                              inverse->components->type == dbField::tpReference);
            uint32_t count = 0;
            const char* elements = referenceElements(db, id, record, inverse, count);
            for (uint32_t k = 0; k < count; k++) {
                owners.push_back(loadUnaligned<oid_t>(elements + size_t(k) * sizeof(oid_t)));
            }
        }
        for (oid_t owner : owners) {
            if (owner == 0) continue;
            if (level + 1 < path.size()) {
                if (!followInverseReferences(path, level + 1, filter, tableRow, owner)) return false;
            } else if (filter == nullptr || evaluateCondition(&db, filter, owner, tableRow, cursor.parameterBase)) {
                if (!cursor.addToSelection(owner)) return false;
            }
        }
        return true;
    }

    // A field read through a chain of references, each with an index of its
    // own: the compared field's index gives the target records, then each
    // reference field's index the records that point to those, level by
    // level back to the cursor's table. The conjunction filters the last
    // level only: the comparison holds for its records by construction.
    bool searchThroughReferences(const dbExprNode* predicate, const dbExprNode* andExpr, const dbExprNode* load) {
        const std::vector<const dbFieldDescriptor*> path = referencePathOf(load);
        if (path.empty()) return false;
        for (const dbFieldDescriptor* ref : path) {
            if (!hasIndex(ref)) return false;
        }
        dbAnyCursor found[2];
        int current = 0;
        found[0].parameterBase = cursor.parameterBase;
        IndexChooser targets(db, found[0]);
        targets.referencePath = true;
        SearchOrder ignored;
        if (!targets.searchIndex(predicate, nullptr, load->field, ignored)) return false;
        for (size_t level = 0; level < path.size(); level++) {
            const bool last = level + 1 == path.size();
            dbAnyCursor& into = last ? cursor : found[1 - current];
            if (!last) into.rows.clear();
            IndexChooser pointing(db, into);
            for (dbSelection::segment* s = found[current].rows.first; s != nullptr; s = s->next) {
                for (uint32_t i = 0; i < s->rowCount; i++) {
                    if (into.isLimitReached()) return true;
                    const oid_t target = s->ids[i];
                    pointing.findEqual(path[level], &target, last ? andExpr : nullptr, ignored);
                }
            }
            current = 1 - current;
        }
        return true;
    }

    bool hasHash(const dbFieldDescriptor* f) const { return f->hashTable != 0 && (f->indexFlags & fieldHashed) != 0; }
    bool hasTtree(const dbFieldDescriptor* f) const {
        return f->tTree != 0 && (f->indexFlags & fieldIndexed) != 0 && f->type != dbField::tpRect;
    }
    bool hasRtree(const dbFieldDescriptor* f) const {
        return f->tTree != 0 && (f->indexFlags & fieldIndexed) != 0 && f->type == dbField::tpRect;
    }

    void prepare(dbSearchContext& sc, const dbFieldDescriptor* field, const dbExprNode* filter) {
        sc.db = &db;
        sc.cursor = &cursor;
        sc.field = const_cast<dbFieldDescriptor*>(field);
        sc.type = field->type;
        sc.offset = field->storedOffset;
        sc.condition = filter;
        sc.parameterBase = cursor.parameterBase;
        sc.addToCursor = &addFoundRecord;
        dbQueryStatistics().indexSearches++;
    }

    // Records whose key equals key: the hash table when there is one.
    void findEqual(const dbFieldDescriptor* field, const void* key, const dbExprNode* filter, SearchOrder& order) {
        dbSearchContext sc;
        prepare(sc, field, filter);
        sc.firstKey = sc.lastKey = key;
        sc.firstKeyInclusion = 1;
        sc.lastKeyInclusion = true;
        if (hasHash(field)) {
            hashTableFind(db, field->hashTable, sc);
        } else {
            ttreeFind(db, field->tTree, sc);
        }
        // Equal keys are in key order whichever index gave them.
        order = SearchOrder::Ascending;
    }

    void findRange(const dbFieldDescriptor* field, const void* low, bool lowIn, const void* high, bool highIn,
                   const dbExprNode* filter, int32_t prefixLength = 0) {
        dbSearchContext sc;
        prepare(sc, field, filter);
        sc.firstKey = low;
        sc.firstKeyInclusion = lowIn ? 1 : 0;
        sc.lastKey = high;
        sc.lastKeyInclusion = highIn;
        sc.prefixLength = prefixLength;
        ttreeFind(db, field->tTree, sc);
    }

    bool searchIndex(const dbExprNode* predicate, const dbExprNode* andExpr, const dbFieldDescriptor* field,
                     SearchOrder& order) {
        const int op = predicate->opcode;
        const dbExprNode* filter = andExpr != nullptr ? andExpr->operand[1] : nullptr;
        // Keys of a case-insensitive field match more than the comparison
        // does: every found record is tested with the whole comparison.
        const bool caseInsensitive = (field->indexFlags & fieldCaseInsensitive) != 0;
        // Through references the comparison reads another table: it cannot
        // filter the records of the compared field's own table.
        if (caseInsensitive && referencePath) return false;
        if (caseInsensitive) filter = andExpr != nullptr ? andExpr : predicate;
        order = caseInsensitive ? SearchOrder::Unordered : SearchOrder::Ascending;
        SearchOrder ignored;

        if (op == opIsNull) {
            if (field->type != dbField::tpReference) return false;
            static const oid_t nullId = 0;
            findEqual(field, &nullId, filter, ignored);
            return true;
        }
        for (int i = 1; i < exprNodeOperandCounts[op]; i++) {
            const dbExprNode* value = predicate->operand[i];
            if (value == nullptr || !value->isConstantOrParameter() || value->opcode == opRectConst) {
                return false;
            }
        }
        // Each form reads its own keys: IN and LIKE need none of these.
        if (isEquality(op)) {
            dbSearchKey key(db, cursor.parameterBase);
            if (!key.read(predicate->operand[1], field)) return false;
            findEqual(field, key.pointer, filter, ignored);
            return true;
        }
        const int relation = relationOf(op);
        if (relation >= relGt) {
            dbSearchKey key(db, cursor.parameterBase);
            if (!hasTtree(field) || !key.read(predicate->operand[1], field)) return false;
            switch (relation) {
                case relGt: findRange(field, key.pointer, false, nullptr, false, filter); break;
                case relGe: findRange(field, key.pointer, true, nullptr, false, filter); break;
                case relLt: findRange(field, nullptr, false, key.pointer, false, filter); break;
                default: findRange(field, nullptr, false, key.pointer, true, filter); break;
            }
            return true;
        }
        if (isBetween(op)) {
            dbSearchKey key(db, cursor.parameterBase);
            dbSearchKey high(db, cursor.parameterBase);
            if (!key.read(predicate->operand[1], field) || !high.read(predicate->operand[2], field)) {
                return false;
            }
            if (hasHash(field) && field->comparator(key.pointer, high.pointer, wholeKeyLimit(field)) == 0) {
                findEqual(field, key.pointer, filter, ignored);
                return true;
            }
            if (!hasTtree(field)) return false;
            findRange(field, key.pointer, true, high.pointer, true, filter);
            return true;
        }
        if (op == opInInt4Array || op == opInInt8Array || op == opInReferenceArray) {
            return searchInArray(predicate, field, filter, order);
        }
        if (op == opStrLike || op == opStrLikeEsc || op == opWStrLike || op == opWStrLikeEsc) {
            return searchLike(predicate, andExpr, field, filter, order);
        }
        if (hasRtree(field)) return searchRectangle(predicate, field, filter, order);
        return false;
    }

    static bool isEquality(int op) {
        return op == opIntEq || op == opRealEq || op == opBoolEq || op == opRefEq || op == opStrEq || op == opWStrEq ||
               op == opArrayEq || op == opRawEq;
    }
    static bool isBetween(int op) {
        return op == opIntBetween || op == opRealBetween || op == opStrBetween || op == opWStrBetween ||
               op == opArrayBetween || op == opRawBetween;
    }
    // relGt .. relLe for the ordering comparisons of the indexable families,
    // relNe for everything else.
    static int relationOf(int op) {
        static const int families[] = {opIntEq, opRealEq, opStrEq, opWStrEq, opArrayEq, opRawEq};
        for (int first : families) {
            if (op >= first + relGt && op <= first + relLe) return op - first;
        }
        return relNe;
    }

    bool searchInArray(const dbExprNode* predicate, const dbFieldDescriptor* field, const dbExprNode* filter,
                       SearchOrder& order) {
        const int op = predicate->opcode;
        const int32_t wanted = op == opInInt4Array   ? dbField::tpInt4
                               : op == opInInt8Array ? dbField::tpInt8
                                                     : dbField::tpReference;
        if (field->type != wanted) return false;
        dbSearchKey reader(db, cursor.parameterBase);
        dbExprValue set;
        reader.readRaw(predicate->operand[1], set);
        cursor.checkForDuplicates();
        const size_t size = op == opInInt8Array ? 8 : 4;
        SearchOrder ignored;
        for (int32_t i = 0; i < set.array.count && !cursor.isLimitReached(); i++) {
            int64_t element8 = 0;
            int32_t element4 = 0;
            const char* at = set.array.chars + size_t(i) * size;
            const void* element;
            if (size == 8) {
                element8 = loadUnaligned<int64_t>(at);
                element = &element8;
            } else {
                element4 = loadUnaligned<int32_t>(at);
                element = &element4;
            }
            findEqual(field, element, filter, ignored);
        }
        // Rows of several searches are not in key order as a whole.
        order = SearchOrder::Unordered;
        return true;
    }

    bool searchLike(const dbExprNode* predicate, const dbExprNode* andExpr, const dbFieldDescriptor* field,
                    const dbExprNode* filter, SearchOrder& order) {
        const int op = predicate->opcode;
        const bool wide = op == opWStrLike || op == opWStrLikeEsc;
        if (wide != dbField::isWideText(field->type) || !dbField::isText(field->type)) return false;
        dbSearchKey key(db, cursor.parameterBase);
        dbExprValue pattern;
        key.readRaw(predicate->operand[1], pattern);
        int escape = -1;
        if (predicate->operand[2] != nullptr) {
            dbExprValue e;
            key.readRaw(predicate->operand[2], e);
            escape = wide ? loadUnaligned<char16_t>(e.text.chars) : uint8_t(e.text.chars[0]);
        }
        const int32_t length = pattern.text.count - 1;
        auto at = [&](int32_t i) -> int {
            return wide ? int(loadUnaligned<char16_t>(pattern.text.chars + 2 * i))
                        : int(uint8_t(pattern.text.chars[i]));
        };
        int32_t first = 0;
        while (first < length && at(first) != '%' && at(first) != '_' && at(first) != escape) {
            first++;
        }
        SearchOrder ignored;
        if (first == length) {
            // No wildcard: the comparison is an equality.
            if (!key.convert(pattern, wide ? exprWString : exprString, field)) return false;
            findEqual(field, key.pointer, filter, ignored);
            return true;
        }
        if (!hasTtree(field)) return false;
        if (first == 0) {
            if (length != 1 || at(0) != '%') return false;
            findRange(field, nullptr, false, nullptr, false, filter);
            return true;
        }
        key.setPrefix(pattern.text.chars, first, wide);
        const bool plainPrefix = first == length - 1 && at(first) == '%';
        const bool caseInsensitive = (field->indexFlags & fieldCaseInsensitive) != 0;
        const dbExprNode* prefixFilter = filter;
        if (!plainPrefix && referencePath) return false;
        if (!plainPrefix && !caseInsensitive) prefixFilter = andExpr != nullptr ? andExpr : predicate;
        findRange(field, key.pointer, true, nullptr, false, prefixFilter, first);
        (void)order;
        return true;
    }

    bool searchRectangle(const dbExprNode* predicate, const dbFieldDescriptor* field, const dbExprNode* filter,
                         SearchOrder& order) {
        int32_t relation;
        switch (predicate->opcode) {
            case opRectEq: relation = rectEquals; break;
            case opRectOverlaps: relation = rectOverlaps; break;
            case opRectGt: relation = rectStrictlyContains; break;
            case opRectGe: relation = rectContains; break;
            case opRectLt: relation = rectStrictlyInside; break;
            case opRectLe: relation = rectInside; break;
            default: return false;
        }
        const dbExprNode* value = predicate->operand[1];
        dbSearchKey key(db, cursor.parameterBase);
        dbExprValue rect;
        key.readRaw(value, rect);
        if (!key.convert(rect, value->type, field)) return false;
        dbSearchContext sc;
        prepare(sc, field, filter);
        sc.firstKey = key.pointer;
        sc.firstKeyInclusion = relation;
        rtreeFind(db, field->tTree, sc);
        order = SearchOrder::Unordered;
        return true;
    }

    dbDatabase& db;
    dbAnyCursor& cursor;
    // The comparison reads the field through references (searchIndex may not
    // filter with the comparison itself then).
    bool referencePath = false;
};

// ---- scans ----

// Records whose condition a scan tested, added to the process's counter once
// when the scan ends, normally or by an error, rather than one atomic
// increment per record.
struct ScannedRecords {
    uint64_t count = 0;
    ~ScannedRecords() {
        if (count != 0) dbQueryStatistics().recordsScanned += count;
    }
};

// Whether the record satisfies the condition: through the filter when it
// takes the condition, else by the evaluator in the scan's context.
bool satisfies(const dbScanFilter& filter, dbInheritedAttribute& context, const dbExprNode* condition, oid_t id,
               const char* bytes) {
    if (filter.usable()) return filter.matches(bytes);
    context.moveToRecord(id, bytes);
    return evaluateCondition(condition, context);
}

// Whether the cursor takes every record of the table without refusing one:
// addToSelection then never ends a scan early, whenever it is called.
bool takesWholeTable(const dbAnyCursor& cursor, const dbTable* tableRow) {
    const uint64_t most = uint64_t(cursor.rows.rowCount) + uint64_t(uint32_t(tableRow->nRows));
    return most < cursor.maxRows && most < cursor.limitCount;
}

// A walk from a table's first record met a link of 0 after `walked` records:
// fewer than the table counts is a cut chain.
void checkChainEnd(dbDatabase& db, uint64_t walked, uint64_t rows) {
    if (walked < rows) dbStorageOf(db).reportDamage("record chain cut short", 0);
}

// A walk along a table's record chain: each step reads a record that lies
// inside the file and links back to the one before it, and a chain longer
// than the table's row count ends in an error instead of going on; so does
// one that ends before it (a cut link), which would hide the rest. A link
// back into the chain (a cycle) is met where it closes: a walk a LIMIT ends
// early never takes a record twice.
class ChainWalk {
public:
    ChainWalk(dbDatabase& db, const dbTable* tableRow) : db(db), rows(uint64_t(uint32_t(tableRow->nRows))) {}
    const dbRecord* step(oid_t id) {
        dbStorage& storage = dbStorageOf(db);
        if (++walked > rows) storage.reportDamage("record chain longer than its table", id);
        dbPrefetchChainAfter(storage.baseAddress, storage.workingIndex(), storage.workingRoot().idsUsed, id);
        const dbRecord* record = storage.getObject(id);
        if (record->prev != previous) storage.reportDamage("broken record chain", id);
        previous = id;
        return record;
    }
    // The chain ended (a link of 0) after the records stepped so far.
    void ended() const { checkChainEnd(db, walked, rows); }

private:
    dbDatabase& db;
    const uint64_t rows;
    uint64_t walked = 0;
    oid_t previous = 0;  // the record stepped last; 0 before the first
};

// The scan of a condition the filter takes, for a cursor that takes the whole
// table. Nothing but the filter and the cursor's selection runs between the
// batches, and neither writes to the database or maps it anew, so the chain
// is walked through the object index directly; the ids found are handed to
// the cursor in table order. Without duplicate elimination and with no LIMIT
// start left to skip, addToSelection would only append each id, so the
// filter writes them straight into the selection's room.
//
// With keys (a whole, unlimited sort by one key follows), the ids found go to
// keys with their records instead, read while they are at hand.
void scanFiltered(dbDatabase& db, dbAnyCursor& cursor, const dbScanFilter& filter, const dbTable* tableRow,
                  ScannedRecords& scanned, dbScanKeys* keys) {
    const char* base = dbStorageOf(db).baseAddress;
    const uint32_t* index = dbStorageOf(db).workingIndex();
    const bool appendOnly = keys == nullptr && !cursor.eliminateDuplicates && cursor.skipped >= cursor.limitStart;
    constexpr size_t batch = 256;
    oid_t found[batch];
    oid_t id = tableRow->firstRow;
    uint64_t walked = 0;
    const uint64_t imageSize = dbStorageOf(db).file->getSize();
    const dbScanFilter::ChainBounds bounds{dbStorageOf(db).workingRoot().idsUsed,
                                           imageSize - uint64_t(cursor.table->fixedSize), imageSize};
    while (id != 0) {
        size_t tested = 0, matched = 0;
        if (appendOnly) {
            uint32_t room = 0;
            oid_t* into = cursor.rows.room(room);
            id = filter.collect(base, index, id, room, into, tested, matched, &bounds);
            cursor.rows.addWritten(uint32_t(matched));
        } else {
            id = filter.collect(base, index, id, batch, found, tested, matched, &bounds);
            if (keys != nullptr) {
                for (size_t k = 0; k < matched; k++) keys->add(found[k], base + index[found[k]]);
            } else {
                for (size_t k = 0; k < matched; k++) cursor.addToSelection(found[k]);
            }
        }
        if (!filter.matchesAll()) scanned.count += tested;  // records whose condition was tested
        walked += tested;
        if (id == dbScanFilter::brokenLink) dbStorageOf(db).reportDamage("broken record chain", 0);
        if (walked > uint64_t(uint32_t(tableRow->nRows)))
            dbStorageOf(db).reportDamage("record chain longer than its table", id);
    }
    checkChainEnd(db, walked, uint64_t(uint32_t(tableRow->nRows)));
}

// The records of the table's chain that satisfy the condition, into the
// cursor's selection; or, with keys, into keys (see scanFiltered).
void scanSequential(dbDatabase& db, dbAnyCursor& cursor, const dbExprNode* condition, const dbTable* tableRow,
                    dbScanKeys* keys = nullptr) {
    if (cursor.isLimitReached()) return;
    const bool all = isEmptyCondition(condition);
    ScannedRecords scanned;
    // No condition: the chain is still walked in the filter's batches.
    const dbScanFilter filter = all ? dbScanFilter::everything() : dbScanFilter(condition, cursor.parameterBase);
    if (filter.usable() && takesWholeTable(cursor, tableRow)) {
        scanFiltered(db, cursor, filter, tableRow, scanned, keys);
        return;
    }
    dbDatabaseRecords records(db, tableRow);
    // One context for the whole scan, moved from record to record.
    dbInheritedAttribute context(&db, records, 0, nullptr, cursor.parameterBase);
    ChainWalk walk(db, tableRow);
    for (oid_t id = tableRow->firstRow; id != 0;) {
        // A record on the table's chain is live: its bytes are read once here
        // for both the link and the condition.
        const dbRecord* row = walk.step(id);
        const oid_t next = row->next;
        bool selected = all;
        if (!all) {
            scanned.count++;
            selected = satisfies(filter, context, condition, id, reinterpret_cast<const char*>(row));
        }
        if (selected) {
            if (keys != nullptr)
                keys->add(id, reinterpret_cast<const char*>(row));
            else if (!cursor.addToSelection(id))
                return;
        }
        id = next;
    }
    walk.ended();
}

struct WorkerTask {
    dbParallelQueryContext* context;
    int slice;
};

void runWorker(void* argument) {
    auto* task = static_cast<WorkerTask*>(argument);
    parallelScanWorker(*task->context, task->slice);
}

dbThreadPool& workerPool() {
    static dbThreadPool pool;
    return pool;
}

void scanParallel(dbDatabase& db, dbAnyCursor& cursor, const dbCompiledQuery& query, const dbExprNode* condition,
                  const dbTable* tableRow, int nThreads) {
    dbQueryStatistics().parallelScans++;
    dbParallelQueryContext context;
    context.db = &db;
    context.query = &query;
    context.firstRow = tableRow->firstRow;
    context.tableRow = tableRow;
    context.cursor = &cursor;
    context.nThreads = nThreads;
    context.condition = condition;
    const int n = nThreads - 1;
    std::vector<WorkerTask> tasks(static_cast<size_t>(nThreads));
    std::vector<dbPooledThread*> started;
    std::exception_ptr failure;
    try {
        for (int i = 0; i < n; i++) {
            tasks[size_t(i)] = WorkerTask{&context, i};
            started.push_back(workerPool().startTask(&runWorker, &tasks[size_t(i)]));
        }
        tasks[size_t(n)] = WorkerTask{&context, n};
        runWorker(&tasks[size_t(n)]);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every started worker is joined before anything leaves, so none reads
    // the context after it is gone.
    for (dbPooledThread* thread : started) {
        try {
            workerPool().join(thread);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    dbSelection& result = cursor.rows;
    if (query.orderBy != nullptr) {
        const dbTable* keyRow = query.orderBy->table != nullptr ? tableRow : nullptr;
        dbDatabaseRecords records(db, keyRow);
        const dbSortContext sortContext{query.orderBy, &records, &db, cursor.parameterBase};
        struct Reader {
            dbSelection::segment* segment;
            uint32_t position;
        };
        std::vector<Reader> readers;
        for (int i = 0; i < nThreads; i++) {
            readers.push_back(Reader{context.selection[i].first, 0});
        }
        while (true) {
            int best = -1;
            for (int i = 0; i < nThreads; i++) {
                if (readers[size_t(i)].segment == nullptr) continue;
                if (best < 0 || compareByOrder(readers[size_t(i)].segment->ids[readers[size_t(i)].position],
                                               readers[size_t(best)].segment->ids[readers[size_t(best)].position],
                                               sortContext) < 0) {
                    best = i;
                }
            }
            if (best < 0) break;
            Reader& r = readers[size_t(best)];
            result.add(r.segment->ids[r.position]);
            if (++r.position == r.segment->rowCount) {
                dbSelection::segment* done = r.segment;
                r.segment = done->next;
                r.position = 0;
                context.selection[best].unlinkSegment(done);
            }
        }
    } else {
        for (int i = 0; i < nThreads; i++) {
            dbSelection& slice = context.selection[i];
            if (slice.first == nullptr) continue;
            if (result.last == nullptr) {
                result.first = slice.first;
            } else {
                result.last->next = slice.first;
                slice.first->prev = result.last;
            }
            result.last = slice.last;
            result.rowCount += slice.rowCount;
            slice.first = slice.last = nullptr;
            slice.rowCount = 0;
        }
    }
}

// ---- START FROM / FOLLOW BY ----

class ReferenceWalk {
public:
    ReferenceWalk(dbDatabase& db, dbAnyCursor& cursor) : db(db), cursor(cursor) { stack.reserve(1024); }

    void pushArray(const char* elements, int32_t count, bool reverse, bool skipVisited) {
        if (stack.capacity() < stack.size() + size_t(count)) {
            stack.reserve(std::max(stack.capacity() * 2, size_t(count) * 2));
        }
        for (int32_t k = 0; k < count; k++) {
            const int32_t i = reverse ? count - 1 - k : k;
            push(loadUnaligned<oid_t>(elements + size_t(i) * sizeof(oid_t)), skipVisited);
        }
    }
    void push(oid_t id, bool skipVisited) {
        if (id == 0 || (skipVisited && visited(id))) return;
        stack.push_back(id);
    }

    void run(const dbCompiledQuery& query, const dbTable* tableRow) {
        cursor.checkForDuplicates();
        const bool all = isEmptyCondition(query.tree);
        while (!stack.empty()) {
            const oid_t id = stack.back();
            stack.pop_back();
            if (visited(id)) continue;
            markVisited(id);
            if (!all && !evaluateCondition(&db, query.tree, id, tableRow, cursor.parameterBase)) {
                cursor.mark(id);
            } else if (!cursor.addToSelection(id)) {
                return;
            }
            const char* record = reinterpret_cast<const char*>(dbStorageOf(db).getObject(id));
            for (const dbFollowByNode* f = query.followBy; f != nullptr; f = f->next) {
                const dbFieldDescriptor* fd = f->field;
                if (fd->type == dbField::tpArray) {
                    uint32_t count = 0;
                    const char* elements = referenceElements(db, id, record, fd, count);
                    pushArray(elements, int32_t(count), true, true);
                } else {
                    dbAssert(&db, fd->type == dbField::tpReference);
                    push(loadUnaligned<oid_t>(record + fd->storedOffset), true);
                }
            }
        }
    }

private:
    bool visited(oid_t id) const { return id / 32 < seen.size() && (seen[id / 32] & (1u << (id % 32))) != 0; }
    void markVisited(oid_t id) {
        if (id / 32 >= seen.size()) seen.resize(id / 32 + 1, 0);
        seen[id / 32] |= 1u << (id % 32);
    }

    dbDatabase& db;
    dbAnyCursor& cursor;
    std::vector<oid_t> stack;
    // Records already taken from the stack: the walk's own set, so that a
    // cycle ends even where the cursor keeps no duplicate bitmap.
    std::vector<uint32_t> seen;
};

void followReferences(dbDatabase& db, dbAnyCursor& cursor, const dbCompiledQuery& query) {
    const dbTable* tableRow = tableRowOf(db, cursor.table);
    ReferenceWalk walk(db, cursor);
    const void* start = boundAddress(query.startFromParam, cursor.parameterBase);
    switch (query.startFrom) {
        case dbCompiledQuery::StartFromFirst: walk.push(tableRow->firstRow, false); break;
        case dbCompiledQuery::StartFromLast: walk.push(tableRow->lastRow, false); break;
        case dbCompiledQuery::StartFromRef:
            walk.push(static_cast<const dbAnyReference*>(start)->getOid(), false);
            break;
        case dbCompiledQuery::StartFromArray:
        case dbCompiledQuery::StartFromArrayPtr: {
            const dbAnyArray* array = static_cast<const dbAnyArray*>(start);
            if (query.startFrom == dbCompiledQuery::StartFromArrayPtr) {
                array = *static_cast<const dbAnyArray* const*>(start);
            }
            walk.pushArray(static_cast<const char*>(array->data), array->nElems, true, false);
            break;
        }
        default: dbAssert(&db, false);
    }
    walk.run(query, tableRow);
    if (query.orderBy != nullptr) {
        sortRows(db, cursor, query);
    }
}

// The single ORDER BY key can be produced by walking the field's T-tree.
const dbFieldDescriptor* orderedTraversalField(const dbCompiledQuery& query) {
    const dbOrderByNode* key = query.orderBy;
    if (key == nullptr || key->next != nullptr || key->expr != nullptr || key->field == nullptr) {
        return nullptr;
    }
    const dbFieldDescriptor* field = key->field;
    // An array key may stand for its length; a case-insensitive tree is not
    // in the order the sort compares texts in.
    if (field->type == dbField::tpRect || field->type == dbField::tpArray) return nullptr;
    if (field->tTree == 0 || (field->indexFlags & fieldIndexed) == 0) return nullptr;
    if ((field->indexFlags & (fieldCaseInsensitive | fieldIndexBuild)) != 0) return nullptr;
    return field;
}

void applyOrderedLimits(dbAnyCursor& cursor, const dbCompiledQuery& query) {
    if (query.limitSpecified && query.orderBy != nullptr) {
        cursor.setLimits(query);
        cursor.applyLimits();
    }
}

}  // namespace

void parallelScanWorker(dbParallelQueryContext& context, int slice) {
    dbDatabase& db = *context.db;
    const dbExprNode* condition = context.condition;
    const bool all = isEmptyCondition(condition);
    const void* base = context.cursor->parameterBase;
    dbSelection& out = context.selection[slice];
    ScannedRecords scanned;
    const dbScanFilter filter(all ? nullptr : condition, base);
    dbDatabaseRecords records(db, context.tableRow);
    dbInheritedAttribute evaluation(&db, records, 0, nullptr, base);
    ChainWalk walk(db, context.tableRow);
    oid_t id = context.firstRow;
    for (int i = 0; i < slice && id != 0; i++) id = walk.step(id)->next;
    while (id != 0) {
        bool selected = all;
        if (!all) {
            scanned.count++;
            // A record on the table's chain is live, as in scanSequential.
            const char* bytes = reinterpret_cast<const char*>(dbStorageOf(db).getObject(id));
            selected = satisfies(filter, evaluation, condition, id, bytes);
        }
        if (selected) out.add(id);
        for (int i = 0; i < context.nThreads && id != 0; i++) id = walk.step(id)->next;
    }
    walk.ended();
    if (context.query->orderBy != nullptr) {
        dbAnyCursor::sortSelection(out, &db, context.query->orderBy, base);
    }
}

void dbDatabase::selectByQuery(dbAnyCursor& cursor, dbQuery& query) {
    dbAssert(this, opened);
    dbDatabaseThreadContext* ctx = threadContext();
    dbAssert(this, ctx != nullptr);
    {
        std::lock_guard<std::mutex> guard(query.mutex);
        if (!query.compiled() || query.table != cursor.table) {
            if (!ctx->compiler.compile(cursor.table, query)) return;
        }
    }
    if (!beginTransaction(cursor.cursorType == cursorForUpdate ? 1 : 0)) return;
    if (query.limitSpecified && query.orderBy == nullptr) cursor.setLimits(query);

    if (query.startFrom != dbCompiledQuery::StartFromAny) {
        cursor.linkToThread();
        followReferences(*this, cursor, query);
        applyOrderedLimits(cursor, query);
        return;
    }
    const dbExprNode* condition = query.tree;
    if (isEmptyCondition(condition) && query.orderBy == nullptr && !query.limitSpecified) {
        selectAll(cursor);
        return;
    }
    if (condition->opcode == opRefEq) {
        for (int side = 0; side < 2; side++) {
            const dbExprNode* self = condition->operand[side];
            const dbExprNode* target = condition->operand[1 - side];
            const bool bound = target->opcode == opParamReference ||
                               (target->opcode == opIntToRef && target->operand[0]->opcode == opIntConst);
            if (self->opcode == opCurrent && bound) {
                dbSearchKey key(*this, cursor.parameterBase);
                dbExprValue value;
                key.readRaw(target, value);
                // positionOn reports the null reference (NullReference).
                cursor.positionOn(value.oid);
                return;
            }
        }
    }
    cursor.linkToThread();
    const dbTable* tableRow = tableRowOf(*this, cursor.table);

    IndexChooser chooser(*this, cursor);
    const dbFieldDescriptor* used = nullptr;
    SearchOrder order = SearchOrder::Unordered;
    bool answered = false;
    bool singleSearch = true;
    if (condition->opcode == opAnd) {
        answered = chooser.canUseIndex(condition->operand[0], condition, used, order);
    }
    if (!answered) {
        if (condition->opcode == opOr) cursor.checkForDuplicates();
        while (condition->opcode == opOr && !cursor.isLimitReached() &&
               chooser.canUseIndex(condition->operand[0], nullptr, used, order)) {
            singleSearch = false;
            condition = condition->operand[1];
        }
        answered = !cursor.isLimitReached() && !isEmptyCondition(condition) &&
                   chooser.canUseIndex(condition, nullptr, used, order);
        if (!answered && cursor.isLimitReached() && !singleSearch) answered = true;
    }

    if (answered) {
        if (query.orderBy != nullptr) {
            const dbOrderByNode* key = query.orderBy;
            const bool inOrder = singleSearch && order == SearchOrder::Ascending && key->next == nullptr &&
                                 key->expr == nullptr && key->field == used && used->type != dbField::tpArray;
            if (!inOrder) {
                sortRows(*this, cursor, query);
            } else if (!key->ascending) {
                cursor.rows.reverse();
            }
        }
        applyOrderedLimits(cursor, query);
        return;
    }

    const dbFieldDescriptor* ordered = orderedTraversalField(query);
    if (ordered != nullptr && cursor.rows.rowCount == 0) {
        if (query.limitSpecified) cursor.setLimits(query);
        dbSearchContext sc;
        sc.db = this;
        sc.cursor = &cursor;
        sc.field = const_cast<dbFieldDescriptor*>(ordered);
        sc.type = ordered->type;
        sc.offset = ordered->storedOffset;
        sc.parameterBase = cursor.parameterBase;
        sc.addToCursor = &addFoundRecord;
        dbQueryStatistics().indexSearches++;
        const bool ascending = query.orderBy->ascending;
        if (isEmptyCondition(condition)) {
            if (ascending)
                ttreeTraverseForward(*this, ordered->tTree, sc);
            else
                ttreeTraverseBackward(*this, ordered->tTree, sc);
        } else {
            sc.condition = condition;
            if (ascending)
                ttreeTraverseForwardFiltered(*this, ordered->tTree, sc);
            else
                ttreeTraverseBackwardFiltered(*this, ordered->tTree, sc);
        }
        return;
    }

    const int nThreads = std::min(threadCount, dbMaxThreads);
    const bool sequential = cursor.rows.rowCount != 0 || nThreads < 2 || tableRow->nRows < parallelScanThreshold ||
                            cursor.maxRows < dbAnyCursor::dbDefaultSelectionLimit ||
                            (query.limitSpecified && query.orderBy == nullptr);
    if (sequential) {
        // The order is taken as the scan reads each record (dbScanKeys): the
        // selection then holds every id the scan selects, or the LIMIT's
        // window of them (no duplicate elimination, room for the whole table).
        dbDatabaseRecords keyRecords(*this, dbOrderTableRow(*this, query.orderBy));
        const dbSortContext sortContext{query.orderBy, &keyRecords, this, cursor.parameterBase};
        std::unique_ptr<dbScanKeys> keys;
        if (query.orderBy != nullptr && cursor.rows.rowCount == 0 && !cursor.eliminateDuplicates &&
            cursor.limitStart == 0 && cursor.maxRows >= uint32_t(tableRow->nRows)) {
            // The window is cut (applyOrderedLimits) from what the scan kept;
            // the cursor's own limits stay open meanwhile.
            const size_t keep =
                query.limitSpecified ? size_t(query.limitStartValue()) + query.limitCountValue() : SIZE_MAX;
            keys = dbScanKeys::forOrder(sortContext, size_t(uint32_t(tableRow->nRows)), keep);
        }
        scanSequential(*this, cursor, condition, tableRow, keys.get());
        if (keys != nullptr) {
            keys->sortInto(cursor.rows);
        } else if (query.orderBy != nullptr) {
            sortRows(*this, cursor, query);
        }
    } else {
        scanParallel(*this, cursor, query, condition, tableRow, nThreads);
    }
    applyOrderedLimits(cursor, query);
}
