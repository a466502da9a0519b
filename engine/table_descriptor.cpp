/*
 * Turns the field list a describe function returns into a table descriptor. The constructor puts
 * the descriptor on the process-wide chain unless it is a clone, interns its name, and has
 * layoutFields walk the list recursively, placing the fields and threading them onto the flat,
 * hashed, indexed and inverse lists. The variable parts and the fetch plan follow, from the
 * finished layout. checkInverseReferences is a separate step that needs the target tables
 * resolved.
 */
#include "engine/table_descriptor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/array.h"
#include "engine/comparators.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/method_trampoline.h"
#include "engine/stored_layout.h"
#include "engine/symbol_table.h"

namespace {

size_t alignUp(size_t n, size_t alignment) { return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment; }

char* copyText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// ---- the static chain ----

dbTableDescriptor*& dbTableDescriptor::staticDescriptors() {
    static dbTableDescriptor* head = nullptr;
    return head;
}

std::recursive_mutex& dbTableDescriptor::descriptorRegistryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void dbTableDescriptor::registerDescriptor(dbTableDescriptor* table) {
    dbDescriptorRegistryLock lock;
    table->next = staticDescriptors();
    staticDescriptors() = table;
}

void dbTableDescriptor::unregisterDescriptor(dbTableDescriptor* table) {
    dbDescriptorRegistryLock lock;
    // Walks the links, not the nodes, so removing the head needs no case of its own; an absent
    // table changes nothing.
    for (dbTableDescriptor** link = &staticDescriptors(); *link != nullptr; link = &(*link)->next) {
        if (*link == table) {
            *link = table->next;
            break;
        }
    }
}

bool dbNoTableDescriptorRegistered() {
    dbDescriptorRegistryLock lock;
    return dbTableDescriptor::staticDescriptors() == nullptr;
}

// ---- construction ----

namespace {
// Frees a field list that was not (or only partly) laid out: every field with
// its element and components, whether or not it reached the flat list.
void destroyFieldList(dbFieldDescriptor* first) {
    // The list is a ring: the walk ends on coming back to first, and reads next before deleting a
    // field. It descends only into structures and arrays, because layoutFields points a method
    // field's components at the scope's first field, which this walk frees anyway.
    if (first == nullptr) return;
    dbFieldDescriptor* fd = first;
    do {
        dbFieldDescriptor* following = fd->next;
        if (fd->type == dbField::tpStruct || fd->type == dbField::tpArray) {
            destroyFieldList(fd->components);
            fd->components = nullptr;
        }
        delete fd;
        fd = following;
    } while (fd != first);
}
}  // namespace

dbTableDescriptor::dbTableDescriptor(const char* tableName, dbDatabase* database, size_t appObjectSize,
                                     DescribeFunction describe, dbTableDescriptor* source)
    : next(nullptr),
      nextInDatabase(nullptr),
      name(tableName),
      tableId(0),
      columns(nullptr),
      hashedFields(nullptr),
      indexedFields(nullptr),
      inverseFields(nullptr),
      firstField(nullptr),
      nextFieldLink(&firstField),
      db(database),
      boundToDatabase(database != nullptr),
      registered(false),
      appSize(0),
      fixedSize(12),
      fieldCount(0),
      nColumns(0),
      autoIncrementCount(0),
      clonedFrom(source),
      describeFunction(describe),
      nextInBucket(nullptr) {
    if (source == nullptr) {
        registered = true;
        registerDescriptor(this);
    }
    // No copy is made, so tableName must live until exit; name may come back pointing at an equal
    // text interned earlier.
    dbSymbolTable::add(name, 0, false);
    columns = describe();

    uint32_t attributes = attrSameLayout;
    size_t storedAlignment = 1;
    size_t appAlignment = 1;
    try {
        layoutFields(columns, "", 0, fieldHashed | fieldIndexed, attributes, storedAlignment, appAlignment);
    } catch (...) {
        // A broken field list: the descriptor never existed.
        if (registered) unregisterDescriptor(this);
        // The destructor does not run when the constructor throws, and the flat list may hold only
        // some of the fields, so the ring itself is freed.
        destroyFieldList(columns);
        throw;
    }
    // Rounded as sizeof is: fields ending at 20 with a largest alignment of 8 give 24. A result
    // below the real object size only draws a warning.
    size_t app = alignUp(size_t(appSize), appAlignment);
    appSize = int32_t(app);
    if (app < appObjectSize) {
        fprintf(stderr, "Warning: may be not all fields of the class '%s' were described\n", name);
    }
    *nextFieldLink = nullptr;
    if (columns != nullptr) collectVariableParts(columns);
    fetchPlan.build(columns, size_t(fixedSize));
}

// Gathers texts and arrays in declared order. It enters structures but not arrays, since an array
// is one part whatever its elements hold; the first method ends the scope.
void dbTableDescriptor::collectVariableParts(dbFieldDescriptor* first) {
    dbFieldDescriptor* fd = first;
    do {
        if (fd->isMethod()) break;
        if (fd->type == dbField::tpStruct) {
            collectVariableParts(fd->components);
        } else if (dbField::isText(fd->type) || fd->type == dbField::tpArray) {
            variableParts.push_back(fd);
        }
    } while ((fd = fd->next) != first);
}

dbTableDescriptor::~dbTableDescriptor() {
    if (registered) unregisterDescriptor(this);
    if (columns != nullptr) {
        // Top-level method fields are not in the flat list: they end the list.
        dbFieldDescriptor* last = columns->prev;
        while (last != columns && last->isMethod()) {
            dbFieldDescriptor* before = last->prev;
            delete last;
            last = before;
        }
    }
    // layoutFields linked structure components and array elements into this list too, so no
    // recursion is needed.
    dbFieldDescriptor* fd = firstField;
    while (fd != nullptr) {
        dbFieldDescriptor* following = fd->nextField;
        delete fd;
        fd = following;
    }
}

void* dbTableDescriptor::operator new(size_t size) { return dbHeapAlloc(size); }
void dbTableDescriptor::operator delete(void* p) { dbHeapFree(p); }

// Calls describe again, so the copy has field descriptors of its own. Passing appSize as the
// object size keeps the warning about undescribed fields from being repeated.
dbTableDescriptor* dbTableDescriptor::clone() {
    auto* copy = new dbTableDescriptor(name, DETACHED_TABLE, size_t(appSize), describeFunction, this);
    return copy;
}

// Compares pointers, so the name must be interned: an equal text at another address finds nothing.
// The search covers the top scope with its methods, not structure components.
dbFieldDescriptor* dbTableDescriptor::findField(const char* internedName) const {
    dbFieldDescriptor* fd = columns;
    if (fd == nullptr) return nullptr;
    do {
        if (fd->name == internedName) return fd;
    } while ((fd = fd->next) != columns);
    return nullptr;
}

dbDatabase* dbTableDescriptor::getDatabase() const {
    if (db == DETACHED_TABLE) {
        fprintf(stderr, "Assertion failed: db != DETACHED_TABLE, file %s\n", __FILE__);
        abort();
    }
    return db;
}

// ---- layout ----

void dbTableDescriptor::layoutFields(dbFieldDescriptor* first, const char* prefix, size_t base,
                                     uint32_t allowedIndexFlags, uint32_t& attributes, size_t& storedAlignment,
                                     size_t& appAlignment) {
    dbFieldDescriptor* fd = first;
    dbCheck(!fd->isMethod());
    do {
        if (fd->isMethod()) break;
        // Nested names carry their path: field city of structure addr becomes addr.city. An empty
        // prefix marks the top scope, whose fields alone count as columns.
        if (prefix != nullptr && *prefix != '\0') {
            fd->longName = copyText(std::string(prefix) + fd->name);
        } else {
            fd->longName = copyText(fd->name);
            nColumns += 1;
        }
        fd->ownerTable = this;
        // Clears fieldHashed and fieldIndexed where the enclosing scope does not permit them and
        // keeps other flags. Inside a structure with only fieldHashed, a component with both keeps
        // fieldHashed; array elements, allowed 0, lose both.
        fd->indexFlags &= allowedIndexFlags | ~uint32_t(fieldHashed | fieldIndexed);
        fd->attributes = (attributes & attrArrayComponent) | attrSameLayout;
        if (fd->comparator == nullptr) fd->comparator = dbDefaultComparator(fd->type, fd->indexFlags);

        if (fd->inverseName != nullptr) {
            dbCheck(!(attributes & attrArrayComponent) &&
                    (fd->type == dbField::tpReference ||
                     (fd->type == dbField::tpArray && fd->components->type == dbField::tpReference)));
            fd->nextInverseField = inverseFields;
            inverseFields = fd;
        }

        *nextFieldLink = fd;
        // Moving the link before any recursion puts a structure or array ahead of its components,
        // in step with fieldNo.
        nextFieldLink = &fd->nextField;
        fd->fieldNo = fieldCount++;

        size_t stored = 1;  // S: the field's stored alignment
        size_t app = 1;     // P: the field's application alignment
        switch (fd->type) {
            case dbField::tpArray: {
                // The element is a scope of its own starting at 0, so the running sizes are set
                // aside; afterwards the array adds just its own fixed entry and its dbAnyArray.
                int32_t savedFixed = fixedSize;
                int32_t savedApp = appSize;
                fixedSize = 0;
                attributes = (attributes & ~uint32_t(attrSameLayout)) | attrHasVariableParts;
                fd->attributes |= attrArrayComponent;
                size_t elementStored = 1, elementApp = 1;
                layoutFields(fd->components, fd->longName, 0, 0, fd->attributes, elementStored, elementApp);
                // Different element sizes mean different strides, so matching offsets within one
                // element are not enough.
                if (fd->components->storedSize != fd->components->appSize) {
                    fd->attributes &= ~uint32_t(attrSameLayout);
                }
                fixedSize = savedFixed;
                app = alignof(dbAnyArray);
                appSize = int32_t(alignUp(size_t(savedApp), app) + sizeof(dbAnyArray));
                stored = fd->alignment;
                break;
            }
            case dbField::tpStruct: {
                // fixedSize is not reset, because the components are placed straight into the
                // enclosing scope; appSize restarts at 0 to measure the structure alone.
                int32_t savedFixed = fixedSize;
                int32_t savedApp = appSize;
                appSize = 0;
                size_t componentsStored = 1, componentsApp = 1;
                layoutFields(fd->components, (std::string(fd->longName) + ".").c_str(), base + fd->appOffset,
                             fd->indexFlags, fd->attributes, componentsStored, componentsApp);
                stored = componentsStored;
                app = componentsApp;
                fd->alignment = uint32_t(stored);
                fd->storedOffset = fd->components->storedOffset;
                if (fd->attributes & attrHasVariableParts) attributes |= attrHasVariableParts;
                if (!(fd->attributes & attrSameLayout)) attributes &= ~uint32_t(attrSameLayout);
                // With the scope's end at 13, components of 4 and 8 bytes, each aligned to its
                // size, go to 16 and 24 and move the end to 32. The stored size is 32 - 13 = 19,
                // raised to 24, yet the next field goes on from 32.
                fd->storedSize = uint32_t(dbStructureStoredSize(size_t(savedFixed), size_t(fixedSize), stored));
                if ((fd->attributes & attrHasVariableParts) && app < 4) app = 4;
                // A structure of 12 bytes with alignment 8, after 20 bytes of fields, gives 16 +
                // 24 = 40.
                appSize = int32_t(alignUp(size_t(appSize), app) + alignUp(size_t(savedApp), app));
                break;
            }
            default:
                if (dbField::isText(fd->type)) {
                    attributes = (attributes & ~uint32_t(attrSameLayout)) | attrHasVariableParts;
                }
                app = dbApplicationAlignment(fd->appType);
                stored = fd->alignment;
                appSize = int32_t(alignUp(size_t(appSize), app) + fd->appSize);
                break;
        }
        if (stored > storedAlignment) storedAlignment = stored;
        if (app > appAlignment) appAlignment = app;

        // The nested call has already placed a structure's components and put them on the index
        // lists; placing the structure too would count its bytes twice.
        if (fd->type != dbField::tpStruct) {
            size_t end = size_t(fixedSize);
            fd->storedOffset = int32_t(dbPlaceStoredField(end, fd->storedSize, stored));
            fixedSize = int32_t(end);
            // One field out of place marks the whole scope as differing. Stored offsets start at
            // 12 in the top scope but at 0 in an array's element.
            if (base + size_t(fd->appOffset) != size_t(fd->storedOffset)) {
                attributes &= ~uint32_t(attrSameLayout);
            }
            if (fd->indexFlags & fieldHashed) {
                fd->nextHashedField = hashedFields;
                hashedFields = fd;
            }
            if (fd->indexFlags & fieldIndexed) {
                fd->nextIndexedField = indexedFields;
                indexedFields = fd;
            }
        }
    } while ((fd = fd->next) != first);

    // Method fields: only after every stored field of the scope.
    if (fd->isMethod()) {
        do {
            dbCheck(fd->isMethod());
            fd->storedOffset = first->storedOffset;
            fd->components = first;
            // The scope's attributes are final only now, with its stored fields all placed, so
            // optimize cannot be decided earlier.
            if ((attributes & attrSameLayout) && fd->method != nullptr) {
                fd->method = fd->method->optimize();
            }
        } while ((fd = fd->next) != first);
    }
}

// ---- inverse references ----

bool dbTableDescriptor::checkInverseReferences() {
    bool consistent = true;
    char message[512];
    for (dbFieldDescriptor* fd = inverseFields; fd != nullptr; fd = fd->nextInverseField) {
        dbTableDescriptor* target = fd->targetTable;
        const char* targetName = fd->targetTableName;
        // For an array of references, a target the array itself lacks is taken from its element.
        if (fd->type == dbField::tpArray && fd->components != nullptr) {
            if (target == nullptr) target = fd->components->targetTable;
            if (targetName == nullptr) targetName = fd->components->targetTableName;
        }
        if (target == nullptr) {
            snprintf(message, sizeof message, "Failed to locate referenced table %s",
                     targetName != nullptr ? targetName : "<?>");
            consistent = false;
            reportInverseFailure(message);
            continue;
        }
        fd->inverseField = target->findField(fd->inverseName);
        if (fd->inverseField == nullptr) {
            snprintf(message, sizeof message, "Failed to locate inverse reference field %s.%s for field %s.%s",
                     target->name, fd->inverseName, name, fd->longName);
            consistent = false;
            reportInverseFailure(message);
        } else if (fd->inverseField->inverseName != fd->name) {
            // The pair must agree both ways: if A.b names a as its inverse, B.a must name b. Names
            // are compared as pointers, and a partner without an inverse fails too.
            snprintf(message, sizeof message,
                     "Inverse references for field %s.%s is %s.%s, but its inverse reference is %s", name, fd->longName,
                     target->name, fd->inverseName,
                     fd->inverseField->inverseName != nullptr ? fd->inverseField->inverseName : "(null)");
            consistent = false;
            reportInverseFailure(message);
        }
    }
    return consistent;
}

void dbTableDescriptor::reportInverseFailure(const char* message) {
    if (db != nullptr && db != DETACHED_TABLE) {
        db->reportError(dbErrorCode::InconsistentInverseReference, message, 0);
    } else {
        // With no usable database, a temporary one carries the message through the same
        // reportError.
        dbDatabase reporter;
        reporter.reportError(dbErrorCode::InconsistentInverseReference, message, 0);
    }
}
