// Describes an array member of a test's record type: the engine has
// describe functions for byte arrays only.
#pragma once

#include <cstdint>

#include "engine/array.h"
#include "engine/field_descriptor.h"

// An array member dbArray<T> whose elements element describes.
template <class T>
dbFieldDescriptor* describeArrayOf(dbFieldDescriptor* fd, dbFieldDescriptor* element) {
    fd->type = fd->appType = dbField::tpArray;
    fd->storedSize = 8;
    fd->alignment = 4;
    fd->elementSize = int32_t(sizeof(T));
    fd->arrayAssign = &dbArray<T>::arrayAssign;
    fd->components = element;
    return fd;
}
