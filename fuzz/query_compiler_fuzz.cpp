// Feeds query texts and parameters to the query compiler. The only outcomes
// allowed are a compiled query or one dbException of QuerySyntaxError (query syntax
// error); either way every expression node and query element goes back to its
// pool when the query is destroyed, and nothing leaks.
//
// Input: pieces separated by a zero byte. A piece whose first byte is 0x01 to
// 0x0d is a parameter of the kind that byte selects, bound to a variable of
// this harness; any other piece is query text. The last piece selects the
// queried table by its length's parity.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/error.h"
#include "engine/expr_node.h"
#include "engine/query.h"
#include "engine/query_compiler.h"
#include "tests/engine/query_test_support.h"

namespace {

struct BoundVariables {
    bool flag = true;
    int32_t int4 = 7;
    int64_t int8 = -7;
    double real8 = 2.5;
    char text[4] = "a%";
    char16_t wide[4] = u"b_";
    dbReference<QPayee> payee;
    dbReference<QCategory> category;
    int32_t rect[4] = {0, 0, 1, 1};
    dbAnyArray int4Array;
    std::string stdText = "x";
};

BoundVariables variables;

void appendParameter(dbQuery& query, uint8_t selector) {
    switch (selector) {
        case 1: query.addElement(elemBoolParam, &variables.flag); break;
        case 2: query.addInt4Param(variables.int4); break;
        case 3: query.addElement(elemInt8Param, &variables.int8); break;
        case 4: query.addElement(elemReal8Param, &variables.real8); break;
        case 5: query.addStringParam(variables.text); break;
        case 6: query.addWStringParam(variables.wide); break;
        case 7: query.addReferenceParam(variables.payee, &QPayee::dbDescriptor); break;
        case 8: query.addReferenceParam(variables.category, &QCategory::dbDescriptor); break;
        case 9: query.addElement(elemRectangleParam, variables.rect); break;
        case 10: query.addElement(elemInt4ArrayParam, &variables.int4Array); break;
        case 11: query.addElement(elemRefArrayParam, &variables.int4Array, &QPayee::dbDescriptor); break;
        case 12: query.addElement(elemStdStringParam, &variables.stdText); break;
        default: query.addElement(elemRawParam, variables.rect); break;
    }
}

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "query compiler fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dbExprNodeAllocator& nodes = dbExprNodeAllocator::instance();
    dbQueryElementAllocator& elements = dbQueryElementAllocator::instance();
    long nodesBefore = nodes.liveNodeCount();
    long elementsBefore = elements.liveElementCount();

    // Text pieces must outlive the query: keep them here.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            pieces.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    }
    dbTableDescriptor& table = pieces.back().size() % 2 == 0 ? QPayee::dbDescriptor : QCategory::dbDescriptor;
    {
        dbQuery query;
        for (const std::string& piece : pieces) {
            uint8_t first = piece.empty() ? 0 : uint8_t(piece[0]);
            if (first >= 1 && first <= 13) {
                appendParameter(query, first);
            } else {
                query.addText(piece.c_str());
            }
        }
        dbQueryCompiler compiler;
        try {
            if (!compiler.compile(&table, query)) fail("compile returned false");
            if (query.tree == nullptr || query.table != &table) fail("no compiled form");
            if (query.tree->type != exprBoolean && query.tree->type != exprVoid) {
                fail("condition is not boolean");
            }
            // A compiled tree copies and frees cleanly.
            dbExprNode* copy = new dbExprNode(*query.tree);
            dbExprNode::destroyTree(copy);
        } catch (const dbException& e) {
            if (e.code() != dbErrorCode::QuerySyntaxError) fail("exception of another code");
            if (e.getMessage() == nullptr) fail("syntax error without message");
            if (query.tree != nullptr || query.orderBy != nullptr || query.followBy != nullptr) {
                fail("failed compilation left a compiled form");
            }
        }
    }
    if (nodes.liveNodeCount() != nodesBefore) fail("expression nodes leaked");
    if (elements.liveElementCount() != elementsBefore) fail("query elements leaked");
    return 0;
}
