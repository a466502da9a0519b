// dbArray: the engine's array value, an application member of array fields
// (the layouts' font records are dbArray<signed char>).
//
// Invariants
//  - allocated != 0 means the array owns a block of `allocated` elements made
//    with new[]; allocated == 0 means data is a view the array does not free.
//  - nElems elements are valid at data (data may be null when nElems is 0).
//
// A fetched array may be a view into the mapped database image; the
// application copies it (assign with copy) to keep it beyond the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class dbAnyArray {
public:
    size_t length() const { return size_t(nElems); }
    const void* base() const { return data; }

    int32_t nElems = 0;
    void* data = nullptr;
    int32_t allocated = 0;
};

// Stops the process through the runtime's assertion report ("allocate >= size").
[[noreturn]] void dbArrayAllocationBelowSize();

template <class T>
class dbArray : public dbAnyArray {
public:
    dbArray() = default;

    // allocate 0: a view on data. Otherwise an owned block of `allocate`
    // elements holding a copy of the count elements.
    dbArray(const T* elements, size_t count, size_t allocate = 0) {
        if (allocate == 0) {
            nElems = int32_t(count);
            data = const_cast<T*>(elements);
            return;
        }
        if (allocate < count) dbArrayAllocationBelowSize();
        T* block = new T[allocate];
        if (count != 0) memcpy(block, elements, count * sizeof(T));
        nElems = int32_t(count);
        data = block;
        allocated = int32_t(allocate);
    }

    // A copy owns a copy of an owned block and shares a view.
    dbArray(const dbArray& other) { copyFrom(other); }
    dbArray& operator=(const dbArray& other) {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }

    ~dbArray() { release(); }

    // Frees an owned block; then copies count elements into a new owned block
    // when copy is set and count is non-zero, else views the elements.
    void assign(const T* elements, size_t count, bool copy = true) {
        release();
        if (copy && count != 0) {
            T* block = new T[count];
            memcpy(block, elements, count * sizeof(T));
            data = block;
            allocated = int32_t(count);
        } else {
            data = const_cast<T*>(elements);
        }
        nElems = int32_t(count);
    }

    const T* get() const { return static_cast<const T*>(data); }
    T* update() { return static_cast<T*>(data); }
    const T& operator[](size_t i) const { return get()[i]; }
    size_t size() const { return size_t(nElems); }

    // The engine's element-buffer operation for fetch (dbFieldDescriptor::
    // arrayAssign): sets the count, frees an owned block, then views the given
    // elements (or none when count is 0) or, without elements, owns a new block
    // of count elements for the caller to fill.
    static void arrayAssign(dbAnyArray* array, void* elements, size_t count) {
        auto* self = static_cast<dbArray*>(array);
        self->release();
        self->nElems = int32_t(count);
        if (elements != nullptr || count == 0) {
            self->data = elements;
        } else {
            self->data = new T[count];
            self->allocated = int32_t(count);
        }
    }

private:
    void copyFrom(const dbArray& other) {
        if (other.allocated != 0) {
            assign(other.get(), other.size(), true);
        } else {
            data = other.data;
            nElems = other.nElems;
        }
    }

    void release() {
        if (allocated != 0) delete[] static_cast<T*>(data);
        data = nullptr;
        allocated = 0;
        nElems = 0;
    }
};

extern template class dbArray<char>;
extern template class dbArray<signed char>;
extern template class dbArray<unsigned char>;
