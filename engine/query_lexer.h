// Query tokens and keywords.
//
// Keywords are matched exactly, lower case, byte for byte: they are entered
// once per process into dbSymbolTable with their token code as the tag, so
// interning a name that equals a keyword answers the keyword's token. Any
// other tag (0 for table and field names) reads as an identifier.
//
// The scanner itself is dbQueryCompiler::scan (query_lexer.cpp), which works
// on the state of one compilation; see query_compiler.h.
#pragma once

enum dbQueryToken : int {
    tknIdent = 1,
    tknIntConst,
    tknRealConst,
    tknStringConst,
    tknParam,
    tknEof,
    tknLpar,   // (
    tknRpar,   // )
    tknLbr,    // [
    tknRbr,    // ]
    tknDot,    // .
    tknComma,  // ,
    tknColon,  // :
    tknPower,  // ^
    tknAdd,    // + and ||
    tknSub,    // -
    tknMul,    // *
    tknDiv,    // /
    tknEq,     // =
    tknNe,     // != and <>
    tknLt,     // <
    tknLe,     // <=
    tknGt,     // >
    tknGe,     // >=
    // Keywords; the codes are the symbol table tags of the words.
    tknFirstKeyword = 1000,
    tknAnd = tknFirstKeyword,
    tknOr,
    tknNot,
    tknIs,
    tknNull,
    tknTrue,
    tknFalse,
    tknLike,
    tknEscape,
    tknBetween,
    tknIn,
    tknOverlaps,
    tknExists,
    tknAbs,
    tknArea,
    tknLength,
    tknLower,
    tknUpper,
    tknInteger,
    tknReal,
    tknString,
    tknWString,
    tknCurrent,
    tknFirst,
    tknLast,
    tknWhere,
    tknStart,
    tknFrom,
    tknFollow,
    tknBy,
    tknOrder,
    tknAsc,
    tknDesc,
    tknLimit,
    tknAll,
    tknInsert,
    tknInto,
    tknSelect,
    tknTable,
    tknLastKeyword = tknTable,
};

// The 39 keywords in token order (index = token - tknFirstKeyword).
extern const char* const dbQueryKeywords[tknLastKeyword - tknFirstKeyword + 1];

// Enters the keywords into dbSymbolTable; only the first call does anything.
void dbRegisterQueryKeywords();

// Identifiers longer than this are refused ("Name too long").
constexpr int dbMaxQueryNameLength = 4096;
