// Expression opcodes: the closed vocabulary shared by the query compiler, the
// condition evaluator and the executor's choice of index.
//
// Invariants
//  - Codes are dense from 0 to 237 and never change meaning: families are laid
//    out so that a member is selected by adding a field type code, a query
//    parameter kind (+ 66) or a relation (eq, ne, gt, ge, lt, le) to the
//    family's first code.
//  - Codes 173, 185, 201-235 and 237 are reserved: no node carries them.
//  - Three tables, one byte per opcode: the result type, the number of owned
//    operand subtrees, and the mirror opcode (the one that gives the same result
//    with the two operands exchanged, or opNoMirror).
//
// No state, no locks: the tables are constant.
#pragma once

#include <array>
#include <cstdint>

// Value type of a node's result.
enum dbExprType : uint8_t {
    exprInteger = 0,
    exprBoolean = 1,
    exprReal = 2,
    exprString = 3,
    exprWString = 4,
    exprReference = 5,  // also a record pointer (opDeref, opArrayElement)
    exprRectangle = 6,
    exprArray = 7,
    exprRaw = 8,
    exprIndexVar = 9,  // an EXISTS variable; only valid as an index
    exprList = 10,     // a parenthesised list; exists only while compiling
    exprVoid = 11,     // the empty condition
};

// Relations in the order every comparison family lists them.
enum dbRelation : uint8_t { relEq = 0, relNe, relGt, relGe, relLt, relLe };

// Laid out by hand: a family numbered in a row shares a line, as its members share a code range.
// clang-format off
enum dbExprOpcode : uint8_t {
    // Loads through a record pointer (operand 0), by stored field type.
    opPtrBool = 0, opPtrInt1, opPtrInt2, opPtrInt4, opPtrInt8, opPtrReal4, opPtrReal8,
    opPtrString, opPtrReference, opPtrArray, opPtrWString, opPtrRect, opPtrRaw,
    opPtrMethodBool, opPtrMethodInt1, opPtrMethodInt2, opPtrMethodInt4, opPtrMethodInt8,
    opPtrMethodReal4, opPtrMethodReal8, opPtrMethodString, opPtrMethodReference,
    opPtrMethodWString,
    // Loads from the record being evaluated.
    opRecBool = 23, opRecInt1, opRecInt2, opRecInt4, opRecInt8, opRecReal4, opRecReal8,
    opRecString, opRecReference, opRecArray, opRecWString, opRecRect, opRecRaw,
    opRecMethodBool, opRecMethodInt1, opRecMethodInt2, opRecMethodInt4, opRecMethodInt8,
    opRecMethodReal4, opRecMethodReal8, opRecMethodString, opRecMethodReference,
    opRecMethodWString,
    // Membership, length and indexing.
    opInBoolArray = 46, opInInt1Array, opInInt2Array, opInInt4Array, opInInt8Array,
    opInReal4Array, opInReal8Array, opInStringArray, opInReferenceArray,
    opInWStringArray = 55,
    opInRectArray = 56,
    opInString = 57,
    opInWString = 58,
    opRectOverlaps = 59,
    opRectArea = 60,
    opArrayLength = 61,
    opStringLength = 62,
    opWStringLength = 63,
    opArrayElement = 64,
    opStringChar = 65,
    opWStringChar = 66,
    // Parameters: query element kind + 66.
    opParamBool = 67, opParamInt1, opParamInt2, opParamInt4, opParamInt8, opParamReal4,
    opParamReal8,
    opParamString = 74,
    opParamStringPtr = 75,
    opParamWString = 76,
    opParamWStringPtr = 77,
    opParamReference = 78,
    opParamRect = 79,
    opParamRectPtr = 80,
    opParamRefArray = 81, opParamInt4Array, opParamInt8Array,
    opParamRefArrayPtr = 84, opParamInt4ArrayPtr, opParamInt8ArrayPtr,
    opParamRaw = 87,
    opParamRawPtr = 88,
    opParamStdString = 89,
    opParamStdWString = 90,
    // Constants and records.
    opTrue = 91,
    opFalse = 92,
    opNull = 93,
    opIntConst = 94,
    opRealConst = 95,
    opStringConst = 96,
    opWStringConst = 97,
    opRectConst = 98,
    opCurrent = 99,
    opFirst = 100,
    opLast = 101,
    // Logic and integers.
    opOr = 102,
    opAnd = 103,
    opNot = 104,
    opIsNull = 105,
    opIntNeg = 106,
    opIntAdd = 107, opIntSub, opIntMul, opIntDiv,
    opIntBitAnd = 111,
    opIntBitOr = 112,
    opIntBitNot = 113,
    opIntAbs = 114,
    opIntPow = 115,
    opIntEq = 116, opIntNe, opIntGt, opIntGe, opIntLt, opIntLe,
    opIntBetween = 122,
    opRectEq = 123, opRectNe, opRectGt, opRectGe, opRectLt, opRectLe,
    opArrayEq = 129, opArrayNe, opArrayGt, opArrayGe, opArrayLt, opArrayLe,
    opArrayBetween = 135,
    opRealNeg = 136,
    opRealAdd = 137, opRealSub, opRealMul, opRealDiv,
    opRealAbs = 141,
    opRealPow = 142,
    opRealPowInt = 143,
    opRawEq = 144, opRawNe, opRawGt, opRawGe, opRawLt, opRawLe,
    opRawBetween = 150,
    opRectAdd = 151,
    opRectCoord = 152,
    opRealEq = 153, opRealNe, opRealGt, opRealGe, opRealLt, opRealLe,
    opRealBetween = 159,
    opBoolEq = 160,
    opBoolNe = 161,
    opRefEq = 162,
    opRefNe = 163,
    // Texts.
    opStrEq = 164, opStrNe, opStrGt, opStrGe, opStrLt, opStrLe,
    opStrBetween = 170,
    opStrLike = 171,
    opStrLikeEsc = 172,
    opStrUpper = 174,
    opStrLower = 175,
    opWStrEq = 176, opWStrNe, opWStrGt, opWStrGe, opWStrLt, opWStrLe,
    opWStrBetween = 182,
    opWStrLike = 183,
    opWStrLikeEsc = 184,
    opWStrUpper = 186,
    opWStrLower = 187,
    // Conversions.
    opIntToRef = 188,
    opIntToReal = 189,
    opRealToInt = 190,
    opIntToStr = 191,
    opRealToStr = 192,
    opStrConcat = 193,
    opWStrConcat = 194,
    opStrToWStr = 195,
    opWStrToStr = 196,
    // Structure of the tree.
    opDeref = 197,
    opExists = 198,
    opExistsVar = 199,
    opList = 200,
    opEmptyCondition = 236,
};
// clang-format on

constexpr int dbExprOpcodeCount = 238;
constexpr uint8_t opNoMirror = 0xFF;

extern const std::array<uint8_t, dbExprOpcodeCount> exprNodeTypes;
extern const std::array<uint8_t, dbExprOpcodeCount> exprNodeOperandCounts;
extern const std::array<uint8_t, dbExprOpcodeCount> exprNodeMirror;

// True for the reserved codes, which no node may carry.
bool dbIsReservedOpcode(int opcode);

// The opcode's name as written in the code ("opIntEq"), "reserved" for a
// reserved code; for trees printed by tests and traces.
const char* dbExprOpcodeName(int opcode);
