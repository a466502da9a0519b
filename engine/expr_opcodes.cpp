/*
 * Works out three tables indexed by opcode during compilation: the type of a node's result, the
 * number of operands the node owns, and its mirror, which for a comparison is the opcode to use
 * once the operands are exchanged. buildTables fills whole opcode ranges and then corrects single
 * entries, so the order of its statements matters and the ranges depend on how the opcodes are
 * numbered. The node constructors, copying and destruction in expr_node.cpp read the first two
 * tables. The names and the reserved numbers are written by hand and have to be kept in step with
 * the same numbering.
 */
#include "engine/expr_opcodes.h"

#include <array>

namespace {

// The zero initialisation counts for operandCounts: an opcode that buildTables gives no count is a
// leaf, and its node owns no operands.
struct OpcodeTables {
    std::array<uint8_t, dbExprOpcodeCount> types{};
    std::array<uint8_t, dbExprOpcodeCount> operandCounts{};
    std::array<uint8_t, dbExprOpcodeCount> mirror{};
};

// Both ends are included. The tables are built in a constant expression, so an index outside the
// array stops the compilation instead of overwriting memory.
constexpr void fill(std::array<uint8_t, dbExprOpcodeCount>& table, int first, int last, uint8_t value) {
    for (int op = first; op <= last; op++) table[op] = value;
}

// Result types of the members of a load family, in stored field type order.
// Laid out by hand: the stored field types, then the methods, as LoadMember in evaluator.cpp.
// clang-format off
constexpr uint8_t loadTypes[23] = {
    exprBoolean, exprInteger, exprInteger, exprInteger, exprInteger, exprReal, exprReal,
    exprString, exprReference, exprArray, exprWString, exprRectangle, exprRaw,
    exprBoolean, exprInteger, exprInteger, exprInteger, exprInteger, exprReal, exprReal,
    exprString, exprReference, exprWString,
};
// clang-format on

constexpr OpcodeTables buildTables() {
    OpcodeTables t;
    auto& ty = t.types;
    auto& n = t.operandCounts;
    // Opcodes that nothing below sets, the reserved ones among them, keep exprVoid and an operand
    // count of 0.
    fill(ty, 0, dbExprOpcodeCount - 1, exprVoid);
    // Both load families list their members in the order of loadTypes, so one index serves both: m
    // = 3 makes opPtrInt4 and opRecInt4 integers, and m = 13 is the first method, a boolean.
    for (int m = 0; m < 23; m++) {
        ty[opPtrBool + m] = loadTypes[m];
        ty[opRecBool + m] = loadTypes[m];
    }
    // An opPtr load owns the node that yields its record pointer. An opRec load reads the record
    // under test, has no base and stays at 0.
    fill(n, opPtrBool, opPtrMethodWString, 1);

    fill(ty, opInBoolArray, opRectOverlaps, exprBoolean);
    fill(n, opInBoolArray, opRectOverlaps, 2);
    ty[opRectArea] = exprReal;
    fill(ty, opArrayLength, opWStringLength, exprInteger);
    // Starts one opcode before the integer range above: opRectArea yields a real but takes a
    // single operand like the lengths.
    fill(n, opRectArea, opWStringLength, 1);
    ty[opArrayElement] = exprReference;
    ty[opStringChar] = ty[opWStringChar] = exprInteger;
    fill(n, opArrayElement, opWStringChar, 2);

    // No counts are set from here to opLast, since parameters, constants and the record references
    // are leaves; a parameter's address or a constant's value lies in the node's union.
    ty[opParamBool] = exprBoolean;
    fill(ty, opParamInt1, opParamInt8, exprInteger);
    fill(ty, opParamReal4, opParamReal8, exprReal);
    ty[opParamString] = ty[opParamStringPtr] = ty[opParamStdString] = exprString;
    ty[opParamWString] = ty[opParamWStringPtr] = ty[opParamStdWString] = exprWString;
    ty[opParamReference] = exprReference;
    ty[opParamRect] = ty[opParamRectPtr] = exprRectangle;
    fill(ty, opParamRefArray, opParamInt8ArrayPtr, exprArray);
    ty[opParamRaw] = ty[opParamRawPtr] = exprRaw;

    ty[opTrue] = ty[opFalse] = exprBoolean;
    ty[opNull] = exprReference;
    ty[opIntConst] = exprInteger;
    ty[opRealConst] = exprReal;
    ty[opStringConst] = exprString;
    ty[opWStringConst] = exprWString;
    ty[opRectConst] = exprRectangle;
    fill(ty, opCurrent, opLast, exprReference);

    fill(ty, opOr, opIsNull, exprBoolean);
    n[opOr] = n[opAnd] = 2;
    n[opNot] = n[opIsNull] = 1;
    fill(ty, opIntNeg, opIntPow, exprInteger);
    n[opIntNeg] = 1;
    // Stops at opIntBitOr because the next two opcodes take one operand; opIntPow behind them
    // takes two again.
    fill(n, opIntAdd, opIntBitOr, 2);
    n[opIntBitNot] = n[opIntAbs] = 1;
    n[opIntPow] = 2;
    fill(ty, opIntEq, opArrayBetween, exprBoolean);
    // Runs across the integer, rectangle and array comparisons. The two BETWEEN opcodes inside it
    // are then raised to three operands, the value and its two bounds, so the next line must stay
    // after this one.
    fill(n, opIntEq, opArrayBetween, 2);
    n[opIntBetween] = n[opArrayBetween] = 3;
    fill(ty, opRealNeg, opRealPowInt, exprReal);
    // Gives every real operation two operands first; negation and absolute value are set back to
    // one on the next line.
    fill(n, opRealNeg, opRealPowInt, 2);
    n[opRealNeg] = n[opRealAbs] = 1;
    fill(ty, opRawEq, opRawBetween, exprBoolean);
    fill(n, opRawEq, opRawBetween, 2);
    n[opRawBetween] = 3;
    ty[opRectAdd] = exprRectangle;
    ty[opRectCoord] = exprReal;
    n[opRectAdd] = n[opRectCoord] = 2;
    fill(ty, opRealEq, opRefNe, exprBoolean);
    // Covers the boolean and reference comparisons as well, which follow the real ones directly.
    fill(n, opRealEq, opRefNe, 2);
    n[opRealBetween] = 3;

    fill(ty, opStrEq, opStrLikeEsc, exprBoolean);
    // Ends before the reserved number 173. BETWEEN needs a value and two bounds, and LIKE with an
    // escape needs the text, the pattern and the escape, hence three for both.
    fill(n, opStrEq, opStrLikeEsc, 2);
    n[opStrBetween] = n[opStrLikeEsc] = 3;
    ty[opStrUpper] = ty[opStrLower] = exprString;
    n[opStrUpper] = n[opStrLower] = 1;
    fill(ty, opWStrEq, opWStrLikeEsc, exprBoolean);
    fill(n, opWStrEq, opWStrLikeEsc, 2);
    n[opWStrBetween] = n[opWStrLikeEsc] = 3;
    ty[opWStrUpper] = ty[opWStrLower] = exprWString;
    n[opWStrUpper] = n[opWStrLower] = 1;

    ty[opIntToRef] = exprReference;
    ty[opIntToReal] = exprReal;
    ty[opRealToInt] = exprInteger;
    ty[opIntToStr] = ty[opRealToStr] = exprString;
    // These five conversions differ in result type but each takes one operand.
    fill(n, opIntToRef, opRealToStr, 1);
    ty[opStrConcat] = exprString;
    ty[opWStrConcat] = exprWString;
    n[opStrConcat] = n[opWStrConcat] = 2;
    ty[opStrToWStr] = exprWString;
    ty[opWStrToStr] = exprString;
    n[opStrToWStr] = n[opWStrToStr] = 1;

    ty[opDeref] = exprReference;
    n[opDeref] = 1;
    ty[opExists] = exprBoolean;
    n[opExists] = 1;
    // Its operand count stays 0: the loop variable is identified by the node's offset, not by an
    // operand.
    ty[opExistsVar] = exprIndexVar;
    ty[opList] = exprList;
    // The element and the rest of the list. A list of n elements is thus at least n nodes high,
    // which counts towards dbMaxExprHeight.
    n[opList] = 2;
    ty[opEmptyCondition] = exprVoid;

    auto& m = t.mirror;
    // The default for whatever is not listed below, such as subtraction, division, BETWEEN and
    // LIKE.
    fill(m, 0, dbExprOpcodeCount - 1, opNoMirror);
    const uint8_t symmetric[] = {opRectOverlaps, opOr,      opAnd,     opIntAdd,  opIntMul,    opIntBitAnd,
                                 opIntBitOr,     opRectAdd, opRealAdd, opRealMul, opStrConcat, opWStrConcat,
                                 opBoolEq,       opBoolNe,  opRefEq,   opRefNe};
    for (uint8_t op : symmetric) m[op] = op;
    // Relies on the six relations lying at the same distances from the first opcode in each
    // family. Equality and inequality map to themselves, while the ordered relations change
    // direction and keep their strictness: a < b becomes b > a, so opIntLt maps to opIntGt and
    // opIntLe to opIntGe.
    const uint8_t families[] = {opIntEq, opRectEq, opArrayEq, opRawEq, opRealEq, opStrEq, opWStrEq};
    for (uint8_t first : families) {
        m[first + relEq] = first + relEq;
        m[first + relNe] = first + relNe;
        m[first + relGt] = first + relLt;
        m[first + relLt] = first + relGt;
        m[first + relGe] = first + relLe;
        m[first + relLe] = first + relGe;
    }
    return t;
}

constexpr OpcodeTables tables = buildTables();

// A name's position is its opcode number. The compiler rejects a surplus name but not a missing
// one, which would shift the later names by one and leave the last entry null.
const char* const opcodeNames[dbExprOpcodeCount] = {
    "opPtrBool",
    "opPtrInt1",
    "opPtrInt2",
    "opPtrInt4",
    "opPtrInt8",
    "opPtrReal4",
    "opPtrReal8",
    "opPtrString",
    "opPtrReference",
    "opPtrArray",
    "opPtrWString",
    "opPtrRect",
    "opPtrRaw",
    "opPtrMethodBool",
    "opPtrMethodInt1",
    "opPtrMethodInt2",
    "opPtrMethodInt4",
    "opPtrMethodInt8",
    "opPtrMethodReal4",
    "opPtrMethodReal8",
    "opPtrMethodString",
    "opPtrMethodReference",
    "opPtrMethodWString",
    "opRecBool",
    "opRecInt1",
    "opRecInt2",
    "opRecInt4",
    "opRecInt8",
    "opRecReal4",
    "opRecReal8",
    "opRecString",
    "opRecReference",
    "opRecArray",
    "opRecWString",
    "opRecRect",
    "opRecRaw",
    "opRecMethodBool",
    "opRecMethodInt1",
    "opRecMethodInt2",
    "opRecMethodInt4",
    "opRecMethodInt8",
    "opRecMethodReal4",
    "opRecMethodReal8",
    "opRecMethodString",
    "opRecMethodReference",
    "opRecMethodWString",
    "opInBoolArray",
    "opInInt1Array",
    "opInInt2Array",
    "opInInt4Array",
    "opInInt8Array",
    "opInReal4Array",
    "opInReal8Array",
    "opInStringArray",
    "opInReferenceArray",
    "opInWStringArray",
    "opInRectArray",
    "opInString",
    "opInWString",
    "opRectOverlaps",
    "opRectArea",
    "opArrayLength",
    "opStringLength",
    "opWStringLength",
    "opArrayElement",
    "opStringChar",
    "opWStringChar",
    "opParamBool",
    "opParamInt1",
    "opParamInt2",
    "opParamInt4",
    "opParamInt8",
    "opParamReal4",
    "opParamReal8",
    "opParamString",
    "opParamStringPtr",
    "opParamWString",
    "opParamWStringPtr",
    "opParamReference",
    "opParamRect",
    "opParamRectPtr",
    "opParamRefArray",
    "opParamInt4Array",
    "opParamInt8Array",
    "opParamRefArrayPtr",
    "opParamInt4ArrayPtr",
    "opParamInt8ArrayPtr",
    "opParamRaw",
    "opParamRawPtr",
    "opParamStdString",
    "opParamStdWString",
    "opTrue",
    "opFalse",
    "opNull",
    "opIntConst",
    "opRealConst",
    "opStringConst",
    "opWStringConst",
    "opRectConst",
    "opCurrent",
    "opFirst",
    "opLast",
    "opOr",
    "opAnd",
    "opNot",
    "opIsNull",
    "opIntNeg",
    "opIntAdd",
    "opIntSub",
    "opIntMul",
    "opIntDiv",
    "opIntBitAnd",
    "opIntBitOr",
    "opIntBitNot",
    "opIntAbs",
    "opIntPow",
    "opIntEq",
    "opIntNe",
    "opIntGt",
    "opIntGe",
    "opIntLt",
    "opIntLe",
    "opIntBetween",
    "opRectEq",
    "opRectNe",
    "opRectGt",
    "opRectGe",
    "opRectLt",
    "opRectLe",
    "opArrayEq",
    "opArrayNe",
    "opArrayGt",
    "opArrayGe",
    "opArrayLt",
    "opArrayLe",
    "opArrayBetween",
    "opRealNeg",
    "opRealAdd",
    "opRealSub",
    "opRealMul",
    "opRealDiv",
    "opRealAbs",
    "opRealPow",
    "opRealPowInt",
    "opRawEq",
    "opRawNe",
    "opRawGt",
    "opRawGe",
    "opRawLt",
    "opRawLe",
    "opRawBetween",
    "opRectAdd",
    "opRectCoord",
    "opRealEq",
    "opRealNe",
    "opRealGt",
    "opRealGe",
    "opRealLt",
    "opRealLe",
    "opRealBetween",
    "opBoolEq",
    "opBoolNe",
    "opRefEq",
    "opRefNe",
    "opStrEq",
    "opStrNe",
    "opStrGt",
    "opStrGe",
    "opStrLt",
    "opStrLe",
    "opStrBetween",
    "opStrLike",
    "opStrLikeEsc",
    "reserved",
    "opStrUpper",
    "opStrLower",
    "opWStrEq",
    "opWStrNe",
    "opWStrGt",
    "opWStrGe",
    "opWStrLt",
    "opWStrLe",
    "opWStrBetween",
    "opWStrLike",
    "opWStrLikeEsc",
    "reserved",
    "opWStrUpper",
    "opWStrLower",
    "opIntToRef",
    "opIntToReal",
    "opRealToInt",
    "opIntToStr",
    "opRealToStr",
    "opStrConcat",
    "opWStrConcat",
    "opStrToWStr",
    "opWStrToStr",
    "opDeref",
    "opExists",
    "opExistsVar",
    "opList",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "reserved",
    "opEmptyCondition",
    "reserved",
};

}  // namespace

// constinit guarantees that the tables are filled before any code runs, so constructors of static
// objects in other translation units can already build nodes with them.
constinit const std::array<uint8_t, dbExprOpcodeCount> exprNodeTypes = tables.types;
constinit const std::array<uint8_t, dbExprOpcodeCount> exprNodeOperandCounts = tables.operandCounts;
constinit const std::array<uint8_t, dbExprOpcodeCount> exprNodeMirror = tables.mirror;

// The numbers repeat the "reserved" positions of opcodeNames: the gaps after opStrLikeEsc and
// opWStrLikeEsc, the run between opList and opEmptyCondition, and the last entry. Giving one of
// them a meaning requires changing both places and buildTables.
bool dbIsReservedOpcode(int opcode) {
    return opcode == 173 || opcode == 185 || (opcode >= 201 && opcode <= 235) || opcode == 237;
}

const char* dbExprOpcodeName(int opcode) {
    // Tested before indexing, so a number read from elsewhere, such as -1, yields a printable word
    // too.
    if (opcode < 0 || opcode >= dbExprOpcodeCount) return "reserved";
    return opcodeNames[opcode];
}
