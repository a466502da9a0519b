// RecordFields: builds a record type's field descriptor list in the declared
// (stored) order, one typed call per member, as a describeComponents
// operation returns it. Offsets are the members' offsets in the application
// object plus the base the record is described at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/reference.h"

class RecordFields {
public:
    explicit RecordFields(size_t base) : base(base) {}

    RecordFields& text(const char* name, size_t offset) {
        return add(describeStringField(make<const char*>(name, offset)));
    }
    RecordFields& wideText(const char* name, size_t offset) {
        return add(describeWStringField(make<const char16_t*>(name, offset)));
    }
    RecordFields& int1(const char* name, size_t offset) { return add(describeInt1Field(make<int8_t>(name, offset))); }
    RecordFields& int2(const char* name, size_t offset) { return add(describeInt2Field(make<int16_t>(name, offset))); }
    RecordFields& int4(const char* name, size_t offset) { return add(describeInt4Field(make<int32_t>(name, offset))); }
    RecordFields& real4(const char* name, size_t offset) { return add(describeReal4Field(make<float>(name, offset))); }
    RecordFields& real8(const char* name, size_t offset) { return add(describeReal8Field(make<double>(name, offset))); }
    RecordFields& boolean(const char* name, size_t offset) { return add(describeBoolField(make<bool>(name, offset))); }
    template <class Target>
    RecordFields& reference(const char* name, size_t offset) {
        return add(describeReferenceField<Target>(make<dbReference<Target>>(name, offset)));
    }
    // indexFlags: fieldIndexed gives the date's stamp a T-tree.
    RecordFields& dateTime(const char* name, size_t offset, uint32_t indexFlags = 0) {
        return add(describeDateTimeField(make<dbDateTime>(name, offset, indexFlags)));
    }
    RecordFields& byteArray(const char* name, size_t offset) {
        return add(describeByteArrayField(make<dbArray<signed char>>(name, offset)));
    }
    // The same call for a member whose width depends on the record type.
    RecordFields& integer(const char* name, size_t offset, size_t width) {
        return width == 2 ? int2(name, offset) : int4(name, offset);
    }

    dbFieldDescriptor* list = nullptr;

private:
    template <class Member>
    dbFieldDescriptor* make(const char* name, size_t offset, uint32_t indexFlags = 0) const {
        return new dbFieldDescriptor(name, base + offset, sizeof(Member), indexFlags);
    }
    RecordFields& add(dbFieldDescriptor* field) {
        list = list == nullptr ? field : joinFieldLists(list, field);
        return *this;
    }

    size_t base;
};
