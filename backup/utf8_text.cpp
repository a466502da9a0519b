/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Each direction decodes and
 * validates a code point in its own loop, then hands it to appendUtf16 or appendUtf8, which only
 * encode and rely on that check. Malformed input costs one U+FFFD and decoding resumes behind it.
 */
#include "backup/utf8_text.h"

namespace {

constexpr char32_t replacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        c -= 0x10000;
        // U+1F600 less 0x10000 is 0xF600: the upper ten bits 0x3D give 0xD83D, the lower ten 0x200
        // give 0xDE00.
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = utf8[i];
        int trailCount;
        char32_t c, minimum;
        if (lead < 0x80) {
            out += char16_t(lead);
            i++;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trailCount = 1, c = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailCount = 2, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // Leads C0, C1 and F5 upwards fall through to the replacement: they could only start
            // overlong forms or values above U+10FFFF.
            trailCount = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out += char16_t(replacement);
            i++;
            continue;
        }
        size_t j = i + 1;
        for (; j < utf8.size() && j <= i + trailCount; j++) {
            unsigned char trail = utf8[j];
            // The byte that breaks a sequence is not consumed: E2 82 41 gives U+FFFD, then "A".
            if ((trail & 0xC0) != 0x80) break;
            c = (c << 6) | (trail & 0x3F);
        }
        bool complete = j == i + 1 + trailCount;
        // The minimum catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
        if (!complete || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += char16_t(replacement);
            i = j;  // the lead and the trail bytes that belonged to it
            continue;
        }
        appendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); i++) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Only this one unit is replaced; the next is decoded on its own.
            c = replacement;
        }
        appendUtf8(out, c);
    }
    return out;
}
