// References between records: one object id, 0 for the null reference.
//
// A reference field is stored as its 4-byte object id (little-endian); the
// typed form only tells the describe operations which table it points into.
#pragma once

#include "engine/field_types.h"

class dbAnyReference {
public:
    dbAnyReference() = default;
    explicit dbAnyReference(oid_t id) : oid(id) {}

    oid_t getOid() const { return oid; }
    bool isNull() const { return oid == 0; }
    bool operator==(const dbAnyReference& other) const { return oid == other.oid; }

protected:
    oid_t oid = 0;
};

template <class T>
class dbReference : public dbAnyReference {
public:
    dbReference() = default;
    explicit dbReference(oid_t id) : dbAnyReference(id) {}
};
