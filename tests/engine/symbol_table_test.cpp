#include "engine/symbol_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SymbolTable, InterningGivesOnePointerPerText) {
    std::string first = "payeeName";
    std::string second = "payeeName";
    const char* a = first.c_str();
    const char* b = second.c_str();
    dbSymbolTable::add(a, 0, true);
    dbSymbolTable::add(b, 0, true);
    EXPECT_EQ(a, b);
    // With copy the table keeps its own text: the caller's buffer may go.
    EXPECT_NE(a, first.c_str());
    first.assign("overwritten");
    EXPECT_STREQ(b, "payeeName");

    const char* other = "payeeNames";
    dbSymbolTable::add(other, 0, true);
    EXPECT_NE(other, a);
}

TEST(SymbolTable, WithoutCopyTheCallersTextIsKept) {
    static const char text[] = "h2UncopiedName";
    const char* p = text;
    dbSymbolTable::add(p, 0, false);
    EXPECT_EQ(p, text);
    std::string again = "h2UncopiedName";
    const char* q = again.c_str();
    dbSymbolTable::add(q, 0, true);
    EXPECT_EQ(q, text);
}

TEST(SymbolTable, KeywordTagsWinOverLaterPlainNames) {
    const char* keyword = "h2like";
    EXPECT_EQ(dbSymbolTable::add(keyword, 17, false), 17);
    std::string typed = "h2like";
    const char* name = typed.c_str();
    EXPECT_EQ(dbSymbolTable::add(name, 0, true), 17);
    EXPECT_EQ(name, keyword);
    // A smaller tag never lowers the entry's tag; a larger one raises it.
    EXPECT_EQ(dbSymbolTable::add(name, 5, true), 17);
    EXPECT_EQ(dbSymbolTable::add(name, 20, true), 20);

    const char* plain = "h2plainField";
    EXPECT_EQ(dbSymbolTable::add(plain, 0, true), 0);
}

TEST(SymbolTable, HashCodeIsTimes31OverUnsignedBytes) {
    EXPECT_EQ(dbSymbolTable::hashCode(""), 0u);
    EXPECT_EQ(dbSymbolTable::hashCode("ab"), 97u * 31 + 98);
    // Bytes above 0x7F count as unsigned (a Big5 lead byte).
    EXPECT_EQ(dbSymbolTable::hashCode("\xA4"), 0xA4u);
    // Wraps in 32 bits.
    uint32_t h = 0;
    for (char c : std::string("abcdefghijklmnop")) h = h * 31 + uint32_t(c);
    EXPECT_EQ(dbSymbolTable::hashCode("abcdefghijklmnop"), h);
}

TEST(SymbolTable, NamesCollidingInOneBucketStayApart) {
    // "Aa" and "BB" have the same hash code, so the same bucket.
    ASSERT_EQ(dbSymbolTable::hashCode("Aa"), dbSymbolTable::hashCode("BB"));
    const char* a = "Aa";
    const char* b = "BB";
    dbSymbolTable::add(a, 3, true);
    dbSymbolTable::add(b, 4, true);
    EXPECT_NE(a, b);
    std::string again = "Aa";
    const char* c = again.c_str();
    EXPECT_EQ(dbSymbolTable::add(c, 0, true), 3);
    EXPECT_EQ(c, a);
}

}  // namespace
