// The query scanner: dbQueryCompiler::scan and the keyword table.
#include "engine/query_lexer.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/query_compiler.h"
#include "engine/symbol_table.h"

// The order is tied to the token enum: the word at index i gets the tag tknFirstKeyword + i, so
// "and" must be the first keyword token and "table" the last. A word inserted here without its
// enum entry at the same place shifts the tag of each word after it.
const char* const dbQueryKeywords[tknLastKeyword - tknFirstKeyword + 1] = {
    "and",    "or",       "not",     "is",    "null", "true",   "false", "like",   "escape",  "between",
    "in",     "overlaps", "exists",  "abs",   "area", "length", "lower", "upper",  "integer", "real",
    "string", "wstring",  "current", "first", "last", "where",  "start", "from",   "follow",  "by",
    "order",  "asc",      "desc",    "limit", "all",  "insert", "into",  "select", "table",
};

// Must have run before the first scan, which tells a keyword from a plain name only by the tag
// registered here. The once_flag lets several threads call it; late callers wait until the table
// is filled.
void dbRegisterQueryKeywords() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i <= tknLastKeyword - tknFirstKeyword; i++) {
            const char* word = dbQueryKeywords[i];
            dbSymbolTable::add(word, tknFirstKeyword + i, false);
        }
    });
}

namespace {

// Character classes of the query language, independent of the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '$' || c == '_'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Returns the value 0 to 15, or -1 for any other character, which is what ends the digit loop of a
// '#' literal.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Returns the next token and also leaves it in lookahead; its value, if it has one, goes to the
// members for that kind of token. The query is a linked list of pieces, text or parameter, and
// position counts within the current piece only.
int dbQueryCompiler::scan() {
    // A pushed back token is delivered again from lookahead alone. The value members still hold
    // what the previous scan stored, so nothing is read twice.
    if (pushedBack) {
        pushedBack = false;
        return lookahead;
    }
    for (;;) {
        if (currentElement == nullptr) return lookahead = tknEof;
        // A piece that is not text is a whole parameter token: its kind and address are handed on,
        // and the next call starts at the beginning of the following piece.
        if (currentElement->kind != elemText) {
            paramKind = currentElement->kind;
            paramAddress = currentElement->pointer;
            paramTable =
                currentElement->refTable != nullptr ? dbAttachedTable(table, currentElement->refTable) : nullptr;
            tokenPosition = position;
            currentElement = currentElement->next;
            position = 0;
            return lookahead = tknParam;
        }
        const char* text = static_cast<const char*>(currentElement->pointer);
        int p = position;
        while (isSpace(text[p])) {
            if (text[p] == '\n') {
                // Makes position + lineOffset count from the start of the line: with the newline
                // at 9 the offset is -10, so the character at 10 gets column 0.
                lineOffset = -(p + 1);
                wherePosition = 0;
            }
            p += 1;
        }
        tokenPosition = p;
        char c = text[p++];
        // Stored now so that one-character tokens can return at once. A case that reads further
        // has to store position again before it returns or continues.
        position = p;
        switch (c) {
            case '\0':
                // The end of a piece ends a token; at the end of the query the
                // position stays at the end of the last piece for messages.
                currentElement = currentElement->next;
                if (currentElement == nullptr) return lookahead = tknEof;
                position = 0;
                continue;
            case '(': return lookahead = tknLpar;
            case ')': return lookahead = tknRpar;
            case '[': return lookahead = tknLbr;
            case ']': return lookahead = tknRbr;
            case '.': return lookahead = tknDot;
            case ',': return lookahead = tknComma;
            case ':': return lookahead = tknColon;
            case '^': return lookahead = tknPower;
            case '*': return lookahead = tknMul;
            case '/': return lookahead = tknDiv;
            case '+': return lookahead = tknAdd;
            case '=': return lookahead = tknEq;
            case '-':
                // Two dashes start a comment. It stops before the newline, not after it, so that
                // the whitespace loop still sees the newline and updates lineOffset.
                if (text[p] == '-') {
                    while (text[p] != '\n' && text[p] != '\0') p += 1;
                    position = p;
                    continue;
                }
                return lookahead = tknSub;
            case '<':
                if (text[p] == '=') {
                    position = p + 1;
                    return lookahead = tknLe;
                }
                if (text[p] == '>') {
                    position = p + 1;
                    return lookahead = tknNe;
                }
                return lookahead = tknLt;
            case '>':
                if (text[p] == '=') {
                    position = p + 1;
                    return lookahead = tknGe;
                }
                return lookahead = tknGt;
            case '!':
                if (text[p] != '=') error("Invalid token '!'");
                position = p + 1;
                return lookahead = tknNe;
            // Gives the same token as '+', so the parser cannot tell from the token which of the
            // two was written.
            case '|':
                if (text[p] != '|') error("Invalid token '|'");
                position = p + 1;
                return lookahead = tknAdd;
            case '\'': {
                std::string value;
                // A quote followed by another quote stands for one quote: 'it''s' yields it's. A
                // quote followed by anything else ends the literal. The zero byte check keeps a
                // literal within its own text piece.
                for (;;) {
                    char ch = text[p];
                    if (ch == '\0') {
                        position = p;
                        error("Unterminated character constant");
                    }
                    p += 1;
                    if (ch == '\'') {
                        if (text[p] != '\'') break;
                        p += 1;
                    }
                    value += ch;
                }
                position = p;
                // The length includes the terminating zero: 'abc' gives 4 and an empty literal
                // gives 1.
                stringLength = int32_t(value.size() + 1);
                stringValue.reset(new char[value.size() + 1]);
                memcpy(stringValue.get(), value.c_str(), value.size() + 1);
                return lookahead = tknStringConst;
            }
            case '#': {
                // Accumulated unsigned, so that sixteen digits can fill all 64 bits without signed
                // overflow: #FFFFFFFFFFFFFFFF becomes -1.
                uint64_t value = 0;
                for (int digit; (digit = hexDigit(text[p])) >= 0; p++) {
                    value = value * 16 + uint64_t(digit);
                }
                position = p;
                intValue = int64_t(value);
                return lookahead = tknIntConst;
            }
            default: break;
        }
        if (isDigit(c)) {
            int start = p - 1;
            while (isDigit(text[p])) p += 1;
            if (text[p] == '.' || text[p] == 'e' || text[p] == 'E') {
                double value;
                // Parses again from the first digit, independent of the locale, and lets the
                // parser decide where the number ends: 1.5e3 is 1500 in one token. A value out of
                // range is an error.
                auto [end, ec] = std::from_chars(text + start, text + strlen(text), value);
                if (ec != std::errc()) error("Bad floating point constant");
                position = int32_t(end - text);
                realValue = value;
                return lookahead = tknRealConst;
            }
            position = p;
            // Nine digits give at most 999999999, so this loop needs no overflow check. Longer
            // literals go through from_chars, which rejects anything above 9223372036854775807.
            if (p - start <= 9) {
                int64_t value = 0;
                for (int i = start; i < p; i++) value = value * 10 + (text[i] - '0');
                intValue = value;
            } else {
                int64_t value;
                auto [end, ec] = std::from_chars(text + start, text + p, value);
                if (ec != std::errc() || end != text + p) error("Bad integer constant");
                intValue = value;
            }
            return lookahead = tknIntConst;
        }
        if (isLetter(c) || c == '$' || c == '_') {
            char name[dbMaxQueryNameLength + 1];
            int length = 0;
            name[length++] = c;
            while (isNameChar(text[p])) {
                // Checked before the store, which keeps the last byte of the buffer free for the
                // terminating zero.
                if (length == dbMaxQueryNameLength) {
                    position = p + 1;
                    error("Name too long");
                }
                name[length++] = text[p++];
            }
            name[length] = '\0';
            position = p;
            const char* interned = name;
            int tag = dbSymbolTable::add(interned, 0, true);
            // Taken from interned after the add, not from name, which is gone once scan returns.
            // It is set for keywords too, before the tag decides between keyword and identifier.
            nameValue = interned;
            if (tag >= tknFirstKeyword && tag <= tknLastKeyword) return lookahead = tag;
            return lookahead = tknIdent;
        }
        error("Invalid symbol");
    }
}
