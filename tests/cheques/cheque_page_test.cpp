#include "cheques/cheque_page.h"

#include <gtest/gtest.h>

namespace {

std::vector<ChequeItemSnapshot> items() {
    return {
        {"A/C PAYEE ONLY", QFont(), Qt::black, QRect(10, 12, 120, 18), true},
        {"陳大文", QFont(), Qt::black, QRect(80, 90, 400, 20), true},
        {"XXXXXX", QFont(), Qt::red, QRect(600, 100, 60, 18), true},
    };
}

TEST(ChequePage, OffsetsMoveEveryItemByWholeReportPixels) {
    const ChequePage page = chequePage(items(), 0, 12.5, 6, false);
    ASSERT_EQ(page.texts.size(), 3u);
    EXPECT_EQ(page.texts[0].rect, QRect(57, 34, 120, 23));  // 47 right, 22 down, 5 taller
    EXPECT_EQ(page.texts[1].rect, QRect(127, 112, 400, 25));
    EXPECT_EQ(page.texts[2].color, QColor(Qt::red));
    ASSERT_TRUE(page.line);
    EXPECT_EQ(page.line->from, QPoint(57, 34));
    EXPECT_EQ(page.line->width, 120);
    EXPECT_FALSE(page.landscape);
    EXPECT_EQ(offsetPx(0), 0);
    EXPECT_EQ(offsetPx(-1), -3);  // towards zero
}

TEST(ChequePage, HiddenItemsPrintNothing) {
    auto hidden = items();
    hidden[0].visible = false;  // no crossing words and no line
    hidden[2].visible = false;  // no bearer text
    const ChequePage page = chequePage(hidden, 0, 0, 0, true);
    ASSERT_EQ(page.texts.size(), 1u);
    EXPECT_EQ(page.texts[0].text, "陳大文");
    EXPECT_FALSE(page.line);
    EXPECT_TRUE(page.landscape);
}

}  // namespace
