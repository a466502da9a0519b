/*
 * Builds, copies and destroys the nodes of expression trees and supplies their memory from a pool
 * of fixed-size slots. Creating a node goes through operator new to allocate, which takes a slot
 * from the free list or divides up a new chunk; deleting one runs the destructor over its owned
 * operands and then returns the slot. Heights, copies and destruction all take the number of owned
 * operands from exprNodeOperandCounts. One re-entrant mutex guards the free list, the chunks and
 * the counters, and once the pool has stopped, destroyTree leaves trees untouched.
 */
#include "engine/expr_node.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/error.h"
#include "engine/field_descriptor.h"

struct dbExprNodeAllocator::Chunk {
    Chunk* next;
    alignas(dbExprNode) unsigned char storage[nodesPerChunk * sizeof(dbExprNode)];

    dbExprNode* node(int i) { return reinterpret_cast<dbExprNode*>(storage) + i; }
};

dbExprNodeAllocator& dbExprNodeAllocator::instance() {
    // Never destroyed: nodes of static queries may be freed during exit after
    // this translation unit's statics are gone. stop() returns the chunks.
    static dbExprNodeAllocator* allocator = new dbExprNodeAllocator;
    return *allocator;
}

dbExprNode* dbExprNodeAllocator::allocate() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    dbExprNode* node = freeList;
    if (node != nullptr) {
        // A free slot keeps the link to the next free one in operand[0], which deallocate writes
        // after the destructor has finished with the operands.
        freeList = node->operand[0];
    } else {
        Chunk* chunk = static_cast<Chunk*>(dbHeapAlloc(sizeof(Chunk)));
        chunk->next = chunks;
        chunks = chunk;
        nChunks += 1;
        // Links slots 0 to 1022 so that the next calls hand out 0, 1, 2 and so on; slot 1023 is
        // left out because this call returns it. freeList is null on entry, which ends the chain
        // at slot 1022.
        for (int i = nodesPerChunk - 2; i >= 0; i--) {
            chunk->node(i)->operand[0] = freeList;
            freeList = chunk->node(i);
        }
        node = chunk->node(nodesPerChunk - 1);
    }
    outstanding += 1;
    return node;
}

void dbExprNodeAllocator::deallocate(dbExprNode* node) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    node->operand[0] = freeList;
    freeList = node;
    outstanding -= 1;
}

void dbExprNodeAllocator::start() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    live = true;
}

// Frees the chunks whole, even when nodes in them are still in use, and runs no destructor.
// Pointers to such nodes dangle from here on, which is why destroyTree asks isLive first.
void dbExprNodeAllocator::stop() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!live) return;
    while (chunks != nullptr) {
        Chunk* next = chunks->next;
        dbHeapFree(chunks);
        chunks = next;
    }
    freeList = nullptr;
    nChunks = 0;
    outstanding = 0;
    live = false;
}

namespace {
bool exprModuleStarted = false;
}

void exprModuleStart() {
    if (exprModuleStarted) return;
    dbExprNodeAllocator::instance().start();
    exprModuleStarted = true;
}

void exprModuleStop() {
    if (!exprModuleStarted) return;
    dbExprNodeAllocator::instance().stop();
    exprModuleStarted = false;
}

void* dbExprNode::operator new(size_t size) {
    // A slot has room for exactly one dbExprNode, so a larger derived class must not be allocated
    // through here.
    dbCheck(size == sizeof(dbExprNode));
    return dbExprNodeAllocator::instance().allocate();
}

void dbExprNode::operator delete(void* node) {
    if (node != nullptr) dbExprNodeAllocator::instance().deallocate(static_cast<dbExprNode*>(node));
}

// Reads only the direct operands, so after a rewrite deeper in the tree the nodes have to be
// updated from the bottom up. A leaf gets 1, operands of heights 1 and 3 give 4, and the result
// stops at 65535 instead of wrapping to a small number.
void dbExprNode::updateHeight() {
    int h = 0;
    for (int i = 0; i < exprNodeOperandCounts[opcode]; i++) {
        if (operand[i] != nullptr) h = std::max<int>(h, operand[i]->height);
    }
    height = uint16_t(std::min(h + 1, 0xFFFF));
}

dbExprNode::dbExprNode(int opcode, dbExprNode* left, dbExprNode* right, dbExprNode* third)
    : opcode(uint8_t(opcode)), type(exprNodeTypes[opcode]), offset(0), height(1), operand{left, right, third} {
    // A comparison that is given no comparator therefore holds null; constructors that need
    // another union member store it over this one afterwards.
    extra = nullptr;
    updateHeight();
}

dbExprNode::dbExprNode(int opcode, dbExprNode* left, dbExprNode* right, int offset) : dbExprNode(opcode, left, right) {
    this->offset = uint16_t(offset);
}

dbExprNode::dbExprNode(int opcode, dbExprNode* operand, int offset) : dbExprNode(opcode, operand) {
    this->offset = uint16_t(offset);
}

dbExprNode::dbExprNode(int opcode, dbFieldDescriptor* field, dbExprNode* base) : dbExprNode(opcode, base) {
    this->offset = uint16_t(field->storedOffset);
    this->field = field;
}

dbExprNode::dbExprNode(int opcode, void* address) : dbExprNode(opcode) { paramAddress = address; }

dbExprNode* dbExprNode::intConst(int64_t value) {
    dbExprNode* node = new dbExprNode(opIntConst);
    node->intValue = value;
    return node;
}

dbExprNode* dbExprNode::realConst(double value) {
    dbExprNode* node = new dbExprNode(opRealConst);
    node->realValue = value;
    return node;
}

namespace {
// A text constant node that owns chars; chars are freed when no node can be had.
template <class Char>
dbExprNode* newTextConst(int opcode, Char* chars) {
    try {
        return new dbExprNode(opcode);
    } catch (...) {
        delete[] chars;
        throw;
    }
}
}  // namespace

dbExprNode* dbExprNode::stringConst(char* chars, int32_t count) {
    dbExprNode* node = newTextConst(opStringConst, chars);
    node->str.chars = chars;
    node->str.count = count;
    return node;
}

dbExprNode* dbExprNode::wstringConst(char16_t* chars, int32_t count) {
    dbExprNode* node = newTextConst(opWStringConst, chars);
    node->wstr.chars = chars;
    node->wstr.count = count;
    return node;
}

dbExprNode* dbExprNode::rectConst(int32_t lowX, int32_t lowY, int32_t highX, int32_t highY) {
    dbExprNode* node = new dbExprNode(opRectConst);
    node->rect[0] = lowX;
    node->rect[1] = lowY;
    node->rect[2] = highX;
    node->rect[3] = highY;
    return node;
}

dbExprNode::dbExprNode(const dbExprNode& other)
    : opcode(other.opcode),
      type(other.type),
      offset(other.offset),
      height(other.height),
      operand{other.operand[0], other.operand[1], other.operand[2]} {
    static_assert(sizeof(str) <= sizeof(rect) && sizeof(wstr) <= sizeof(rect));
    // Copying the bytes of rect carries over whichever union member is in use. For a text constant
    // the pointer still refers to the source's characters until the code below gives the copy its
    // own.
    memcpy(static_cast<void*>(rect), other.rect, sizeof rect);
    if (opcode == opStringConst) {
        str.chars = new char[size_t(other.str.count)];
        memcpy(str.chars, other.str.chars, size_t(other.str.count));
        return;
    }
    if (opcode == opWStringConst) {
        wstr.chars = new char16_t[size_t(other.wstr.count)];
        memcpy(wstr.chars, other.wstr.chars, size_t(other.wstr.count) * sizeof(char16_t));
        return;
    }
    int n = exprNodeOperandCounts[opcode];
    // Clears the source's pointers before any copying: if the second operand's copy throws, the
    // handler deletes the first copy and nulls, never a node of the source tree.
    for (int i = 0; i < n; i++) operand[i] = nullptr;
    try {
        for (int i = 0; i < n; i++) {
            if (other.operand[i] != nullptr) operand[i] = new dbExprNode(*other.operand[i]);
        }
    } catch (...) {
        // The destructor does not run for a half-built node, so the finished copies are deleted
        // here, under the mutex as for any tree.
        std::lock_guard<std::recursive_mutex> guard(dbExprNodeAllocator::instance().getMutex());
        for (int i = 0; i < n; i++) delete operand[i];
        throw;
    }
}

dbExprNode::~dbExprNode() {
    if (opcode == opStringConst) {
        delete[] str.chars;
    } else if (opcode == opWStringConst) {
        delete[] wstr.chars;
    } else {
        for (int i = 0, n = exprNodeOperandCounts[opcode]; i < n; i++) delete operand[i];
    }
}

void dbExprNode::destroyTree(dbExprNode* root) {
    if (root == nullptr) return;
    dbExprNodeAllocator& allocator = dbExprNodeAllocator::instance();
    // Held from the isLive test to the last delete, so stop cannot free the chunks in between.
    // Each deallocate locks the mutex again, which is why it has to be re-entrant.
    std::lock_guard<std::recursive_mutex> guard(allocator.getMutex());
    if (allocator.isLive()) delete root;
}
