#include "engine/ansi_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiCodec, Big5RoundTrips) {
    struct Case {
        std::string ansi;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"abc 123", u"abc 123"},
        {"\xA4\xE4\xA5\x58", u"\u652F\u51FA"},  // 支出
        {"\xFA\xE2", u"\uE080"},                // user-defined area
        {"\xFA\x40\xFE\xFE", u"\uE000\uE310"},
        {"A\xA4\xE4"
         "B\xFA\xE2"
         "C",
         u"A\u652F"
         "B\uE080"
         "C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiCodec::toWide(c.ansi), c.wide) << c.ansi;
        EXPECT_EQ(AnsiCodec::fromWide(c.wide), c.ansi) << c.ansi;
    }
}

TEST(AnsiCodec, UnconvertibleBecomesQuestionMark) {
    EXPECT_EQ(AnsiCodec::toWide("a\xFF"
                                "b"),
              u"a?b");
    EXPECT_EQ(AnsiCodec::toWide("a\xA4"), u"a?");        // lead byte cut off at the end
    EXPECT_EQ(AnsiCodec::fromWide(u"x\u0E01y"), "x?y");  // Thai is not in Big5
    EXPECT_EQ(AnsiCodec::fromWide(u"\U0001F600"), "?");  // one '?' for a surrogate pair
}

}  // namespace
