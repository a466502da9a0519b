#include "cheques/cheque_page.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <cmath>

namespace {

// A text object is this much taller than the item it prints.
constexpr int textExtraHeightPx = 5;

// True when the font, or a font the text falls back to, has a glyph for c.
bool drawable(char32_t c, const QFont& font) {
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;  // the font's "missing" glyph
    return true;
}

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

std::optional<char32_t> undrawableCharacter(const ChequePage& page) {
    for (const ChequePageText& text : page.texts)
        for (char32_t c : text.text.toUcs4())
            if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control && !drawable(c, text.font)) return c;
    return std::nullopt;
}
