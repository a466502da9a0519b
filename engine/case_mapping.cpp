/*
 * Maps one UTF-16 unit to its other case by testing disjoint ranges in turn, then adding a fixed
 * offset or changing the low bit. Both directions share the two pair tests, so their Latin
 * Extended-A ranges stay in step.
 */
#include "engine/case_mapping.h"

namespace {

// Latin Extended-A pairs upper/lower as (even, odd) in these ranges ...
bool evenUpperPair(char16_t c) {
    return (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
// ... and as (odd, even) in these.
bool oddUpperPair(char16_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }

}  // namespace

char16_t dbWideToUpper(char16_t c) {
    if (c < 0x80) return char16_t(dbAsciiToUpper(char(c)));
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (evenUpperPair(c)) return char16_t(c & ~1);
    if (oddUpperPair(c)) return (c & 1) ? c : char16_t(c - 1);
    // Final sigma 0x3C2 shares the capital 0x3A3 with 0x3C3, because 0x3C2 - 0x20 would give the
    // unassigned 0x3A2. Lowering 0x3A3 gives 0x3C3, so 0x3C2 does not survive a round trip.
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? char16_t(0x3A3) : char16_t(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
    return c;
}

char16_t dbWideToLower(char16_t c) {
    if (c < 0x80) return char16_t(dbAsciiToLower(char(c)));
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 0x20);
    if (c == 0x178) return 0xFF;
    if (evenUpperPair(c)) return char16_t(c | 1);
    if (oddUpperPair(c)) return (c & 1) ? char16_t(c + 1) : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 0x20);
    return c;
}
