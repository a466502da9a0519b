// Tables and helpers shared by the query tests: two small record types in the
// shape of the program's payees and categories, a printer of compiled trees,
// and a compile call that answers the tree or the error with its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/array.h"
#include "engine/datetime.h"
#include "engine/error.h"
#include "engine/expr_node.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/query_compiler.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/array_field.h"

// The target of QPayee::category, which lets a query follow a reference, as in category.name.
struct QCategory {
    const char* name;
    int32_t kind;
    static dbTableDescriptor dbDescriptor;
};

// The member names are the names that query texts use, so renaming a member changes what the tests
// must write. The members cover many field kinds, and next refers to the same record type, so that
// a path can lead from one payee to another.
struct QPayee {
    dbReference<QCategory> category;
    const char* id;
    const char16_t* name;
    double amount;
    int32_t type;
    dbDateTime transDate;
    dbArray<signed char> bytes;
    bool active;
    int64_t big;
    int32_t box[4];
    char raw[8];
    dbReference<QPayee> next;
    static dbTableDescriptor dbDescriptor;
};

// Name, offset and size are all taken from the one member, so they cannot drift apart. Each use
// allocates a new descriptor, which is passed to the describe function for its kind.
#define Q_FIELD(T, member) new dbFieldDescriptor(#member, offsetof(T, member), sizeof(T::member))

inline dbFieldDescriptor* describeQCategory() {
    return joinFieldLists(describeStringField(Q_FIELD(QCategory, name)), describeInt4Field(Q_FIELD(QCategory, kind)));
}

// Q_FIELD records no C++ type, so each describe function has to be chosen to fit its member: the
// four integers of box go to describeRectangleField, the characters of raw to describeRawField.
// The result of each join is assigned back, because it is the list that the next join extends.
inline dbFieldDescriptor* describeQPayee() {
    dbFieldDescriptor* list = describeReferenceField<QCategory>(Q_FIELD(QPayee, category));
    list = joinFieldLists(list, describeStringField(Q_FIELD(QPayee, id)));
    list = joinFieldLists(list, describeWStringField(Q_FIELD(QPayee, name)));
    list = joinFieldLists(list, describeReal8Field(Q_FIELD(QPayee, amount)));
    list = joinFieldLists(list, describeInt4Field(Q_FIELD(QPayee, type)));
    list = joinFieldLists(list, describeDateTimeField(Q_FIELD(QPayee, transDate)));
    list = joinFieldLists(list, describeByteArrayField(Q_FIELD(QPayee, bytes)));
    list = joinFieldLists(list, describeBoolField(Q_FIELD(QPayee, active)));
    list = joinFieldLists(list, describeInt8Field(Q_FIELD(QPayee, big)));
    list = joinFieldLists(list, describeRectangleField(Q_FIELD(QPayee, box)));
    list = joinFieldLists(list, describeRawField(Q_FIELD(QPayee, raw)));
    list = joinFieldLists(list, describeReferenceField<QPayee>(Q_FIELD(QPayee, next)));
    return list;
}

// Being inline, these definitions may be included by several source files of one program, which
// then share one descriptor for each type. The describe functions are passed here, not called.
inline dbTableDescriptor QCategory::dbDescriptor("QCategory", nullptr, sizeof(QCategory), describeQCategory);
inline dbTableDescriptor QPayee::dbDescriptor("QPayee", nullptr, sizeof(QPayee), describeQPayee);

// A record whose texts also lie inside array elements: an array of texts
// and an array of structures holding an 8-bit and a wide text.
struct QNote {
    // QNote has no table descriptor of its own; it serves as the element type of QSheet::notes.
    int32_t qty;
    const char* note;
    const char16_t* label;
};

struct QSheet {
    const char* code;
    const char16_t* title;
    dbArray<const char16_t*> tags;
    dbArray<QNote> notes;
    static dbTableDescriptor dbDescriptor;
};

inline dbFieldDescriptor* describeQSheet() {
    dbFieldDescriptor* list = describeStringField(Q_FIELD(QSheet, code));
    list = joinFieldLists(list, describeWStringField(Q_FIELD(QSheet, title)));
    // An array field needs a second descriptor for its element: named [], at offset 0 and as large
    // as one element, here one pointer.
    list = joinFieldLists(list, describeArrayOf<const char16_t*>(
                                    Q_FIELD(QSheet, tags),
                                    describeWStringField(new dbFieldDescriptor("[]", 0, sizeof(const char16_t*)))));
    // These offsets count from the start of one QNote, not of the QSheet. The list is therefore
    // kept apart from the sheet's fields and attached to the [] element as its components.
    dbFieldDescriptor* note = describeInt4Field(Q_FIELD(QNote, qty));
    note = joinFieldLists(note, describeStringField(Q_FIELD(QNote, note)));
    note = joinFieldLists(note, describeWStringField(Q_FIELD(QNote, label)));
    return joinFieldLists(list,
                          describeArrayOf<QNote>(Q_FIELD(QSheet, notes),
                                                 new dbFieldDescriptor("[]", 0, sizeof(QNote), 0, nullptr, note)));
}

inline dbTableDescriptor QSheet::dbDescriptor("QSheet", nullptr, sizeof(QSheet), describeQSheet);

// opName(operand, ...) with loads as "opRecInt4 type" and constants by value.
inline std::string printTree(const dbExprNode* node) {
    // A dash keeps the place of an absent operand visible in the printed text.
    if (node == nullptr) return "-";
    std::string text = dbExprOpcodeName(node->opcode);
    switch (node->opcode) {
        case opIntConst: return text + " " + std::to_string(node->intValue);
        case opRealConst: {
            char buffer[64];
            // %g prints at most six significant digits and no trailing zeros: 2.5 stays 2.5 and
            // 1000.0 becomes 1000. Reals that differ only beyond that print alike.
            snprintf(buffer, sizeof buffer, " %g", node->realValue);
            return text + buffer;
        }
        case opStringConst: return text + " '" + std::string(node->str.chars) + "'";
        case opWStringConst: {
            std::string narrow;
            // count includes the terminator, so a count of 3 prints two characters. Those outside
            // ASCII become question marks, which means that different wide texts can print the
            // same.
            for (int i = 0; i + 1 < node->wstr.count; i++) {
                char16_t c = node->wstr.chars[i];
                narrow += c < 0x80 ? char(c) : '?';
            }
            return text + " u'" + narrow + "'";
        }
        case opRectConst:
            return text + " " + std::to_string(node->rect[0]) + "," + std::to_string(node->rect[1]) + "," +
                   std::to_string(node->rect[2]) + "," + std::to_string(node->rect[3]);
        case opExists:
        // This leaves the switch instead of returning, so that operands are still printed after
        // the number if the opcode has them.
        case opExistsVar: text += " #" + std::to_string(node->offset); break;
        default: break;
    }
    // The opcode is tested first, so field is read only for opcodes up to opRecMethodWString. The
    // long name is preferred where there is one.
    if (node->opcode <= opRecMethodWString && node->field != nullptr) {
        text += std::string(" ") + (node->field->longName ? node->field->longName : node->field->name);
    }
    // The count comes from the opcode table and not from the node. The condition type = 1 prints
    // as opIntEq(opRecInt4 type, opIntConst 1): both leaves have a count of 0 and return without
    // parentheses.
    int n = exprNodeOperandCounts[node->opcode];
    if (n == 0) return text;
    text += "(";
    for (int i = 0; i < n; i++) {
        if (i > 0) text += ", ";
        text += printTree(node->operand[i]);
    }
    return text + ")";
}

struct CompileResult {
    std::string tree;     // the printed tree, or empty after an error
    std::string message;  // the error message, or empty
    int position = -1;    // the error position
};

// The compiler is local, but the compiled form stays in the query, so a caller can look at
// query.tree or query.orderBy afterwards. Only a dbException becomes a result; any other exception
// passes on to the caller.
inline CompileResult compileQuery(dbQuery& query, dbTableDescriptor& table = QPayee::dbDescriptor) {
    CompileResult result;
    dbQueryCompiler compiler;
    try {
        compiler.compile(&table, query);
        result.tree = printTree(query.tree);
    } catch (const dbException& e) {
        result.message = e.what();
        // For a compile error the exception's argument is the position; after a success position
        // keeps its -1.
        result.position = e.argument;
    }
    return result;
}

// The query is destroyed on return, so only the printed result remains. A test that looks at nodes
// needs compileQuery with a query of its own.
inline CompileResult compileText(const char* text, dbTableDescriptor& table = QPayee::dbDescriptor) {
    dbQuery query(text);
    return compileQuery(query, table);
}

// A table of five integer fields for the operator-chain cases.
struct QPlain {
    int32_t a, b, c, x, y;
    static dbTableDescriptor dbDescriptor;
};

// The five members are all int32_t, so describeInt4Field fits each; a member of another type would
// need its own describe function.
inline dbFieldDescriptor* describeQPlain() {
    dbFieldDescriptor* list = describeInt4Field(Q_FIELD(QPlain, a));
    list = joinFieldLists(list, describeInt4Field(Q_FIELD(QPlain, b)));
    list = joinFieldLists(list, describeInt4Field(Q_FIELD(QPlain, c)));
    list = joinFieldLists(list, describeInt4Field(Q_FIELD(QPlain, x)));
    return joinFieldLists(list, describeInt4Field(Q_FIELD(QPlain, y)));
}

inline dbTableDescriptor QPlain::dbDescriptor("QPlain", nullptr, sizeof(QPlain), describeQPlain);
