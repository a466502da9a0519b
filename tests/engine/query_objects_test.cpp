/*
 * Checks how queries and fragments are built as chains of elements, and what happens to a compiled
 * form when the chain changes. A text piece or a parameter becomes one element from a shared pool,
 * linked at the end; a fragment's chain moves into the query that takes it, and a reset or the
 * destructor gives elements back. Parameters are kept as addresses, so the bound variables have to
 * outlive their use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/query_test_support.h"

namespace {

struct Element {
    int kind;
    std::string text;  // for text elements
    bool operator==(const Element&) const = default;
};

// Copies the chain into plain values, so that a temporary chain can be compared after it is gone.
// The pointer is read as characters for elemText only; in a parameter it is the address of the
// bound value, which need not be text.
std::vector<Element> elementsOf(const dbElementChain& chain) {
    std::vector<Element> out;
    for (dbQueryElement* e = chain.elements; e != nullptr; e = e->next) {
        out.push_back({e->kind, e->kind == elemText ? static_cast<const char*>(e->pointer) : ""});
    }
    return out;
}

// The pool is shared by the whole program, so callers compare with a count taken earlier and not
// with zero.
long liveElements() { return dbQueryElementAllocator::instance().liveElementCount(); }

TEST(QueryObjects, AddStringAlternatesTextAndParameter) {
    const char* value1 = "%a%";
    const char* value2 = "%b%";
    dbQuery query;
    // addString chooses by what came before: the first piece is text, a string after text is a
    // parameter, and one after a parameter is text again. Leaving out one call in such a row would
    // turn the later texts into parameters and the other way round.
    query.addString("name like").addString(value1).addString("and remark like").addString(value2);
    EXPECT_EQ(
        elementsOf(query),
        (std::vector<Element>{
            {elemText, "name like"}, {elemStringParam, ""}, {elemText, "and remark like"}, {elemStringParam, ""}}));
    EXPECT_EQ(query.elements->next->pointer, value1);

    dbQuery set;
    // setText and the constructor count as a text piece, so the next addString binds a parameter.
    set.setText("order by").addString("x");
    EXPECT_EQ(elementsOf(set), (std::vector<Element>{{elemText, "order by"}, {elemStringParam, ""}}));

    dbQuery constructed("id =");
    constructed.addString("x");
    EXPECT_EQ(elementsOf(constructed)[1].kind, elemStringParam);
}

TEST(QueryObjects, ExplicitAppendersNeverGuess) {
    dbQuery query;
    // These calls name the kind they add, so two parameters or two texts can stand side by side,
    // which a row of addString calls cannot give.
    query.addStringParam("a").addStringParam("b").addText("x").addText("y");
    EXPECT_EQ(elementsOf(query),
              (std::vector<Element>{{elemStringParam, ""}, {elemStringParam, ""}, {elemText, "x"}, {elemText, "y"}}));
}

TEST(QueryObjects, FragmentsAreSplicedInParentheses) {
    dbQueryFragment fragment(dbQualifiedName("transDate", "stamp"));
    fragment.addText("desc");
    dbQuery query;
    // A fragment restarts the alternation: although the closing parenthesis is a text element, the
    // addString after it adds text and not a parameter. The query supplies the parentheses; the
    // qualified name makes three elements, with the dot as one of them.
    query.addText("order by").addFragment(fragment).addString("next");
    EXPECT_EQ(elementsOf(query), (std::vector<Element>{{elemText, "order by"},
                                                       {elemText, "("},
                                                       {elemText, "transDate"},
                                                       {elemText, "."},
                                                       {elemText, "stamp"},
                                                       {elemText, "desc"},
                                                       {elemText, ")"},
                                                       {elemText, "next"}}));
    EXPECT_EQ(fragment.elements, nullptr);  // the query took the chain over
    dbQueryFragment single(dbQualifiedName("id"));
    EXPECT_EQ(elementsOf(single), (std::vector<Element>{{elemText, "id"}}));
}

TEST(QueryObjects, DateTimePiecesBindTheStamps) {
    // The fragment points into these two objects, so they must live as long as it is in use.
    dbDateTime from(2024, 1, 1), till(2024, 2, 1);
    dbQueryFragment between = dbDateTimeBetween("transDate", from, till);
    std::vector<Element> elements = elementsOf(between);
    EXPECT_EQ(elements, (std::vector<Element>{{elemText, "transDate"},
                                              {elemText, "."},
                                              {elemText, "stamp"},
                                              {elemText, "between"},
                                              {elemInt4Param, ""},
                                              {elemText, "and"},
                                              {elemInt4Param, ""}}));
    dbQueryElement* e = between.elements;
    // Four steps lead from element 0 to element 4, the first parameter; the second one is two
    // further on, behind the "and".
    for (int i = 0; i < 4; i++) e = e->next;
    EXPECT_EQ(e->pointer, &from.stamp);
    EXPECT_EQ(e->next->next->pointer, &till.stamp);

    // Ascending order adds no word of its own: the three elements are the name, the dot and stamp.
    EXPECT_EQ(elementsOf(dbDateTimeAscendingOrder("transDate")).size(), 3u);
    EXPECT_EQ(elementsOf(dbDateTimeDescendingOrder("transDate")).back(), (Element{elemText, "desc"}));
}

TEST(QueryObjects, ElementsReturnToThePool) {
    long before = liveElements();
    {
        dbQuery query;
        query.reset();  // an empty query returns nothing
        EXPECT_EQ(liveElements(), before);
        query.addText("a").addText("b").addText("c");
        EXPECT_EQ(liveElements(), before + 3);
        dbQueryElement* last = query.elements->next->next;
        query.reset();
        EXPECT_EQ(query.elements, nullptr);
        // In an empty chain the end link points at the chain's own head, so the next append fills
        // elements itself.
        EXPECT_EQ(query.lastLink, &query.elements);
        EXPECT_EQ(liveElements(), before);
        // The chain went to the head of the free list: its first element
        // comes back first.
        query.addText("d");
        EXPECT_NE(query.elements, last);
        {
            dbQueryFragment unused(dbQualifiedName("x", "y"));
            // One element for "d" and three for x, the dot and y. No query takes this fragment, so
            // its own destructor has to give the three back.
            EXPECT_EQ(liveElements(), before + 4);
        }
        EXPECT_EQ(liveElements(), before + 1);
    }
    EXPECT_EQ(liveElements(), before);
}

TEST(QueryObjects, AppendingDropsTheCompiledForm) {
    dbQuery query("type = 1");
    ASSERT_EQ(compileQuery(query).message, "");
    // Without a tree at this point, the null checks after the append would prove nothing.
    ASSERT_NE(query.tree, nullptr);
    query.addText("and id = 'x'");
    EXPECT_EQ(query.tree, nullptr);
    EXPECT_EQ(query.table, nullptr);
    // Compiling again covers the whole chain and not just the new piece, so both conditions appear
    // under one opAnd.
    ASSERT_EQ(compileQuery(query).message, "");
    EXPECT_EQ(printTree(query.tree),
              "opAnd(opIntEq(opRecInt4 type, opIntConst 1), opStrEq(opRecString id, opStringConst 'x'))");

    query.setText("order by id");
    EXPECT_EQ(query.tree, nullptr);
    ASSERT_EQ(compileQuery(query).message, "");
    ASSERT_NE(query.orderBy, nullptr);
    query.reset();
    EXPECT_EQ(query.orderBy, nullptr);
}

TEST(QueryObjects, ParametersAreBoundByAddress) {
    char text[] = "ABC";
    int32_t type = 1;
    dbQuery query;
    query.addText("id =").addStringParam(text).addText("and type =").addInt4Param(type);
    ASSERT_EQ(compileQuery(query).message, "");
    // Operand 0 of the opAnd is the comparison with id and operand 1 the one with type; in each,
    // the parameter is the right operand. The nodes hold the addresses of the variables
    // themselves, not copies of their values.
    EXPECT_EQ(query.tree->operand[0]->operand[1]->paramAddress, text);
    EXPECT_EQ(query.tree->operand[1]->operand[1]->paramAddress, &type);
}

}  // namespace
