// Method trampolines: how a query reaches a record type's accessor (a method
// field, such as transDate.year) on a stored record.
//
// The copying trampoline fetches the structure's stored components into a
// temporary object and calls the accessor on it. When the structure's stored
// layout equals its application layout (attrSameLayout) the table layout
// swaps it for the fast form, which reads the object straight from the record
// bytes at the method field's stored offset.
//
// Invariants
//  - cls is the method field; after layout its components is the scope's first
//    stored field and its storedOffset that field's.
//  - The method field owns its trampoline; optimize may destroy the trampoline
//    it is called on and returns the one to keep.
//  - invoke writes the result at the width of the method's result type.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/error.h"
#include "engine/field_descriptor.h"

class dbAnyMethodTrampoline {
public:
    explicit dbAnyMethodTrampoline(dbFieldDescriptor* fd) : cls(fd) {}
    virtual void invoke(const void* record, void* result) = 0;
    virtual dbAnyMethodTrampoline* optimize() = 0;
    virtual ~dbAnyMethodTrampoline() = default;

    static void* operator new(size_t size) { return dbHeapAlloc(size); }
    static void operator delete(void* p) { dbHeapFree(p); }

    dbFieldDescriptor* cls;
};

template <class T, class R>
class dbMethodFastTrampoline : public dbAnyMethodTrampoline {
public:
    using Method = R (T::*)() const;
    dbMethodFastTrampoline(dbFieldDescriptor* fd, Method m) : dbAnyMethodTrampoline(fd), method(m) {}

    void invoke(const void* record, void* result) override {
        static_assert(std::is_trivially_copyable_v<T>, "fast trampolines copy raw bytes");
        T object;
        memcpy(static_cast<void*>(&object), static_cast<const char*>(record) + cls->storedOffset, sizeof(T));
        R value = (object.*method)();
        memcpy(result, &value, sizeof value);
    }
    dbAnyMethodTrampoline* optimize() override { return this; }

private:
    Method method;
};

template <class T, class R>
class dbMethodTrampoline : public dbAnyMethodTrampoline {
public:
    using Method = R (T::*)() const;
    dbMethodTrampoline(dbFieldDescriptor* fd, Method m) : dbAnyMethodTrampoline(fd), method(m) {}

    void invoke(const void* record, void* result) override {
        T object;
        dbFieldDescriptor::fetchRecordFields(cls->components, &object, record);
        R value = (object.*method)();
        memcpy(result, &value, sizeof value);
    }
    dbAnyMethodTrampoline* optimize() override {
        dbAnyMethodTrampoline* fast = new dbMethodFastTrampoline<T, R>(cls, method);
        delete this;
        return fast;
    }

private:
    Method method;
};

// Type code of a method's result; only scalar results are described.
template <class R>
constexpr int32_t dbMethodResultType() {
    if constexpr (std::is_same_v<R, bool>)
        return dbField::tpBool;
    else if constexpr (std::is_integral_v<R> && sizeof(R) == 1)
        return dbField::tpInt1;
    else if constexpr (std::is_integral_v<R> && sizeof(R) == 2)
        return dbField::tpInt2;
    else if constexpr (std::is_integral_v<R> && sizeof(R) == 4)
        return dbField::tpInt4;
    else if constexpr (std::is_integral_v<R> && sizeof(R) == 8)
        return dbField::tpInt8;
    else if constexpr (std::is_same_v<R, float>)
        return dbField::tpReal4;
    else if constexpr (std::is_same_v<R, double>)
        return dbField::tpReal8;
    else
        static_assert(sizeof(R) == 0, "method result type cannot be described");
}

// Makes fd a method field calling method: type := result type + tpMethod.
template <class T, class R>
dbFieldDescriptor* describeMethodField(dbFieldDescriptor* fd, R (T::*method)() const) {
    constexpr int32_t result = dbMethodResultType<R>();
    static_assert(result <= dbField::tpReference, "fd->type <= dbField::tpReference");
    fd->type = fd->appType = result + dbField::tpMethod;
    fd->storedSize = 0;
    fd->method = new dbMethodTrampoline<T, R>(fd, method);
    return fd;
}
