// Expression nodes: the fixed-size nodes of a compiled query condition or
// ORDER BY key, and the process-wide pool they come from.
//
// Invariants
//  - Every node has the same size and comes from dbExprNodeAllocator, which
//    hands out nodes from chunks of 1024 and keeps freed nodes on a free list;
//    chunks go back to the heap only at exprModuleStop.
//  - A node owns exactly the operands that exprNodeOperandCounts counts for its
//    opcode, and the characters of an opStringConst / opWStringConst. The field
//    descriptor of a load node is borrowed.
//  - `height` is 1 + the largest height of the owned operands. The compiler
//    refuses trees higher than dbMaxExprHeight, so copying and destroying (both
//    recursive) never run deeper than that.
//  - A compiled tree is read-only; several threads may evaluate it at once.
//
// Locks: allocation takes the allocator's (re-entrant) mutex itself. Code that
// destroys a tree holds getMutex() around the whole destruction
// (dbExprNode::destroyTree does that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/expr_opcodes.h"
#include "engine/field_types.h"

class dbFieldDescriptor;

// Trees higher than this are refused by the compiler with a syntax error.
constexpr int dbMaxExprHeight = 1000;

class dbExprNode {
public:
    uint8_t opcode;
    uint8_t type;            // dbExprType of the result
    uint16_t offset;         // stored field offset, element size, raw size or EXISTS variable
    uint16_t height;         // see the header comment
    dbExprNode* operand[3];  // owned per exprNodeOperandCounts; opList: element, next;
                             // loads: operand[0] is the record-pointer base (opPtr*)
    union {
        dbKeyComparator extra;     // array and raw comparisons: the field's comparator
        dbFieldDescriptor* field;  // field loads (borrowed)
        void* paramAddress;        // parameters: the bound variable
        int64_t intValue;          // opIntConst
        double realValue;          // opRealConst
        struct {
            char* chars;
            int32_t count;
        } str;  // opStringConst, owned
        struct {
            char16_t* chars;
            int32_t count;
        } wstr;           // opWStringConst, owned
        int32_t rect[4];  // opRectConst: low x, low y, high x, high y
    };

    // An operation over up to three owned operands.
    explicit dbExprNode(int opcode, dbExprNode* left = nullptr, dbExprNode* right = nullptr,
                        dbExprNode* third = nullptr);
    // Any of the above with an explicit offset.
    dbExprNode(int opcode, dbExprNode* left, dbExprNode* right, int offset);
    dbExprNode(int opcode, dbExprNode* operand, int offset);
    // A field load; offset is the field's stored offset, base null for opRec*.
    dbExprNode(int opcode, dbFieldDescriptor* field, dbExprNode* base);
    // A parameter reading the variable at address.
    dbExprNode(int opcode, void* address);

    static dbExprNode* intConst(int64_t value);
    static dbExprNode* realConst(double value);
    // Takes over chars (allocated with new[]); count includes the terminator.
    static dbExprNode* stringConst(char* chars, int32_t count);
    static dbExprNode* wstringConst(char16_t* chars, int32_t count);
    static dbExprNode* rectConst(int32_t lowX, int32_t lowY, int32_t highX, int32_t highY);

    // Deep copy: owned operands and constant texts are duplicated.
    dbExprNode(const dbExprNode& other);
    dbExprNode& operator=(const dbExprNode&) = delete;
    ~dbExprNode();

    static void* operator new(size_t size);
    static void operator delete(void* node);

    // Destroys a whole tree under the allocator's mutex; null does nothing.
    static void destroyTree(dbExprNode* root);

    // Recomputes `height` from the owned operands (after an in-place rewrite).
    void updateHeight();

    bool isConstantOrParameter() const { return opcode >= opParamBool && opcode <= opRectConst; }

private:
    dbExprNode() = default;
};

class dbExprNodeAllocator {
public:
    static dbExprNodeAllocator& instance();

    dbExprNode* allocate();
    void deallocate(dbExprNode* node);
    std::recursive_mutex& getMutex() { return mutex; }

    // False after exprModuleStop: nodes must not be destroyed any more.
    bool isLive() const { return live; }
    // Nodes handed out and not yet returned; for leak checks in tests.
    long liveNodeCount() const { return outstanding; }
    // Chunks obtained from the heap so far.
    long chunkCount() const { return nChunks; }

    void start();
    void stop();

    static constexpr int nodesPerChunk = 1024;

private:
    struct Chunk;
    dbExprNodeAllocator() = default;

    std::recursive_mutex mutex;
    dbExprNode* freeList = nullptr;
    Chunk* chunks = nullptr;
    long outstanding = 0;
    long nChunks = 0;
    bool live = true;
};

// Engine start-up and process exit for the node pool; both run at most once
// in effect (a second call, or a stop without a start, does nothing).
void exprModuleStart();
void exprModuleStop();
