// Fonts for Chinese text. The window designs name Windows fonts ("新細明體",
// "細明體", "標楷體", ...) that Linux does not have; each is mapped to an
// installed Traditional-Chinese font, so that every caption has its glyphs.
//
// GUI thread only, after the application object exists.
#pragma once

#include <QFont>
#include <QString>

// The installed CJK family used for Chinese text ("Noto Sans CJK TC" when
// present), or the application font's family when none is installed.
QString chineseFontFamily();

// A font of the Chinese family at a size in pixels.
QFont chineseFont(int pixelSize, bool bold = false);

// Maps the Windows Chinese font names to chineseFontFamily(). Called by the
// application object, which also makes that family the application font.
void installChineseFonts();
