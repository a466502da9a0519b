// The 60-byte font record of a cheque layout's font fields, and its codec to
// and from QFont; the colours of the layout fields.
//
// On disk (little-endian): int32 height, width, escapement, orientation,
// weight at 0, 4, 8, 12, 16; one byte each italic, underline, strike-out,
// charset, out precision, clip precision, quality, pitch and family at 20-27;
// the face name as Big5 at 28, NUL-terminated within its 32 bytes.
//
// Units: a negative height is the character height in pixels at 96 dpi; a
// positive one the cell height, which we also read as pixels. Weight 400 is
// normal, 700 bold. Charset 136 is Big5.
//
// The codec keeps what it does not understand: update patches only the fields
// whose meaning the font changes, so an unchanged font gives back the stored
// bytes exactly (width, escapement, precisions, quality, pitch, charset and
// whatever follows the face name's NUL). The face name is stored as the
// design names it ("細明體", "MS Sans Serif"); mapping it to an installed
// face is the font substitution table's work (platform/fonts.cpp), never a
// change of the stored name.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

#include "store/cheque_layout.h"

class FontRecord {
public:
    static constexpr size_t byteSize = 60;
    static constexpr uint8_t big5Charset = 136;
    static constexpr size_t faceNameOffset = 28;
    static constexpr size_t faceNameSize = 32;

    // A new record: every field 0 but the Big5 charset.
    FontRecord();
    // The stored bytes; a shorter array is read as far as it goes (the rest 0),
    // bytes beyond 60 are not part of the record.
    explicit FontRecord(const FontBytes& stored);

    int32_t height() const { return field(0); }
    int32_t width() const { return field(4); }
    int32_t weight() const { return field(16); }
    bool italic() const { return bytes[20] != 0; }
    bool underline() const { return bytes[21] != 0; }
    bool strikeOut() const { return bytes[22] != 0; }
    uint8_t charset() const { return bytes[23]; }
    QString faceName() const;

    // The font the record describes (family = the stored face name).
    QFont toFont() const;
    // Patches the fields the font changes; false and nothing changed when the
    // family does not fit the 31 bytes of Big5 or has a character Big5 lacks.
    bool update(const QFont& font);
    // Assigns a copy of the 60 bytes to a layout's font field.
    void storeInto(FontBytes& field) const;

    std::array<uint8_t, byteSize> bytes{};

private:
    int32_t field(size_t offset) const;
    void setField(size_t offset, int32_t value);
};

// Pixel size of a font at 96 dpi (from its point size when set in points).
int fontPixelSize(const QFont& font);

// A layout colour: 0x00BBGGRR, or with the high byte 0xFF a system colour
// whose index is in the low byte (8 is the window text), drawn in the
// classic desktop scheme so that a cheque prints alike on every desktop.
QColor layoutColor(int32_t stored);
// The stored value of a colour: the original when it still draws as that
// colour (a system colour stays one), else the plain 0x00BBGGRR value.
int32_t storedLayoutColor(const QColor& color, int32_t original);
