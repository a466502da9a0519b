// Query objects: a dbQuery is a chain of elements, each a piece of query text
// or a parameter bound by address, plus the compiled form the engine builds
// from the chain for one table.
//
// Invariants
//  - The text pieces, read one after the other, are the query text; the end of
//    a piece is a token boundary. A parameter element stands where a constant
//    may stand and is read through its address at every select, so the bound
//    variable (and every text piece) must live unchanged while selects run.
//  - lastLink is the address of the last element's `next`, or of `elements`
//    when the chain is empty; appending writes through it.
//  - addString alternates: text, parameter, text, ... (nextIsParameter). Code
//    that carries user input uses addText / addStringParam instead, which never
//    guess, so a value can never become query text through a missing piece.
//  - Appending any element drops the compiled form, so the next select compiles
//    the whole chain again.
//  - Elements come from one process-wide pool (dbQueryElementAllocator) and go
//    back to it as whole chains; a dbQueryFragment owns its chain until a query
//    takes it over with addFragment.
//
// Locks: the pool has its own mutex. A query's `mutex` is held by the executor
// while it compiles the query; the chain itself is built by one thread before
// the query is shared.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/datetime.h"
#include "engine/reference.h"

class dbExprNode;
class dbFieldDescriptor;
class dbTableDescriptor;

// Kind of a query element. 0 is text; any other kind is a parameter whose
// compiled node has the opcode kind + 66. The comment names what the
// element's pointer addresses.
enum dbQueryElementKind : uint8_t {
    elemText = 0,           // the query text itself
    elemBoolParam,          // bool (one byte)
    elemInt1Param,          // int8_t
    elemInt2Param,          // int16_t
    elemInt4Param,          // int32_t
    elemInt8Param,          // int64_t
    elemReal4Param,         // float
    elemReal8Param,         // double
    elemStringParam,        // the characters of an 8-bit text
    elemStringPtrParam,     // a const char* variable
    elemWStringParam,       // the characters of a UTF-16 text
    elemWStringPtrParam,    // a const char16_t* variable
    elemReferenceParam,     // a dbReference variable; refTable names its table
    elemRectangleParam,     // four int32_t coordinates
    elemRectanglePtrParam,  // a pointer to them
    elemRefArrayParam,      // a dbArray of references
    elemInt4ArrayParam,     // a dbArray<int32_t>
    elemInt8ArrayParam,     // a dbArray<int64_t>
    elemRefArrayPtrParam,   // pointers to the three array kinds above
    elemInt4ArrayPtrParam,
    elemInt8ArrayPtrParam,
    elemRawParam,         // raw bytes
    elemRawPtrParam,      // a pointer to raw bytes
    elemStdStringParam,   // a std::string
    elemStdWStringParam,  // a std::u16string
};

constexpr int dbQueryElementKindCount = elemStdWStringParam + 1;

class dbQueryElement {
public:
    dbQueryElement* next;
    const void* pointer;
    dbTableDescriptor* refTable;
    uint8_t kind;

    dbQueryElement(int kind, const void* pointer, dbTableDescriptor* refTable)
        : next(nullptr), pointer(pointer), refTable(refTable), kind(uint8_t(kind)) {}

    // From the pool; elements are returned only as whole chains.
    static void* operator new(size_t size);
    static void operator delete(void* element);
};

class dbQueryElementAllocator {
public:
    static dbQueryElementAllocator& instance();

    dbQueryElement* allocate();
    // Returns the chain from first to the element whose `next` is at lastLink.
    void deallocate(dbQueryElement* first, dbQueryElement** lastLink);

    // Elements handed out and not yet returned; for leak checks in tests.
    long liveElementCount() const { return outstanding; }

    ~dbQueryElementAllocator();

private:
    dbQueryElementAllocator() = default;

    std::mutex mutex;
    dbQueryElement* freeList = nullptr;
    long outstanding = 0;
};

// One ORDER BY key: a plain field, or an expression when it is not one.
struct dbOrderByNode {
    dbOrderByNode* next = nullptr;
    dbFieldDescriptor* field = nullptr;
    dbTableDescriptor* table = nullptr;
    dbExprNode* expr = nullptr;  // owned
    bool ascending = true;
};

// One FOLLOW BY field (a reference, or an array of references, to the queried
// table). The list runs in the reverse order of the text.
struct dbFollowByNode {
    dbFollowByNode* next = nullptr;
    dbFieldDescriptor* field = nullptr;
};

class dbCompiledQuery {
public:
    enum StartFrom : uint8_t {
        StartFromAny = 0,
        StartFromFirst = 1,
        StartFromLast = 2,
        StartFromRef = 3,       // startFromParam: a dbReference
        StartFromArray = 4,     // a dbArray of references
        StartFromArrayPtr = 5,  // a pointer to such an array
    };

    dbExprNode* tree = nullptr;  // null while not compiled
    dbOrderByNode* orderBy = nullptr;
    dbFollowByNode* followBy = nullptr;
    dbTableDescriptor* table = nullptr;
    uint32_t limitStart = 0;
    uint32_t limitCount = 0;
    const int32_t* limitStartParam = nullptr;
    const int32_t* limitCountParam = nullptr;
    bool limitSpecified = false;
    uint8_t startFrom = StartFromAny;
    const void* startFromParam = nullptr;

    dbCompiledQuery() = default;
    dbCompiledQuery(const dbCompiledQuery&) = delete;
    dbCompiledQuery& operator=(const dbCompiledQuery&) = delete;
    ~dbCompiledQuery() { destroy(); }

    bool compiled() const { return tree != nullptr; }
    // The LIMIT's start and count: the bound parameter's value where the
    // text names one, else the number written.
    uint32_t limitStartValue() const { return limitStartParam != nullptr ? uint32_t(*limitStartParam) : limitStart; }
    uint32_t limitCountValue() const { return limitCountParam != nullptr ? uint32_t(*limitCountParam) : limitCount; }

    // Frees the tree, the ORDER BY keys and the FOLLOW BY list; back to empty.
    void destroy();
};

// A pair of names for a field or one component of a structure field.
struct dbQualifiedName {
    const char* fieldName;
    const char* componentName;
    dbQualifiedName(const char* fieldName, const char* componentName = nullptr)
        : fieldName(fieldName), componentName(componentName) {}
};

// Behaviour shared by queries and fragments: an element chain with appenders.
class dbElementChain {
public:
    dbQueryElement* elements = nullptr;
    dbQueryElement** lastLink = &elements;
    bool nextIsParameter = false;

    // Always text / always an 8-bit text parameter: use these for user input.
    void appendText(const char* text) { append(elemText, text, nullptr); }
    void appendStringParam(const char* text) { append(elemStringParam, text, nullptr); }

protected:
    dbElementChain() = default;
    dbElementChain(const dbElementChain&) = delete;
    dbElementChain& operator=(const dbElementChain&) = delete;
    ~dbElementChain() { releaseElements(); }

    void append(int kind, const void* pointer, dbTableDescriptor* refTable);
    void appendAlternating(const char* text) { append(nextIsParameter ? elemStringParam : elemText, text, nullptr); }
    void releaseElements();
    // Moves other's chain to the end of this one; other becomes empty.
    void splice(dbElementChain& other);

    // Called after every append; the query drops its compiled form here.
    virtual void elementAppended() {}
};

// A reusable piece of query text with parameters, outside any query.
class dbQueryFragment : public dbElementChain {
public:
    dbQueryFragment() = default;
    // The texts fieldName, or fieldName "." componentName; the next 8-bit text
    // appended is text.
    explicit dbQueryFragment(const dbQualifiedName& name);
    dbQueryFragment(dbQueryFragment&& other) noexcept;
    dbQueryFragment& operator=(dbQueryFragment&&) = delete;

    dbQueryFragment& addElement(int kind, const void* pointer, dbTableDescriptor* refTable) {
        append(kind, pointer, refTable);
        return *this;
    }
    dbQueryFragment& addString(const char* text) {
        appendAlternating(text);
        return *this;
    }
    dbQueryFragment& addText(const char* text) {
        appendText(text);
        return *this;
    }
    dbQueryFragment& addInt4Param(const int32_t& variable) {
        append(elemInt4Param, &variable, nullptr);
        return *this;
    }

    friend class dbQuery;
};

class dbQuery final : public dbCompiledQuery, public dbElementChain {
public:
    std::mutex mutex;           // held while the query is compiled
    int32_t startPosition = 0;  // column origin of syntax error positions

    dbQuery() = default;
    // The one text element `text`; the next 8-bit text is a parameter.
    explicit dbQuery(const char* text) { append(elemText, text, nullptr); }
    ~dbQuery() { reset(); }

    dbQuery& addElement(int kind, const void* pointer, dbTableDescriptor* refTable = nullptr) {
        append(kind, pointer, refTable);
        return *this;
    }
    // Text or parameter, alternating (see the header comment).
    dbQuery& addString(const char* text) {
        appendAlternating(text);
        return *this;
    }
    // Always query text / always a parameter.
    dbQuery& addText(const char* text) {
        appendText(text);
        return *this;
    }
    dbQuery& addStringParam(const char* text) {
        appendStringParam(text);
        return *this;
    }
    dbQuery& addWStringParam(const char16_t* text) {
        append(elemWStringParam, text, nullptr);
        return *this;
    }
    dbQuery& addInt4Param(const int32_t& variable) {
        append(elemInt4Param, &variable, nullptr);
        return *this;
    }
    dbQuery& addReferenceParam(const dbAnyReference& variable, dbTableDescriptor* refTable) {
        append(elemReferenceParam, &variable, refTable);
        return *this;
    }
    // "(", the fragment's chain (taken over), ")"; the next 8-bit text is text.
    dbQuery& addFragment(dbQueryFragment& fragment);
    dbQuery& addFragment(dbQueryFragment&& fragment) { return addFragment(fragment); }

    dbQuery& setText(const char* text) {
        reset();
        append(elemText, text, nullptr);
        return *this;
    }
    dbQuery& setFragment(dbQueryFragment& fragment) {
        reset();
        return addFragment(fragment);
    }
    dbQuery& setFragment(dbQueryFragment&& fragment) { return setFragment(fragment); }

    // All elements back to the pool; the compiled form destroyed.
    void reset();

private:
    void elementAppended() override { destroy(); }
};

// Date-time query pieces for a dbDateTime field named fieldName (its stored
// component is "stamp"); append them with dbQuery::addFragment. The two
// values of dbDateTimeBetween are bound by address and must outlive the select.
dbQueryFragment dbDateTimeAscendingOrder(const char* fieldName);
dbQueryFragment dbDateTimeDescendingOrder(const char* fieldName);
dbQueryFragment dbDateTimeBetween(const char* fieldName, const dbDateTime& from, const dbDateTime& till);
