// Text arenas: block sizes, the empty texts, reuse after rewind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/korvex_buffer.h"

// With its NUL a text of 510 takes 511 bytes and stays in the first block; one of 511 takes 512
// and moves to a new one.
TEST(KorvexBuffer, TextFitsTheFirstBlockOnlyWithRoomToSpare) {
    korvexBuffer fits;
    const std::string text510(510, 'a');
    const char* stored = fits.store(text510.c_str());
    EXPECT_EQ(fits.currentBlock, &fits.firstBlock);
    EXPECT_EQ(stored, fits.firstBlock.storage.get());
    EXPECT_EQ(std::string(stored), text510);

    korvexBuffer overflows;
    const std::string text511(511, 'b');
    stored = overflows.store(text511.c_str());
    ASSERT_NE(overflows.currentBlock, &overflows.firstBlock);
    // A new block has room for the text and 1026 more: 511 + 1026 = 1537.
    EXPECT_EQ(overflows.currentBlock->capacity, 1537);
    EXPECT_EQ(stored, overflows.currentBlock->storage.get());
    EXPECT_EQ(std::string(stored), text511);
    // The next small text follows it in the new block.
    const char* after = overflows.store("cd");
    // The 511 characters and their NUL come first, so the next text starts at 512.
    EXPECT_EQ(after, stored + 512);
}

TEST(KorvexBuffer, EmptyTexts) {
    korvexBuffer narrow;
    // Empty and null give the same shared text and use no room. The wide arena answers both with
    // null instead, so its callers must be ready for that.
    EXPECT_EQ(narrow.store(""), korvexEmptyText);
    EXPECT_EQ(narrow.store(static_cast<const char*>(nullptr)), korvexEmptyText);
    EXPECT_EQ(narrow.blockUsed, 0);

    korvexWBuffer wide;
    EXPECT_EQ(wide.store(u""), nullptr);
    EXPECT_EQ(wide.store(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(wide.blockUsed, 0);
}

TEST(KorvexBuffer, RewindReusesTheBlocksInOrder) {
    korvexBuffer arena;
    // The long texts force new blocks: "abc" lies in the first, the 600 and "de" in the second,
    // the 2000 and "f" in the third.
    const std::vector<std::string> texts = {"abc", std::string(600, 'x'), "de", std::string(2000, 'y'), "f"};
    std::vector<const char*> first;
    for (const auto& t : texts) first.push_back(arena.store(t.c_str()));
    const KorvexBlock* last = arena.currentBlock;

    arena.rewind();
    for (size_t i = 0; i < texts.size(); i++) {
        // Equal texts in equal order land on their old addresses. Pointers from before a rewind
        // therefore see whatever is stored next.
        EXPECT_EQ(arena.store(texts[i].c_str()), first[i]) << i;
        EXPECT_EQ(std::string(first[i]), texts[i]) << i;
    }
    EXPECT_EQ(arena.currentBlock, last);
    EXPECT_EQ(last->nextBlock, nullptr);  // nothing new was allocated
}

TEST(KorvexWBuffer, CountsSixteenBitUnits) {
    korvexWBuffer arena;
    const std::u16string text510(510, u'收');
    EXPECT_EQ(arena.store(text510.c_str()), arena.firstBlock.storage.get());
    EXPECT_EQ(arena.blockUsed, 511);
    const std::u16string text3 = u"款人";
    const char16_t* stored = arena.store(text3.c_str());
    // Lengths count units, not bytes: two units and the same 1026 to spare.
    EXPECT_EQ(arena.currentBlock->capacity, 2 + 1026);
    EXPECT_EQ(std::u16string(stored), text3);
}
