// The stored password: salted hashes, plain values of earlier versions, and
// the texts that must never log in.
#include <gtest/gtest.h>

#include <string>

#include "store/password.h"

TEST(Password, TwoHashesOfOnePasswordDifferAndBothMatch) {
    const auto first = hashPassword(u"密碼abc");
    const auto second = hashPassword(u"密碼abc");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ((*first)[0], passwordHashMark);
    EXPECT_EQ(first->compare(1, 3, "$y$"), 0) << *first;
    for (const std::string* stored : {&*first, &*second}) {
        EXPECT_TRUE(passwordMatches(*stored, u"密碼abc"));
        EXPECT_FALSE(passwordMatches(*stored, u"密碼ABC"));
        EXPECT_FALSE(passwordMatches(*stored, u""));
    }
}

TEST(Password, StoredTextTypedAsThePasswordIsRefused) {
    const std::string stored = *hashPassword(u"secret");
    std::u16string typed;
    for (char c : stored) typed += char16_t(static_cast<unsigned char>(c));
    EXPECT_FALSE(passwordMatches(stored, typed));            // with the mark
    EXPECT_FALSE(passwordMatches(stored, typed.substr(1)));  // as a keyboard can type it
}

TEST(Password, PlainValueOfAnEarlierVersion) {
    struct Case {
        const char* stored;
        const char16_t* typed;
        bool matches;
    };
    const Case cases[] = {
        {"abc", u"abc", true},
        {"abc", u"ABC", false},
        {"abc", u"abcd", false},
        {"abc", u"ab", false},
        {"\xb1\x4b\xbd\x58", u"密碼", true},  // Big5 bytes
        {"", u"", true},
        {"", u"x", false},
        // A plain value shaped like a hash is still plain.
        {"$y$j9T$abc", u"$y$j9T$abc", true},
    };
    for (const Case& c : cases) EXPECT_EQ(passwordMatches(c.stored, c.typed), c.matches) << c.stored;
}

TEST(Password, CharactersBig5CannotHoldAreRefused) {
    EXPECT_FALSE(hashPassword(u"pass\u00e9"));  // é has no Big5 code
    EXPECT_FALSE(hashPassword(u"\U0001F600"));
    EXPECT_FALSE(passwordMatches("?", u"\u00e9"));  // not read as '?'
    EXPECT_EQ(*hashPassword(u""), "");
}
