/*
 * Runs the query scanner over short texts and checks the tokens, the values it leaves in the
 * compiler, and the error messages with their positions. The token tests call begin to attach a
 * table and a query and then scan; the value of a name, number, literal or parameter is read from
 * the compiler's fields afterwards. The error tests go through a full compile instead, where the
 * exception is turned into a message and a position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/query_test_support.h"

namespace {

// The tokens of a query up to and including the end of query.
std::vector<int> tokensOf(dbQuery& query, dbQueryCompiler& compiler) {
    compiler.begin(&QPayee::dbDescriptor, query);
    std::vector<int> tokens;
    int token;
    do {
        token = compiler.scan();
        // The end token is stored too, so the expected lists finish with tknEof. The limit of 100
        // stops the loop if the end never comes, and the comparison then fails instead of the test
        // hanging.
        tokens.push_back(token);
    } while (token != tknEof && tokens.size() < 100);
    return tokens;
}

// Suits tests that need token kinds only: the query and the compiler are gone on return, and the
// names and constants with them.
std::vector<int> tokensOf(const char* text) {
    dbQuery query(text);
    dbQueryCompiler compiler;
    return tokensOf(query, compiler);
}

TEST(QueryLexer, ProgramPiecesScan) {
    const char16_t* value = u"%x%";
    dbQuery like;
    like.addText("name like").addWStringParam(value);
    dbQueryCompiler compiler;
    // A bound parameter comes out as a single tknParam at its place in the chain. Its kind and
    // address are still in the compiler after tknEof, so they can be checked once the whole query
    // has been scanned.
    EXPECT_EQ(tokensOf(like, compiler), (std::vector<int>{tknIdent, tknLike, tknParam, tknEof}));
    EXPECT_EQ(compiler.paramKind, elemWStringParam);
    EXPECT_EQ(compiler.paramAddress, value);

    EXPECT_EQ(tokensOf("order by id desc"), (std::vector<int>{tknOrder, tknBy, tknIdent, tknDesc, tknEof}));
    EXPECT_EQ(tokensOf("category.name='x'"),
              (std::vector<int>{tknIdent, tknDot, tknIdent, tknEq, tknStringConst, tknEof}));
}

TEST(QueryLexer, Symbols) {
    // Some spellings share a token: <> and != are both tknNe, and || gives the same tknAdd as +.
    EXPECT_EQ(tokensOf("( ) [ ] . , : ^ + - * / = < <= > >= <> != ||"),
              (std::vector<int>{tknLpar,  tknRpar, tknLbr, tknRbr, tknDot, tknComma, tknColon,
                                tknPower, tknAdd,  tknSub, tknMul, tknDiv, tknEq,    tknLt,
                                tknLe,    tknGt,   tknGe,  tknNe,  tknNe,  tknAdd,   tknEof}));
    // No white space needed between symbols and names.
    EXPECT_EQ(tokensOf("a<=-b"), (std::vector<int>{tknIdent, tknLe, tknSub, tknIdent, tknEof}));
}

TEST(QueryLexer, KeywordsAreExactLowerCase) {
    // The place in dbQueryKeywords gives the token number: entry i must scan as tknFirstKeyword +
    // i. A word inserted into the table without the same change in the token list shifts those
    // behind it and fails here.
    for (size_t i = 0; i < std::size(dbQueryKeywords); i++) {
        std::vector<int> tokens = tokensOf(dbQueryKeywords[i]);
        ASSERT_EQ(tokens.size(), 2u) << dbQueryKeywords[i];
        EXPECT_EQ(tokens[0], int(tknFirstKeyword + i)) << dbQueryKeywords[i];
    }
    EXPECT_EQ(std::size(dbQueryKeywords), 39u);
    EXPECT_EQ(tokensOf("and wstring table escape overlaps"),
              (std::vector<int>{tknAnd, tknWString, tknTable, tknEscape, tknOverlaps, tknEof}));
    // A keyword written in another case is an ordinary name, not an error.
    EXPECT_EQ(tokensOf("AND Like lIKE"), (std::vector<int>{tknIdent, tknIdent, tknIdent, tknEof}));
    EXPECT_EQ(tokensOf("$a _b c9"), (std::vector<int>{tknIdent, tknIdent, tknIdent, tknEof}));
}

TEST(QueryLexer, NamesAreInterned) {
    dbQuery query("name name");
    dbQueryCompiler compiler;
    compiler.begin(&QPayee::dbDescriptor, query);
    compiler.scan();
    const char* first = compiler.nameValue;
    compiler.scan();
    // On char pointers EXPECT_EQ compares addresses, so this shows that both occurrences yield the
    // same stored name; the text itself is compared by EXPECT_STREQ.
    EXPECT_EQ(compiler.nameValue, first);
    EXPECT_STREQ(first, "name");
}

TEST(QueryLexer, Literals) {
    // count is in bytes and includes the terminator, after each doubled quote has become one:
    // 'a''b' gives the three characters a'b and so 4. The Big5 character takes two bytes, hence 3.
    struct Case {
        const char* text;
        const char* value;
        int count;
    };
    const Case cases[] = {
        {"'abc'", "abc", 4}, {"'a''b'", "a'b", 4},          {"''", "", 1},
        {"''''", "'", 2},    {"'\xA4\x40'", "\xA4\x40", 3},  // a Big5 character inside quotes is text
    };
    for (const Case& c : cases) {
        dbQuery query(c.text);
        dbQueryCompiler compiler;
        compiler.begin(&QPayee::dbDescriptor, query);
        ASSERT_EQ(compiler.scan(), tknStringConst) << c.text;
        EXPECT_STREQ(compiler.stringValue.get(), c.value) << c.text;
        EXPECT_EQ(compiler.stringLength, c.count) << c.text;
        EXPECT_EQ(compiler.scan(), tknEof) << c.text;
    }
}

TEST(QueryLexer, Numbers) {
    // Only the value that belongs to the token is compared; the other column is filler. In the
    // wrapping case sixteen f digits make -1, and the last digit turns that into -1 * 16 + 1 =
    // -15. Decimal integers do not wrap: one that is too large is an error.
    struct Case {
        const char* text;
        int token;
        int64_t intValue;
        double realValue;
    };
    const Case cases[] = {
        {"123456789", tknIntConst, 123456789, 0},
        {"1234567890", tknIntConst, 1234567890, 0},
        {"9223372036854775807", tknIntConst, INT64_MAX, 0},
        {"#ff", tknIntConst, 255, 0},
        {"#FF", tknIntConst, 255, 0},
        {"#", tknIntConst, 0, 0},
        {"#ffffffffffffffff1", tknIntConst, -15, 0},  // wraps in 64 bits
        {"1.", tknRealConst, 0, 1.0},
        {"2.5", tknRealConst, 0, 2.5},
        {"1e3", tknRealConst, 0, 1000.0},
        {"2E-2", tknRealConst, 0, 0.02},
    };
    for (const Case& c : cases) {
        dbQuery query(c.text);
        dbQueryCompiler compiler;
        compiler.begin(&QPayee::dbDescriptor, query);
        ASSERT_EQ(compiler.scan(), c.token) << c.text;
        if (c.token == tknIntConst) {
            EXPECT_EQ(compiler.intValue, c.intValue) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(compiler.realValue, c.realValue) << c.text;
        }
        EXPECT_EQ(compiler.scan(), tknEof) << c.text;
    }
    // A hexadecimal number ends at the first other character.
    dbQuery query("#12g");
    dbQueryCompiler compiler;
    compiler.begin(&QPayee::dbDescriptor, query);
    EXPECT_EQ(compiler.scan(), tknIntConst);
    // The digits 1 and 2 in base 16 are 16 + 2. The g is left for the next scan and becomes a name
    // of its own.
    EXPECT_EQ(compiler.intValue, 18);
    EXPECT_EQ(compiler.scan(), tknIdent);
    EXPECT_STREQ(compiler.nameValue, "g");
    // A sign is never part of a number.
    EXPECT_EQ(tokensOf("-5"), (std::vector<int>{tknSub, tknIntConst, tknEof}));
}

TEST(QueryLexer, CommentsEndAtTheLineFeed) {
    EXPECT_EQ(tokensOf("a -- b c\n= 1"), (std::vector<int>{tknIdent, tknEq, tknIntConst, tknEof}));
    EXPECT_EQ(tokensOf("a --"), (std::vector<int>{tknIdent, tknEof}));
    // With a space between them, two minus signs are two operators and start no comment.
    EXPECT_EQ(tokensOf("a - -b"), (std::vector<int>{tknIdent, tknSub, tknSub, tknIdent, tknEof}));
}

TEST(QueryLexer, PiecesAreTokenBoundaries) {
    dbQuery query;
    // A name does not continue into the next piece, so these are two names and not the field type.
    // The empty piece adds no token.
    query.addText("ty").addText("pe").addText("");
    dbQueryCompiler compiler;
    EXPECT_EQ(tokensOf(query, compiler), (std::vector<int>{tknIdent, tknIdent, tknEof}));
}

TEST(QueryLexer, Errors) {
    // The longest name accepted has 4096 characters. One more fails at index 4096, the first
    // character over the limit, while the longest name passes the scanner and fails later as an
    // unknown field, at its start.
    const std::string name4096(4096, 'n');
    const std::string name4097(4097, 'n');
    // The position is not always the start of the token: an unclosed literal reports its last
    // character, index 10, and an integer out of range its last digit, index 19 of twenty digits,
    // but a bad real number reports its start. Counting restarts after a line feed, so the ! on
    // the second line is at 6.
    struct Case {
        std::string text;
        const char* message;
        int position;
    };
    const Case cases[] = {
        {"!", "Invalid token '!'", 0},
        {"type ! 1", "Invalid token '!'", 5},
        {"|", "Invalid token '|'", 0},
        {"type = 'abc", "Unterminated character constant", 10},
        {"99999999999999999999 = big", "Bad integer constant", 19},
        {"1e999 = amount", "Bad floating point constant", 0},
        {"@", "Invalid symbol", 0},
        {"type = \xA4\x40", "Invalid symbol", 7},
        {name4097 + " = 1", "Name too long", 4096},
        {name4096 + " = 1", "Field not found", 0},
        {"type = 1\n  and !", "Invalid token '!'", 6},
    };
    for (const Case& c : cases) {
        CompileResult r = compileText(c.text.c_str());
        EXPECT_EQ(r.message, c.message) << c.text.substr(0, 30);
        EXPECT_EQ(r.position, c.position) << c.text.substr(0, 30);
    }
}

TEST(QueryLexer, PositionsCountWithinTheCurrentPiece) {
    dbQuery query;
    query.addText("type = 1 and").addText(" id ! 'x'");
    // The ! is at index 4 of the second piece; the twelve characters of the first piece do not
    // count.
    EXPECT_EQ(compileQuery(query).position, 4);

    // A literal is not closed by the next piece.
    dbQuery split;
    split.addText("id = 'abc").addText("'");
    CompileResult r = compileQuery(split);
    EXPECT_EQ(r.message, "Unterminated character constant");

    // The query's start position shifts positions before any line feed.
    dbQuery shifted("type = !");
    shifted.startPosition = 10;
    // The ! stands at index 7 of the text, and 7 + 10 = 17.
    EXPECT_EQ(compileQuery(shifted).position, 17);
}

}  // namespace
