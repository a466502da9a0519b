// A field of an engine test's record type: a member of type T at offset, with
// its index flags and inverse reference, before a typing operation
// (describeInt4Field, describeStringField, ...) gives it its kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_descriptor.h"

template <class T>
dbFieldDescriptor* field(const char* name, size_t offset, uint32_t flags = 0, const char* inverse = nullptr) {
    return new dbFieldDescriptor(name, offset, sizeof(T), flags, inverse);
}
