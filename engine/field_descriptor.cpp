// Field descriptors: construction, the typing operations and list joining.
// The record operations live in record_format.cpp.
#include "engine/field_descriptor.h"

#include <string>

#include "engine/array.h"
#include "engine/comparators.h"
#include "engine/datetime.h"
#include "engine/error.h"
#include "engine/method_trampoline.h"
#include "engine/reference.h"
#include "engine/symbol_table.h"

namespace {

// Relies on add to leave the table's pointer in name, which is then returned. Fields carry this
// pointer, and findComponent compares it by address. A null name stays null, so a field without an
// inverse keeps inverseName null.
const char* intern(const char* name) {
    if (name == nullptr) return nullptr;
    dbSymbolTable::add(name, 0, true);
    return name;
}

// The element descriptor "[]" of a text or byte array: int1 or int2 of size
// 1 or 2; every size equals the unit size.
dbFieldDescriptor* newElement(int32_t type, uint32_t size) {
    // The one-argument constructor leaves the element as a list of its own with attrSameLayout
    // set. Only type and sizes remain to be filled in.
    auto* element = new dbFieldDescriptor("[]");
    element->type = element->appType = type;
    element->storedSize = element->appSize = element->alignment = size;
    return element;
}

}  // namespace

dbFieldDescriptor::dbFieldDescriptor(const char* fieldName, size_t offset, size_t size, uint32_t flags,
                                     const char* inverse, dbFieldDescriptor* componentList)
    : dbFieldDescriptor(fieldName) {
    // The delegated constructor has already run and set attrSameLayout. A declared member must
    // start without it, so the body clears it here.
    attributes = 0;
    indexFlags = flags;
    inverseName = intern(inverse);
    appOffset = int32_t(offset);
    storedSize = appSize = alignment = uint32_t(size);
    components = componentList;
}

dbFieldDescriptor::dbFieldDescriptor(const char* fieldName)
    : next(this),
      prev(this),
      nextField(nullptr),
      nextHashedField(nullptr),
      nextIndexedField(nullptr),
      nextInverseField(nullptr),
      fieldNo(0),
      name(intern(fieldName)),
      longName(nullptr),
      targetTableName(nullptr),
      targetTable(nullptr),
      ownerTable(nullptr),
      inverseField(nullptr),
      inverseName(nullptr),
      type(dbField::tpStruct),
      appType(dbField::tpStruct),
      indexFlags(0),
      storedOffset(0),
      appOffset(0),
      components(nullptr),
      hashTable(0),
      tTree(0),
      storedSize(0),
      appSize(0),
      alignment(0),
      elementSize(0),
      comparator(nullptr),
      hashFunction(nullptr),
      attributes(attrSameLayout),
      oldType(dbField::tpAbsent),
      oldOffset(0),
      oldSize(0),
      method(nullptr),
      arrayAssign(nullptr) {}

dbFieldDescriptor::~dbFieldDescriptor() {
    // The class operator delete covers descriptors only. longName goes through the ordinary array
    // delete, so it must come from new char[].
    delete[] longName;
    delete method;
    if (dbField::isText(type) && components != nullptr) {
        delete components;
    } else if (type == dbField::tpStruct && components != nullptr) {
        // The stored components belong to the table's flat list; the method
        // components belong to the structure. They form the tail of the list.
        dbFieldDescriptor* last = components->prev;
        // Walks back from the tail and stops at the first stored component. With x, y, m1, m2,
        // where the last two are methods, m2 and m1 are deleted and y ends the loop. This depends
        // on methods coming after all stored fields.
        while (last != components && last->isMethod()) {
            // The predecessor must be read before the delete, since the link is inside the node
            // being freed.
            dbFieldDescriptor* before = last->prev;
            delete last;
            last = before;
        }
    }
}

void* dbFieldDescriptor::operator new(size_t size) { return dbHeapAlloc(size); }
void dbFieldDescriptor::operator delete(void* p) { dbHeapFree(p); }

// Splices in constant time, without walking either list. Joining A1, A2 with B1 gives A1, A2, B1
// and back to A1. An empty list is null, and the other list is then returned unchanged. The
// arguments must be heads of separate lists: passing a later node of the same list as b would
// split the circle in two.
dbFieldDescriptor* joinFieldLists(dbFieldDescriptor* a, dbFieldDescriptor* b) {
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    // Both tails are read first because the assignments below overwrite the prev links that lead
    // to them.
    dbFieldDescriptor* aLast = a->prev;
    dbFieldDescriptor* bLast = b->prev;
    aLast->next = b;
    b->prev = aLast;
    bLast->next = a;
    a->prev = bLast;
    return a;
}

// Matches by address, so a text with equal characters that was not interned is not found.
dbFieldDescriptor* dbFieldDescriptor::findComponent(dbFieldDescriptor* structure, const char* internedName) {
    dbFieldDescriptor* first = structure->components;
    if (first == nullptr) return nullptr;
    dbFieldDescriptor* fd = first;
    do {
        if (fd->name == internedName) return fd;
    } while ((fd = fd->next) != first);
    return nullptr;
}

// Alignment in the application object, not in the record: a text member aligns as a pointer here,
// while its stored pair uses the alignment from dbField::storedAlignment.
size_t dbApplicationAlignment(int32_t appType) {
    switch (appType) {
        case dbField::tpBool:
        case dbField::tpInt1: return 1;
        case dbField::tpInt2: return alignof(int16_t);
        case dbField::tpInt4: return alignof(int32_t);
        case dbField::tpInt8: return alignof(int64_t);
        case dbField::tpReal4: return alignof(float);
        case dbField::tpReal8: return alignof(double);
        case dbField::tpString: return alignof(const char*);
        case dbField::tpReference: return alignof(dbAnyReference);
        case dbField::tpArray: return alignof(dbAnyArray);
        case dbField::tpStlString: return alignof(std::string);
        case dbField::tpRect: return alignof(int32_t);
        case dbField::tpWString: return alignof(const char16_t*);
        case dbField::tpStlWString: return alignof(std::u16string);
        default: return 1;  // methods, structures, raw bytes, absent
    }
}

namespace {
// A column of a type that fixes its stored size and alignment; the
// application member keeps the size it was declared with.
dbFieldDescriptor* setStoredType(dbFieldDescriptor* fd, int32_t type) {
    fd->type = fd->appType = type;
    fd->storedSize = dbField::storedSize(type);
    fd->alignment = dbField::storedAlignment(type);
    return fd;
}
}  // namespace

// The scalar operations leave comparator null; only text and byte array columns receive one in
// this group.
dbFieldDescriptor* describeBoolField(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpBool); }
dbFieldDescriptor* describeInt1Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpInt1); }
dbFieldDescriptor* describeInt2Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpInt2); }
dbFieldDescriptor* describeInt4Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpInt4); }
dbFieldDescriptor* describeInt8Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpInt8); }
dbFieldDescriptor* describeReal4Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpReal4); }
dbFieldDescriptor* describeReal8Field(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpReal8); }

namespace {
// A text column: the (size, offset) pair, units of unitSize bytes.
dbFieldDescriptor* describeText(dbFieldDescriptor* fd, int32_t type, int32_t appType, int32_t unitType,
                                uint32_t unitSize) {
    setStoredType(fd, type);
    // Must follow setStoredType, which sets appType to the stored type. A tpStlString member thus
    // has type tpString but keeps its own appType.
    fd->appType = appType;
    fd->components = newElement(unitType, unitSize);
    fd->elementSize = int32_t(unitSize);
    // indexFlags is read here, so it must be set before the typing operation runs; the constructor
    // does that.
    fd->comparator = dbDefaultComparator(type, fd->indexFlags);
    return fd;
}
}  // namespace

dbFieldDescriptor* describeStringField(dbFieldDescriptor* fd, int32_t appType) {
    return describeText(fd, dbField::tpString, appType, dbField::tpInt1, 1);
}

dbFieldDescriptor* describeWStringField(dbFieldDescriptor* fd, int32_t appType) {
    // Units are two bytes: "ab" with its terminator is 3 units, 6 bytes here against 3 in an 8-bit
    // column.
    return describeText(fd, dbField::tpWString, appType, dbField::tpInt2, 2);
}

dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd, dbTableDescriptor* target) {
    setStoredType(fd, dbField::tpReference);
    // Only the address is kept; the target table is not read here.
    fd->targetTable = target;
    fd->components = nullptr;
    return fd;
}

dbFieldDescriptor* describeByteArrayField(dbFieldDescriptor* fd) {
    setStoredType(fd, dbField::tpArray);
    fd->arrayAssign = &dbArray<signed char>::arrayAssign;
    fd->comparator = &compareByteArrays;
    // Unlike a text's element, this one is not freed by the field's destructor, because the type
    // is tpArray. It is released through the table's flat list.
    fd->components = newElement(dbField::tpInt1, 1);
    fd->elementSize = 1;
    return fd;
}

dbFieldDescriptor* describeDateTimeField(dbFieldDescriptor* fd) {
    fd->type = fd->appType = dbField::tpStruct;
    fd->components = dbDateTime::describeComponents();
    // Takes the stored size of the first component, so describeComponents must return a non-empty
    // list.
    fd->elementSize = int32_t(fd->components->storedSize);
    return fd;
}

dbFieldDescriptor* describeRawField(dbFieldDescriptor* fd) {
    // The declared size stays the stored size.
    fd->type = fd->appType = dbField::tpRaw;
    // The constructor set alignment to the declared size. Without this line a 20-byte raw field
    // would be placed at a multiple of 20.
    fd->alignment = dbField::storedAlignment(dbField::tpRaw);
    return fd;
}

dbFieldDescriptor* describeRectangleField(dbFieldDescriptor* fd) { return setStoredType(fd, dbField::tpRect); }
