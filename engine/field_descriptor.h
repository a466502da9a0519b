// dbFieldDescriptor: the description of one member of a record type and of
// the column that stores it, plus the operations that move a record between
// an application object and its stored bytes.
//
// A record type's describe function builds one descriptor per member with the
// constructor and a typing operation (describeInt4Field, describeStringField,
// ...) and joins them with joinFieldLists in the declared order, which is the
// stored column order. dbTableDescriptor::layoutFields then fixes the stored
// offsets and attributes.
//
// Invariants
//  - next/prev link the fields of one scope (a record type, a structure's
//    components) in a circular list; method fields come after all stored fields
//    of their scope and are not in the table's flat list (nextField).
//  - name is interned (dbSymbolTable): compare names by pointer.
//  - A text field's components is its element descriptor "[]" (int1 for 8-bit,
//    int2 for wide), owned by the field and not in the flat list. An array's
//    element descriptor and its components are in the flat list.
//  - The table descriptor destroys the fields of its flat list and its top-level
//    method fields; a field destroys its longName, a text's element descriptor
//    and the method components (with trampolines) of a structure.
//
// Stored record format (little-endian; record_format.cpp):
//  - 12-byte header (size, next, prev; written by the storage code), fields from
//    offset 12 in declared order, each at the next multiple of its stored
//    alignment; a structure's components lie in place. The fixed part ends at
//    the table's fixed size, unpadded.
//  - Variable parts packed after it in declared order, depth first: 8-bit text
//    bytes + 0 (pair: length + 1, offset); wide text UTF-16LE units + 0 unit at
//    any offset, unaligned (pair: units + 1, offset); a null text is stored as
//    size 1 and one terminator; an array is raised to its element alignment
//    (pair: count, offset), then its elements, then the elements' variable
//    parts with offsets counted from the start of each element.
//
// A fetched text member points into the record (no copy): it stays valid while
// the record is unchanged and the image is not remapped. A fetched wide text
// may start at an odd address: read its units with memcpy, never through a
// dereferenced char16_t pointer.
//
// The record operations work on a record's bytes (record points at the header)
// and run under the caller's transaction lock; they neither lock nor allocate
// space in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_types.h"

class dbAnyArray;
class dbAnyMethodTrampoline;
class dbTableDescriptor;

class dbFieldDescriptor {
public:
    // Whether storeRecordFields stores a new record or updates one: only an
    // insert fills autoincrement fields from the table's counter.
    enum StoreMode { Insert, Update };

    using ArrayAssign = void (*)(dbAnyArray* array, void* elements, size_t count);

    // Interns name; stored size, application size and alignment := size; type
    // and application type start as tpStruct.
    dbFieldDescriptor(const char* name, size_t appOffset, size_t size, uint32_t indexFlags = 0,
                      const char* inverseName = nullptr, dbFieldDescriptor* components = nullptr);
    // Element descriptors "[]" and method fields: interned name, attrSameLayout.
    explicit dbFieldDescriptor(const char* name);
    ~dbFieldDescriptor();

    dbFieldDescriptor(const dbFieldDescriptor&) = delete;
    dbFieldDescriptor& operator=(const dbFieldDescriptor&) = delete;

    // Descriptors live on the engine heap (dbHeapAlloc / dbHeapFree).
    static void* operator new(size_t size);
    static void operator delete(void* p);

    bool isMethod() const { return dbField::isMethod(type); }

    // ---- record operations; fields is the first field of a scope ----

    // Stored size of the application object's record: fixedSize plus the
    // variable parts.
    static size_t calculateRecordSize(dbFieldDescriptor* fields, const void* appObject, size_t fixedSize);
    // Stores the fields into record (sized by calculateRecordSize); variable
    // parts are packed from position; returns the position after them.
    static size_t storeRecordFields(dbFieldDescriptor* fields, void* record, void* appObject, size_t position,
                                    StoreMode mode);
    // Fills the application object; text members point into record.
    static void fetchRecordFields(dbFieldDescriptor* fields, void* appObject, const void* record);
    // Sets fieldKeyChanged on every hashed or indexed field whose stored value
    // differs from the application's.
    static void markUpdatedFields(dbFieldDescriptor* fields, const void* record, const void* appObject);
    // Moves the text and array pointers of a fetched object that point into
    // the old image [oldBase, oldBase + imageSize] by delta.
    static void rebaseFetchedPointers(dbFieldDescriptor* fields, void* appObject, const char* oldBase, size_t imageSize,
                                      ptrdiff_t delta);
    // Adds to size the variable parts of every field but excluded; returns the
    // largest offset of another non-empty variable part.
    static size_t sizeWithoutField(dbFieldDescriptor* fields, dbFieldDescriptor* excluded, const void* record,
                                   size_t& size);
    // Copies every field but excluded from oldRecord into newRecord, re-packing
    // variable parts from position; returns the position after them. The
    // excluded field's pair is left to the caller.
    static size_t copyRecordExceptField(dbFieldDescriptor* fields, dbFieldDescriptor* excluded, void* newRecord,
                                        const void* oldRecord, size_t position);
    // ---- schema change (schema_convert.cpp); old values are read at each
    // field's oldOffset as oldType, tpAbsent marking a new column ----
    // Size of oldRecord converted to the new layout of fields.
    static size_t convertedRecordSize(dbFieldDescriptor* fields, const void* oldRecord, size_t fixedSize);
    // Why oldRecord (recordSize bytes) cannot be read with the old layout, or
    // nullptr when it can: every old column's bytes, each text, each array's
    // elements and their own parts lie inside the record.
    static const char* oldRecordDamage(dbFieldDescriptor* fields, const void* oldRecord, size_t recordSize);
    // Writes every field of the new layout into newRecord from oldRecord,
    // packing variable parts from position; returns the position after them.
    static size_t convertRecord(dbFieldDescriptor* fields, void* newRecord, const void* oldRecord, size_t position);
    // The component of a structure field named by an interned name, or null.
    static dbFieldDescriptor* findComponent(dbFieldDescriptor* structure, const char* name);

    // ---- members ----
    dbFieldDescriptor* next;
    dbFieldDescriptor* prev;
    dbFieldDescriptor* nextField;
    dbFieldDescriptor* nextHashedField;
    dbFieldDescriptor* nextIndexedField;
    dbFieldDescriptor* nextInverseField;
    int32_t fieldNo;
    const char* name;
    char* longName;
    const char* targetTableName;
    dbTableDescriptor* targetTable;
    dbTableDescriptor* ownerTable;
    dbFieldDescriptor* inverseField;
    const char* inverseName;
    int32_t type;
    int32_t appType;
    uint32_t indexFlags;
    int32_t storedOffset;
    int32_t appOffset;
    dbFieldDescriptor* components;
    oid_t hashTable;
    oid_t tTree;
    uint32_t storedSize;
    uint32_t appSize;
    uint32_t alignment;
    int32_t elementSize;
    dbKeyComparator comparator;
    dbKeyHashFunction hashFunction;
    uint32_t attributes;
    int32_t oldType;
    int32_t oldOffset;
    int32_t oldSize;
    dbAnyMethodTrampoline* method;
    ArrayAssign arrayAssign;
};

// Appends the circular list b after the circular list a; returns a.
dbFieldDescriptor* joinFieldLists(dbFieldDescriptor* a, dbFieldDescriptor* b);

// Application alignment of a member of the given application type (64-bit).
size_t dbApplicationAlignment(int32_t appType);

// ---- typing operations; each returns fd so that calls chain ----
dbFieldDescriptor* describeBoolField(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt1Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt2Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt4Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt8Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeReal4Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeReal8Field(dbFieldDescriptor* fd);
// 8-bit text member (const char*): stored pair 8/4, element "[]" int1.
dbFieldDescriptor* describeStringField(dbFieldDescriptor* fd, int32_t appType = dbField::tpString);
// Wide text member (const char16_t*): stored pair 8/4, element "[]" int2.
dbFieldDescriptor* describeWStringField(dbFieldDescriptor* fd, int32_t appType = dbField::tpWString);
// Reference member (dbReference<T>) into the table of target.
dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd, dbTableDescriptor* target);
// Byte array member (dbArray<signed char>).
dbFieldDescriptor* describeByteArrayField(dbFieldDescriptor* fd);
// dbDateTime member: a structure of its components (datetime.h).
dbFieldDescriptor* describeDateTimeField(dbFieldDescriptor* fd);
// Raw bytes of the declared size, and a rectangle of four int4 coordinates.
dbFieldDescriptor* describeRawField(dbFieldDescriptor* fd);
dbFieldDescriptor* describeRectangleField(dbFieldDescriptor* fd);

// T names a record type with a static table descriptor T::dbDescriptor.
template <class T>
dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd) {
    return describeReferenceField(fd, &T::dbDescriptor);
}
