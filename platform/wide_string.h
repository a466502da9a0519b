// QString and the UTF-16 texts of records (std::u16string) hold the same
// 16-bit units; these copy one into the other unchanged.
#pragma once

#include <QString>

#include <string>
#include <string_view>

inline QString qstringOf(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

inline std::u16string wideOf(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
