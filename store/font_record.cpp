/*
 * Converts between the 60 stored bytes of a font and a QFont, and between stored colours and
 * QColor. Reading goes through field and faceName into toFont; update compares a font with what
 * the bytes already say and patches only the differences, and storeInto then copies the bytes out
 * to a layout.
 */
#include "store/font_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/ansi_codec.h"

namespace {

// The classic desktop scheme by system colour index (0x00BBGGRR).
constexpr uint32_t systemColors[] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4,
    0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040,
    0xC8D0D4, 0x000000, 0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC8D0D4,
};

QColor fromBgr(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

}  // namespace

FontRecord::FontRecord() { bytes[23] = big5Charset; }

FontRecord::FontRecord(const FontBytes& stored) {
    const size_t n = std::min(stored.size(), byteSize);
    // memcpy must not be given a null pointer, even for zero bytes, so an empty array skips it.
    if (n != 0) memcpy(bytes.data(), stored.get(), n);
}

int32_t FontRecord::field(size_t offset) const {
    // Widened to unsigned before shifting, so a top byte of 0x80 or more never shifts into a sign
    // bit: F4 FF FF FF reads as -12.
    return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
                   uint32_t(bytes[offset + 3]) << 24);
}

void FontRecord::setField(size_t offset, int32_t value) {
    for (size_t i = 0; i < 4; i++) bytes[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

QString FontRecord::faceName() const {
    const char* start = reinterpret_cast<const char*>(bytes.data() + faceNameOffset);
    // Bounded, since a name filling all 32 bytes has no NUL to stop at.
    const size_t length = strnlen(start, faceNameSize);
    const std::u16string wide = AnsiCodec::toWide(std::string_view(start, length));
    return QString::fromStdU16String(wide);
}

QFont FontRecord::toFont() const {
    QFont font(faceName());
    if (height() != 0) font.setPixelSize(std::abs(height()));
    if (weight() != 0) font.setWeight(QFont::Weight(std::clamp(weight(), 1, 1000)));
    font.setItalic(italic());
    font.setUnderline(underline());
    font.setStrikeOut(strikeOut());
    return font;
}

int fontPixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return int(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

bool FontRecord::update(const QFont& font) {
    // Patches go to a copy, so a refused family leaves this record untouched.
    FontRecord patched = *this;
    if (font.family() != faceName()) {
        const std::u16string family = font.family().toStdU16String();
        const std::string big5 = AnsiCodec::fromWide(family);
        // 32 bytes or more would leave no room for the NUL; converting back exposes characters
        // lost in Big5.
        if (big5.size() >= faceNameSize || AnsiCodec::toWide(big5) != family) return false;
        std::fill(patched.bytes.begin() + faceNameOffset, patched.bytes.end(), 0);
        memcpy(patched.bytes.data() + faceNameOffset, big5.data(), big5.size());
    }
    // Weight is compared as toFont shows it, so a stored 0 stays 0 while the font keeps the
    // default weight.
    const QFont current = toFont();
    const int pixels = fontPixelSize(font);
    // A stored 16 stays 16 for a 16-pixel font; 20 pixels stores -20.
    if (height() == 0 || pixels != std::abs(height())) patched.setField(0, -pixels);
    if (font.weight() != current.weight()) patched.setField(16, font.weight() >= QFont::DemiBold ? 700 : 400);
    if (font.italic() != italic()) patched.bytes[20] = font.italic() ? 1 : 0;
    if (font.underline() != underline()) patched.bytes[21] = font.underline() ? 1 : 0;
    if (font.strikeOut() != strikeOut()) patched.bytes[22] = font.strikeOut() ? 1 : 0;
    *this = patched;
    return true;
}

void FontRecord::storeInto(FontBytes& field) const {
    field.assign(reinterpret_cast<const signed char*>(bytes.data()), byteSize);
}

QColor layoutColor(int32_t stored) {
    const uint32_t value = uint32_t(stored);
    if ((value >> 24) == 0xFF) {
        // 0xFF000008 takes entry 8; an index past the table's 31 entries draws black.
        const uint32_t index = value & 0xFF;
        return fromBgr(index < std::size(systemColors) ? systemColors[index] : 0);
    }
    return fromBgr(value & 0xFFFFFF);
}

int32_t storedLayoutColor(const QColor& color, int32_t original) {
    // Black picked over 0xFF000008 keeps that value; red stores 0x000000FF.
    if (color.rgb() == layoutColor(original).rgb()) return original;
    return int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}
