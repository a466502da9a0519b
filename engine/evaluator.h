// Condition evaluator: decides whether one record satisfies a compiled query
// condition by interpreting its expression tree (expr_node.h) node by node,
// and evaluates ORDER BY key expressions the same way.
//
// The evaluator owns the evaluation context (dbInheritedAttribute): the record
// under test, where referenced records are found, the parameter base, a fixed
// 8,192-byte space for the texts an evaluation produces (text_operations.h)
// and the state of up to four nested EXISTS loops.
//
// Invariants
//  - Nothing an evaluation produces outlives its context: texts live in
//    textSpace or in spilled heap blocks that the context frees when it ends,
//    normally or by an error.
//  - A value's text or array pointer may point into the record, a referenced
//    record, textSpace, a spilled block, a bound variable or a constant node.
//    Wide texts inside records may lie at odd addresses: their units are always
//    read with memcpy (unaligned.h), never through a char16_t pointer.
//  - Parameters are read through their bound address (plus parameterBase) at
//    every evaluation, so a changed variable changes the next result.
//  - Integer arithmetic wraps (64-bit two's complement) and never traps;
//    errors are reported through the database: ArithmeticError for
//    arithmetic, IndexOutOfRange for an index out of range, NullReference
//    for "." through a null reference.
//  - An EXISTS loop ends: when its body is false without having read its
//    variable, no other value of the variable can change the result.
//  - A text or array is read from a record only after its (count, offset)
//    pair was found inside that record, and a text's last unit to be its
//    terminator. One that is not is damage: a condition that reads it holds
//    for no record (as the scan filter decides), and any other evaluation
//    reports it (DeletedObject, "Database file was corrupted").
//
// Reads the mapped image, the tree and the bound variables; writes only its
// own context. Callers hold the transaction lock of their select; several
// threads may evaluate one tree at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/expr_node.h"
#include "engine/field_types.h"

class dbDatabase;
struct dbTable;

// Where the evaluator reaches records by object id: the record under test,
// the targets of references, and the first and last record of the table for
// FIRST and LAST. The database provides one over its object index; tests lay
// records out in memory.
class dbRecordSource {
public:
    virtual ~dbRecordSource() = default;
    // The bytes of the record with that (non-zero) id, header included. An id
    // that names no live record is reported by the source and does not return.
    virtual const char* recordBytes(oid_t id) = 0;
    // The first and last record of the table being searched; 0 when empty.
    virtual oid_t firstRow() = 0;
    virtual oid_t lastRow() = 0;
};

// No records at all: for evaluating constants and parameters only, where no
// expression reaches a record.
class dbNoRecords : public dbRecordSource {
public:
    const char* recordBytes(oid_t) override { return nullptr; }
    oid_t firstRow() override { return 0; }
    oid_t lastRow() override { return 0; }
};

// The records of an open database (its working object index) for a search
// over the table whose Metatable row is tableRow (null: FIRST and LAST are 0).
// An id that is free or names an internal object is reported by getObject
// (DeletedObject), so "." through a dangling reference fails cleanly.
class dbDatabaseRecords : public dbRecordSource {
public:
    dbDatabaseRecords(dbDatabase& db, const dbTable* tableRow) : db(db), tableRow(tableRow) {}
    const char* recordBytes(oid_t id) override;
    oid_t firstRow() override;
    oid_t lastRow() override;

private:
    dbDatabase& db;
    const dbTable* tableRow;
};

// A text or array value: characters (8-bit bytes or UTF-16 units, as bytes)
// or elements, their count (texts: including the terminator) and the field's
// comparator or null.
struct dbExprSequence {
    const char* chars;
    int32_t count;
    dbKeyComparator comparator;
};

// The result of evaluating one node.
struct dbExprValue {
    union {
        int64_t intValue;
        double realValue;
        int32_t boolValue;  // 0 false, any other value true
        oid_t oid;
        const char* recordPointer;  // a record's or an array element's bytes
        dbExprSequence text;        // exprString, exprWString
        dbExprSequence array;       // exprArray: chars = first element
        int32_t rect[4];            // low x, low y, high x, high y
        const char* raw;
    };
    // With recordPointer and array: the record (header first) whose bytes
    // they are, for the loads through them to check against; null for a
    // parameter's array, which lies in the application's memory.
    const char* enclosingRecord = nullptr;
};

// One evaluation's context; lives on the stack of evaluateCondition (or of
// the caller that evaluates ORDER BY keys).
class dbInheritedAttribute {
public:
    static constexpr int32_t textSpaceSize = 8192;
    static constexpr int maxExistsNesting = 4;

    // db reports the errors (null: dbException is thrown directly).
    dbInheritedAttribute(dbDatabase* db, dbRecordSource& records, oid_t recordId, const char* recordBytes,
                         const void* parameterBase)
        : recordBytes(recordBytes),
          recordId(recordId),
          records(records),
          recordDatabase(db),
          parameterBase(parameterBase) {}
    ~dbInheritedAttribute() { freeSpilledTexts(); }

    // Makes the context one for another record of the same search, as a
    // fresh context would be: the texts of the last evaluation are dropped.
    void moveToRecord(oid_t id, const char* bytes) {
        freeSpilledTexts();
        textSpaceUsed = 0;
        recordId = id;
        recordBytes = bytes;
    }

    dbInheritedAttribute(const dbInheritedAttribute&) = delete;
    dbInheritedAttribute& operator=(const dbInheritedAttribute&) = delete;

    // Frees every spilled block and leaves the list empty.
    void freeSpilledTexts();
    // Frees the spilled texts, then reports through the database.
    [[noreturn]] void reportError(dbErrorCode code, const char* message, int argument);

    // A heap block holding texts that did not fit into textSpace; the data
    // follows the link.
    struct SpilledBlock {
        SpilledBlock* next;
    };

    struct ExistsSlot {
        int32_t counter = 0;
        bool variableRead = false;  // the body read the variable in this round
    };

    const char* recordBytes;
    oid_t recordId;
    dbRecordSource& records;
    dbDatabase* recordDatabase;
    SpilledBlock* spilledTexts = nullptr;
    const void* parameterBase;  // added to every bound address; null: absolute
    int32_t textSpaceUsed = 0;
    alignas(8) char textSpace[textSpaceSize];
    ExistsSlot existsSlots[maxExistsNesting];
};

// Evaluates one node into value; operands are evaluated recursively. A text
// or array that lies outside its record is reported (DeletedObject).
void evaluate(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value);

// True when the context's record satisfies the condition; false when the
// condition reads a text or array that lies outside its record.
bool evaluateCondition(const dbExprNode* tree, dbInheritedAttribute& context);
// True when the record satisfies the condition. The record's bytes come from
// records; parameterBase is the cursor's (null for absolute addresses).
bool evaluateCondition(dbDatabase* db, dbRecordSource& records, const dbExprNode* tree, oid_t recordId,
                       const void* parameterBase = nullptr);
// The same over the database's own records: the table scan's and the index
// searches' filter.
bool evaluateCondition(dbDatabase* db, const dbExprNode* tree, oid_t recordId, const dbTable* tableRow,
                       const void* parameterBase);

// A condition that the table scans test on a record's bytes without
// interpreting its tree:
//  - a comparison (=, <>, <, <=, >, >=, BETWEEN) of the record's own integer
//    or real field with constants or parameters;
//  - a comparison (=, <>, <, <=, >, >=) of its own text field with a constant
//    or parameter, under the field's comparator when that is one of the
//    engine's (with or without case), as the evaluator compares;
//  - a LIKE without escape of its own text field whose comparator is the
//    plain one (or none) against a pattern "%text%" (see dbLikeSubstring);
//  - the substring test "constant-or-parameter IN own text field", which is
//    what the compiler makes of a LIKE with a constant "%text%" pattern;
//  - an AND of such conditions.
// The constants, parameters and patterns are read once, when the filter is
// made at the start of a select; for every record, matches then gives what
// evaluateCondition gives (none of these forms can fail or read anything but
// the record). Any other condition leaves the filter unusable and the scan
// evaluates the tree.
class dbScanFilter {
public:
    dbScanFilter(const dbExprNode* condition, const void* parameterBase);
    // The filter of no condition: every record matches (a scan that wants
    // the chain walked in batches all the same).
    static dbScanFilter everything();

    bool usable() const { return kind != Kind::none; }
    bool matchesAll() const { return kind == Kind::all; }
    // recordBytes: the record, header included.
    bool matches(const char* recordBytes) const;

    // Tests at most `count` records of a table's chain from `id` on, each read
    // at base + index[id] (the caller keeps the image from being mapped anew
    // meanwhile), and writes the ids of those that match to found, in chain
    // order. Returns the next id to test (0: the chain ended); `tested` gets
    // the records tested, `matched` the ids written. With bounds, an id at or
    // past idsUsed, an entry that is not a record, or a record whose fixed
    // part would pass recordLimit or whose size passes the image ends the
    // batch, returning brokenLink.
    struct ChainBounds {
        oid_t idsUsed;
        uint64_t recordLimit;  // largest record offset: the image size minus the fixed part
        uint64_t imageSize;    // every record must end inside it
    };
    static constexpr oid_t brokenLink = 0xFFFFFFFFu;
    oid_t collect(const char* base, const uint32_t* index, oid_t id, size_t count, oid_t* found, size_t& tested,
                  size_t& matched, const ChainBounds* bounds = nullptr) const;

private:
    enum class Kind {
        none,
        all,
        integer,
        real,
        narrowComparison,
        wideComparison,
        narrowSubstring,
        wideSubstring,
        narrowContainment,
        wideContainment,
        conjunction
    };

    bool comparison(const dbExprNode* condition, const void* parameterBase);
    bool textComparison(const dbExprNode* condition, const void* parameterBase);
    bool textSearch(const dbExprNode* condition, const void* parameterBase);
    bool conjunction(const dbExprNode* condition, const void* parameterBase);

    Kind kind = Kind::none;
    int relation = 0;      // relEq .. relLe
    bool between = false;  // BETWEEN bound AND high instead of the relation
    int fieldMember = 0;   // the field's type, tpInt1 .. tpReal8
    uint32_t offset = 0;   // the field's stored offset
    int64_t intBound = 0, intHigh = 0;
    double realBound = 0, realHigh = 0;
    dbKeyComparator comparator = nullptr;  // a compared text field's
    std::vector<dbScanFilter> parts;       // a conjunction's operands, flattened
    std::string needle;                    // the literal's bytes or UTF-16 units (IN: with its terminator)
    size_t needleLength = 0;               // in characters (IN: the text's count)
};
