/*
 * Turns the text of a query into a tree of expression nodes plus the START, ORDER BY and LIMIT
 * settings, checking types while it parses. Control drops from parseOr() through the AND,
 * comparison, sum, product and power levels to parseTerm(), and helpers such as arithmetic(),
 * relation() and in() pick the opcode from the operand types. The levels share the scanner state:
 * a parse method returns with lookahead holding the first token it did not use, and its caller
 * continues from there. Nodes travel upwards as owning pointers, so an error thrown at any depth
 * frees the parts built so far. compile() is the entry point; it resets the state through begin()
 * and hands the tree to the query once the whole text has been accepted.
 */
#include "engine/query_compiler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/table_descriptor.h"
#include "engine/text_operations.h"

namespace {

// Thrown when a database's error reporting returned instead of raising.
struct CompilationAbandoned {};

// Shared by the limits on node height, on the length of operand chains and lists, and on nested
// terms.
const char* const tooDeep = "Expression is too deeply nested";

// Depends on how the opcodes are numbered: field loads have to stay together at the low end, up to
// opRecMethodWString. arrayElementType() and parseField() read node->field only after this test,
// so an opcode added in that range must have a meaningful field member.
bool isFieldLoad(const dbExprNode* node) { return node->opcode <= opRecMethodWString; }

// The array or raw field a comparison takes its comparator from, or null.
dbFieldDescriptor* arrayField(const dbExprNode* node) {
    return (node->opcode == opRecArray || node->opcode == opPtrArray) ? node->field : nullptr;
}
dbFieldDescriptor* rawField(const dbExprNode* node) {
    return (node->opcode == opRecRaw || node->opcode == opPtrRaw) ? node->field : nullptr;
}

// The result serves as an offset into a family of comparison opcodes, as in opIntEq + rel, so
// those families must list their members in the order of the rel* values. parseComparison() reads
// -1 as "no relation follows this operand".
int relationOf(int token) {
    switch (token) {
        case tknEq: return relEq;
        case tknNe: return relNe;
        case tknGt: return relGt;
        case tknGe: return relGe;
        case tknLt: return relLt;
        case tknLe: return relLe;
        default: return -1;
    }
}

// Load family member of a stored field type, or -1 when the type has none.
int loadMember(int32_t type) {
    // The returned number is a distance from opRecBool or opPtrBool, added in load(), so both
    // opcode families must share one layout. Types in this range are their own distance; the types
    // below are mapped by hand.
    if (type >= dbField::tpBool && type <= dbField::tpArray) return type;
    switch (type) {
        case dbField::tpWString: return 10;
        case dbField::tpRect: return 11;
        case dbField::tpRaw: return 12;
        case dbField::tpMethodWString: return 22;
        default: break;
    }
    // Method types are expected to follow one another in the same order as their opcodes:
    // tpMethodBool gives 13 and the next type code gives 14.
    if (type >= dbField::tpMethodBool && type <= dbField::tpMethodReference) {
        return 13 + (type - dbField::tpMethodBool);
    }
    return -1;
}

// The element type of an array value, or -1 when unknown.
int arrayElementType(const dbExprNode* array) {
    // A parameter array has no field descriptor, so its element type is taken from the opcode.
    switch (array->opcode) {
        case opParamRefArray:
        case opParamRefArrayPtr: return dbField::tpReference;
        case opParamInt4Array:
        case opParamInt4ArrayPtr: return dbField::tpInt4;
        case opParamInt8Array:
        case opParamInt8ArrayPtr: return dbField::tpInt8;
        default: break;
    }
    // An array read from a record is described by its component descriptor. Whatever matches
    // neither form yields -1, which in() reports as a type mismatch.
    if (isFieldLoad(array) && array->field != nullptr && array->field->components != nullptr) {
        return array->field->components->type;
    }
    return -1;
}

// Position of the first "%" or "_" in a constant pattern, or -1.
template <class Char>
int findWildcard(const Char* pattern, int length) {
    // The length leaves out the terminator. A length of zero gives -1, which lets like() treat
    // '%%' as two wildcards around an empty text.
    for (int i = 0; i < length; i++) {
        if (pattern[i] == '%' || pattern[i] == '_') return i;
    }
    return -1;
}

}  // namespace

dbQueryCompiler::dbQueryCompiler() { dbRegisterQueryKeywords(); }

// Ends the compilation and never returns, whichever way the error is delivered. The parse methods
// count on this: many use a pointer, or would run into the next switch case, right after a failed
// check. With a reporter, the error goes there first, and if that call returns,
// CompilationAbandoned makes compile() return false. Without one, the caller of compile() receives
// the dbException.
void dbQueryCompiler::error(const char* message, int pos) {
    // A negative pos stands for the place reached so far: one before the scan position, but not
    // below zero.
    if (pos < 0) {
        pos = position - 1;
        if (pos < 0) pos = 0;
    } else if (pos < wherePosition) {
        // An explicit position in front of the WHERE keyword is moved up to the place parseTerm()
        // recorded for it.
        pos = wherePosition;
    }
    // Shifts the position by the query's startPosition: 7 with an offset of 20 is reported as 27.
    // If the sum would be negative, the unshifted position is kept.
    if (pos + lineOffset >= 0) pos += lineOffset;
    if (reporter == nullptr) throw dbException(dbErrorCode::QuerySyntaxError, message, pos);
    reporter->reportError(dbErrorCode::QuerySyntaxError, message, pos);
    throw CompilationAbandoned();
}

// Joins up to three operands under a new node, which takes over their ownership. The height is
// tested for each node as it is made, so an overly deep tree is stopped at the first level too
// many. By then the operands belong to the node, and the local pointer cleans up when error()
// throws.
dbQueryCompiler::NodePtr dbQueryCompiler::make(int opcode, NodePtr a, NodePtr b, NodePtr c) {
    NodePtr node(new dbExprNode(opcode));
    node->operand[0] = a.release();
    node->operand[1] = b.release();
    node->operand[2] = c.release();
    node->updateHeight();
    if (node->height > dbMaxExprHeight) error(tooDeep);
    return node;
}

dbQueryCompiler::NodePtr dbQueryCompiler::makeParameter() {
    // The opcode is the parameter's kind plus a fixed distance, so the parameter opcodes must keep
    // the same order as the element kinds. The node holds the address of the variable, not its
    // current value.
    return NodePtr(new dbExprNode(paramKind + 66, const_cast<void*>(paramAddress)));
}

// Builds the node that reads a field. Without a base the field belongs to the record being tested
// and the opRec family is used; with a base, such as an opDeref or opArrayElement node, the opPtr
// family reads it from the place the base yields. Structures have to be resolved to a component
// before this is called.
dbQueryCompiler::NodePtr dbQueryCompiler::load(dbFieldDescriptor* field, NodePtr base) {
    int member = loadMember(field->type);
    if (member < 0) error("Field of this type can not be used in a query");
    // The base has to be tested here, before release() empties it further down.
    int opcode = (base ? opPtrBool : opRecBool) + member;
    NodePtr node(new dbExprNode(opcode, field, nullptr));
    node->operand[0] = base.release();
    node->updateHeight();
    if (node->height > dbMaxExprHeight) error(tooDeep);
    return node;
}

// A constant is changed in place instead of being wrapped, so it remains a constant for later
// steps such as mirrorIfConstantFirst(). Other integer expressions get an opIntToReal node on top.
// The caller must pass an expression of integer type.
dbQueryCompiler::NodePtr dbQueryCompiler::convertIntToReal(NodePtr node) {
    if (node->opcode == opIntConst) {
        // The integer is read before realValue is written, so the order holds even if both members
        // share storage.
        double value = double(node->intValue);
        node->opcode = opRealConst;
        node->type = exprReal;
        node->realValue = value;
        return node;
    }
    return make(opIntToReal, std::move(node));
}

// Returns wide strings unchanged, converts narrow ones and answers null for other types. Callers
// can therefore pass both operands without looking at their widths, but must test the result for
// null unless they have already checked the types.
dbQueryCompiler::NodePtr dbQueryCompiler::convertToWString(NodePtr node) {
    if (node->type == exprWString) return node;
    if (node->type != exprString) return nullptr;
    if (node->opcode == opStringConst) {
        // Decoded as the evaluator decodes opStrToWStr, terminator included.
        size_t count = size_t(node->str.count);
        // UTF-16 needs at most one unit per UTF-8 byte, so a buffer of count units is large
        // enough. A two-byte letter plus terminator has a count of 3 and decodes to 2 units.
        char16_t* chars = new char16_t[count];
        size_t units = dbUtf8ToUtf16(node->str.chars, count, chars);
        delete[] node->str.chars;
        node->opcode = opWStringConst;
        node->type = exprWString;
        node->wstr.chars = chars;
        node->wstr.count = int32_t(units);
        return node;
    }
    return make(opStrToWStr, std::move(node));
}

// Brings a comparison into the form with the constant or parameter on the right: 5 < x becomes x >
// 5. The opcode has to change together with the swap to keep the meaning, so callers may pass only
// binary nodes whose opcode has an entry in exprNodeMirror.
dbQueryCompiler::NodePtr dbQueryCompiler::mirrorIfConstantFirst(NodePtr node) {
    if (node->operand[0]->isConstantOrParameter()) {
        std::swap(node->operand[0], node->operand[1]);
        node->opcode = exprNodeMirror[node->opcode];
    }
    return node;
}

// Resets what an earlier compilation left behind, including one that ended in an exception.
// existsDepth and nesting are not unwound on the error path, so a compiler object can be reused
// only because they are cleared here.
void dbQueryCompiler::begin(dbTableDescriptor* table, dbQuery& query) {
    this->table = table;
    // A missing or detached table has no database to report to. The null reporter makes error()
    // throw a dbException instead.
    reporter = table != nullptr && table->db != DETACHED_TABLE ? table->db : nullptr;
    bindings.clear();
    existsDepth = 0;
    nesting = 0;
    currentElement = query.elements;
    // A wherePosition of zero also means that no WHERE has been seen yet.
    position = tokenPosition = wherePosition = 0;
    pushedBack = false;
    // parseTerm() looks at the previous token before it reads its first one, so lookahead needs a
    // defined value at the start.
    lookahead = tknEof;
    startPosition = query.startPosition;
    lineOffset = startPosition;
    stringValue.reset();
}

// Returns true with the query filled in, or false when the reporter took the error and returned.
// Other exceptions pass through to the caller. On each failing path the query is emptied first, so
// no half-built clauses remain in it.
bool dbQueryCompiler::compile(dbTableDescriptor* table, dbQuery& query) {
    query.destroy();
    begin(table, query);
    try {
        NodePtr tree = parseOr();
        // exprVoid is let through beside boolean. Other types are refused, since parseOr() itself
        // accepts any expression: "salary + 1" parses well and is stopped here.
        if (tree->type != exprBoolean && tree->type != exprVoid) {
            error("Conditional expression should have boolean type\n");
        }
        // The clauses are optional but their order is fixed. In "limit 5 order by name" the ORDER
        // token is still in lookahead after parseLimit(), so the end-of-text test rejects it.
        if (lookahead == tknStart) parseStartFollow(query);
        if (lookahead == tknOrder) parseOrderBy(query);
        if (lookahead == tknLimit) parseLimit(query);
        if (lookahead != tknEof) error("START, ORDER BY or LIMIT expected");
        // The tree is handed over last. The clause parsers write straight into the query, which is
        // why a late error needs query.destroy() to free their nodes.
        query.tree = tree.release();
        query.table = table;
        stringValue.reset();
        return true;
    } catch (...) {
        query.destroy();
        stringValue.reset();
        bindings.clear();
        // Rethrowing inside a second try lets one cleanup serve every exception: the internal
        // signal becomes a false result and anything else continues outwards.
        try {
            throw;
        } catch (CompilationAbandoned&) {
            return false;
        }
    }
}

// ---- expressions ----

dbQueryCompiler::NodePtr dbQueryCompiler::parseOr() {
    // OR binds loosest. Since a chain of one operand passes through unchanged whatever its type,
    // parseOr() also reads list elements, index expressions and sort keys.
    return parseChain(tknOr, &dbQueryCompiler::parseAnd, opOr, opIntBitOr, "Bad operands for OR operator");
}

// Comparisons bind tighter than AND, for integers too. "flags and 4 = 4" groups as flags and (4 =
// 4), which mixes an integer with a boolean and is refused; "(flags and 4) = 4" is the bitwise
// test.
dbQueryCompiler::NodePtr dbQueryCompiler::parseAnd() {
    return parseChain(tknAnd, &dbQueryCompiler::parseComparison, opAnd, opIntBitAnd, "Bad operands for AND operator");
}

// operand (keyword operand)*, joined to the right: logical on booleans,
// bitwise on integers. Read in a loop so that a long chain costs no stack.
dbQueryCompiler::NodePtr dbQueryCompiler::parseChain(int keyword, NodePtr (dbQueryCompiler::*operand)(),
                                                     int booleanOpcode, int integerOpcode, const char* message) {
    std::vector<NodePtr> operands;
    std::vector<int> positions;
    operands.push_back((this->*operand)());
    while (lookahead == keyword) {
        // Each further operand adds a level to the joined tree, so a chain this long would fail in
        // make() anyway. Stopping here avoids collecting the rest of it.
        if (operands.size() > size_t(dbMaxExprHeight)) error(tooDeep);
        positions.push_back(position);
        operands.push_back((this->*operand)());
    }
    // Joining starts at the end: a or b or c becomes a or (b or c). The types are tested pair by
    // pair, and positions[i] is the place just after the keyword between operand i and the one
    // that follows it.
    NodePtr right = std::move(operands.back());
    for (size_t i = operands.size() - 1; i-- > 0;) {
        NodePtr& left = operands[i];
        if (left->type == exprBoolean && right->type == exprBoolean) {
            right = make(booleanOpcode, std::move(left), std::move(right));
        } else if (left->type == exprInteger && right->type == exprInteger) {
            right = make(integerOpcode, std::move(left), std::move(right));
        } else {
            error(message, positions[i]);
        }
    }
    return right;
}

// Reads one sum and at most one comparison after it. Comparisons do not chain: in "a < b < c" the
// second sign is left in lookahead and rejected by the caller. With no comparison present the sum
// itself is returned, so the result need not be boolean.
dbQueryCompiler::NodePtr dbQueryCompiler::parseComparison() {
    int leftPosition = position;
    NodePtr left = parseSum();
    int token = lookahead;
    int rel = relationOf(token);
    if (rel >= 0) {
        int rightPosition = position;
        NodePtr right = parseSum();
        return relation(std::move(left), std::move(right), rel, leftPosition, rightPosition);
    }
    bool negate = false;
    // NOT after the left operand belongs to the predicate, so it is remembered and wrapped around
    // the finished test: x not in (1, 2) becomes not (x in (1, 2)). The check on the next token
    // keeps negate from reaching the cases that do not handle it.
    if (token == tknNot) {
        token = scan();
        if (token != tknLike && token != tknBetween && token != tknIn) {
            error("LIKE, MATCH, BETWEEN or IN expected");
        }
        negate = true;
    }
    NodePtr result;
    int rightPosition = position;
    switch (token) {
        case tknLike: {
            NodePtr pattern = parseSum();
            result = like(std::move(left), std::move(pattern), rightPosition);
            break;
        }
        case tknBetween: {
            // The bounds are read as sums, which stop at AND. In "x between 1 and 5 and y" the
            // first AND therefore separates the bounds and the second one is left for parseAnd().
            NodePtr low = parseSum();
            if (lookahead != tknAnd) error("AND expected");
            int highPosition = position;
            NodePtr high = parseSum();
            result =
                between(std::move(left), std::move(low), std::move(high), leftPosition, rightPosition, highPosition);
            break;
        }
        case tknIn: {
            NodePtr set = parseSum();
            result = in(std::move(left), std::move(set), leftPosition, rightPosition);
            break;
        }
        case tknOverlaps: {
            NodePtr right = parseSum();
            // A parenthesised list is converted to a rectangle on either side, so "box overlaps
            // (0, 0, 10, 10)" works. After the type check a constant side is moved to the right.
            if (left->type == exprList) left = listToRectangle(std::move(left), leftPosition);
            if (right->type == exprList) right = listToRectangle(std::move(right), rightPosition);
            if (left->type != exprRectangle || right->type != exprRectangle) {
                error("operands of OVERLAPS operator should be of rectangle type", leftPosition);
            }
            result = mirrorIfConstantFirst(make(opRectOverlaps, std::move(left), std::move(right)));
            break;
        }
        case tknIs: {
            if (left->type != exprReference) {
                error("IS [NOT] NULL predicate can be applied only to references", leftPosition);
            }
            int next = scan();
            if (next == tknNull) {
                result = make(opIsNull, std::move(left));
            } else if (next == tknNot) {
                if (scan() != tknNull) error("NULL expected");
                result = make(opNot, make(opIsNull, std::move(left)));
            } else {
                error("[NOT] NULL expected");
            }
            // NULL is the current token at this point and has to be passed over. The other cases
            // need no such step because parseSum() already leaves the next token in lookahead.
            scan();
            break;
        }
        default: return left;
    }
    if (negate) result = make(opNot, std::move(result));
    return result;
}

// Combines from left to right as it reads, so 10 - 3 - 2 is (10 - 3) - 2 = 5. The left position
// stays at the start of the whole sum for error messages.
dbQueryCompiler::NodePtr dbQueryCompiler::parseSum() {
    int leftPosition = position;
    NodePtr left = parseProduct();
    while (lookahead == tknAdd || lookahead == tknSub) {
        int token = lookahead;
        int rightPosition = position;
        NodePtr right = parseProduct();
        left = arithmetic(token, std::move(left), std::move(right), leftPosition, rightPosition);
    }
    return left;
}

dbQueryCompiler::NodePtr dbQueryCompiler::parseProduct() {
    int leftPosition = position;
    NodePtr left = parsePower();
    while (lookahead == tknMul || lookahead == tknDiv) {
        int token = lookahead;
        int rightPosition = position;
        NodePtr right = parsePower();
        left = arithmetic(token, std::move(left), std::move(right), leftPosition, rightPosition);
    }
    return left;
}

// Powers group to the right, unlike sums and products, so the operands are collected before any
// are joined: 2 to the 3 to the 2 is 2 to the 9, or 512. A leading minus belongs to the term and
// is applied before the power.
dbQueryCompiler::NodePtr dbQueryCompiler::parsePower() {
    std::vector<NodePtr> operands;
    std::vector<int> positions;
    positions.push_back(position);
    operands.push_back(parseTerm());
    while (lookahead == tknPower) {
        if (operands.size() > size_t(dbMaxExprHeight)) error(tooDeep);
        positions.push_back(position);
        operands.push_back(parseTerm());
    }
    NodePtr right = std::move(operands.back());
    for (size_t i = operands.size() - 1; i-- > 0;) {
        // positions[i + 1] is the start of the part already joined, which is the right operand of
        // this step.
        right = power(std::move(operands[i]), std::move(right), positions[i], positions[i + 1]);
    }
    return right;
}

// Chooses the opcode from the operand types. Real is tested first so that one real operand turns
// the other from integer to real: 1 + 2.5 is computed as 1.0 + 2.5. Addition also covers
// rectangles and strings; multiplication and division of those skip the additive branches and
// reach the final error.
dbQueryCompiler::NodePtr dbQueryCompiler::arithmetic(int token, NodePtr left, NodePtr right, int leftPosition,
                                                     int rightPosition) {
    int lt = left->type, rt = right->type;
    bool additive = token == tknAdd || token == tknSub;
    if (lt == exprReal || rt == exprReal) {
        if (lt == exprInteger) {
            left = convertIntToReal(std::move(left));
        } else if (lt != exprReal) {
            error("operands of arithmetic operators should be of integer or real type", leftPosition);
        }
        if (rt == exprInteger) {
            right = convertIntToReal(std::move(right));
        } else if (rt != exprReal) {
            error("operands of arithmetic operator should be of integer or real type", rightPosition);
        }
        int opcode = token == tknAdd   ? opRealAdd
                     : token == tknSub ? opRealSub
                     : token == tknMul ? opRealMul
                                       : opRealDiv;
        return make(opcode, std::move(left), std::move(right));
    }
    if (lt == exprInteger && rt == exprInteger) {
        int opcode = token == tknAdd ? opIntAdd : token == tknSub ? opIntSub : token == tknMul ? opIntMul : opIntDiv;
        return make(opcode, std::move(left), std::move(right));
    }
    if (additive && (lt == exprRectangle || rt == exprRectangle)) {
        if (token == tknSub) error("Operation - is not defined for rectangles", rightPosition);
        // One side has to be a rectangle already for this branch to be taken. Two plain lists are
        // not read as rectangles and end in the error at the bottom.
        if (lt == exprList) left = listToRectangle(std::move(left), leftPosition);
        if (rt == exprList) right = listToRectangle(std::move(right), rightPosition);
        if (left->type != exprRectangle || right->type != exprRectangle) {
            error("Rectangle can be added only with rectangle", rightPosition);
        }
        return make(opRectAdd, std::move(left), std::move(right));
    }
    if (additive && (lt == exprWString || rt == exprWString)) {
        if (token == tknSub) error("Operation - is not defined for strings", rightPosition);
        // One wide operand makes the whole concatenation wide. A null result means that operand
        // was no string at all.
        left = convertToWString(std::move(left));
        right = convertToWString(std::move(right));
        if (!left || !right) {
            error("Operands if concatenation operator should have string type", rightPosition);
        }
        return make(opWStrConcat, std::move(left), std::move(right));
    }
    if (additive && lt == exprString && rt == exprString) {
        if (token == tknSub) error("Operation - is not defined for strings", rightPosition);
        return make(opStrConcat, std::move(left), std::move(right));
    }
    error("operands of arithmentic operator should be of integer or real type", rightPosition);
}

// Two integers stay in integer arithmetic. If either side is real the base becomes real, while an
// integer exponent is kept as it is and selects opRealPowInt rather than being converted.
dbQueryCompiler::NodePtr dbQueryCompiler::power(NodePtr left, NodePtr right, int leftPosition, int rightPosition) {
    int lt = left->type, rt = right->type;
    if (lt == exprInteger && rt == exprInteger) {
        return make(opIntPow, std::move(left), std::move(right));
    }
    if (lt == exprReal || rt == exprReal) {
        if (lt == exprInteger) {
            left = convertIntToReal(std::move(left));
        } else if (lt != exprReal) {
            error("operands of arithmetic operators should be of integer or real type", leftPosition);
        }
        if (rt == exprInteger) return make(opRealPowInt, std::move(left), std::move(right));
        if (rt != exprReal) {
            error("operands of arithmetic operator should be of integer or real type", rightPosition);
        }
        return make(opRealPow, std::move(left), std::move(right));
    }
    error("operands of arithmentic operator should be of integer or real type", rightPosition);
}

// Picks the comparison opcode for a pair of types, converting where one side can adapt to the
// other: integer to real, narrow to wide string, list to rectangle, integer to reference. The
// branches are tried in order, so an integer compared with a real is handled before the pure
// integer case.
dbQueryCompiler::NodePtr dbQueryCompiler::relation(NodePtr left, NodePtr right, int rel, int leftPosition,
                                                   int rightPosition) {
    const char* const badOperand = "operands of relation operator should be of intger, real or string type";
    int lt = left->type, rt = right->type;
    NodePtr result;
    if (lt == exprReal || rt == exprReal) {
        if (lt == exprInteger) {
            left = convertIntToReal(std::move(left));
        } else if (lt != exprReal) {
            error(badOperand, leftPosition);
        }
        if (rt == exprInteger) {
            right = convertIntToReal(std::move(right));
        } else if (rt != exprReal) {
            error(badOperand, rightPosition);
        }
        // Adding rel selects the family member, since relationOf() returns the offset for the
        // operator.
        result = make(opRealEq + rel, std::move(left), std::move(right));
    } else if (lt == exprInteger && rt == exprInteger) {
        result = make(opIntEq + rel, std::move(left), std::move(right));
    } else if (lt == exprWString || rt == exprWString) {
        left = convertToWString(std::move(left));
        right = convertToWString(std::move(right));
        if (!left || !right) error(badOperand, rightPosition);
        result = make(opWStrEq + rel, std::move(left), std::move(right));
    } else if (lt == exprString && rt == exprString) {
        result = make(opStrEq + rel, std::move(left), std::move(right));
    } else if ((lt == exprRectangle && (rt == exprRectangle || rt == exprList)) ||
               (lt == exprList && rt == exprRectangle)) {
        if (lt == exprList) left = listToRectangle(std::move(left), leftPosition);
        if (rt == exprList) right = listToRectangle(std::move(right), rightPosition);
        result = make(opRectEq + rel, std::move(left), std::move(right));
    } else if (lt == exprArray && rt == exprArray) {
        // Comparing arrays needs the comparator from a field descriptor, and a parameter has none.
        // The left side is preferred and the right side is the fallback, so two array parameters
        // can not be compared with each other.
        dbFieldDescriptor* field = arrayField(left.get());
        if (field == nullptr) field = arrayField(right.get());
        if (field == nullptr) {
            error("Operations with array should include at least one record field", rightPosition);
        }
        result = make(opArrayEq + rel, std::move(left), std::move(right));
        result->extra = field->comparator;
    } else if ((lt == exprReference && (rt == exprReference || rt == exprInteger)) ||
               (lt == exprInteger && rt == exprReference)) {
        // References, and booleans below, have no order here, so operators such as < are refused
        // before rel is added to the opcode.
        if (rel != relEq && rel != relNe) {
            error("References can be checked only for equality", rightPosition);
        }
        if (lt == exprInteger) left = make(opIntToRef, std::move(left));
        if (rt == exprInteger) right = make(opIntToRef, std::move(right));
        result = make(opRefEq + rel, std::move(left), std::move(right));
    } else if (lt == exprBoolean && rt == exprBoolean) {
        if (rel != relEq && rel != relNe) {
            error("Boolean variables can be checked only for equality", rightPosition);
        }
        result = make(opBoolEq + rel, std::move(left), std::move(right));
    } else if (lt == exprRaw && rt == exprRaw) {
        dbFieldDescriptor* field = rawField(left.get());
        if (field == nullptr) field = rawField(right.get());
        if (field == nullptr) {
            error("Operations with raw binary types should include at least one record field", rightPosition);
        }
        result = make(opRawEq + rel, std::move(left), std::move(right));
        // The node keeps the field's stored size and comparator.
        result->offset = uint16_t(field->storedSize);
        result->extra = field->comparator;
    } else {
        error("operands of relation operator should be of integer, real or string type", rightPosition);
    }
    // Done once at the end for all the families, so that "5 < x" and "x > 5" give the same shape
    // of tree.
    return mirrorIfConstantFirst(std::move(result));
}

// Converts the value and both bounds to one common type and builds a single three-operand node.
// The real test comes first: in "x between 1 and 2.5" with an integer x, both x and 1 are
// converted to real.
dbQueryCompiler::NodePtr dbQueryCompiler::between(NodePtr value, NodePtr low, NodePtr high, int valuePosition,
                                                  int lowPosition, int highPosition) {
    const char* const badOperand = "operand of BETWEEN operator should be of integer, real or string type";
    int vt = value->type, lt = low->type, ht = high->type;
    if (vt == exprReal || lt == exprReal || ht == exprReal) {
        NodePtr* operands[3] = {&value, &low, &high};
        const int positions[3] = {valuePosition, lowPosition, highPosition};
        // The loop goes through pointers because a conversion replaces the owning pointer of the
        // operand. It also keeps each operand paired with its own position for the error message.
        for (int i = 0; i < 3; i++) {
            NodePtr& operand = *operands[i];
            if (operand->type == exprInteger) {
                operand = convertIntToReal(std::move(operand));
            } else if (operand->type != exprReal) {
                error(badOperand, positions[i]);
            }
        }
        return make(opRealBetween, std::move(value), std::move(low), std::move(high));
    }
    if (vt == exprInteger && lt == exprInteger && ht == exprInteger) {
        return make(opIntBetween, std::move(value), std::move(low), std::move(high));
    }
    if (vt == exprArray && lt == exprArray && ht == exprArray) {
        dbFieldDescriptor* field = arrayField(value.get());
        // Only the tested value is asked for its field, not the bounds, so the comparator has to
        // come from the left of BETWEEN. The raw case below works the same way.
        if (field == nullptr) {
            error("Operations with array should include at least one record field", lowPosition);
        }
        NodePtr result = make(opArrayBetween, std::move(value), std::move(low), std::move(high));
        result->extra = field->comparator;
        return result;
    }
    if (vt == exprWString || lt == exprWString || ht == exprWString) {
        value = convertToWString(std::move(value));
        low = convertToWString(std::move(low));
        high = convertToWString(std::move(high));
        if (!value || !low || !high) error(badOperand, highPosition);
        return make(opWStrBetween, std::move(value), std::move(low), std::move(high));
    }
    if (vt == exprString && lt == exprString && ht == exprString) {
        return make(opStrBetween, std::move(value), std::move(low), std::move(high));
    }
    if (vt == exprRaw && lt == exprRaw && ht == exprRaw) {
        dbFieldDescriptor* field = rawField(value.get());
        if (field == nullptr) {
            error("Operations with raw binary types should include at least one record field", lowPosition);
        }
        NodePtr result = make(opRawBetween, std::move(value), std::move(low), std::move(high));
        result->offset = uint16_t(field->storedSize);
        result->extra = field->comparator;
        return result;
    }
    error("operands of BETWEEN operator should be of integer, real or string type", lowPosition);
}

// Builds the cheapest node that gives the meaning of LIKE. A constant pattern without wildcards
// becomes an equality test and '%text%' becomes a substring search; other patterns use the general
// matcher. With an ESCAPE clause these shortcuts are skipped, because a wildcard in the pattern
// may then stand for itself.
dbQueryCompiler::NodePtr dbQueryCompiler::like(NodePtr text, NodePtr pattern, int rightPosition) {
    auto isText = [](const NodePtr& n) { return n->type == exprString || n->type == exprWString; };
    if (!isText(text) || !isText(pattern)) {
        error("operands of LIKE operator should be of string type", rightPosition);
    }
    // Describes the whole comparison, in contrast to narrow further down, which describes the
    // pattern alone. A narrow pattern can be matched against a wide text.
    bool wide = text->type == exprWString || pattern->type == exprWString;
    if (lookahead == tknEscape) {
        if (scan() != tknStringConst) error("String literal espected after ESCAPE");
        // The escape character is the literal's first character: an empty
        // literal has none and a byte above 127 is not a whole character.
        if (stringLength < 2 || static_cast<unsigned char>(stringValue[0]) >= 0x80) {
            error("Bad escape character");
        }
        // The node takes the scanner's buffer over before scan() moves on to the next token.
        NodePtr escape(dbExprNode::stringConst(stringValue.release(), stringLength));
        scan();
        if (wide) {
            text = convertToWString(std::move(text));
            pattern = convertToWString(std::move(pattern));
            escape = convertToWString(std::move(escape));
            return make(opWStrLikeEsc, std::move(text), std::move(pattern), std::move(escape));
        }
        return make(opStrLikeEsc, std::move(text), std::move(pattern), std::move(escape));
    }
    if (pattern->opcode == opStringConst || pattern->opcode == opWStringConst) {
        bool narrow = pattern->opcode == opStringConst;
        // The stored count includes the terminator, which must not be searched or copied as text.
        int length = narrow ? pattern->str.count - 1 : pattern->wstr.count - 1;
        int first = narrow ? findWildcard(pattern->str.chars, length) : findWildcard(pattern->wstr.chars, length);
        if (first < 0) {
            if (wide) {
                text = convertToWString(std::move(text));
                pattern = convertToWString(std::move(pattern));
                return make(opWStrEq, std::move(text), std::move(pattern));
            }
            return make(opStrEq, std::move(text), std::move(pattern));
        }
        auto at = [&](int i) -> int { return narrow ? pattern->str.chars[i] : pattern->wstr.chars[i]; };
        // At least two characters are required so that a single '%' is not taken for both the
        // opening and the closing wildcard.
        if (first == 0 && length >= 2 && at(0) == '%' && at(length - 1) == '%') {
            // Looks between the outer signs. For '%abc%' the length is 5 and the 3 inner
            // characters are searched; '%a_c%' still contains a wildcard and falls through to the
            // general matcher.
            int inner = narrow ? findWildcard(pattern->str.chars + 1, length - 2)
                               : findWildcard(pattern->wstr.chars + 1, length - 2);
            if (inner < 0) {
                NodePtr core;
                if (narrow) {
                    // The 3 inner characters of '%abc%' and a terminator fill length - 1 = 4
                    // places. The copy is made in the pattern's own width and before the pattern
                    // is freed, since it reads from it.
                    char* chars = new char[size_t(length - 1)];
                    memcpy(chars, pattern->str.chars + 1, size_t(length - 2));
                    chars[length - 2] = '\0';
                    core.reset(dbExprNode::stringConst(chars, length - 1));
                } else {
                    char16_t* chars = new char16_t[size_t(length - 1)];
                    memcpy(chars, pattern->wstr.chars + 1, size_t(length - 2) * sizeof(char16_t));
                    chars[length - 2] = u'\0';
                    core.reset(dbExprNode::wstringConst(chars, length - 1));
                }
                pattern.reset();
                if (wide) {
                    core = convertToWString(std::move(core));
                    text = convertToWString(std::move(text));
                    // The text to look for comes first and the text to search second, the reverse
                    // of the LIKE operands but the same order that in() uses.
                    return make(opInWString, std::move(core), std::move(text));
                }
                return make(opInString, std::move(core), std::move(text));
            }
        }
    }
    if (wide) {
        text = convertToWString(std::move(text));
        pattern = convertToWString(std::move(pattern));
        return make(opWStrLike, std::move(text), std::move(pattern));
    }
    return make(opStrLike, std::move(text), std::move(pattern));
}

// The meaning of IN follows from the right side: substring search in a string, containment in a
// rectangle, membership in an array, or comparison with each element of a list. Cases that end in
// error() do not run on into the next one, because that call does not return.
dbQueryCompiler::NodePtr dbQueryCompiler::in(NodePtr value, NodePtr set, int leftPosition, int rightPosition) {
    int vt = value->type;
    switch (set->type) {
        case exprString:
        case exprWString:
            if (vt == exprString && set->type == exprString) {
                return make(opInString, std::move(value), std::move(set));
            }
            if (vt != exprString && vt != exprWString) {
                error("Left operand of IN expression hasn't string type", leftPosition);
            }
            value = convertToWString(std::move(value));
            set = convertToWString(std::move(set));
            return make(opInWString, std::move(value), std::move(set));
        case exprRectangle:
            if (vt == exprRectangle) {
                // "value inside set" is written as "set contains value" when the value is fixed,
                // which keeps the constant on the right, as mirrorIfConstantFirst() does for other
                // comparisons.
                if (value->isConstantOrParameter()) {
                    return make(opRectGe, std::move(set), std::move(value));
                }
                return make(opRectLe, std::move(value), std::move(set));
            }
            if (vt == exprList) {
                // Four constants in parentheses on the left are a rectangle constant, so they take
                // the same reversed form.
                value = listToRectangle(std::move(value), leftPosition);
                return make(opRectGe, std::move(set), std::move(value));
            }
            error("Left operand of IN expression hasn't rectangle type", leftPosition);
        case exprArray: {
            const char* const mismatch = "Type of selective expression of IN operator doesn't match type of the array";
            int elementType = arrayElementType(set.get());
            switch (elementType) {
                case dbField::tpBool:
                    if (vt != exprBoolean) error(mismatch, leftPosition);
                    return make(opInBoolArray, std::move(value), std::move(set));
                case dbField::tpInt1:
                case dbField::tpInt2:
                case dbField::tpInt4:
                case dbField::tpInt8:
                    if (vt != exprInteger) error(mismatch, leftPosition);
                    // The opcode is computed from the element type, so the array opcodes must
                    // follow the order of the type codes counted from tpBool. An integer value of
                    // any origin fits each of the four integer widths.
                    return make(opInBoolArray + elementType, std::move(value), std::move(set));
                case dbField::tpReal4:
                case dbField::tpReal8:
                    // An integer value is not converted for a real array, whereas expandInList()
                    // does convert it when comparing with a real list element.
                    if (vt != exprReal) error(mismatch, leftPosition);
                    return make(opInBoolArray + elementType, std::move(value), std::move(set));
                case dbField::tpString:
                    // A wide value is compared by its UTF-8 form, the form in
                    // which the evaluator compares the two widths.
                    if (vt == exprWString) {
                        value = make(opWStrToStr, std::move(value));
                    } else if (vt != exprString) {
                        error(mismatch, leftPosition);
                    }
                    return make(opInStringArray, std::move(value), std::move(set));
                case dbField::tpWString:
                    value = convertToWString(std::move(value));
                    if (!value) error(mismatch, leftPosition);
                    return make(opInWStringArray, std::move(value), std::move(set));
                case dbField::tpRect:
                    // The conversion changes the type of the value, so the test after it looks at
                    // the node again instead of using vt.
                    if (vt == exprList) value = listToRectangle(std::move(value), leftPosition);
                    if (value->type != exprRectangle) error(mismatch, leftPosition);
                    return make(opInRectArray, std::move(value), std::move(set));
                case dbField::tpReference:
                    // An integer is turned into a reference first, as relation() does for
                    // equality.
                    if (vt == exprInteger) {
                        value = make(opIntToRef, std::move(value));
                    } else if (vt != exprReference) {
                        error(mismatch, leftPosition);
                    }
                    return make(opInReferenceArray, std::move(value), std::move(set));
                default: error(mismatch, leftPosition);
            }
        }
        case exprList:
            // With a rectangle on the left, the list is read as the four coordinates of one
            // rectangle and not as a set of alternatives.
            if (vt == exprRectangle) {
                set = listToRectangle(std::move(set), rightPosition);
                return make(opRectLe, std::move(value), std::move(set));
            }
            // An empty list is a single opList node without an element. Nothing can be in it, so
            // the value is dropped, and expandInList() can rely on at least one element.
            if (set->operand[0] == nullptr) return make(opFalse);
            return expandInList(std::move(value), std::move(set), rightPosition);
        default: error("List of expressions or array expected", rightPosition);
    }
}

// Rewrites a list test as equalities joined by OR: x in (1, 2, 3) becomes x = 1 or (x = 2 or x =
// 3). Types are matched separately for each element, so an integer value can be compared with 1 as
// an integer and with 2.5 as a real in the same list.
dbQueryCompiler::NodePtr dbQueryCompiler::expandInList(NodePtr value, NodePtr list, int listPosition) {
    std::vector<NodePtr> elements;
    // Moves the elements out of the chain. The link has to forget each one, otherwise freeing the
    // list would free nodes that the vector now owns.
    for (dbExprNode* link = list.get(); link != nullptr; link = link->operand[1]) {
        elements.emplace_back(link->operand[0]);
        link->operand[0] = nullptr;
    }
    list.reset();
    std::vector<NodePtr> tests;
    for (size_t k = 0; k < elements.size(); k++) {
        // Each equality needs its own value node, so the value is copied for every element but the
        // last, which receives the original.
        NodePtr v = k + 1 == elements.size() ? std::move(value) : NodePtr(new dbExprNode(*value));
        NodePtr e = std::move(elements[k]);
        int vt = v->type, et = e->type;
        NodePtr test;
        if (vt == exprInteger && et == exprReal) {
            test = make(opRealEq, convertIntToReal(std::move(v)), std::move(e));
        } else if (vt == exprInteger && et == exprReference) {
            test = make(opRefEq, make(opIntToRef, std::move(v)), std::move(e));
        } else if (vt == exprInteger && et == exprInteger) {
            test = make(opIntEq, std::move(v), std::move(e));
        } else if (vt == exprReal && (et == exprReal || et == exprInteger)) {
            if (et == exprInteger) e = convertIntToReal(std::move(e));
            test = make(opRealEq, std::move(v), std::move(e));
        } else if ((vt == exprWString && (et == exprString || et == exprWString)) ||
                   (vt == exprString && et == exprWString)) {
            test = make(opWStrEq, convertToWString(std::move(v)), convertToWString(std::move(e)));
        } else if (vt == exprString && et == exprString) {
            test = make(opStrEq, std::move(v), std::move(e));
        } else if (vt == exprReference && (et == exprReference || et == exprInteger)) {
            if (et == exprInteger) e = make(opIntToRef, std::move(e));
            test = make(opRefEq, std::move(v), std::move(e));
        } else if (vt == exprBoolean && et == exprBoolean) {
            test = make(opBoolEq, std::move(v), std::move(e));
        } else if (vt == exprRaw && et == exprRaw) {
            // Either side may supply the field. The size and comparator are then stored in the
            // node as in relation().
            dbFieldDescriptor* field = rawField(v.get());
            if (field == nullptr) field = rawField(e.get());
            if (field == nullptr) {
                error("Operations with raw binary types should include at least one record field", listPosition);
            }
            test = make(opRawEq, std::move(v), std::move(e));
            test->offset = uint16_t(field->storedSize);
            test->extra = field->comparator;
        } else {
            char message[128];
            // Elements are counted from 1 in the message.
            snprintf(message, sizeof message, "Expression %d in right part of IN operator have incompatible type",
                     int(k + 1));
            error(message, listPosition);
        }
        tests.push_back(std::move(test));
    }
    NodePtr result = std::move(tests.back());
    // The last test is the starting point, so a list with one element yields its equality without
    // any OR.
    for (size_t i = tests.size() - 1; i-- > 0;) {
        result = make(opOr, std::move(tests[i]), std::move(result));
    }
    return result;
}

// Reads a list as a rectangle constant. It must hold exactly four elements and each must be an
// integer or real constant; an expression or parameter is refused. Negative coordinates are
// accepted because parseTermBody() folds the minus sign into the constant.
dbQueryCompiler::NodePtr dbQueryCompiler::listToRectangle(NodePtr list, int listPosition) {
    int32_t coordinates[4];
    int n = 0;
    // Testing operand[0] as well stops at the node of an empty list, which then fails the count of
    // four.
    for (dbExprNode* link = list.get(); link != nullptr && link->operand[0] != nullptr; link = link->operand[1]) {
        const dbExprNode* element = link->operand[0];
        // Tested before the element is stored, so a fifth element can not be written past the
        // array.
        if (n == 4) error("Bad rectangle constant", listPosition);
        if (element->opcode == opIntConst) {
            // The bounds are open because the conversion drops the fraction: 2147483647.9 still
            // fits as 2147483647. Values beyond them, and NaN, fail the test and are reported,
            // since converting them would be undefined.
            coordinates[n++] = int32_t(uint32_t(uint64_t(element->intValue)));
        } else if (element->opcode == opRealConst && element->realValue > -2147483649.0 &&
                   element->realValue < 2147483648.0) {
            coordinates[n++] = int32_t(element->realValue);
        } else {
            error("Bad rectangle constant", listPosition);
        }
    }
    if (n != 4) error("Bad rectangle constant", listPosition);
    return NodePtr(dbExprNode::rectConst(coordinates[0], coordinates[1], coordinates[2], coordinates[3]));
}

// ---- terms ----

dbQueryCompiler::NodePtr dbQueryCompiler::parseTerm() {
    // Recursion in the expression parser comes back through this method, so the counter limits how
    // much stack a query can use. An error leaves the counter raised, and begin() resets it.
    if (++nesting > dbMaxQueryNesting) error(tooDeep);
    // Remembers the token in front of the term, which decides further down whether a parenthesis
    // after IN is a list.
    int before = lookahead;
    int token = scan();
    int termPosition = tokenPosition;
    if (token == tknWhere) {
        // Only the first WHERE is recorded. The keyword itself adds nothing to the tree and the
        // term after it is read in its place.
        if (wherePosition == 0) wherePosition = position;
        before = token;
        token = scan();
        termPosition = tokenPosition;
    }
    NodePtr result;
    if (token == tknLpar) {
        if (scan() == tknRpar) {
            result = make(opList);
        } else {
            // The token after '(' was read just to recognise "()". It is put back so that
            // parseOr() starts with it.
            unget(lookahead);
            NodePtr expr = parseOr();
            if (lookahead == tknComma) {
                result = parseList(std::move(expr), termPosition);
            } else {
                if (lookahead != tknRpar) error("')' expected");
                // A single expression in parentheses is normally just grouping, but after IN it is
                // a list of one. Without this, "x in (5)" would give in() a plain integer and be
                // refused. It also makes 'ab' in (name) an equality test, while 'ab' in name is a
                // substring search.
                result = before == tknIn ? make(opList, std::move(expr)) : std::move(expr);
            }
        }
        // Passes over the closing parenthesis, which all the branches above leave as the current
        // token.
        scan();
    } else {
        result = parseTermBody(token, termPosition);
    }
    nesting -= 1;
    return result;
}

// Takes over after the first element, which parseTerm() had to read before it could see the comma.
// The list is a chain of opList nodes with the element in operand[0] and the rest in operand[1],
// null at the end. The closing parenthesis stays in lookahead for the caller.
dbQueryCompiler::NodePtr dbQueryCompiler::parseList(NodePtr first, int listPosition) {
    std::vector<NodePtr> elements;
    elements.push_back(std::move(first));
    while (lookahead == tknComma) {
        if (elements.size() >= size_t(dbMaxExprHeight)) error(tooDeep);
        elements.push_back(parseOr());
    }
    if (lookahead != tknRpar) error("')' expected");
    NodePtr list;
    // Built from the back, because a node must receive the remainder of the chain when it is made.
    for (size_t i = elements.size(); i-- > 0;) {
        list = make(opList, std::move(elements[i]), std::move(list));
    }
    return list;
}

// Reads a term that does not start with a parenthesis. Terms that can be followed by '.' or '['
// are put into a PathState and finished by parseField(); the others are returned directly.
dbQueryCompiler::NodePtr dbQueryCompiler::parseTermBody(int token, int termPosition) {
    PathState path;
    switch (token) {
        case tknIdent: {
            // EXISTS variables are looked up before fields and from the innermost outwards, so an
            // inner variable hides an outer one and either hides a field of that name. Names are
            // compared by address, which requires the scanner to deliver one pointer for equal
            // names.
            for (size_t i = bindings.size(); i-- > 0;) {
                if (bindings[i].name == nameValue) {
                    // parseExists() builds its loop only for variables marked here.
                    bindings[i].used = true;
                    NodePtr var = make(opExistsVar);
                    var->offset = uint16_t(bindings[i].index);
                    scan();
                    return var;
                }
            }
            dbFieldDescriptor* field = table != nullptr ? table->findField(nameValue) : nullptr;
            if (field == nullptr) error("Field not found", termPosition);
            scan();
            path.field = field;
            // A structure has no value of its own. The node stays empty until parseField() reaches
            // a component that can be loaded.
            if (field->type != dbField::tpStruct) {
                path.node = load(field, nullptr);
                path.refTable = field->targetTable;
            }
            return parseField(std::move(path), termPosition);
        }
        case tknIntConst: scan(); return NodePtr(dbExprNode::intConst(intValue));
        case tknRealConst: scan(); return NodePtr(dbExprNode::realConst(realValue));
        case tknStringConst:
            // The string moves into the node before scan() goes on, so the node owns the
            // characters.
            path.node.reset(dbExprNode::stringConst(stringValue.release(), stringLength));
            scan();
            return parseField(std::move(path), termPosition);
        case tknParam:
            path.node = makeParameter();
            path.refTable = paramTable;
            scan();
            return parseField(std::move(path), termPosition);
        case tknSub: {
            int operandPosition = position;
            // The minus applies to one term, so it binds tighter than any binary operator.
            // Constants are negated on the spot and stay constants, which listToRectangle() needs
            // for negative coordinates.
            NodePtr operand = parseTerm();
            if (operand->type == exprInteger) {
                if (operand->opcode == opIntConst) {
                    // Subtracting as unsigned makes the smallest integer wrap to itself instead of
                    // overflowing a signed value.
                    operand->intValue = int64_t(0 - uint64_t(operand->intValue));
                    return operand;
                }
                return make(opIntNeg, std::move(operand));
            }
            if (operand->type == exprReal) {
                if (operand->opcode == opRealConst) {
                    operand->realValue = -operand->realValue;
                    return operand;
                }
                return make(opRealNeg, std::move(operand));
            }
            error("Unary minus can be applied only to integer or real expressions", operandPosition);
        }
        case tknAdd: error("Using of unary plus operator has no sence");
        case tknNot: {
            int operandPosition = position;
            // NOT takes a whole comparison: "not a = b" is not (a = b), while "not a and b" is
            // (not a) and b. On integers it inverts the bits, so "not 5" folds to -6.
            NodePtr operand = parseComparison();
            if (operand->type == exprBoolean) return make(opNot, std::move(operand));
            if (operand->type == exprInteger) {
                if (operand->opcode == opIntConst) {
                    operand->intValue = ~operand->intValue;
                    return operand;
                }
                return make(opIntBitNot, std::move(operand));
            }
            error("NOT operator can be applied only to integer or boolean expressions", operandPosition);
        }
        case tknNull: scan(); return make(opNull);
        case tknTrue: scan(); return make(opTrue);
        case tknFalse: scan(); return make(opFalse);
        case tknCurrent:
        case tknFirst:
        case tknLast:
            path.node = make(token == tknCurrent ? opCurrent : token == tknFirst ? opFirst : opLast);
            // These stand for records of the queried table, so a following '.' looks up its fields
            // there.
            path.refTable = table;
            scan();
            return parseField(std::move(path), termPosition);
        case tknLength:
        case tknLower:
        case tknUpper:
        case tknAbs:
        case tknArea:
        case tknInteger:
        case tknReal:
        case tknString:
        case tknWString: path.node = parseFunction(token); return parseField(std::move(path), termPosition);
        case tknExists: return parseExists();
        case tknStart:
        case tknOrder:
        case tknLimit:
        // The condition is missing, as in "order by name". No scan() is made here, because the
        // clause keyword must still be in lookahead when compile() checks for it.
        case tknEof: return make(opEmptyCondition);
        default: error("operand expected");
    }
}

// The argument is a single term, so parentheses are read by parseTerm() as ordinary grouping and
// "length name + 1" means (length name) + 1. A case whose types do not fit ends in error() and
// does not fall into the next function.
dbQueryCompiler::NodePtr dbQueryCompiler::parseFunction(int token) {
    int operandPosition = position;
    NodePtr operand = parseTerm();
    int type = operand->type;
    switch (token) {
        case tknLength:
            if (type == exprArray) return make(opArrayLength, std::move(operand));
            if (type == exprString) return make(opStringLength, std::move(operand));
            if (type == exprWString) return make(opWStringLength, std::move(operand));
            error("LENGTH function is defined only for arrays and strings", operandPosition);
        case tknLower:
            if (type == exprString) return make(opStrLower, std::move(operand));
            if (type == exprWString) return make(opWStrLower, std::move(operand));
            error("LOWER function can be applied only to string argument", operandPosition);
        case tknUpper:
            if (type == exprString) return make(opStrUpper, std::move(operand));
            if (type == exprWString) return make(opWStrUpper, std::move(operand));
            error("UPPER function can be applied only to string argument", operandPosition);
        case tknAbs:
            if (type == exprInteger) return make(opIntAbs, std::move(operand));
            if (type == exprReal) return make(opRealAbs, std::move(operand));
            error("ABS function can be applied only to integer or real expression", operandPosition);
        case tknArea:
            // "area (0, 0, 2, 3)" arrives as a list of four elements and is turned into a
            // rectangle. The next test therefore reads the type from the operand again.
            if (type == exprList) operand = listToRectangle(std::move(operand), operandPosition);
            if (operand->type == exprRectangle) return make(opRectArea, std::move(operand));
            error("AREA function can be applied only to rectangles", operandPosition);
        case tknInteger:
            if (type == exprReal) return make(opRealToInt, std::move(operand));
            error("INTEGER function can be applied only to expression of real type", operandPosition);
        case tknReal:
            if (type == exprInteger) return make(opIntToReal, std::move(operand));
            error("REAL function can be applied only to expression of integer type", operandPosition);
        case tknString:
            if (type == exprInteger) return make(opIntToStr, std::move(operand));
            if (type == exprReal) return make(opRealToStr, std::move(operand));
            if (type == exprWString) return make(opWStrToStr, std::move(operand));
            error("STRING function can be applied only to integer or real expression", operandPosition);
        default:  // tknWString
            if (type == exprString) return make(opStrToWStr, std::move(operand));
            error("WSTRING function can be applied only to string expression", operandPosition);
    }
}

// Follows a chain of '.' and '[' from a starting term. An empty path.node means the path stands on
// a structure: path.field describes it and path.base, if set, locates the record or element around
// it. For boss.addr.city, boss is loaded as a reference, addr sets the base to an opDeref of it,
// and city is loaded through that base.
dbQueryCompiler::NodePtr dbQueryCompiler::parseField(PathState path, int termPosition) {
    while (lookahead == tknDot || lookahead == tknLbr) {
        if (lookahead == tknDot) {
            if (scan() != tknIdent) error("identifier expected");
            // Inside a structure, the base is kept while descending through nested structures. It
            // is still empty if the path began in the current record, which makes load() choose
            // the record form.
            if (!path.node) {
                dbCheck(path.field != nullptr && path.field->type == dbField::tpStruct);
                dbFieldDescriptor* component = dbFieldDescriptor::findComponent(path.field, nameValue);
                if (component == nullptr) error("Field not found");
                path.field = component;
                if (component->type != dbField::tpStruct) {
                    path.node = load(component, std::move(path.base));
                    path.refTable = component->targetTable;
                }
            } else {
                if (path.node->type != exprReference) {
                    error("Left operand of '.' should be structure or reference");
                }
                // The target table was noted when the reference was loaded. A reference without
                // one can not be followed and gives the same error as an unknown field.
                dbTableDescriptor* target = path.refTable;
                dbFieldDescriptor* field = target != nullptr ? target->findField(nameValue) : nullptr;
                if (field == nullptr) error("Field not found");
                // Moving the node into opDeref leaves path.node empty, which is the state the loop
                // expects if the field turns out to be a structure.
                path.base = make(opDeref, std::move(path.node));
                path.field = field;
                if (field->type != dbField::tpStruct) {
                    path.node = load(field, std::move(path.base));
                    path.refTable = field->targetTable;
                }
            }
            scan();
            continue;
        }
        // "[" index "]"
        if (!path.node) error("Index can be applied only to arrays");
        int type = path.node->type;
        if (type != exprArray && type != exprString && type != exprWString && type != exprRectangle) {
            error("Index can be applied only to arrays");
        }
        int indexPosition = position;
        NodePtr index = parseOr();
        // exprIndexVar is accepted beside integers so that an EXISTS variable can serve as an
        // index.
        if (index->type != exprInteger && index->type != exprIndexVar) {
            error("Index should have integer type", indexPosition);
        }
        if (lookahead != tknRbr) error("']' expected");
        scan();
        // Indexing a string or a rectangle ends the path, so a further '.' or '[' is left in
        // lookahead. Array elements go on through the loop, since they may be structures,
        // references or arrays themselves.
        if (type == exprString) return make(opStringChar, std::move(path.node), std::move(index));
        if (type == exprWString) {
            return make(opWStringChar, std::move(path.node), std::move(index));
        }
        if (type == exprRectangle) {
            return make(opRectCoord, std::move(path.node), std::move(index));
        }
        // The descriptor has to be taken from the node before the node is moved into
        // opArrayElement below.
        dbFieldDescriptor* arrayDescriptor = isFieldLoad(path.node.get()) ? path.node->field : nullptr;
        dbFieldDescriptor* element = arrayDescriptor != nullptr ? arrayDescriptor->components : nullptr;
        int elementSize = element != nullptr ? int(element->storedSize) : 4;
        dbTableDescriptor* elementTable = path.refTable;
        path.base = make(opArrayElement, std::move(path.node), std::move(index));
        // The size of one element is kept in the node, 4 when there is no descriptor.
        path.base->offset = uint16_t(elementSize);
        path.field = element;
        if (element == nullptr) {
            // An array without descriptor (a parameter) holds references.
            path.node.reset(new dbExprNode(opPtrReference));
            path.node->operand[0] = path.base.release();
            path.node->field = nullptr;
            path.node->updateHeight();
            path.refTable = elementTable;
        } else if (element->type != dbField::tpStruct) {
            path.node = load(element, std::move(path.base));
            // The element's own target table is preferred. If it names none, the table known for
            // the array is carried on, so that items[0].name can still be resolved.
            path.refTable = element->targetTable != nullptr ? element->targetTable : elementTable;
        }
    }
    // The path ended on a structure, which can not be used as a value without naming a component.
    if (!path.node) error("'.' expected");
    return std::move(path.node);
}

// Parses "exists i: (items[i] = 5)". The body is one term, so a comparison needs parentheses. The
// variable is visible only in the body, and at most four may be open at once, with indexes 0 to 3.
dbQueryCompiler::NodePtr dbQueryCompiler::parseExists() {
    if (scan() != tknIdent) error("Free variable name expected");
    if (existsDepth == 4) error("Too many nested EXISTS clauses\n");
    // Kept aside because later identifiers replace nameValue before the check at the end.
    const char* name = nameValue;
    bindings.push_back(Binding{name, false, existsDepth});
    existsDepth += 1;
    int colonPosition = position;
    if (scan() != tknColon) error("':' expected", colonPosition);
    int bodyPosition = position;
    NodePtr body = parseTerm();
    if (body->type != exprBoolean) {
        error("Expresion in EXISTS clause should be of boolean type", bodyPosition);
    }
    // Releasing the depth lets neighbouring clauses reuse an index: two EXISTS joined by AND both
    // get index 0.
    existsDepth -= 1;
    // Clauses inside the body must have removed their own bindings, which leaves this one on top.
    dbCheck(!bindings.empty() && bindings.back().name == name);
    Binding binding = bindings.back();
    bindings.pop_back();
    // A body that does not mention the variable has the same result for each index, so it is
    // returned without an opExists around it.
    if (!binding.used) return body;
    NodePtr result = make(opExists, std::move(body));
    result->offset = uint16_t(binding.index);
    return result;
}

// ---- clauses after the condition ----

void dbQueryCompiler::parseOrderBy(dbQuery& result) {
    // Each key becomes a node appended through link, so the list keeps the order of the text.
    // After the last key, lookahead holds the token that follows it.
    if (scan() != tknBy) error("BY expected after ORDER");
    dbOrderByNode** link = &result.orderBy;
    do {
        int parentheses = 0;
        int token;
        while ((token = scan()) == tknLpar) parentheses += 1;
        // The loop has read one token beyond the opening parentheses. It goes back so that
        // parseOr() sees the whole key.
        unget(token);
        int keyPosition = tokenPosition;
        NodePtr key = parseOr();
        dbOrderByNode* node = new dbOrderByNode;
        *link = node;  // owned by the query from here; destroy() frees it on error
        link = &node->next;
        node->table = table;
        // The direction is read before the closing parentheses are matched, which is what allows
        // the form "order by (name desc)".
        if (lookahead == tknDesc) {
            node->ascending = false;
            scan();
        } else if (lookahead == tknAsc) {
            scan();
        }
        while (lookahead == tknRpar) {
            if (parentheses == 0) error("Unbalanced parentheses ");
            parentheses -= 1;
            scan();
        }
        // A plain field of the record is stored as a descriptor and its expression is dropped. A
        // rectangle is left out of this range on purpose of its type: it continues to the check
        // below and is refused as not scalar.
        if (key->opcode >= opRecBool && key->opcode <= opRecRaw && key->opcode != opRecRect) {
            node->field = key->field;
        } else if (key->opcode == opArrayLength && key->operand[0]->opcode == opRecArray) {
            // Sorting by the length of an array field is also stored as the field alone, so a key
            // whose field is an array stands for its length.
            node->field = key->operand[0]->field;
        } else {
            int type = key->type;
            if (type != exprInteger && type != exprBoolean && type != exprReal && type != exprString &&
                type != exprWString && type != exprReference) {
                error("Expressions in ORDER BY part should have scalar type", keyPosition);
            }
            // Computed keys keep their expression, which the query owns from here.
            node->expr = key.release();
        }
    } while (lookahead == tknComma);
}

// Stores the starting point of a traversal and then the optional FOLLOW BY fields. A parameter
// must refer to the queried table, since the traversal starts from its records.
void dbQueryCompiler::parseStartFollow(dbQuery& result) {
    if (scan() != tknFrom) error("FROM expected after START");
    switch (scan()) {
        case tknFirst: result.startFrom = dbCompiledQuery::StartFromFirst; break;
        case tknLast: result.startFrom = dbCompiledQuery::StartFromLast; break;
        case tknParam:
            if (paramKind == elemReferenceParam) {
                if (paramTable != table) error("Incompatiable type of reference variable");
                result.startFrom = dbCompiledQuery::StartFromRef;
            } else if (paramKind == elemRefArrayParam || paramKind == elemRefArrayPtrParam) {
                if (paramTable != table) {
                    error("Incompatiable type of array of reference variable");
                }
                result.startFrom = paramKind == elemRefArrayParam ? dbCompiledQuery::StartFromArray
                                                                  : dbCompiledQuery::StartFromArrayPtr;
            } else {
                error("Reference or array of reference variable expected");
            }
            // The address is stored, not the reference found there now.
            result.startFromParam = paramAddress;
            break;
        default: error("FIRST, LAST or reference varaible expected");
    }
    // Without FOLLOW, the token just read is already the one compile() needs to look at next.
    if (scan() != tknFollow) return;
    if (scan() != tknBy) error("BY expected after FOLLOW");
    do {
        if (scan() != tknIdent) error("Field name expected");
        dbFieldDescriptor* field = table != nullptr ? table->findField(nameValue) : nullptr;
        if (field == nullptr) error("Field not found");
        // A structure can not be followed itself, so the path has to continue with '.' until it
        // reaches a field of another type.
        while (field->type == dbField::tpStruct) {
            if (scan() != tknDot) error("'.' expected");
            if (scan() != tknIdent) error("Field name expected");
            field = dbFieldDescriptor::findComponent(field, nameValue);
            if (field == nullptr) error("Field not found");
        }
        // The field must lead back to records of this same table, either directly or as an array
        // of references.
        bool compatible = (field->type == dbField::tpReference && field->targetTable == table) ||
                          (field->type == dbField::tpArray && field->components != nullptr &&
                           field->components->type == dbField::tpReference && field->components->targetTable == table);
        if (!compatible) {
            error("Follow field should be of compatibale reference or array of reference type");
        }
        dbFollowByNode* node = new dbFollowByNode;
        node->field = field;
        // New nodes go to the front, so the list runs against the text: "follow by a, b" is stored
        // as b, then a.
        node->next = result.followBy;
        result.followBy = node;
    } while (scan() == tknComma);
}

// Reads one or two numbers: "limit 10" means start 0 and count 10, "limit 5, 10" means start 5 and
// count 10. Each may be a constant or an int4 parameter, and a parameter is stored by address with
// a zero beside it in place of the value.
void dbQueryCompiler::parseLimit(dbQuery& result) {
    uint32_t values[2];
    const int32_t* params[2];
    int n = 0;
    do {
        switch (scan()) {
            case tknIntConst:
                values[n] = uint32_t(uint64_t(intValue));
                params[n] = nullptr;
                break;
            case tknParam:
                if (paramKind != elemInt4Param) error("LIMIT parameter should have int4 type");
                values[n] = 0;
                params[n] = static_cast<const int32_t*>(paramAddress);
                break;
            default: error("Parameter or integer constant expected");
        }
        n += 1;
    } while (n < 2 && scan() == tknComma);
    // With two numbers the loop ends on n < 2 without calling scan(), so the token after the
    // second one is read here. With one number, the search for a comma has already done that.
    if (n == 2) scan();
    if (n == 1) {
        result.limitStart = 0;
        result.limitStartParam = nullptr;
        result.limitCount = values[0];
        result.limitCountParam = params[0];
    } else {
        result.limitStart = values[0];
        result.limitStartParam = params[0];
        result.limitCount = values[1];
        result.limitCountParam = params[1];
    }
    // Set after both halves are filled in, so an error in the clause leaves it untouched.
    result.limitSpecified = true;
}
