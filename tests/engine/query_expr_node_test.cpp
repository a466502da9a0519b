/*
 * Checks the expression nodes that compiled queries are built from: their pooled allocation,
 * copying and destruction, the tables indexed by opcode, and the start and stop of the module.
 * Nodes come from one shared pool, so the allocation tests compare its counts with values taken at
 * their own start instead of fixed numbers. Trees go back through destroyTree, and the last test
 * takes the pool down and starts it again before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/expr_node.h"
#include "engine/query.h"

namespace {

dbExprNodeAllocator& pool() { return dbExprNodeAllocator::instance(); }

// A new chunk is handed out in a fixed order: the node that opens it is number 1023, then come 0,
// 1 and so on up to 1022. The nodes are kept in held, since one given back early would be handed
// out again and upset the count.
TEST(ExprNodeAllocator, ChunksOf1024) {
    // Use up whatever is free, so that the next allocation opens a chunk.
    std::vector<dbExprNode*> held;
    long chunks = pool().chunkCount();
    while (pool().chunkCount() == chunks) held.push_back(new dbExprNode(opTrue));
    dbExprNode* last = held.back();  // the chunk's last node comes first
    dbExprNode* next = new dbExprNode(opTrue);
    EXPECT_EQ(next, last - 1023);  // then node 0 ... node 1022
    held.push_back(next);
    // The opening node, node 0 and these 1022 make 1024, so the chunk is exactly full; the one
    // allocation after the check must open the next chunk.
    for (int i = 0; i < 1022; i++) held.push_back(new dbExprNode(opTrue));
    EXPECT_EQ(pool().chunkCount(), chunks + 1);
    held.push_back(new dbExprNode(opTrue));
    EXPECT_EQ(pool().chunkCount(), chunks + 2);

    dbExprNode* freed = held.back();
    held.pop_back();
    dbExprNode::destroyTree(freed);
    dbExprNode* again = new dbExprNode(opTrue);
    EXPECT_EQ(again, freed);  // a freed node is the next one handed out
    held.push_back(again);
    for (dbExprNode* n : held) dbExprNode::destroyTree(n);
}

TEST(ExprNode, CopyIsDeepAndTextsAreFreedOnce) {
    long before = pool().liveNodeCount();
    // The constants take over these arrays, so the test does not delete them. The lengths passed
    // below include the terminator: 4 for "abc", 3 for the two wide characters, 1 for the empty
    // text.
    char* chars = new char[4];
    memcpy(chars, "abc", 4);
    char16_t* wide = new char16_t[3]{u'x', u'y', 0};
    dbExprNode* tree = new dbExprNode(
        opAnd, new dbExprNode(opStrEq, dbExprNode::stringConst(chars, 4), dbExprNode::stringConst(new char[1]{0}, 1)),
        new dbExprNode(opWStrEq, dbExprNode::wstringConst(wide, 3), dbExprNode::intConst(5)));
    // Leaves have height 1, the two comparisons 2 and the opAnd above them 3.
    EXPECT_EQ(tree->height, 3);
    dbExprNode* copy = new dbExprNode(*tree);
    // Tree and copy have seven nodes each: one opAnd, two comparisons and four constants.
    EXPECT_EQ(pool().liveNodeCount(), before + 14);
    EXPECT_NE(copy->operand[0], tree->operand[0]);
    EXPECT_NE(copy->operand[0]->operand[0]->str.chars, chars);
    EXPECT_STREQ(copy->operand[0]->operand[0]->str.chars, "abc");
    EXPECT_EQ(copy->operand[1]->operand[0]->wstr.chars[1], u'y');
    EXPECT_NE(copy->operand[1]->operand[0]->wstr.chars, wide);
    dbExprNode::destroyTree(tree);
    // The original is already destroyed here, so this text can be read only because the copy has
    // its own.
    EXPECT_STREQ(copy->operand[0]->operand[0]->str.chars, "abc");
    dbExprNode::destroyTree(copy);
    EXPECT_EQ(pool().liveNodeCount(), before);
}

TEST(ExprNode, ListChainsAreDestroyedWhole) {
    long before = pool().liveNodeCount();
    dbExprNode* list = nullptr;
    for (int i = 0; i < 5; i++) {
        // Each turn puts a new opList in front, with the older list as its second operand, so list
        // ends up at the entry for 4. Three nodes a turn give 15.
        list = new dbExprNode(opList, new dbExprNode(opIntNeg, dbExprNode::intConst(i)), list);
    }
    EXPECT_EQ(pool().liveNodeCount(), before + 15);
    dbExprNode::destroyTree(list);
    EXPECT_EQ(pool().liveNodeCount(), before);
}

TEST(ExprOpcodes, Tables) {
    // One opcode with what the three parallel tables must hold for it. For a comparison the mirror
    // is the opcode for swapped operands: a > b is b < a, so opIntGt has opIntLt, while opRefEq is
    // its own mirror.
    struct Row {
        int opcode;
        int type;
        int operands;
        int mirror;
    };
    const Row rows[] = {
        {opPtrInt4, exprInteger, 1, opNoMirror},
        {opRecWString, exprWString, 0, opNoMirror},
        {opRecMethodWString, exprWString, 0, opNoMirror},
        {opInReferenceArray, exprBoolean, 2, opNoMirror},
        {opArrayElement, exprReference, 2, opNoMirror},
        {opParamReal4, exprReal, 0, opNoMirror},
        {opParamStdWString, exprWString, 0, opNoMirror},
        {opIntGt, exprBoolean, 2, opIntLt},
        {opRealGe, exprBoolean, 2, opRealLe},
        {opWStrLe, exprBoolean, 2, opWStrGe},
        {opRectLt, exprBoolean, 2, opRectGt},
        {opRawNe, exprBoolean, 2, opRawNe},
        {opRefEq, exprBoolean, 2, opRefEq},
        {opStrConcat, exprString, 2, opStrConcat},
        {opIntSub, exprInteger, 2, opNoMirror},
        {opIntBetween, exprBoolean, 3, opNoMirror},
        {opStrLikeEsc, exprBoolean, 3, opNoMirror},
        {opRectCoord, exprReal, 2, opNoMirror},
        {opDeref, exprReference, 1, opNoMirror},
        {opExistsVar, exprIndexVar, 0, opNoMirror},
        {opList, exprList, 2, opNoMirror},
        {opEmptyCondition, exprVoid, 0, opNoMirror},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(exprNodeTypes[r.opcode], r.type) << dbExprOpcodeName(r.opcode);
        EXPECT_EQ(exprNodeOperandCounts[r.opcode], r.operands) << dbExprOpcodeName(r.opcode);
        EXPECT_EQ(exprNodeMirror[r.opcode], r.mirror) << dbExprOpcodeName(r.opcode);
    }
    // Mirroring twice gives the opcode back.
    for (int op = 0; op < dbExprOpcodeCount; op++) {
        // Entries without a mirror have nothing to lead back from, so they are skipped.
        if (exprNodeMirror[op] != opNoMirror) {
            EXPECT_EQ(exprNodeMirror[exprNodeMirror[op]], op);
        }
    }
    // Parameter opcodes are the element kind + 66.
    EXPECT_EQ(opParamBool, elemBoolParam + 66);
    EXPECT_EQ(opParamReference, elemReferenceParam + 66);
    EXPECT_EQ(opParamStdWString, elemStdWStringParam + 66);
    std::set<int> reserved;
    for (int op = 0; op < dbExprOpcodeCount; op++) {
        if (dbIsReservedOpcode(op)) reserved.insert(op);
    }
    EXPECT_EQ(reserved.size(), 38u);
    EXPECT_STREQ(dbExprOpcodeName(173), "reserved");
    EXPECT_STREQ(dbExprOpcodeName(opWStrLikeEsc), "opWStrLikeEsc");
}

TEST(ExprModule, StopTwiceOrWithoutStartDoesNothing) {
    exprModuleStop();  // never started in this program: nothing happens
    EXPECT_TRUE(pool().isLive());
    exprModuleStart();
    // Starts are not counted: after two of them, the single stop below already takes the pool
    // down.
    exprModuleStart();
    dbExprNode* node = new dbExprNode(opTrue);
    // The node goes back before the stop, because the stop drops the chunks that nodes live in.
    dbExprNode::destroyTree(node);
    exprModuleStop();
    EXPECT_FALSE(pool().isLive());
    EXPECT_EQ(pool().chunkCount(), 0);
    exprModuleStop();
    EXPECT_FALSE(pool().isLive());
    exprModuleStart();  // later tests of this program allocate again
    EXPECT_TRUE(pool().isLive());
}

}  // namespace
