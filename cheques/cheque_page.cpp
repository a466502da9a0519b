#include "cheques/cheque_page.h"

#include <cmath>

namespace {

// A text object is this much taller than the item it prints.
constexpr int textExtraHeightPx = 5;

}  // namespace

int offsetPx(double mm) { return static_cast<int>(std::trunc(mm * reportPixelsPerMm)); }

ChequePage chequePage(const std::vector<ChequeItemSnapshot>& items, int crossing, double leftMarginMm,
                      double topMarginMm, bool landscape) {
    const QPoint offset(offsetPx(leftMarginMm), offsetPx(topMarginMm));
    ChequePage page;
    page.landscape = landscape;
    for (const ChequeItemSnapshot& item : items) {
        if (!item.visible) continue;
        const QRect& g = item.geometry;
        page.texts.push_back({item.caption, item.font, item.color,
                              QRect(g.topLeft() + offset, QSize(g.width(), g.height() + textExtraHeightPx))});
    }
    if (crossing >= 0 && crossing < int(items.size()) && items[crossing].visible)
        page.line = ChequePageLine{items[crossing].geometry.topLeft() + offset, items[crossing].geometry.width()};
    return page;
}
