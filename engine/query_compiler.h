// dbQueryCompiler: turns the element chain of a dbQuery into its compiled form
// for one table: the condition tree, the ORDER BY keys, START FROM / FOLLOW BY
// and the LIMIT bounds.
//
// A recursive-descent parser over the tokens of dbQueryCompiler::scan
// (query_lexer.cpp) that resolves names against the table's fields, checks
// operand types as soon as an operator is read, inserts conversions, folds
// signs into constants, puts a constant or parameter operand of a comparison
// second (mirroring the operator), and rewrites constant LIKE patterns and IN
// lists.
//
// Invariants
//  - A compilation either stores a complete compiled form into the query or
//    leaves the query uncompiled; every node, literal and ORDER BY / FOLLOW BY
//    entry built before an error is freed.
//  - Every error is a query syntax error (QuerySyntaxError) with the message and the
//    position within the current text piece (see error()); the first error
//    ends the compilation.
//  - Nesting is bounded: more than dbMaxQueryNesting nested operands, or a tree
//    higher than dbMaxExprHeight, is a syntax error, so neither compiling nor
//    copying nor destroying a tree can exhaust the stack.
//
// One compiler per thread, in its dbDatabaseThreadContext; the caller holds
// the query's mutex while compiling. Node allocation takes the node pool's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expr_node.h"
#include "engine/query.h"
#include "engine/query_lexer.h"

class dbDatabase;

// More nested operands than this (parentheses, signs, NOT, functions, EXISTS)
// is a syntax error.
constexpr int dbMaxQueryNesting = 200;

class dbQueryCompiler {
public:
    dbQueryCompiler();

    // Compiles query for table. Returns true on success; a syntax error is
    // reported through the table's database (QuerySyntaxError) and leaves the
    // query uncompiled; a table attached to no database throws the
    // dbException itself. Returns false only when the reporting returned.
    bool compile(dbTableDescriptor* table, dbQuery& query);

    // Resets the state to read query's chain from its start for table;
    // compile() begins with it.
    void begin(dbTableDescriptor* table, dbQuery& query);

    // ---- lexer (query_lexer.cpp) ----
    int scan();
    void unget(int token) {
        lookahead = token;
        pushedBack = true;
    }
    // Reports a syntax error at position (-1: the last character read) and
    // abandons the compilation.
    [[noreturn]] void error(const char* message, int position = -1);

    // ---- state of one compilation ----
    dbQueryElement* currentElement = nullptr;
    int32_t position = 0;       // offset of the next character in the current text piece
    int32_t tokenPosition = 0;  // offset at which the last token began
    int32_t wherePosition = 0;
    int32_t lineOffset = 0;
    int32_t lookahead = tknEof;
    bool pushedBack = false;

    int64_t intValue = 0;
    double realValue = 0;
    std::unique_ptr<char[]> stringValue;  // last literal, taken over by its node
    int32_t stringLength = 0;             // including the terminator
    const char* nameValue = nullptr;      // interned
    int paramKind = 0;
    const void* paramAddress = nullptr;
    dbTableDescriptor* paramTable = nullptr;

    dbTableDescriptor* table = nullptr;

private:
    struct NodeDeleter {
        void operator()(dbExprNode* node) const { dbExprNode::destroyTree(node); }
    };
    using NodePtr = std::unique_ptr<dbExprNode, NodeDeleter>;

    struct Binding {
        const char* name;
        bool used;
        int index;
    };

    // What a field path continues from: a loaded value (node), or a structure
    // not loaded yet (field set, node null) with the record pointer it lies in
    // (base; null for the current record).
    struct PathState {
        NodePtr node;
        NodePtr base;
        dbFieldDescriptor* field = nullptr;     // the field node loads, or the open structure
        dbTableDescriptor* refTable = nullptr;  // where "." leads when node is a reference
    };

    NodePtr parseOr();
    NodePtr parseAnd();
    NodePtr parseChain(int keyword, NodePtr (dbQueryCompiler::*operand)(), int booleanOpcode, int integerOpcode,
                       const char* message);
    NodePtr parseComparison();
    NodePtr parseSum();
    NodePtr parseProduct();
    NodePtr parsePower();
    NodePtr parseTerm();
    NodePtr parseTermBody(int token, int termPosition);
    NodePtr parseField(PathState state, int termPosition);
    NodePtr parseList(NodePtr first, int listPosition);
    NodePtr parseExists();
    NodePtr parseFunction(int token);
    NodePtr expandInList(NodePtr value, NodePtr list, int listPosition);
    NodePtr listToRectangle(NodePtr list, int listPosition);
    void parseStartFollow(dbQuery& result);
    void parseOrderBy(dbQuery& result);
    void parseLimit(dbQuery& result);

    NodePtr relation(NodePtr left, NodePtr right, int relation, int leftPosition, int rightPosition);
    NodePtr arithmetic(int token, NodePtr left, NodePtr right, int leftPosition, int rightPosition);
    NodePtr power(NodePtr left, NodePtr right, int leftPosition, int rightPosition);
    NodePtr between(NodePtr value, NodePtr low, NodePtr high, int valuePosition, int lowPosition, int highPosition);
    NodePtr like(NodePtr text, NodePtr pattern, int rightPosition);
    NodePtr in(NodePtr value, NodePtr set, int leftPosition, int rightPosition);
    NodePtr load(dbFieldDescriptor* field, NodePtr base);
    NodePtr make(int opcode, NodePtr a = nullptr, NodePtr b = nullptr, NodePtr c = nullptr);
    NodePtr makeParameter();
    NodePtr convertIntToReal(NodePtr node);
    NodePtr convertToWString(NodePtr node);
    NodePtr mirrorIfConstantFirst(NodePtr node);

    dbQueryCompiler(const dbQueryCompiler&) = delete;
    dbQueryCompiler& operator=(const dbQueryCompiler&) = delete;

    std::vector<Binding> bindings;
    int existsDepth = 0;
    int nesting = 0;
    int32_t startPosition = 0;
    dbDatabase* reporter = nullptr;
};

// The table attached to the queried table's database that a reference
// parameter's table stands for (query_table_lookup.cpp).
dbTableDescriptor* dbAttachedTable(dbTableDescriptor* queried, dbTableDescriptor* refTable);
