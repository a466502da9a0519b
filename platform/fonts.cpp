/*
 * Picks one installed CJK family, once, and uses it for Chinese text: as the family of chineseFont
 * and as the substitute for the Windows font names. The order of preferredFamilies decides, not
 * the order in which the system lists its fonts.
 */
#include "platform/fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace {

const char16_t* const preferredFamilies[] = {
    u"Noto Sans CJK TC", u"Noto Sans CJK HK",  u"Noto Serif CJK TC",
    u"AR PL UMing TW",   u"WenQuanYi Zen Hei", u"Noto Sans CJK SC",
};

const char16_t* const windowsChineseFamilies[] = {
    u"新細明體",           u"細明體",        u"標楷體", u"微軟正黑體", u"PMingLiU", u"MingLiU", u"DFKai-SB",
    u"Microsoft JhengHei", u"MS Sans Serif", u"Tahoma",
};

}  // namespace

QString chineseFontFamily() {
    // The installed fonts do not change while the program runs.
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char16_t* family : preferredFamilies) {
            const QString name = QString::fromUtf16(family);
            if (installed.contains(name, Qt::CaseInsensitive)) return name;
        }
        // No preferred family is installed: the application font's family stands in, and stays
        // chosen even if that font changes later.
        return QGuiApplication::font().family();
    }();
    return chosen;
}

QFont chineseFont(int pixelSize, bool bold) {
    QFont font(chineseFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void installChineseFonts() {
    const QString family = chineseFontFamily();
    for (const char16_t* windowsName : windowsChineseFamilies)
        QFont::insertSubstitution(QString::fromUtf16(windowsName), family);
}
