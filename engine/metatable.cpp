// Metatable rows: writing a table's stored description, the Metatable's own
// row, and comparing a stored row with the program's descriptor.
#include "engine/metatable.h"

#include <cstring>
#include <vector>

#include "engine/database.h"
#include "engine/error.h"
#include "engine/table_descriptor.h"

namespace {

using L = dbMetatableLayout;

// One element of a row as it is written.
struct StoredColumn {
    // The three names are borrowed pointers, so they must stay valid until writeRow returns. None
    // may be null, because putText takes the length of each; orEmpty supplies "" for absent ones.
    const char* name;
    const char* tableName;
    const char* inverseName;
    int32_t type;
    uint32_t indexFlags;
    int32_t offset;
    int32_t size;
    oid_t hashTable;
    oid_t tTree;
};

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The name of the table a field refers to, or "" when it refers to none.
const char* targetNameOf(const dbFieldDescriptor* fd) {
    if (fd->targetTable != nullptr) return fd->targetTable->name;
    return orEmpty(fd->targetTableName);
}

// Writes text at the row's running position; the pair at pairAt holds its
// size and its offset counted from base.
size_t putText(char* row, size_t position, size_t pairAt, size_t base, const char* text) {
    // The size includes the terminating 0. In the Metatable's own row the texts start at 52 + 17 x
    // 44 = 800, so "Metatable" gets size 10 and offset 800, and the next text goes to 810. That
    // one, "name", belongs to the element at 52 and gets offset 810 - 52 = 758.
    size_t bytes = strlen(text) + 1;
    dbPutRowValue(row, pairAt, int32_t(bytes));
    dbPutRowValue(row, pairAt + 4, int32_t(position - base));
    memcpy(row + position, text, bytes);
    return position + bytes;
}

// Writes everything after the record header. nRows, firstRow and lastRow
// start at 0; the caller puts a live table's chain back.
void writeRow(char* row, const char* tableName, int32_t fixedSize, int32_t nColumns, int32_t count,
              const std::vector<StoredColumn>& columns) {
    // One table name, then three texts per column: exactly the order in which dbPackRowTexts asks
    // for them. The callback ignores which pair it is given and just takes the next text, so a
    // change of order on either side would store names under the wrong pairs.
    std::vector<const char*> texts{tableName};
    for (const StoredColumn& c : columns) texts.insert(texts.end(), {c.name, c.tableName, c.inverseName});
    size_t next = 0;
    dbPackRowTexts(columns.size(), [&](size_t position, size_t pairAt, size_t base) {
        return putText(row, position, pairAt, base, texts[next++]);
    });
    dbPutRowValue(row, L::fieldsCount, int32_t(columns.size()));
    dbPutRowValue(row, L::fieldsOffset, int32_t(L::header));
    dbPutRowValue(row, L::fixedSize, fixedSize);
    dbPutRowValue(row, L::nRows, 0);
    dbPutRowValue(row, L::nColumns, nColumns);
    dbPutRowValue(row, L::firstRow, 0);
    dbPutRowValue(row, L::lastRow, 0);
    dbPutRowValue(row, L::count, count);
    for (size_t i = 0; i < columns.size(); ++i) {
        const StoredColumn& c = columns[i];
        char* element = row + L::header + i * L::elementSize;
        // Type and flags share one int4, with the type in the low byte: flags 2 and type 9 give 2
        // x 256 + 9 = 521. Element::type and Element::indexFlags split it again. The mask keeps
        // flags that are not part of the stored format out of the row.
        dbPutRowValue(element, L::elementType, int32_t(((c.indexFlags & dbStoredIndexFlags) << 8) | uint32_t(c.type)));
        dbPutRowValue(element, L::elementOffset, c.offset);
        dbPutRowValue(element, L::elementStoredSize, c.size);
        dbPutRowValue(element, L::elementHashTable, int32_t(c.hashTable));
        dbPutRowValue(element, L::elementTtree, int32_t(c.tTree));
    }
}

// The Metatable's own columns: (name, type, size, offset), no flags, no
// targets, no indexes. Only five of them count as top-level columns.
constexpr struct {
    const char* name;
    int32_t type;
    int32_t size;
    // Counts from the row's start for the outer columns but from the element's start for the
    // fields[] ones: "fixedSize" is 28 bytes into the row, "fields[].offset" 28 bytes into an
    // element.
    int32_t offset;
} metatableColumns[dbMetatableFieldCount] = {
    {"name", dbField::tpString, 8, 12},
    {"fields", dbField::tpArray, 8, 20},
    {"fields[]", dbField::tpStruct, 44, 0},
    {"fields[].name", dbField::tpString, 8, 0},
    {"fields[].tableName", dbField::tpString, 8, 8},
    {"fields[].inverse", dbField::tpString, 8, 16},
    {"fields[].type", dbField::tpInt4, 4, 24},
    {"fields[].offset", dbField::tpInt4, 4, 28},
    {"fields[].size", dbField::tpInt4, 4, 32},
    {"fields[].hashTable", dbField::tpReference, 4, 36},
    {"fields[].tTree", dbField::tpReference, 4, 40},
    {"fixedSize", dbField::tpInt4, 4, 28},
    {"nRows", dbField::tpInt4, 4, 32},
    {"nColumns", dbField::tpInt4, 4, 36},
    {"firstRow", dbField::tpReference, 4, 40},
    {"lastRow", dbField::tpReference, 4, 44},
    {"count", dbField::tpInt4, 4, 48},
};

// Tells the database first, if the table is attached to one. The throw follows even when
// reportError returns, so a caller never carries on with an incompatible row.
void reportSchemaError(dbTableDescriptor* table, dbErrorCode code, const char* message) {
    if (table->db != nullptr && table->db != DETACHED_TABLE) {
        table->db->reportError(code, message);
    }
    throw dbException(code, message);
}

// Whether a stored column of oldType may be converted to a field of the
// declared type; reference targets are compared by table name.
bool convertible(int32_t oldType, const char* oldTarget, const dbFieldDescriptor* fd) {
    const int32_t newType = fd->type;
    // Relies on the order of the type codes: every code up to tpReal8 converts to every other one
    // in that range, narrowing included.
    if (oldType <= dbField::tpReal8 && newType <= dbField::tpReal8) return true;
    if (dbField::isText(oldType) && dbField::isText(newType)) return true;
    if (oldType == dbField::tpRect && newType == dbField::tpRect) return true;
    if (oldType == dbField::tpReference && newType == dbField::tpReference) {
        // Decided here, so two references to differently named tables are refused although their
        // type codes are equal.
        return strcmp(oldTarget, targetNameOf(fd)) == 0;
    }
    return oldType == newType && newType >= dbField::tpArray;
}

// Adds fd at the head of the list. The search first is needed because linking a field twice would
// overwrite its nextIndexedField; if it were already the head, it would then point to itself and
// walks would never end.
void pushIndexed(dbTableDescriptor* table, dbFieldDescriptor* fd) {
    for (dbFieldDescriptor* f = table->indexedFields; f != nullptr; f = f->nextIndexedField) {
        if (f == fd) return;
    }
    fd->nextIndexedField = table->indexedFields;
    table->indexedFields = fd;
}

// Same rule as pushIndexed, for the separate chain through nextHashedField.
void pushHashed(dbTableDescriptor* table, dbFieldDescriptor* fd) {
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashedField) {
        if (f == fd) return;
    }
    fd->nextHashedField = table->hashedFields;
    table->hashedFields = fd;
}

}  // namespace

void dbWriteMetatableRow(char* row) {
    std::vector<StoredColumn> columns;
    for (const auto& c : metatableColumns) {
        columns.push_back({c.name, "", "", c.type, 0, c.offset, c.size, 0, 0});
    }
    auto* header = reinterpret_cast<dbRecord*>(row);
    // A constant that must equal the size the texts really pack to: 800 bytes before them, 10 for
    // "Metatable", 197 for the 17 column names with their terminators, and 34 for two empty texts
    // per column make 1041. Renaming a column changes the sum.
    header->size = uint32_t(dbMetatableRowSize);
    header->next = 0;
    header->prev = 0;
    writeRow(row, "Metatable", int32_t(L::header), dbMetatableTopLevelColumns, 0, columns);
}

// The bytes a buffer needs for writeStoredDescription. The elements are counted by fieldCount but
// the texts by walking the field list, so the two must agree or the row is written past this size.
size_t dbStoredRowSize(const dbTableDescriptor* table) {
    return L::header + size_t(table->fieldCount) * L::elementSize + table->storedDescriptionSize();
}

size_t dbTableDescriptor::storedDescriptionSize() const {
    size_t size = strlen(name) + 1;
    for (const dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField) {
        // The 3 is for the terminators, which absent names need too: a field "id" with no target
        // and no inverse adds 2 + 0 + 0 + 3 = 5.
        size += strlen(fd->longName) + strlen(targetNameOf(fd)) + strlen(orEmpty(fd->inverseName)) + 3;
    }
    return size;
}

// Each check makes the next read possible: the size before the fixed part, the element list before
// any element. The caller must provide as many readable bytes as the row's size word claims. The
// result is a string literal, not to be freed.
const char* dbMetatableRowDamage(const char* row) {
    const uint64_t size = loadUnaligned<uint32_t>(row);
    if (size < L::header) return "table row shorter than its fixed part";
    // A text at `offset` bytes from the row's start must end inside the row.
    auto textInside = [&](int64_t offset) {
        return offset >= 0 && uint64_t(offset) < size &&
               memchr(row + offset, 0, size_t(size - uint64_t(offset))) != nullptr;
    };
    const dbMetatableRow table(row);
    if (!textInside(table.get(L::nameOffset))) return "table name outside its row";
    const int64_t count = table.fieldCount();
    const int64_t first = table.get(L::fieldsOffset);
    // Computed in 64 bits: a count near 2^31 times 44 would wrap in 32 bits and could pass as a
    // small list.
    if (count < 0 || first < 0 || uint64_t(first) + uint64_t(count) * L::elementSize > size) {
        return "field list outside its table row";
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = first + i * int64_t(L::elementSize);
        const dbMetatableRow::Element e(row + at);
        for (size_t pair : {L::elementNameOffset, L::elementTableNameOffset, L::elementInverseOffset}) {
            if (!textInside(at + e.get(pair))) return "field name outside its table row";
        }
    }
    return nullptr;
}

// Leaves the 12-byte record header alone and resets nRows, firstRow and lastRow. The index ids
// come from the descriptor, so ids adopted by equalsStoredTable or matchStoredTable are what gets
// stored.
void dbTableDescriptor::writeStoredDescription(char* row) const {
    std::vector<StoredColumn> columns;
    columns.reserve(size_t(fieldCount));
    for (const dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField) {
        columns.push_back({fd->longName, targetNameOf(fd), orEmpty(fd->inverseName), fd->type, fd->indexFlags,
                           fd->storedOffset, int32_t(fd->storedSize), fd->hashTable, fd->tTree});
    }
    writeRow(row, name, fixedSize, nColumns, autoIncrementCount, columns);
}

bool dbTableDescriptor::equalsStoredTable(const char* rowBytes) {
    dbMetatableRow row(rowBytes);
    // Taken before any comparison, so the counter is adopted from the row even when the answer is
    // false.
    autoIncrementCount = row.get(L::count);
    // Equal field counts also keep row.element(i) below within the stored list.
    if (row.get(L::nColumns) != nColumns || row.fieldCount() != fieldCount || row.get(L::fixedSize) != fixedSize) {
        return false;
    }
    int32_t i = 0;
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField, ++i) {
        dbMetatableRow::Element e = row.element(i);
        if (strcmp(e.name(), fd->longName) != 0 || strcmp(e.tableName(), targetNameOf(fd)) != 0 ||
            strcmp(e.inverseName(), orEmpty(fd->inverseName)) != 0 || e.offset() != fd->storedOffset ||
            e.indexFlags() != (fd->indexFlags & dbStoredIndexFlags) || e.type() != fd->type) {
            return false;
        }
        // Ids are adopted field by field, so a mismatch further on leaves the earlier fields with
        // theirs. matchStoredTable starts by zeroing both ids of each field it visits.
        fd->tTree = e.tTree();
        fd->hashTable = e.hashTable();
    }
    return true;
}

// Pairs fields with stored columns by long name, not position, and records each one's old type,
// offset and size. Answers true only if no column is new, dropped, moved or of another type. It
// also alters the row, which must therefore be writable.
bool dbTableDescriptor::matchStoredTable(char* rowBytes, bool allowColumnDrop, bool typeChecks) {
    dbMetatableRow row(rowBytes);
    const int32_t storedCount = row.fieldCount();
    // Equal counts alone prove nothing: stored a, b, c against declared a, c, d has three on both
    // sides, yet d is new and b is dropped. The loops below find both.
    bool unchanged = storedCount == fieldCount;
    std::vector<bool> matched(size_t(storedCount), false);
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField) {
        fd->oldType = dbField::tpAbsent;
        fd->hashTable = 0;
        fd->tTree = 0;
        int32_t i = 0;
        while (i < storedCount && strcmp(row.element(i).name(), fd->longName) != 0) ++i;
        if (i == storedCount) {
            // A new column: records must be rewritten to hold its empty value.
            unchanged = false;
            continue;
        }
        dbMetatableRow::Element e = row.element(i);
        if (typeChecks && !convertible(e.type(), e.tableName(), fd)) {
            reportSchemaError(this, dbErrorCode::IncompatibleSchemaChange, "Incompatible schema change");
        }
        matched[size_t(i)] = true;
        fd->oldType = e.type();
        fd->oldOffset = e.offset();
        fd->oldSize = e.size();
        if (fd->oldType != fd->type || fd->oldOffset != fd->storedOffset) unchanged = false;
        // After a type change the ids stay in the row and the field keeps 0, since the old index
        // was built on values of the other type.
        if (fd->oldType == fd->type) {
            // Keep the index and clear it in the row, so the rewrite does not drop it.
            char* element = rowBytes + row.get(L::fieldsOffset) + size_t(i) * L::elementSize;
            if ((fd->indexFlags & fieldHashed) && e.hashTable() != 0) {
                fd->hashTable = e.hashTable();
                dbPutRowValue(element, L::elementHashTable, 0);
            }
            if ((fd->indexFlags & fieldIndexed) && e.tTree() != 0) {
                fd->tTree = e.tTree();
                dbPutRowValue(element, L::elementTtree, 0);
            }
        }
    }
    for (int32_t i = 0; i < storedCount; ++i) {
        if (matched[size_t(i)]) continue;
        // A stored column the program no longer declares loses its data.
        dbCheck(allowColumnDrop);
        unchanged = false;
    }
    return unchanged;
}

void dbTableDescriptor::setIndexFlagsFromHandles() {
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField) {
        // The tTree id is looked at first, so a field with both ids is handled as indexed, not
        // hashed.
        const uint32_t flag = fd->tTree != 0 ? uint32_t(fieldIndexed) : fd->hashTable != 0 ? uint32_t(fieldHashed) : 0u;
        // A flag already set is not recorded, so forgetIndexFlagsFromHandles removes only what was
        // added here and declared flags survive.
        if (flag == 0 || (fd->indexFlags & flag) != 0) continue;
        fd->indexFlags |= flag;
        indexFlagsFromHandles.emplace_back(fd, flag);
        if (flag == fieldIndexed) {
            pushIndexed(this, fd);
        } else {
            pushHashed(this, fd);
        }
    }
}

void dbTableDescriptor::forgetIndexFlagsFromHandles() {
    for (const auto& [fd, flag] : indexFlagsFromHandles) {
        fd->indexFlags &= ~flag;
        const bool indexed = flag == fieldIndexed;
        // Points at the link itself rather than at a field, so removing the head of the list needs
        // no separate case.
        dbFieldDescriptor** link = indexed ? &indexedFields : &hashedFields;
        while (*link != nullptr && *link != fd) {
            link = indexed ? &(*link)->nextIndexedField : &(*link)->nextHashedField;
        }
        if (*link != nullptr) *link = indexed ? fd->nextIndexedField : fd->nextHashedField;
    }
    indexFlagsFromHandles.clear();
}
