// A stored table description checked against the packing and the layout the
// engine writes (see the header for what is checked).
#include "engine/table_description_check.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/field_types.h"
#include "engine/metatable.h"
#include "engine/stored_layout.h"
#include "engine/unaligned.h"

namespace {

using L = dbMetatableLayout;

// A declaration nests its structures and arrays a few levels deep; the walk
// below recurses once for each level.
constexpr int maxNesting = 64;

// Each text at the place the packing gives it: its offset there, its size its
// length + 1, all inside the row; and the last text ends the row.
const char* packingProblem(const char* row, uint64_t rowSize, size_t count) {
    bool packed = true;
    const size_t end = dbPackRowTexts(count, [&](size_t position, size_t pairAt, size_t base) {
        if (!packed) return position;
        const uint64_t size = loadUnaligned<uint32_t>(row + pairAt);
        const uint64_t offset = loadUnaligned<uint32_t>(row + pairAt + 4);
        packed = offset == position - base && size != 0 && position + size <= rowSize &&
                 memchr(row + position, 0, size_t(size)) == row + position + size - 1;
        return packed ? size_t(position + size) : position;
    });
    return packed && end == rowSize ? nullptr : "a table description's texts lie elsewhere than the packing puts them";
}

// The fields of the flat list laid out again from their types, in the scopes
// their names nest them in, and compared with what the row stores.
class LayoutCheck {
public:
    LayoutCheck(const char* row, const dbIndexObjectTest& namesIndexObject)
        : row(row), count(dbMetatableRow(row).fieldCount()), namesIndexObject(namesIndexObject) {}

    const char* problem(oid_t id) {
        size_t end = sizeof(dbRecord);
        size_t alignment = 1;
        int32_t columns = 0;
        while (next < count && fault == nullptr) {
            field(end, alignment, 0);
            columns++;
        }
        if (fault != nullptr) return fault;
        if (uint64_t(end) != uint64_t(uint32_t(row.get(L::fixedSize)))) {
            return "a table description's fixed size is not where its fields end";
        }
        if (row.get(L::nColumns) != (id == dbMetatableId ? dbMetatableTopLevelColumns : columns)) {
            return "a table description counts other columns than it holds";
        }
        return nullptr;
    }

private:
    bool fail(const char* what) {
        if (fault == nullptr) fault = what;
        return false;
    }

    std::string_view nameOf(int32_t i) const { return row.element(i).name(); }

    // The index ids of element e are 0 or name index objects of its kind.
    bool indexesNamed(const dbMetatableRow::Element& e) const {
        if (e.hashTable() != 0 && !namesIndexObject(e.hashTable(), dbHashTableObject)) return false;
        const dbObjectKind tree = e.type() == dbField::tpRect ? dbRtreeObject : dbTtreeObject;
        return e.tTree() == 0 || namesIndexObject(e.tTree(), tree);
    }

    // Checks the field of element `next` and the elements nested in it,
    // placed after `end` of its scope; raises the scope's alignment to its.
    bool field(size_t& end, size_t& alignment, int depth) {
        if (depth > maxNesting) return fail("a table description nests its fields deeper than a declaration does");
        const dbMetatableRow::Element e = row.element(next++);
        const int32_t type = e.type();
        if (!dbField::isStoredType(type))
            return fail("a table description's field has a type the engine does not know");
        if ((e.indexFlags() & ~dbStoredIndexFlags) != 0) {
            return fail("a table description's field has index flags the engine does not know");
        }
        if (!indexesNamed(e)) return fail("a table description's index id names no index of its field's kind");
        const std::string name(e.name());
        if (type == dbField::tpStruct) return structure(e, name + ".", end, alignment, depth);

        const uint64_t size = type == dbField::tpRaw ? uint64_t(uint32_t(e.size())) : dbField::storedSize(type);
        if (size == 0 || uint64_t(uint32_t(e.size())) != size) {
            return fail("a table description's field has another size than its type");
        }
        const size_t fieldAlignment = dbField::storedAlignment(type);
        if (uint64_t(dbPlaceStoredField(end, size_t(size), fieldAlignment)) != uint64_t(uint32_t(e.offset()))) {
            return fail("a table description's field lies elsewhere than the fields before it end");
        }
        if (fieldAlignment > alignment) alignment = fieldAlignment;
        if (type != dbField::tpArray) return true;
        // The array's element: one field of its own scope, from 0.
        if (next >= count || nameOf(next) != name + "[]") {
            return fail("a table description's array is not followed by its element");
        }
        size_t elementEnd = 0, elementAlignment = 1;
        return field(elementEnd, elementAlignment, depth + 1);
    }

    // A structure: the elements after it whose names carry its prefix are
    // its components, at least one, laid out in place.
    bool structure(const dbMetatableRow::Element& e, const std::string& prefix, size_t& end, size_t& alignment,
                   int depth) {
        if (next >= count || !nameOf(next).starts_with(prefix)) {
            return fail("a table description's structure is not followed by its components");
        }
        const int32_t firstComponent = next;
        const size_t start = end;
        size_t componentsAlignment = 1;
        while (next < count && nameOf(next).starts_with(prefix)) {
            if (!field(end, componentsAlignment, depth + 1)) return false;
        }
        if (e.offset() != row.element(firstComponent).offset()) {
            return fail("a table description's field lies elsewhere than the fields before it end");
        }
        if (uint64_t(uint32_t(e.size())) != dbStructureStoredSize(start, end, componentsAlignment)) {
            return fail("a table description's field has another size than its type");
        }
        if (componentsAlignment > alignment) alignment = componentsAlignment;
        return true;
    }

    const dbMetatableRow row;
    const int32_t count;
    const dbIndexObjectTest& namesIndexObject;
    int32_t next = 0;
    const char* fault = nullptr;
};

}  // namespace

const char* dbTableDescriptionProblem(oid_t id, const char* row, const dbIndexObjectTest& namesIndexObject) {
    if (const char* damage = dbMetatableRowDamage(row)) return damage;
    const dbMetatableRow table(row);
    if (table.get(L::fieldsOffset) != int32_t(L::header)) {
        return "a table description's field list lies elsewhere than the packing puts it";
    }
    if (const char* problem = packingProblem(row, loadUnaligned<uint32_t>(row), size_t(table.fieldCount()))) {
        return problem;
    }
    return LayoutCheck(row, namesIndexObject).problem(id);
}
