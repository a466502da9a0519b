#include "engine/evaluator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "engine/array.h"
#include "engine/comparators.h"
#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/file_header.h"
#include "engine/method_trampoline.h"
#include "engine/prefetch.h"
#include "engine/storage_access.h"
#include "engine/table_row.h"
#include "engine/text_operations.h"
#include "engine/unaligned.h"

namespace {

// Thrown when an index driven by the variable of EXISTS slot `slot` runs out
// of range; that EXISTS catches it and gives false. Never leaves evaluate's
// outermost call: the compiler only builds opExistsVar inside its EXISTS.
struct ExistsExhausted {
    int slot;
};

// Thrown by a load that finds a text or array outside its record; the
// condition's entry points make it "no match", evaluate reports it.
struct DamagedRecord {};

void evaluateNode(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value);

// Members of a load family (opcode minus the family's first code).
// Laid out by hand: the stored field types, then the methods, as loadTypes in expr_opcodes.cpp.
// clang-format off
enum LoadMember {
    loadBool = 0, loadInt1, loadInt2, loadInt4, loadInt8, loadReal4, loadReal8, loadString,
    loadReference, loadArray, loadWString, loadRect, loadRaw,
    loadMethodBool, loadMethodInt1, loadMethodInt2, loadMethodInt4, loadMethodInt8,
    loadMethodReal4, loadMethodReal8, loadMethodString, loadMethodReference, loadMethodWString,
};
// clang-format on

template <class T>
T load(const char* p) {
    return loadUnaligned<T>(p);
}

// Wrapping 64-bit arithmetic: computed on unsigned values, where overflow is
// defined, and read back as two's complement.
int64_t wrap(uint64_t x) { return int64_t(x); }
int64_t negate(int64_t x) { return wrap(0 - uint64_t(x)); }

// Reads a (count, offset) pair at p; the characters or elements lie at
// base + offset.
dbExprSequence sequenceAt(const char* base, const char* p, dbKeyComparator comparator) {
    return dbExprSequence{base + load<int32_t>(p + 4), load<int32_t>(p), comparator};
}

// True when the (count, offset) pair at p and the count units of unit bytes
// at base + offset lie inside record (header first, its size in the header),
// and, for a text, the last unit is its terminator. base is the record, or
// an element of one of its arrays (whose pairs count from the element); both
// lie inside the record. Counts and offsets are 32-bit, so the sums in 64
// bits cannot wrap.
bool partInRecord(const char* record, const char* base, const char* p, uint64_t unit, bool text) {
    const uint64_t size = load<uint32_t>(record);
    const uint64_t pairAt = uint64_t(p - record);
    if (pairAt > size || size - pairAt < 8) return false;
    const uint64_t count = load<uint32_t>(p);
    const uint64_t at = uint64_t(base - record) + load<uint32_t>(p + 4);
    if (at > size || count * unit > size - at) return false;
    if (!text) return true;
    if (count == 0) return false;
    const char* last = record + at + (count - 1) * unit;
    return unit == 1 ? *last == 0 : load<char16_t>(last) == 0;
}

// The pair at p of a text or array field of the record (or array element)
// at base, after the check against its record; a part outside is damage.
dbExprSequence partAt(const char* record, const char* base, const char* p, uint64_t unit, bool text,
                      dbKeyComparator comparator) {
    if (record != nullptr && !partInRecord(record, base, p, unit, text)) throw DamagedRecord{};
    return sequenceAt(base, p, comparator);
}

// Bytes of one stored element of an array field.
uint64_t elementSize(const dbExprNode* node) {
    const dbFieldDescriptor* element = node->field != nullptr ? node->field->components : nullptr;
    return element != nullptr ? element->storedSize : 1;
}

// The texts of an array of texts, each checked against the array's record
// before IN reads them; their pairs count from their elements.
void checkElementTexts(const dbExprValue& array, uint64_t unit) {
    if (array.enclosingRecord == nullptr) return;
    for (int32_t i = 0; i < array.array.count; i++) {
        const char* element = array.array.chars + size_t(i) * 8;
        if (!partInRecord(array.enclosingRecord, element, element, unit, true)) throw DamagedRecord{};
    }
}

// Copies a text that a method returned (allocated with new[]) into temporary
// space, then frees it.
template <class Unit>
void takeMethodText(dbInheritedAttribute& context, dbExprValue& value, Unit* text) {
    size_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0) length++;
    }
    char* copy = tempAllocate(context, (length + 1) * sizeof(Unit));
    if (length != 0) memcpy(copy, text, length * sizeof(Unit));
    memset(copy + length * sizeof(Unit), 0, sizeof(Unit));
    delete[] text;
    value.text = dbExprSequence{copy, int32_t(length + 1), nullptr};
}

// Reads a value of a scalar field type (bool to real8, reference) at p:
// small integers sign-extended, 4-byte reals widened. False for other types.
bool loadScalar(int type, const char* p, dbExprValue& value) {
    switch (type) {
        case dbField::tpBool: value.boolValue = load<uint8_t>(p); return true;
        case dbField::tpInt1: value.intValue = load<int8_t>(p); return true;
        case dbField::tpInt2: value.intValue = load<int16_t>(p); return true;
        case dbField::tpInt4: value.intValue = load<int32_t>(p); return true;
        case dbField::tpInt8: value.intValue = load<int64_t>(p); return true;
        case dbField::tpReal4: value.realValue = load<float>(p); return true;
        case dbField::tpReal8: value.realValue = load<double>(p); return true;
        case dbField::tpReference: value.oid = load<oid_t>(p); return true;
        default: return false;
    }
}

void loadMethod(const dbExprNode* node, int member, const char* base, dbInheritedAttribute& context,
                dbExprValue& value) {
    alignas(8) char result[8] = {};
    node->field->method->invoke(base, result);
    if (member == loadMethodString) {
        takeMethodText(context, value, load<char*>(result));
    } else if (member == loadMethodWString) {
        takeMethodText(context, value, load<char16_t*>(result));
    } else {
        loadScalar(member - loadMethodBool, result, value);
    }
}

// Loads one field from a record (or array element) whose bytes start at base
// and lie in record (null: not in a record, nothing to check).
void loadField(const dbExprNode* node, int member, const char* base, const char* record, dbInheritedAttribute& context,
               dbExprValue& value) {
    const char* p = base + node->offset;
    // An element of an array parameter has no descriptor, and so no comparator.
    dbKeyComparator comparator = node->field != nullptr ? node->field->comparator : nullptr;
    // The members up to loadReference are numbered by their field types.
    if (member <= loadReference && member != loadString) {
        loadScalar(member, p, value);
        return;
    }
    switch (member) {
        case loadString:
        case loadWString: value.text = partAt(record, base, p, member == loadWString ? 2 : 1, true, comparator); break;
        case loadArray:
            value.array = partAt(record, base, p, elementSize(node), false, comparator);
            value.enclosingRecord = record;
            break;
        case loadRect:
            for (int i = 0; i < 4; i++) value.rect[i] = load<int32_t>(p + 4 * i);
            break;
        case loadRaw: value.raw = p; break;
        default: loadMethod(node, member, base, context, value); break;
    }
}

const char* parameterAddress(const dbExprNode* node, const dbInheritedAttribute& context) {
    auto address = reinterpret_cast<uintptr_t>(node->paramAddress);
    address += reinterpret_cast<uintptr_t>(context.parameterBase);
    return reinterpret_cast<const char*>(address);
}

template <class Unit>
dbExprSequence terminatedText(const char* chars) {
    static const Unit empty[1] = {0};
    if (chars == nullptr) chars = reinterpret_cast<const char*>(empty);  // a null pointer reads as ""
    int32_t length = 0;
    while (load<Unit>(chars + size_t(length) * sizeof(Unit)) != 0) length++;
    return dbExprSequence{chars, length + 1, nullptr};
}

dbExprSequence arrayVariable(const char* p) {
    const auto* array = reinterpret_cast<const dbAnyArray*>(p);
    return dbExprSequence{static_cast<const char*>(array->data), array->nElems, nullptr};
}

void loadParameter(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value) {
    const char* p = parameterAddress(node, context);
    // The scalar parameters are numbered by their field types.
    if (node->opcode <= opParamReal8) {
        loadScalar(node->opcode - opParamBool, p, value);
        return;
    }
    switch (node->opcode) {
        case opParamString: value.text = terminatedText<char>(p); break;
        case opParamStringPtr: value.text = terminatedText<char>(load<const char*>(p)); break;
        case opParamWString: value.text = terminatedText<char16_t>(p); break;
        case opParamWStringPtr: value.text = terminatedText<char16_t>(load<const char*>(p)); break;
        case opParamReference: loadScalar(dbField::tpReference, p, value); break;
        case opParamRect:
        case opParamRectPtr: {
            const char* r = node->opcode == opParamRect ? p : load<const char*>(p);
            for (int i = 0; i < 4; i++) value.rect[i] = load<int32_t>(r + 4 * i);
            break;
        }
        case opParamRefArray:
        case opParamInt4Array:
        case opParamInt8Array:
            value.array = arrayVariable(p);
            value.enclosingRecord = nullptr;
            break;
        case opParamRefArrayPtr:
        case opParamInt4ArrayPtr:
        case opParamInt8ArrayPtr:
            value.array = arrayVariable(load<const char*>(p));
            value.enclosingRecord = nullptr;
            break;
        case opParamRaw: value.raw = p; break;
        case opParamRawPtr: value.raw = load<const char*>(p); break;
        case opParamStdString: {
            const auto* s = reinterpret_cast<const std::string*>(p);
            value.text = dbExprSequence{s->c_str(), int32_t(s->size() + 1), nullptr};
            break;
        }
        case opParamStdWString: {
            const auto* s = reinterpret_cast<const std::u16string*>(p);
            value.text = dbExprSequence{reinterpret_cast<const char*>(s->c_str()), int32_t(s->size() + 1), nullptr};
            break;
        }
    }
}

template <class T>
bool relate(int relation, T a, T b) {
    switch (relation) {
        case relEq: return a == b;
        case relNe: return a != b;
        case relGt: return a > b;
        case relGe: return a >= b;
        case relLt: return a < b;
        default: return a <= b;
    }
}

// A comparator's result (negative, 0, positive) against 0.
bool relateOrder(int relation, int order) { return relate(relation, order, 0); }

// a contains b
bool contains(const int32_t* a, const int32_t* b) {
    return a[0] <= b[0] && a[1] <= b[1] && b[2] <= a[2] && b[3] <= a[3];
}

bool rectRelation(int relation, const int32_t* a, const int32_t* b) {
    bool equal = memcmp(a, b, 4 * sizeof(int32_t)) == 0;
    switch (relation) {
        case relEq: return equal;
        case relNe: return !equal;
        case relGt: return contains(a, b) && !equal;
        case relGe: return contains(a, b);
        case relLt: return contains(b, a) && !equal;
        default: return contains(b, a);
    }
}

int compareArrays(const dbExprNode* node, const dbExprSequence& a, const dbExprSequence& b,
                  dbInheritedAttribute& context) {
    if (node->extra == nullptr) {
        context.reportError(dbErrorCode::AssertionFailed, "evaluator:array comparator", 0);
    }
    dbAnyArray x, y;
    x.nElems = a.count;
    x.data = const_cast<char*>(a.chars);
    y.nElems = b.count;
    y.data = const_cast<char*>(b.chars);
    return node->extra(&x, &y, dbWholeKey);
}

int compareRaw(const dbExprNode* node, const char* a, const char* b, dbInheritedAttribute& context) {
    if (node->extra == nullptr) {
        context.reportError(dbErrorCode::AssertionFailed, "evaluator:raw comparator", 0);
    }
    return node->extra(a, b, node->offset);
}

// Real to integer, truncating toward zero; values beyond the 64-bit range
// saturate and NaN gives 0, where a plain conversion would be undefined.
int64_t realToInteger(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

// Index i into count elements; out of range ends the EXISTS whose variable
// drives it, or is reported.
void checkIndex(const dbExprNode* indexNode, int64_t index, int64_t count, dbInheritedAttribute& context) {
    if (index >= 0 && index < count) return;
    if (indexNode->opcode == opExistsVar) throw ExistsExhausted{indexNode->offset};
    context.reportError(dbErrorCode::IndexOutOfRange, nullptr, int(index));
}

template <class T, class V>
bool elementIn(const dbExprSequence& array, V value) {
    for (int32_t i = 0; i < array.count; i++) {
        if (load<T>(array.chars + size_t(i) * sizeof(T)) == value) return true;
    }
    return false;
}

bool rectIn(const dbExprSequence& array, const int32_t* rect) {
    for (int32_t i = 0; i < array.count; i++) {
        if (memcmp(array.chars + size_t(i) * 16, rect, 16) == 0) return true;
    }
    return false;
}

const char kDivisionByZero[] = "Division by zero";
const char kZeroToNegativePower[] = "Raise zero to negative power";
const char kComplexPower[] = "Power operator returns complex result";

int64_t integerPower(int64_t base, int64_t exponent, dbInheritedAttribute& context) {
    uint64_t e;
    if (exponent < 0) {
        if (base == 0) context.reportError(dbErrorCode::ArithmeticError, kZeroToNegativePower, 0);
        base = 1 / base;
        e = 0 - uint64_t(exponent);  // the magnitude, also of the most negative exponent
    } else {
        e = uint64_t(exponent);
    }
    uint64_t result = 1, b = uint64_t(base);
    while (e != 0) {
        if (e & 1) result *= b;
        b *= b;
        e >>= 1;
    }
    return wrap(result);
}

double realIntegerPower(double x, int64_t exponent, dbInheritedAttribute& context) {
    uint64_t e;
    if (exponent < 0) {
        if (x == 0) context.reportError(dbErrorCode::ArithmeticError, kZeroToNegativePower, 0);
        x = 1 / x;
        e = 0 - uint64_t(exponent);
    } else {
        e = uint64_t(exponent);
    }
    double result = 1;
    while (e != 0) {
        if (e & 1) result *= x;
        x *= x;
        e >>= 1;
    }
    return result;
}

// BETWEEN: value >= low, and only then is the high bound evaluated for
// value <= high. holds (a, b, relation) compares two values of the family.
template <class Holds>
void between(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& low,
             Holds holds) {
    if (!holds(value, low, relGe)) {
        value.boolValue = 0;
        return;
    }
    dbExprValue high;
    evaluateNode(node->operand[2], context, high);
    value.boolValue = holds(value, high, relLe);
}

// The slot of an EXISTS variable; the compiler numbers at most four.
dbInheritedAttribute::ExistsSlot& existsSlot(const dbExprNode* node, dbInheritedAttribute& context) {
    if (node->offset >= dbInheritedAttribute::maxExistsNesting) {
        context.reportError(dbErrorCode::AssertionFailed, "evaluator.cpp:EXISTS slot", __LINE__);
    }
    return context.existsSlots[node->offset];
}

void evaluateExists(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value) {
    const int k = node->offset;
    dbInheritedAttribute::ExistsSlot& slot = existsSlot(node, context);
    slot.counter = 0;
    try {
        for (;;) {
            slot.variableRead = false;
            evaluateNode(node->operand[0], context, value);
            if (value.boolValue != 0) {
                value.boolValue = 1;
                return;
            }
            // The body took a path that never read the variable: it is false
            // for every other value too.
            if (!slot.variableRead) break;
            slot.counter += 1;
        }
    } catch (const ExistsExhausted& exhausted) {
        if (exhausted.slot != k) throw;
    }
    value.boolValue = 0;
}

}  // namespace

void dbInheritedAttribute::freeSpilledTexts() {
    while (spilledTexts != nullptr) {
        SpilledBlock* next = spilledTexts->next;
        ::operator delete(spilledTexts);
        spilledTexts = next;
    }
}

void dbInheritedAttribute::reportError(dbErrorCode code, const char* message, int argument) {
    freeSpilledTexts();
    if (recordDatabase != nullptr) recordDatabase->reportError(code, message, argument);
    // Without a database, or when a reporter returned: the evaluation cannot go on.
    throw dbException(code, message != nullptr ? message : dbDefaultErrorMessage(code), argument);
}

namespace {

void evaluateNode(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value) {
    const int op = node->opcode;
    if (op <= opPtrMethodWString) {
        evaluateNode(node->operand[0], context, value);
        loadField(node, op - opPtrBool, value.recordPointer, value.enclosingRecord, context, value);
        return;
    }
    if (op <= opRecMethodWString) {
        loadField(node, op - opRecBool, context.recordBytes, context.recordBytes, context, value);
        return;
    }
    if (op >= opParamBool && op <= opParamStdWString) {
        loadParameter(node, context, value);
        return;
    }

    // Every other operation evaluates its first two operands, left to right,
    // except those that decide whether to: OR, AND and EXISTS. A third
    // operand (BETWEEN's high bound, LIKE's escape) is evaluated by its case.
    dbExprValue b, c;
    if (op != opOr && op != opAnd && op != opExists) {
        const int operands = exprNodeOperandCounts[op];
        if (operands >= 1) evaluateNode(node->operand[0], context, value);
        if (operands >= 2) evaluateNode(node->operand[1], context, b);
    }

    if (op >= opIntEq && op <= opIntLe) {
        value.boolValue = relate(op - opIntEq, value.intValue, b.intValue);
        return;
    }
    if (op >= opRealEq && op <= opRealLe) {
        value.boolValue = relate(op - opRealEq, value.realValue, b.realValue);
        return;
    }
    if (op >= opStrEq && op <= opStrLe) {
        value.boolValue = op <= opStrNe ? stringsEqual(value, b) == (op == opStrEq)
                                        : relateOrder(op - opStrEq, compareStrings(value, b));
        return;
    }
    if (op >= opWStrEq && op <= opWStrLe) {
        value.boolValue = op <= opWStrNe ? wstringsEqual(value, b) == (op == opWStrEq)
                                         : relateOrder(op - opWStrEq, compareWStrings(value, b));
        return;
    }
    if (op >= opRectEq && op <= opRectLe) {
        value.boolValue = rectRelation(op - opRectEq, value.rect, b.rect);
        return;
    }
    if (op >= opArrayEq && op <= opArrayLe) {
        value.boolValue = relateOrder(op - opArrayEq, compareArrays(node, value.array, b.array, context));
        return;
    }
    if (op >= opRawEq && op <= opRawLe) {
        value.boolValue = relateOrder(op - opRawEq, compareRaw(node, value.raw, b.raw, context));
        return;
    }

    switch (op) {
        // ---- membership, length and indexing ----
        case opInBoolArray: value.boolValue = elementIn<uint8_t>(b.array, uint8_t(value.boolValue != 0)); return;
        case opInInt1Array: value.boolValue = elementIn<int8_t>(b.array, int8_t(value.intValue)); return;
        case opInInt2Array: value.boolValue = elementIn<int16_t>(b.array, int16_t(value.intValue)); return;
        case opInInt4Array: value.boolValue = elementIn<int32_t>(b.array, int32_t(value.intValue)); return;
        case opInInt8Array: value.boolValue = elementIn<int64_t>(b.array, value.intValue); return;
        case opInReal4Array: value.boolValue = elementIn<float>(b.array, float(value.realValue)); return;
        case opInReal8Array: value.boolValue = elementIn<double>(b.array, value.realValue); return;
        case opInReferenceArray: value.boolValue = elementIn<oid_t>(b.array, value.oid); return;
        case opInStringArray:
            checkElementTexts(b, 1);
            value.boolValue = stringInArray(value, b);
            return;
        case opInWStringArray:
            checkElementTexts(b, 2);
            value.boolValue = wstringInArray(value, b);
            return;
        case opInRectArray: value.boolValue = rectIn(b.array, value.rect); return;
        case opInString: value.boolValue = searchSubstring(value, b); return;
        case opInWString: value.boolValue = searchWSubstring(value, b); return;
        case opRectOverlaps:
            value.boolValue = !(value.rect[2] < b.rect[0] || b.rect[2] < value.rect[0] || value.rect[3] < b.rect[1] ||
                                b.rect[3] < value.rect[1]);
            return;
        case opRectArea: {
            uint64_t width = uint64_t(int64_t(value.rect[2]) - value.rect[0]);
            uint64_t height = uint64_t(int64_t(value.rect[3]) - value.rect[1]);
            value.realValue = double(wrap(width * height));
            return;
        }
        case opArrayLength: value.intValue = value.array.count; return;
        case opStringLength:
        case opWStringLength: value.intValue = value.text.count - 1; return;
        case opArrayElement:
            checkIndex(node->operand[1], b.intValue, value.array.count, context);
            value.recordPointer = value.array.chars + size_t(b.intValue) * node->offset;
            return;
        case opStringChar:
            checkIndex(node->operand[1], b.intValue, value.text.count - 1, context);
            value.intValue = load<uint8_t>(value.text.chars + b.intValue);
            return;
        case opWStringChar:
            checkIndex(node->operand[1], b.intValue, value.text.count - 1, context);
            value.intValue = load<char16_t>(value.text.chars + 2 * b.intValue);
            return;
        case opRectCoord:
            checkIndex(node->operand[1], b.intValue, 4, context);
            value.realValue = value.rect[b.intValue];
            return;

        // ---- constants and records ----
        case opTrue: value.boolValue = 1; return;
        case opFalse: value.boolValue = 0; return;
        case opNull: value.oid = 0; return;
        case opIntConst: value.intValue = node->intValue; return;
        case opRealConst: value.realValue = node->realValue; return;
        case opStringConst: value.text = dbExprSequence{node->str.chars, node->str.count, nullptr}; return;
        case opWStringConst:
            value.text = dbExprSequence{reinterpret_cast<const char*>(node->wstr.chars), node->wstr.count, nullptr};
            return;
        case opRectConst: memcpy(value.rect, node->rect, sizeof value.rect); return;
        case opCurrent: value.oid = context.recordId; return;
        case opFirst: value.oid = context.records.firstRow(); return;
        case opLast: value.oid = context.records.lastRow(); return;

        // ---- logic ----
        case opOr:
            evaluateNode(node->operand[0], context, value);
            if (value.boolValue == 0) evaluateNode(node->operand[1], context, value);
            return;
        case opAnd:
            evaluateNode(node->operand[0], context, value);
            if (value.boolValue != 0) evaluateNode(node->operand[1], context, value);
            return;
        case opNot: value.boolValue = value.boolValue == 0; return;
        case opIsNull: value.boolValue = value.oid == 0; return;

        // ---- integers ----
        case opIntNeg: value.intValue = negate(value.intValue); return;
        case opIntAdd: value.intValue = wrap(uint64_t(value.intValue) + uint64_t(b.intValue)); return;
        case opIntSub: value.intValue = wrap(uint64_t(value.intValue) - uint64_t(b.intValue)); return;
        case opIntMul: value.intValue = wrap(uint64_t(value.intValue) * uint64_t(b.intValue)); return;
        case opIntDiv:
            if (b.intValue == 0) context.reportError(dbErrorCode::ArithmeticError, kDivisionByZero, 0);
            // The most negative value divided by -1 wraps instead of trapping.
            value.intValue = b.intValue == -1 ? negate(value.intValue) : value.intValue / b.intValue;
            return;
        case opIntBitAnd: value.intValue &= b.intValue; return;
        case opIntBitOr: value.intValue |= b.intValue; return;
        case opIntBitNot: value.intValue = ~value.intValue; return;
        case opIntAbs:
            if (value.intValue < 0) value.intValue = negate(value.intValue);
            return;
        case opIntPow: value.intValue = integerPower(value.intValue, b.intValue, context); return;
        case opIntBetween:
            between(node, context, value, b, [](const dbExprValue& x, const dbExprValue& y, int r) {
                return relate(r, x.intValue, y.intValue);
            });
            return;

        // ---- reals ----
        case opRealNeg: value.realValue = -value.realValue; return;
        case opRealAdd: value.realValue += b.realValue; return;
        case opRealSub: value.realValue -= b.realValue; return;
        case opRealMul: value.realValue *= b.realValue; return;
        case opRealDiv:
            if (!(b.realValue < 0 || b.realValue > 0)) {
                context.reportError(dbErrorCode::ArithmeticError, kDivisionByZero, 0);
            }
            value.realValue /= b.realValue;
            return;
        case opRealAbs: value.realValue = std::fabs(value.realValue); return;
        case opRealPow:
            if (!(value.realValue >= 0)) {
                context.reportError(dbErrorCode::ArithmeticError, kComplexPower, 0);
            }
            if (value.realValue == 0 && b.realValue < 0) {
                context.reportError(dbErrorCode::ArithmeticError, kZeroToNegativePower, 0);
            }
            value.realValue = std::pow(value.realValue, b.realValue);
            return;
        case opRealPowInt: value.realValue = realIntegerPower(value.realValue, b.intValue, context); return;
        case opRealBetween:
            between(node, context, value, b, [](const dbExprValue& x, const dbExprValue& y, int r) {
                return relate(r, x.realValue, y.realValue);
            });
            return;

        // ---- booleans, references, rectangles, arrays, raw ----
        case opBoolEq:
        case opBoolNe: value.boolValue = ((value.boolValue != 0) == (b.boolValue != 0)) == (op == opBoolEq); return;
        case opRefEq:
        case opRefNe: value.boolValue = (value.oid == b.oid) == (op == opRefEq); return;
        case opRectAdd:
            for (int i = 0; i < 2; i++) {
                if (b.rect[i] < value.rect[i]) value.rect[i] = b.rect[i];
                if (b.rect[i + 2] > value.rect[i + 2]) value.rect[i + 2] = b.rect[i + 2];
            }
            return;
        case opArrayBetween:
            between(node, context, value, b, [&](const dbExprValue& x, const dbExprValue& y, int r) {
                return relateOrder(r, compareArrays(node, x.array, y.array, context));
            });
            return;
        case opRawBetween:
            between(node, context, value, b, [&](const dbExprValue& x, const dbExprValue& y, int r) {
                return relateOrder(r, compareRaw(node, x.raw, y.raw, context));
            });
            return;

        // ---- texts ----
        case opStrBetween:
        case opWStrBetween: {
            auto order = op == opStrBetween ? &compareStrings : &compareWStrings;
            between(node, context, value, b,
                    [&](const dbExprValue& x, const dbExprValue& y, int r) { return relateOrder(r, order(x, y)); });
            return;
        }
        case opStrLike: value.boolValue = matchLike(value, b); return;
        case opWStrLike: value.boolValue = matchWLike(value, b); return;
        case opStrLikeEsc:
            evaluateNode(node->operand[2], context, c);
            value.boolValue = matchLikeEscape(value, b, load<uint8_t>(c.text.chars));
            return;
        case opWStrLikeEsc:
            evaluateNode(node->operand[2], context, c);
            value.boolValue = matchWLikeEscape(value, b, load<char16_t>(c.text.chars));
            return;
        case opStrUpper: upperString(context, value); return;
        case opStrLower: lowerString(context, value); return;
        case opWStrUpper: upperWString(context, value); return;
        case opWStrLower: lowerWString(context, value); return;
        case opStrConcat: concatStrings(context, value, b); return;
        case opWStrConcat: concatWStrings(context, value, b); return;

        // ---- conversions ----
        case opIntToRef: value.oid = oid_t(uint64_t(value.intValue)); return;
        case opIntToReal: value.realValue = double(value.intValue); return;
        case opRealToInt: value.intValue = realToInteger(value.realValue); return;
        case opIntToStr: intToText(context, value); return;
        case opRealToStr: realToText(context, value); return;
        case opStrToWStr: narrowToWide(context, value); return;
        case opWStrToStr: wideToNarrow(context, value); return;

        // ---- structure of the tree ----
        case opDeref:
            if (value.oid == 0) context.reportError(dbErrorCode::NullReference, nullptr, 0);
            value.recordPointer = context.records.recordBytes(value.oid);
            value.enclosingRecord = value.recordPointer;
            return;
        case opExists: evaluateExists(node, context, value); return;
        case opExistsVar: {
            dbInheritedAttribute::ExistsSlot& slot = existsSlot(node, context);
            slot.variableRead = true;
            value.intValue = slot.counter;
            return;
        }
        case opEmptyCondition: value.boolValue = 1; return;
        default:
            // Reserved codes, and opList, which is never evaluated for a value.
            context.reportError(dbErrorCode::AssertionFailed, "evaluator.cpp:false", __LINE__);
    }
}

}  // namespace

void evaluate(const dbExprNode* node, dbInheritedAttribute& context, dbExprValue& value) {
    try {
        evaluateNode(node, context, value);
    } catch (const DamagedRecord&) {
        context.reportError(dbErrorCode::DeletedObject,
                            "Database file was corrupted: text or array lies outside its record",
                            int(context.recordId));
    }
}

// A text outside its record makes the condition false rather than an error:
// the scan filter, which must give what this gives, cannot stop inside its
// batch walk and leaves such a record out; the cursor's fetch of the record
// would refuse it anyway.
bool evaluateCondition(const dbExprNode* tree, dbInheritedAttribute& context) {
    dbExprValue value;
    try {
        evaluateNode(tree, context, value);
    } catch (const DamagedRecord&) {
        return false;
    }
    return value.boolValue != 0;
}

bool evaluateCondition(dbDatabase* db, dbRecordSource& records, const dbExprNode* tree, oid_t recordId,
                       const void* parameterBase) {
    dbInheritedAttribute context(db, records, recordId, records.recordBytes(recordId), parameterBase);
    return evaluateCondition(tree, context);
}

bool evaluateCondition(dbDatabase* db, const dbExprNode* tree, oid_t recordId, const dbTable* tableRow,
                       const void* parameterBase) {
    dbDatabaseRecords records(*db, tableRow);
    return evaluateCondition(db, records, tree, recordId, parameterBase);
}

const char* dbDatabaseRecords::recordBytes(oid_t id) {
    return reinterpret_cast<const char*>(dbStorageOf(db).getObject(id));
}
oid_t dbDatabaseRecords::firstRow() { return tableRow != nullptr ? tableRow->firstRow : 0; }
oid_t dbDatabaseRecords::lastRow() { return tableRow != nullptr ? tableRow->lastRow : 0; }

// ---- the scan filter ----

namespace {

// The value of a constant or parameter node, as the evaluator reads it; texts
// are copied out, as the context that read them ends here.
template <class Use>
void readBound(const dbExprNode* node, const void* parameterBase, Use use) {
    dbNoRecords none;  // a scan filter reads constants and parameters only
    dbInheritedAttribute context(nullptr, none, 0, nullptr, parameterBase);
    dbExprValue value;
    evaluate(node, context, value);
    use(value);
}

}  // namespace

dbScanFilter dbScanFilter::everything() {
    dbScanFilter filter(nullptr, nullptr);
    filter.kind = Kind::all;
    return filter;
}

dbScanFilter::dbScanFilter(const dbExprNode* condition, const void* parameterBase) {
    if (condition == nullptr) return;
    if (!comparison(condition, parameterBase) && !textComparison(condition, parameterBase) &&
        !textSearch(condition, parameterBase)) {
        conjunction(condition, parameterBase);
    }
}

bool dbScanFilter::conjunction(const dbExprNode* condition, const void* parameterBase) {
    if (condition->opcode != opAnd) return false;
    // None of the forms can fail or read anything but the record, so testing
    // every operand gives AND's result, whatever it would have skipped.
    for (const dbExprNode* operand : {condition->operand[0], condition->operand[1]}) {
        dbScanFilter part(operand, parameterBase);
        if (!part.usable()) {
            parts.clear();
            return false;
        }
        if (part.kind == Kind::conjunction) {
            for (dbScanFilter& inner : part.parts) parts.push_back(std::move(inner));
        } else {
            parts.push_back(std::move(part));
        }
    }
    kind = Kind::conjunction;
    return true;
}

bool dbScanFilter::comparison(const dbExprNode* condition, const void* parameterBase) {
    const int op = condition->opcode;
    const bool integer = (op >= opIntEq && op <= opIntLe) || op == opIntBetween;
    const bool real = (op >= opRealEq && op <= opRealLe) || op == opRealBetween;
    if (!integer && !real) return false;
    const bool range = op == opIntBetween || op == opRealBetween;
    const int firstLoad = integer ? opRecInt1 : opRecReal4;
    const int lastLoad = integer ? opRecInt8 : opRecReal8;
    // The compiler puts a constant or parameter that came first on the right.
    const dbExprNode* a = condition->operand[0];
    if (a->opcode < firstLoad || a->opcode > lastLoad) return false;
    for (int i = 1; i <= (range ? 2 : 1); i++) {
        if (!condition->operand[i]->isConstantOrParameter()) return false;
    }
    between = range;
    relation = range ? relGe : op - (integer ? opIntEq : opRealEq);
    fieldMember = a->opcode - opRecBool;
    offset = a->offset;
    for (int i = 1; i <= (range ? 2 : 1); i++) {
        readBound(condition->operand[i], parameterBase, [&](const dbExprValue& value) {
            if (integer)
                (i == 1 ? intBound : intHigh) = value.intValue;
            else
                (i == 1 ? realBound : realHigh) = value.realValue;
        });
    }
    kind = integer ? Kind::integer : Kind::real;
    return true;
}

bool dbScanFilter::textComparison(const dbExprNode* condition, const void* parameterBase) {
    const int op = condition->opcode;
    const bool narrow = op >= opStrEq && op <= opStrLe;
    const bool wide = op >= opWStrEq && op <= opWStrLe;
    if (!narrow && !wide) return false;
    const dbExprNode* text = condition->operand[0];
    const dbExprNode* bound = condition->operand[1];
    if (text->opcode != (wide ? opRecWString : opRecString) || !bound->isConstantOrParameter()) {
        return false;
    }
    // The engine's own comparators read the two texts and nothing else; one
    // of an application's own is left to the evaluator, which calls it only
    // where AND's operands lead it.
    const dbKeyComparator own = text->field != nullptr ? text->field->comparator : nullptr;
    const bool known = own == nullptr || (wide ? own == &dbCompareWString || own == &dbCompareWStringIgnoreCase
                                               : own == &dbCompareString || own == &dbCompareStringIgnoreCase);
    if (!known) return false;
    relation = op - (wide ? opWStrEq : opStrEq);
    comparator = own;
    readBound(bound, parameterBase, [&](const dbExprValue& value) {
        needle.assign(value.text.chars, size_t(value.text.count) * (wide ? 2 : 1));
        needleLength = size_t(value.text.count);
    });
    offset = text->offset;
    kind = wide ? Kind::wideComparison : Kind::narrowComparison;
    return true;
}

bool dbScanFilter::textSearch(const dbExprNode* condition, const void* parameterBase) {
    const int op = condition->opcode;
    const bool like = op == opStrLike || op == opWStrLike;
    if (!like && op != opInString && op != opInWString) return false;
    const bool wide = op == opWStrLike || op == opInWString;
    // LIKE: text, pattern; IN: the part searched for, text.
    const dbExprNode* text = condition->operand[like ? 0 : 1];
    const dbExprNode* bound = condition->operand[like ? 1 : 0];
    if (text->opcode != (wide ? opRecWString : opRecString) || !bound->isConstantOrParameter()) {
        return false;
    }
    // LIKE compares one character at a time under the text's comparator, and
    // the plain ones compare by identity; IN compares exactly, whatever the
    // comparator.
    const dbKeyComparator comparator = text->field != nullptr ? text->field->comparator : nullptr;
    if (like && comparator != nullptr && comparator != (wide ? &dbCompareWString : &dbCompareString)) {
        return false;
    }
    const size_t unit = wide ? 2 : 1;
    bool usable = true;
    readBound(bound, parameterBase, [&](const dbExprValue& value) {
        int32_t start = 0, length = value.text.count;
        if (like) usable = dbLikeSubstring(value, wide, start, length);
        if (!usable) return;
        needle.assign(value.text.chars + size_t(start) * unit, size_t(length) * unit);
        needleLength = size_t(length);
    });
    if (!usable) return false;
    offset = text->offset;
    kind = like ? (wide ? Kind::wideSubstring : Kind::narrowSubstring)
                : (wide ? Kind::wideContainment : Kind::narrowContainment);
    return true;
}

namespace {

// One batch of a chain walk: every record's id is written at found[matched]
// and kept by advancing matched when the test holds, without a branch on the
// result, which is as unpredictable as the data.
struct ChainBatch {
    const char* base;
    const uint32_t* index;
    oid_t id;
    size_t count;
    oid_t* found;
    size_t tested = 0;
    size_t matched = 0;

    const dbScanFilter::ChainBounds* bounds;

    template <class Test>
    void run(Test test) {
        size_t n = 0, i = 0;
        oid_t next = id;
        for (; i < count && next != 0; i++) {
            if (bounds != nullptr &&
                (next >= bounds->idsUsed || (index[next] & (dbFreeHandleMarker | dbInternalObjectMarker)) != 0 ||
                 index[next] > bounds->recordLimit ||
                 load<uint32_t>(base + index[next]) > bounds->imageSize - index[next])) {
                next = dbScanFilter::brokenLink;
                break;
            }
            if (bounds != nullptr) dbPrefetchChainAfter(base, index, bounds->idsUsed, next);
            const char* bytes = base + index[next];
            found[n] = next;
            n += test(bytes) ? 1 : 0;
            next = load<oid_t>(bytes + offsetof(dbRecord, next));
        }
        id = next;
        tested = i;
        matched = n;
    }
};

// The batch over a comparison of a Field stored at offset with a bound (or
// BETWEEN low and high), the relation fixed at compile time so that each loop
// holds one comparison.
template <class Field, class Bound>
void compareInBatch(ChainBatch& batch, uint32_t offset, bool between, int relation, Bound bound, Bound high) {
    if (between) {
        batch.run([&](const char* bytes) {
            const Bound value = Bound(load<Field>(bytes + offset));
            // Both bounds tested without a branch.
            return unsigned(relate(relGe, value, bound)) & unsigned(relate(relLe, value, high));
        });
        return;
    }
    auto with = [&](auto r) {
        batch.run(
            [&](const char* bytes) { return relate(decltype(r)::value, Bound(load<Field>(bytes + offset)), bound); });
    };
    switch (relation) {
        case relEq: with(std::integral_constant<int, relEq>{}); break;
        case relNe: with(std::integral_constant<int, relNe>{}); break;
        case relGt: with(std::integral_constant<int, relGt>{}); break;
        case relGe: with(std::integral_constant<int, relGe>{}); break;
        case relLt: with(std::integral_constant<int, relLt>{}); break;
        default: with(std::integral_constant<int, relLe>{}); break;
    }
}

}  // namespace

oid_t dbScanFilter::collect(const char* base, const uint32_t* index, oid_t id, size_t count, oid_t* found,
                            size_t& tested, size_t& matched, const ChainBounds* bounds) const {
    ChainBatch batch{base, index, id, count, found, 0, 0, bounds};
    switch (kind) {
        case Kind::integer:
            switch (fieldMember) {
                case dbField::tpInt1:
                    compareInBatch<int8_t>(batch, offset, between, relation, intBound, intHigh);
                    break;
                case dbField::tpInt2:
                    compareInBatch<int16_t>(batch, offset, between, relation, intBound, intHigh);
                    break;
                case dbField::tpInt4:
                    compareInBatch<int32_t>(batch, offset, between, relation, intBound, intHigh);
                    break;
                default: compareInBatch<int64_t>(batch, offset, between, relation, intBound, intHigh); break;
            }
            break;
        case Kind::real:
            if (fieldMember == dbField::tpReal4) {
                compareInBatch<float>(batch, offset, between, relation, realBound, realHigh);
            } else {
                compareInBatch<double>(batch, offset, between, relation, realBound, realHigh);
            }
            break;
        case Kind::all: batch.run([](const char*) { return true; }); break;
        default: batch.run([this](const char* bytes) { return matches(bytes); }); break;
    }
    tested = batch.tested;
    matched = batch.matched;
    return batch.id;
}

bool dbScanFilter::matches(const char* recordBytes) const {
    const char* p = recordBytes + offset;
    dbExprValue value;
    switch (kind) {
        case Kind::narrowComparison:
        case Kind::narrowSubstring:
        case Kind::narrowContainment:
            // A damaged pair matches nothing, as in the evaluator.
            if (!partInRecord(recordBytes, recordBytes, p, 1, true)) return false;
            break;
        case Kind::wideComparison:
        case Kind::wideSubstring:
        case Kind::wideContainment:
            if (!partInRecord(recordBytes, recordBytes, p, 2, true)) return false;
            break;
        default: break;
    }
    switch (kind) {
        case Kind::all: return true;
        case Kind::conjunction:
            for (const dbScanFilter& part : parts) {
                if (!part.matches(recordBytes)) return false;
            }
            return true;
        case Kind::integer:
            loadScalar(fieldMember, p, value);
            if (between) return value.intValue >= intBound && value.intValue <= intHigh;
            return relate(relation, value.intValue, intBound);
        case Kind::real:
            loadScalar(fieldMember, p, value);
            if (between) return value.realValue >= realBound && value.realValue <= realHigh;
            return relate(relation, value.realValue, realBound);
        case Kind::narrowComparison:
        case Kind::wideComparison: {
            dbExprValue bound;
            bound.text = dbExprSequence{needle.data(), int32_t(needleLength), nullptr};
            value.text = sequenceAt(recordBytes, p, comparator);
            // As the evaluator compares a text with another (opStrEq ..).
            if (kind == Kind::narrowComparison) {
                return relation <= relNe ? stringsEqual(value, bound) == (relation == relEq)
                                         : relateOrder(relation, compareStrings(value, bound));
            }
            return relation <= relNe ? wstringsEqual(value, bound) == (relation == relEq)
                                     : relateOrder(relation, compareWStrings(value, bound));
        }
        case Kind::narrowSubstring:
            return dbTextContains(recordBytes + load<int32_t>(p + 4), needle.data(), needleLength);
        case Kind::wideSubstring:
            return dbWTextContains(recordBytes + load<int32_t>(p + 4), needle.data(), needleLength);
        case Kind::narrowContainment:
        case Kind::wideContainment: {
            dbExprValue part;
            part.text = dbExprSequence{needle.data(), int32_t(needleLength), nullptr};
            value.text = sequenceAt(recordBytes, p, nullptr);
            return kind == Kind::narrowContainment ? searchSubstring(part, value) : searchWSubstring(part, value);
        }
        default: return false;
    }
}
