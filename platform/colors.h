// Colours as the window designs and the layout records store them: a 32-bit
// value 0x00BBGGRR (red in the low byte).
#pragma once

#include <QColor>

#include <cstdint>

inline QColor colorFromStored(uint32_t value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

inline uint32_t storedFromColor(const QColor& color) {
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}
