/*
 * Compiles query texts and compares the outcome with an expected printed tree, or with an expected
 * error message and position. Most tests are tables of cases run through expectTrees or
 * expectErrors; the rest build a dbQuery themselves to look at its tree, order keys, follow list,
 * limits and parameter addresses. The helpers also compare the shared node allocator's live count
 * before and after a case, so a node left behind is blamed on the text that left it.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/database.h"
#include "tests/engine/query_test_support.h"

namespace {

// A query text and the whole printed form of its tree. A node prints as its opcode, then what it
// carries (a field name or a constant), then its operands in parentheses. The strings are compared
// exactly, blanks included.
struct TreeCase {
    const char* text;
    const char* tree;
};

// The query frees every node it compiled, rewrites and conversions included.
void expectTrees(const TreeCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        // Counted afresh for each case. The result r is still alive at the second count, so
        // neither the query inside compileText nor the result itself may hold a node by then.
        long nodesBefore = dbExprNodeAllocator::instance().liveNodeCount();
        CompileResult r = compileText(cases[i].text);
        EXPECT_EQ(r.message, "") << cases[i].text;
        EXPECT_EQ(r.tree, cases[i].tree) << cases[i].text;
        EXPECT_EQ(dbExprNodeAllocator::instance().liveNodeCount(), nodesBefore) << cases[i].text;
    }
}

// A constant on the left is moved to the right and the relation is mirrored, not negated: 5 < type
// becomes type > 5, and 2.5 >= amount becomes amount <= 2.5. Equality mirrors to itself.
TEST(QueryCompiler, ComparisonsPutConstantsSecond) {
    // Where the sides differ in kind, one is converted. An integer constant beside a real field
    // simply becomes a real constant (amount <> 1), while an integer field needs a conversion node
    // (type = 1.e5). Text constants take the width of the field they meet: 'abc' turns wide beside
    // name.
    const TreeCase cases[] = {
        {"type = 5", "opIntEq(opRecInt4 type, opIntConst 5)"},
        {"#ff = type", "opIntEq(opRecInt4 type, opIntConst 255)"},
        {"5 < type", "opIntGt(opRecInt4 type, opIntConst 5)"},
        {"2.5 >= amount", "opRealLe(opRecReal8 amount, opRealConst 2.5)"},
        {"type = 1.e5", "opRealEq(opIntToReal(opRecInt4 type), opRealConst 100000)"},
        {"amount <> 1", "opRealNe(opRecReal8 amount, opRealConst 1)"},
        {"name = 'abc'", "opWStrEq(opRecWString name, opWStringConst u'abc')"},
        {"'b' > id", "opStrLt(opRecString id, opStringConst 'b')"},
        {"active = true", "opBoolEq(opRecBool active, opTrue)"},
        {"category = 5", "opRefEq(opRecReference category, opIntToRef(opIntConst 5))"},
        // The conversion makes the constant side a non-constant: no exchange.
        {"5 = category", "opRefEq(opIntToRef(opIntConst 5), opRecReference category)"},
        {"category != null", "opRefNe(opRecReference category, opNull)"},
        {"bytes = bytes", "opArrayEq(opRecArray bytes, opRecArray bytes)"},
        {"raw < raw", "opRawLt(opRecRaw raw, opRecRaw raw)"},
        {"box >= (1, 2, 3, 4)", "opRectGe(opRecRect box, opRectConst 1,2,3,4)"},
        {"(1, 2, 3, 4) < box", "opRectGt(opRecRect box, opRectConst 1,2,3,4)"},
        {"big = 9223372036854775807", "opIntEq(opRecInt8 big, opIntConst 9223372036854775807)"},
    };
    expectTrees(cases, std::size(cases));
}

// A sign on a number or a not on an integer constant is folded: not 5 is the bitwise complement,
// -6. Operations on two constants keep their nodes, as (1 or 2) shows. This also decides the order
// of operands: the folded -6 moves to the right of type, while the unfolded 1 or 2 stays on the
// left.
TEST(QueryCompiler, ArithmeticAndFolding) {
    // Precedence shows in the trees. A minus on a constant binds before the power, so -2^2 is
    // (-2)^2; powers group to the right, 2^(3^2); not takes in the whole comparison after it.
    // Between integers, and and or work on bits. A real base keeps an integer exponent as it is
    // (opRealPowInt), but a real exponent makes the base real.
    const TreeCase cases[] = {
        {"-2^2 = type", "opIntEq(opIntPow(opIntConst -2, opIntConst 2), opRecInt4 type)"},
        {"- - - type = 1", "opIntEq(opIntNeg(opIntNeg(opIntNeg(opRecInt4 type))), opIntConst 1)"},
        {"type = -5", "opIntEq(opRecInt4 type, opIntConst -5)"},
        {"amount = -1.5", "opRealEq(opRecReal8 amount, opRealConst -1.5)"},
        {"(not 5) = type", "opIntEq(opRecInt4 type, opIntConst -6)"},
        {"not type = 1", "opNot(opIntEq(opRecInt4 type, opIntConst 1))"},
        {"(1 or 2) = type", "opIntEq(opIntBitOr(opIntConst 1, opIntConst 2), opRecInt4 type)"},
        {"(type and 6) = 2", "opIntEq(opIntBitAnd(opRecInt4 type, opIntConst 6), opIntConst 2)"},
        {"type + 1 - big = 0",
         "opIntEq(opIntSub(opIntAdd(opRecInt4 type, opIntConst 1), opRecInt8 big), opIntConst 0)"},
        {"amount * 2 > 1", "opRealGt(opRealMul(opRecReal8 amount, opRealConst 2), opRealConst 1)"},
        {"type / 2 = 1", "opIntEq(opIntDiv(opRecInt4 type, opIntConst 2), opIntConst 1)"},
        {"amount ^ 2 > 1", "opRealGt(opRealPowInt(opRecReal8 amount, opIntConst 2), opRealConst 1)"},
        {"2 ^ amount > 1", "opRealGt(opRealPow(opRealConst 2, opRecReal8 amount), opRealConst 1)"},
        {"2 ^ 3 ^ 2 = type", "opIntEq(opIntPow(opIntConst 2, opIntPow(opIntConst 3, opIntConst 2)), opRecInt4 type)"},
        {"id || 'x' = id", "opStrEq(opStrConcat(opRecString id, opStringConst 'x'), opRecString id)"},
        {"name + id = name",
         "opWStrEq(opWStrConcat(opRecWString name, opStrToWStr(opRecString id)), opRecWString name)"},
        {"box + (0, 0, 1, 1) = box", "opRectEq(opRectAdd(opRecRect box, opRectConst 0,0,1,1), opRecRect box)"},
    };
    expectTrees(cases, std::size(cases));
}

// A dot after a structure stays in the same record and prints as one dotted field
// (transDate.stamp). A dot after a reference follows it: the reference goes under opDeref and the
// field is read by an opPtr node instead of an opRec one, once per step in next.next.type.
// transDate.year is reached as a method.
TEST(QueryCompiler, FunctionsAndPaths) {
    // EXISTS variables are numbered by nesting depth from 0, and a level whose variable the
    // condition never uses leaves no node. With four levels and only d used, a single opExists #3
    // remains; exists i: (type = 1) shrinks to the comparison. The word where is optional, and
    // alone it means the same as no text.
    const TreeCase cases[] = {
        {"abs(type) = 1", "opIntEq(opIntAbs(opRecInt4 type), opIntConst 1)"},
        {"length(id) = 1", "opIntEq(opStringLength(opRecString id), opIntConst 1)"},
        {"length(bytes) > 0", "opIntGt(opArrayLength(opRecArray bytes), opIntConst 0)"},
        {"lower(id) = 'a'", "opStrEq(opStrLower(opRecString id), opStringConst 'a')"},
        {"upper(name) = 'A'", "opWStrEq(opWStrUpper(opRecWString name), opWStringConst u'A')"},
        {"integer(amount) = 1", "opIntEq(opRealToInt(opRecReal8 amount), opIntConst 1)"},
        {"real(type) = 1", "opRealEq(opIntToReal(opRecInt4 type), opRealConst 1)"},
        {"string(1.5) = id", "opStrEq(opRealToStr(opRealConst 1.5), opRecString id)"},
        {"wstring('x') = name", "opWStrEq(opStrToWStr(opStringConst 'x'), opRecWString name)"},
        {"area(box) > 1", "opRealGt(opRectArea(opRecRect box), opRealConst 1)"},
        {"category.name = 'x'", "opStrEq(opPtrString name(opDeref(opRecReference category)), opStringConst 'x')"},
        {"next.next.type = 1",
         "opIntEq(opPtrInt4 type(opDeref(opPtrReference next(opDeref(opRecReference next)))), "
         "opIntConst 1)"},
        {"current.type = 1", "opIntEq(opPtrInt4 type(opDeref(opCurrent)), opIntConst 1)"},
        {"transDate.stamp > 0", "opIntGt(opRecInt4 transDate.stamp, opIntConst 0)"},
        {"transDate.year = 2024", "opIntEq(opRecMethodInt4 year, opIntConst 2024)"},
        {"id[0] = 65", "opIntEq(opStringChar(opRecString id, opIntConst 0), opIntConst 65)"},
        {"'abc'[1] = 98", "opIntEq(opStringChar(opStringConst 'abc', opIntConst 1), opIntConst 98)"},
        {"box[1] > 1", "opRealGt(opRectCoord(opRecRect box, opIntConst 1), opRealConst 1)"},
        {"bytes[0] = 1", "opIntEq(opPtrInt1 bytes[](opArrayElement(opRecArray bytes, opIntConst 0)), opIntConst 1)"},
        {"category is null", "opIsNull(opRecReference category)"},
        {"category is not null", "opNot(opIsNull(opRecReference category))"},
        {"", "opEmptyCondition"},
        {"where", "opEmptyCondition"},
        {"where type = 1", "opIntEq(opRecInt4 type, opIntConst 1)"},
        {"exists i: (bytes[i] = 1)",
         "opExists #0(opIntEq(opPtrInt1 bytes[](opArrayElement(opRecArray bytes, opExistsVar #0)), "
         "opIntConst 1))"},
        {"exists i: (type = 1)", "opIntEq(opRecInt4 type, opIntConst 1)"},
        {"exists a: exists b: exists c: exists d: (bytes[d] = 1)",
         "opExists #3(opIntEq(opPtrInt1 bytes[](opArrayElement(opRecArray bytes, opExistsVar #3)), "
         "opIntConst 1))"},
    };
    expectTrees(cases, std::size(cases));
}

// A LIKE with a literal pattern becomes something simpler where the meaning allows. Without
// wildcards it is an equality; with a % at each end and no wildcard between, it is a search for
// the middle part. '%' alone is too short to have both ends and stays a LIKE, and so does '%a_b%',
// since _ is a wildcard too.
TEST(QueryCompiler, LikeRewrites) {
    // A pattern read from a field cannot be examined at compile time, so id like id stays as
    // written. With ESCAPE no rewrite is made, even for a pattern without wildcards.
    const TreeCase cases[] = {
        {"id like 'abc'", "opStrEq(opRecString id, opStringConst 'abc')"},
        {"id like '%ab%'", "opInString(opStringConst 'ab', opRecString id)"},
        {"id like '%%'", "opInString(opStringConst '', opRecString id)"},
        {"id like '%'", "opStrLike(opRecString id, opStringConst '%')"},
        {"id like '%ab'", "opStrLike(opRecString id, opStringConst '%ab')"},
        {"id like '%a_b%'", "opStrLike(opRecString id, opStringConst '%a_b%')"},
        {"id like 'a%b'", "opStrLike(opRecString id, opStringConst 'a%b')"},
        {"name like 'abc'", "opWStrEq(opRecWString name, opWStringConst u'abc')"},
        {"name like '%ab%'", "opInWString(opWStringConst u'ab', opRecWString name)"},
        {"id like id", "opStrLike(opRecString id, opRecString id)"},
        {"id not like 'x%'", "opNot(opStrLike(opRecString id, opStringConst 'x%'))"},
        {"id like 'x!%' escape '!'", "opStrLikeEsc(opRecString id, opStringConst 'x!%', opStringConst '!')"},
        {"name like 'a' escape '!'", "opWStrLikeEsc(opRecWString name, opWStringConst u'a', opWStringConst u'!')"},
    };
    expectTrees(cases, std::size(cases));
}

// A list after IN becomes comparisons joined by opOr, each with its own conversions: for (1, 2.5)
// the first compares integers and the second converts type to real. One item gives the bare
// comparison, an empty list opFalse. Without a list the right side decides: substring search in
// text, element search in an array, containment for rectangles.
TEST(QueryCompiler, InBetweenOverlaps) {
    // Four numbers in parentheses after a rectangle are a rectangle, not a list of four items.
    // Moving a rectangle constant to the right mirrors containment (opRectLe becomes opRectGe),
    // while overlapping is symmetric and keeps its node. BETWEEN brings its three operands to one
    // type, so id between 'a' and name widens both id and 'a'.
    const TreeCase cases[] = {
        {"type in (1, 2.5)",
         "opOr(opIntEq(opRecInt4 type, opIntConst 1), "
         "opRealEq(opIntToReal(opRecInt4 type), opRealConst 2.5))"},
        {"type in ()", "opFalse"},
        {"type in (3)", "opIntEq(opRecInt4 type, opIntConst 3)"},
        {"type not in (1, 2)",
         "opNot(opOr(opIntEq(opRecInt4 type, opIntConst 1), opIntEq(opRecInt4 type, opIntConst 2)))"},
        {"id in ('a', name)",
         "opOr(opStrEq(opRecString id, opStringConst 'a'), "
         "opWStrEq(opStrToWStr(opRecString id), opRecWString name))"},
        {"category in (1, category)",
         "opOr(opRefEq(opRecReference category, opIntToRef(opIntConst 1)), "
         "opRefEq(opRecReference category, opRecReference category))"},
        {"'ab' in id", "opInString(opStringConst 'ab', opRecString id)"},
        {"id in name", "opInWString(opStrToWStr(opRecString id), opRecWString name)"},
        {"type in bytes", "opInInt1Array(opRecInt4 type, opRecArray bytes)"},
        {"box in box", "opRectLe(opRecRect box, opRecRect box)"},
        {"(1, 2, 3, 4) in box", "opRectGe(opRecRect box, opRectConst 1,2,3,4)"},
        {"box in (1, 2, 3, 4)", "opRectLe(opRecRect box, opRectConst 1,2,3,4)"},
        {"box overlaps (1, 2, 3, 4)", "opRectOverlaps(opRecRect box, opRectConst 1,2,3,4)"},
        {"(1, 2, 3, 4) overlaps box", "opRectOverlaps(opRecRect box, opRectConst 1,2,3,4)"},
        {"type between 1 and 2", "opIntBetween(opRecInt4 type, opIntConst 1, opIntConst 2)"},
        {"amount between 1 and 2.5", "opRealBetween(opRecReal8 amount, opRealConst 1, opRealConst 2.5)"},
        {"id between 'a' and name",
         "opWStrBetween(opStrToWStr(opRecString id), opWStringConst u'a', opRecWString name)"},
        {"type not between 1 and 2", "opNot(opIntBetween(opRecInt4 type, opIntConst 1, opIntConst 2))"},
    };
    expectTrees(cases, std::size(cases));
}

// Reads the wide constant straight from its node. Units are counted after decoding, not bytes: C3
// A9 and x are three bytes but two units. The byte A4 cannot begin a UTF-8 sequence and becomes
// U+FFFD, while the 40 after it is kept as @.
TEST(QueryCompiler, TextConstantsWidenAsUtf8) {
    struct Case {
        const char* text;
        std::u16string wide;
    };
    const Case cases[] = {
        {"name = 'ab'", u"ab"},
        {"name = '\xC3\xA9x'", u"\u00E9x"},
        {"name = '\xE4\xB8\xAD'", u"\u4E2D"},
        {"name = '\xA4\x40'", u"\uFFFD@"},  // Big5 is not UTF-8: only ASCII survives
    };
    for (const Case& c : cases) {
        dbQuery query(c.text);
        // A failed compile leaves no tree, so the test has to stop before operand[1] is read.
        ASSERT_EQ(compileQuery(query).message, "") << c.text;
        const dbExprNode* constant = query.tree->operand[1];
        ASSERT_EQ(constant->opcode, opWStringConst) << c.text;
        // The count includes the closing zero, so two units give 3. Checking it separately also
        // catches units stored after an early zero, which a u16string built from the pointer would
        // not show.
        EXPECT_EQ(constant->wstr.count, int(c.wide.size() + 1)) << c.text;
        EXPECT_EQ(std::u16string(constant->wstr.chars), c.wide) << c.text;
    }
}

struct ErrorCase {
    const char* text;
    const char* message;
    // Zero-based offset in the error's own line. For an unexpected token it is the token's last
    // character: in "order type" the word type covers 6 to 9, and 9 is expected. For a right-hand
    // operand of the wrong type it is the place just after the operator: in "type = 'a'" the quote
    // is at 7, but 6 is expected.
    int position;
};

// Every error leaves no node behind, whatever was built before it.
void expectErrors(const ErrorCase* cases, size_t count, dbTableDescriptor& table = QPayee::dbDescriptor) {
    for (size_t i = 0; i < count; i++) {
        long nodesBefore = dbExprNodeAllocator::instance().liveNodeCount();
        dbQuery query(cases[i].text);
        CompileResult r = compileQuery(query, table);
        EXPECT_EQ(r.message, cases[i].message) << cases[i].text;
        EXPECT_EQ(r.position, cases[i].position) << cases[i].text;
        // The error may come after parts were finished, as in "order by type, box", where the
        // first key is good. The query must then show none of them, not a half-built form.
        EXPECT_EQ(query.tree, nullptr) << cases[i].text;
        EXPECT_EQ(query.orderBy, nullptr) << cases[i].text;
        EXPECT_EQ(query.followBy, nullptr) << cases[i].text;
        // query is still in scope, so its destructor cannot have freed anything yet: the failing
        // compile must have returned its nodes itself.
        EXPECT_EQ(dbExprNodeAllocator::instance().liveNodeCount(), nodesBefore) << cases[i].text;
    }
}

// The position tells which operand was refused: 'a' = amount points to 0, the left side, and
// amount = 'a' to 8, just after the operator. Checking the sides in another way would change these
// numbers. A bad function argument is reported from just after the function's name, 6 for
// length(type).
TEST(QueryCompiler, OperandErrors) {
    const ErrorCase cases[] = {
        {"x = 1", "Field not found", 0},
        {"type = ", "operands of relation operator should be of integer, real or string type", 6},
        {"type = 'a'", "operands of relation operator should be of integer, real or string type", 6},
        {"amount = 'a'", "operands of relation operator should be of intger, real or string type", 8},
        {"'a' = amount", "operands of relation operator should be of intger, real or string type", 0},
        {"name = 1", "operands of relation operator should be of intger, real or string type", 6},
        {"active < true", "Boolean variables can be checked only for equality", 8},
        {"category < category", "References can be checked only for equality", 10},
        {"type", "Conditional expression should have boolean type\n", 4},
        {"+type = 1", "Using of unary plus operator has no sence", 0},
        {"-id = 'a'", "Unary minus can be applied only to integer or real expressions", 1},
        {"not id", "NOT operator can be applied only to integer or boolean expressions", 3},
        {"type = 1 or 'a'", "Bad operands for OR operator", 11},
        {"type and id", "Bad operands for AND operator", 8},
        {"id + amount = 1", "operands of arithmetic operators should be of integer or real type", 0},
        {"amount + id = 1", "operands of arithmetic operator should be of integer or real type", 8},
        {"id * 2 = 1", "operands of arithmentic operator should be of integer or real type", 4},
        {"id ^ 2 = 1", "operands of arithmentic operator should be of integer or real type", 4},
        {"'a' - 'b' = id", "Operation - is not defined for strings", 5},
        {"box - box = box", "Operation - is not defined for rectangles", 5},
        {"box + 1 = box", "Rectangle can be added only with rectangle", 5},
        {"name + 1 = name", "Operands if concatenation operator should have string type", 6},
        {"length(type) = 1", "LENGTH function is defined only for arrays and strings", 6},
        {"lower(type) = 1", "LOWER function can be applied only to string argument", 5},
        {"upper(type) = 1", "UPPER function can be applied only to string argument", 5},
        {"abs(id) = 1", "ABS function can be applied only to integer or real expression", 3},
        {"area(type) = 1", "AREA function can be applied only to rectangles", 4},
        {"integer(type) = 1", "INTEGER function can be applied only to expression of real type", 7},
        {"real(amount) = 1", "REAL function can be applied only to expression of integer type", 4},
        {"string(box) = id", "STRING function can be applied only to integer or real expression", 6},
        {"wstring(type) = name", "WSTRING function can be applied only to string expression", 7},
        {"area((1, 2, 3)) > 0", "Bad rectangle constant", 4},
        {"bytes = bytes[0]", "operands of relation operator should be of integer, real or string type", 7},
        {"= 1", "operand expected", 0},
    };
    expectErrors(cases, std::size(cases));
}

// transDate is a structure and no value by itself: a '.' must follow, and the complaint falls on
// the next token, the = at 10. An end of text is reported at the text's length, 9 for "(type = 1".
// In "(type = 1, 2" the comma is accepted as part of a list, so the complaint comes only at the
// end, 12.
TEST(QueryCompiler, PathErrors) {
    const ErrorCase cases[] = {
        {"type.x = 1", "Left operand of '.' should be structure or reference", 5},
        {"transDate = 1", "'.' expected", 10},
        {"transDate.x = 1", "Field not found", 10},
        {"category.x = 1", "Field not found", 9},
        {"category. = 1", "identifier expected", 10},
        {"type[0] = 1", "Index can be applied only to arrays", 4},
        {"transDate[0] = 1", "Index can be applied only to arrays", 9},
        {"id['a'] = 1", "Index should have integer type", 3},
        {"id[0 1", "']' expected", 5},
        {"(type = 1", "')' expected", 9},
        {"(type = 1, 2", "')' expected", 12},
    };
    expectErrors(cases, std::size(cases));
}

// Items of an IN list are numbered from 1, so the 'a' in (1, 'a') is expression 2, while the
// position, 7, is just after the word in. After a rectangle, (1, 2, 3) is read as a rectangle with
// too few numbers, not as a list.
TEST(QueryCompiler, PredicateErrors) {
    // An escape must be a single character; an empty literal and a lone byte A4 are both refused.
    // EXISTS may nest four deep, variables 0 to 3, as FunctionsAndPaths compiles it; the fifth
    // level is refused at its variable name, offset 47.
    const ErrorCase cases[] = {
        {"type like 'a'", "operands of LIKE operator should be of string type", 9},
        {"id like 'a' escape 1", "String literal espected after ESCAPE", 19},
        {"id like 'a' escape ''", "Bad escape character", 20},
        {"id like 'a' escape '\xA4'", "Bad escape character", 21},
        {"type between 1 2", "AND expected", 15},
        {"id between 1 and 2", "operands of BETWEEN operator should be of integer, real or string type", 10},
        {"amount between 'a' and 2", "operand of BETWEEN operator should be of integer, real or string type", 14},
        {"name between 'a' and 1", "operand of BETWEEN operator should be of integer, real or string type", 20},
        {"id between 1.5 and 2", "operand of BETWEEN operator should be of integer, real or string type", 0},
        {"type in 5", "List of expressions or array expected", 7},
        {"type in (1, 'a')", "Expression 2 in right part of IN operator have incompatible type", 7},
        {"type in id", "Left operand of IN expression hasn't string type", 0},
        {"type in box", "Left operand of IN expression hasn't rectangle type", 0},
        {"id in bytes", "Type of selective expression of IN operator doesn't match type of the array", 0},
        {"box in (1, 2, 3)", "Bad rectangle constant", 6},
        {"box in (1, 2, 3, 'a')", "Bad rectangle constant", 6},
        {"box overlaps 1", "operands of OVERLAPS operator should be of rectangle type", 0},
        {"type is null", "IS [NOT] NULL predicate can be applied only to references", 0},
        {"category is 1", "[NOT] NULL expected", 12},
        {"category is not 1", "NULL expected", 16},
        {"type not = 1", "LIKE, MATCH, BETWEEN or IN expected", 9},
        {"exists 1: (type = 1)", "Free variable name expected", 7},
        {"exists i (type = 1)", "':' expected", 8},
        {"exists i: type", "Expresion in EXISTS clause should be of boolean type", 9},
        {"exists a: exists b: exists c: exists d: exists e: (bytes[a] = 1)", "Too many nested EXISTS clauses\n", 47},
    };
    expectErrors(cases, std::size(cases));
}

// Comparisons do not chain. After a = b the condition is complete, and the second = at 6 stands
// where only a further clause may begin. An upper-case AND ends the same way: it is not taken for
// the operator, and 6 is its last letter.
TEST(QueryCompiler, SecondComparisonTailIsLeftOver) {
    const ErrorCase cases[] = {
        {"a = b = c", "START, ORDER BY or LIMIT expected", 6},
        {"x=1 AND y=2", "START, ORDER BY or LIMIT expected", 6},
        {"a = 1 b", "START, ORDER BY or LIMIT expected", 6},
    };
    // x is no field of QPayee, so with the default table that case would fail on the field and
    // never reach the left-over text.
    expectErrors(cases, std::size(cases), QPlain::dbDescriptor);
}

// The clauses have a fixed order, START, ORDER BY, LIMIT, so an order after a limit is left-over
// text. LIMIT takes one or two numbers, and the comma before a third is refused at 10.
TEST(QueryCompiler, ClauseErrors) {
    const ErrorCase cases[] = {
        {"order type", "BY expected after ORDER", 9},
        {"order by type)", "Unbalanced parentheses ", 13},
        {"order by box", "Expressions in ORDER BY part should have scalar type", 9},
        {"order by type, box", "Expressions in ORDER BY part should have scalar type", 15},
        {"start first", "FROM expected after START", 10},
        {"start from 1", "FIRST, LAST or reference varaible expected", 11},
        {"start from first follow type", "BY expected after FOLLOW", 27},
        {"start from first follow by 1", "Field name expected", 27},
        {"start from first follow by x", "Field not found", 27},
        {"start from first follow by category",
         "Follow field should be of compatibale reference or array of reference type", 34},
        {"start from first follow by transDate", "'.' expected", 36},
        {"limit 'a'", "Parameter or integer constant expected", 8},
        {"limit -1", "Parameter or integer constant expected", 6},
        {"limit 1, 2, 3", "START, ORDER BY or LIMIT expected", 10},
        {"type = 1 limit 1 order by type", "START, ORDER BY or LIMIT expected", 21},
    };
    expectErrors(cases, std::size(cases));
}

// Offsets start again after a line break: in "  and x = 2" the x is at 6. A -- comment ends with
// its line and does not shift the next one. On a single line the count runs from the start of the
// text, 19 in the last case.
TEST(QueryCompiler, ErrorsOnLaterLinesCountFromTheirLine) {
    const ErrorCase cases[] = {
        {"type = 1\n  and x = 2", "Field not found", 6},
        {"type = 1 -- the type\n and !", "Invalid token '!'", 5},
        {"where type = 1 and x = 2", "Field not found", 19},
    };
    expectErrors(cases, std::size(cases));
}

// Input nested or chained 100,000 deep must end in an ordinary message with no node left, not in a
// tree or a call chain of that depth.
TEST(QueryCompiler, DeepNestingIsASyntaxError) {
    const char* const tooDeep = "Expression is too deeply nested";
    auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += piece;
        return s;
    };
    const std::string parens = repeat("(", 100000) + "type = 1" + repeat(")", 100000);
    const std::string minus = repeat("- ", 100000) + "type = 1";
    const std::string nots = repeat("not ", 100000) + "type = 1";
    // A long chain without a single parenthesis is deep as well, since each further operator adds
    // a node on top of the others. The IN list below belongs here because it becomes a chain of
    // opOr.
    const std::string ors = "type = 0" + repeat(" or type = 1", 100000);
    const std::string ands = "type = 0" + repeat(" and type = 1", 100000);
    const std::string sum = "type" + repeat(" + 1", 100000) + " = 1";
    const std::string powers = "type" + repeat(" ^ 1", 100000) + " = 1";
    std::string in = "type in (0";
    for (int i = 1; i < 100000; i++) in += ", " + std::to_string(i);
    in += ")";
    // The braces need one element type. in is not const, so &in is a std::string* where the others
    // are const std::string*; without the cast the list's type could not be deduced.
    for (const std::string* text :
         {&parens, &minus, &nots, &ors, &ands, &sum, &powers, static_cast<const std::string*>(&in)}) {
        long nodesBefore = dbExprNodeAllocator::instance().liveNodeCount();
        CompileResult r = compileText(text->c_str());
        EXPECT_EQ(r.message, tooDeep) << text->substr(0, 40);
        EXPECT_EQ(dbExprNodeAllocator::instance().liveNodeCount(), nodesBefore);
    }
    // Nesting that real queries use stays well inside the bounds.
    EXPECT_EQ(compileText((repeat("(", 50) + "type = 1" + repeat(")", 50)).c_str()).message, "");
    // 300 more conditions make a chain of 301, which still compiles, as does an IN list of 300
    // items. The bound may be moved, but not below these.
    EXPECT_EQ(compileText(("type = 0" + repeat(" or type = 1", 300)).c_str()).message, "");
    std::string in300 = "type in (0";
    for (int i = 1; i < 300; i++) in300 += ", " + std::to_string(i);
    EXPECT_EQ(compileText((in300 + ")").c_str()).message, "");
}

// Keys are chained through next in the order written, and a key without asc or desc is ascending.
// A plain field, or the length of an array field, is stored as the field alone; a computed key
// such as type + big keeps its expression and has no field.
TEST(QueryCompiler, OrderByKeys) {
    dbQuery query("order by id desc, type, length(bytes), type + big asc");
    ASSERT_EQ(compileQuery(query).message, "");
    EXPECT_EQ(printTree(query.tree), "opEmptyCondition");
    dbOrderByNode* key = query.orderBy;
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->field->longName, "id");
    EXPECT_FALSE(key->ascending);
    EXPECT_EQ(key->table, &QPayee::dbDescriptor);
    key = key->next;
    EXPECT_STREQ(key->field->longName, "type");
    EXPECT_TRUE(key->ascending);
    key = key->next;
    EXPECT_STREQ(key->field->longName, "bytes");
    EXPECT_EQ(key->expr, nullptr);
    key = key->next;
    EXPECT_EQ(key->field, nullptr);
    EXPECT_EQ(printTree(key->expr), "opIntAdd(opRecInt4 type, opRecInt8 big)");
    EXPECT_TRUE(key->ascending);
    EXPECT_EQ(key->next, nullptr);
    // Keys stored as fields keep no expression: only the last key's remains.
    long nodes = dbExprNodeAllocator::instance().liveNodeCount();
    query.reset();
    // The four nodes are opEmptyCondition and the last key's three: the sum and the two fields
    // under it.
    EXPECT_EQ(dbExprNodeAllocator::instance().liveNodeCount(), nodes - 4);
}

// limit 2, 5 skips 2 and takes 5; a single number is the count, with a start of 0. FOLLOW BY
// fields form a list in the order written, and naming next twice gives two entries.
TEST(QueryCompiler, StartFollowAndLimit) {
    dbQuery query("start from last follow by next, next limit 2, 5");
    ASSERT_EQ(compileQuery(query).message, "");
    EXPECT_EQ(query.startFrom, dbCompiledQuery::StartFromLast);
    ASSERT_NE(query.followBy, nullptr);
    EXPECT_STREQ(query.followBy->field->longName, "next");
    ASSERT_NE(query.followBy->next, nullptr);
    EXPECT_EQ(query.followBy->next->next, nullptr);
    EXPECT_TRUE(query.limitSpecified);
    EXPECT_EQ(query.limitStart, 2u);
    EXPECT_EQ(query.limitCount, 5u);

    // The query keeps the address of count, not the value 7, so the variable has to live as long
    // as the query is used.
    int32_t count = 7;
    dbQuery counted;
    counted.addText("limit").addInt4Param(count);
    ASSERT_EQ(compileQuery(counted).message, "");
    EXPECT_EQ(counted.limitStart, 0u);
    EXPECT_EQ(counted.limitCountParam, &count);

    dbReference<QPayee> from;
    dbQuery started;
    started.addText("start from").addReferenceParam(from, &QPayee::dbDescriptor);
    ASSERT_EQ(compileQuery(started).message, "");
    EXPECT_EQ(started.startFrom, dbCompiledQuery::StartFromRef);
    EXPECT_EQ(started.startFromParam, &from);

    dbReference<QCategory> other;
    dbQuery wrongTable;
    // The table given with the parameter must be the one the query is compiled for: a reference to
    // QCategory cannot start a walk through QPayee.
    wrongTable.addText("start from").addReferenceParam(other, &QCategory::dbDescriptor);
    EXPECT_EQ(compileQuery(wrongTable).message, "Incompatiable type of reference variable");
    dbQuery wrongKind;
    wrongKind.addText("start from").addInt4Param(count);
    EXPECT_EQ(compileQuery(wrongKind).message, "Reference or array of reference variable expected");
    dbQuery wrongLimit;
    wrongLimit.addText("limit").addStringParam("x");
    EXPECT_EQ(compileQuery(wrongLimit).message, "LIMIT parameter should have int4 type");
}

TEST(QueryCompiler, ParametersCompileToTheirKindsNodes) {
    const char16_t* pattern = u"%a%";
    char id[] = "C001";
    dbReference<QCategory> category;
    int32_t type = 3;

    dbQuery like;
    // Text and parameters are separate pieces, so "and id =" needs no blank before it. The pattern
    // is %a%, yet the LIKE is not rewritten as it would be for a literal, because compiling does
    // not depend on a parameter's contents.
    like.addText("name like").addWStringParam(pattern).addText("and id =").addStringParam(id);
    ASSERT_EQ(compileQuery(like).message, "");
    EXPECT_EQ(printTree(like.tree),
              "opAnd(opWStrLike(opRecWString name, opParamWString), "
              "opStrEq(opRecString id, opParamString))");
    // For text the node holds the address of the characters, not of the pointer variable, so
    // pointing pattern elsewhere later would not change the query.
    EXPECT_EQ(like.tree->operand[0]->operand[1]->paramAddress, pattern);

    dbQuery ref;
    // A parameter on the left is moved to the right like a constant; both comparisons here are
    // written that way.
    ref.addInt4Param(type)
        .addText("= type and")
        .addReferenceParam(category, &QCategory::dbDescriptor)
        .addText("= category");
    ASSERT_EQ(compileQuery(ref).message, "");
    EXPECT_EQ(printTree(ref.tree),
              "opAnd(opIntEq(opRecInt4 type, opParamInt4), "
              "opRefEq(opRecReference category, opParamReference))");

    // "." after a reference parameter resolves in the parameter's table.
    dbQuery through;
    through.addReferenceParam(category, &QCategory::dbDescriptor).addText(".kind = 1");
    ASSERT_EQ(compileQuery(through).message, "");
    EXPECT_EQ(printTree(through.tree), "opIntEq(opPtrInt4 kind(opDeref(opParamReference)), opIntConst 1)");
}

// The queries the program builds, in the shapes it builds them.
TEST(QueryCompiler, ProgramQueryShapes) {
    // Both must outlive the query: the fragment made from them refers to their stamp members, as
    // the paramAddress checks below show.
    dbDateTime from(2024, 1, 1), till(2024, 12, 31);
    char chequeNo[] = "%12%";
    dbQuery report;
    report.addFragment(dbDateTimeBetween("transDate", from, till))
        .addText("and id like")
        .addStringParam(chequeNo)
        .addText("order by")
        .addFragment(dbDateTimeDescendingOrder("transDate"));
    ASSERT_EQ(compileQuery(report).message, "");
    EXPECT_EQ(printTree(report.tree),
              "opAnd(opIntBetween(opRecInt4 transDate.stamp, opParamInt4, opParamInt4), "
              "opStrLike(opRecString id, opParamString))");
    EXPECT_EQ(report.tree->operand[0]->operand[1]->paramAddress, &from.stamp);
    EXPECT_EQ(report.tree->operand[0]->operand[2]->paramAddress, &till.stamp);
    ASSERT_NE(report.orderBy, nullptr);
    EXPECT_STREQ(report.orderBy->field->longName, "transDate.stamp");
    EXPECT_FALSE(report.orderBy->ascending);

    char name[] = "Bank";
    dbQuery byCategory;
    byCategory.addText("category.name=").addStringParam(name);
    ASSERT_EQ(compileQuery(byCategory).message, "");
    EXPECT_EQ(printTree(byCategory.tree), "opStrEq(opPtrString name(opDeref(opRecReference category)), opParamString)");

    dbQuery ordered("order by id desc");
    ASSERT_EQ(compileQuery(ordered).message, "");
    EXPECT_EQ(printTree(ordered.tree), "opEmptyCondition");
    ASSERT_NE(ordered.orderBy, nullptr);
    EXPECT_FALSE(ordered.orderBy->ascending);
}

// A database that counts an error and returns to the compiler, so that compile has to give up by
// itself and cannot rely on reportError not coming back.
class ReturningDatabase : public dbDatabase {
public:
    void reportError(dbErrorCode code, const char* message, int argument) override {
        reported += 1;
        lastCode = code;
    }
    int reported = 0;
    dbErrorCode lastCode = dbErrorCode::NoError;
};

TEST(QueryCompiler, ReportingThatReturnsAbandonsTheCompilation) {
    ReturningDatabase db;
    // Bound to db, so errors in queries on this table reach the override above. The layout is
    // borrowed from QPayee, whose fields the text uses.
    dbTableDescriptor table("QBound", &db, sizeof(QPayee), describeQPayee);
    long nodesBefore = dbExprNodeAllocator::instance().liveNodeCount();
    // The error is in the last clause, after the condition and both keys, so there is something to
    // throw away. It must also be reported just once, although reportError returns.
    dbQuery query("type = 1 order by id, type desc limit 'x'");
    dbQueryCompiler compiler;
    EXPECT_FALSE(compiler.compile(&table, query));
    EXPECT_EQ(db.reported, 1);
    EXPECT_EQ(db.lastCode, dbErrorCode::QuerySyntaxError);
    EXPECT_EQ(query.tree, nullptr);
    EXPECT_EQ(query.orderBy, nullptr);
    EXPECT_EQ(dbExprNodeAllocator::instance().liveNodeCount(), nodesBefore);
}

// A dbQuery can be compiled again for another table. type is not a field of QCategory, so the
// second attempt fails, and the first compiled form must be gone too; otherwise a tree made for
// QPayee would survive a failed compile.
TEST(QueryCompiler, CompilingAgainReplacesTheCompiledForm) {
    dbQuery query("type = 1 order by id");
    ASSERT_EQ(compileQuery(query).message, "");
    ASSERT_EQ(compileQuery(query, QCategory::dbDescriptor).message, "Field not found");
    EXPECT_EQ(query.tree, nullptr);
    EXPECT_EQ(query.orderBy, nullptr);
    dbQuery kinds("kind = 1");
    ASSERT_EQ(compileQuery(kinds, QCategory::dbDescriptor).message, "");
    EXPECT_EQ(kinds.table, &QCategory::dbDescriptor);
}

}  // namespace
