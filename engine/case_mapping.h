// Case mapping of keys and query texts, independent of the process locale.
//
// 8-bit texts (ANSI code page, Big5 on the target systems) change case only for
// ASCII letters: a Big5 trail byte can be an ASCII letter's byte, so folding
// anything else would corrupt double-byte characters. Wide texts use one fixed
// table over UTF-16 units: Latin-1, Latin Extended-A, Greek, Cyrillic and the
// fullwidth Latin letters; every other unit maps to itself.
//
// Invariants
//  - The mapping never changes between runs or builds: case-insensitive index
//    order and hash codes on disk depend on it.
//  - Comparisons without case compare the upper-case forms.
#pragma once

inline constexpr char dbAsciiToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline constexpr char dbAsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

char16_t dbWideToUpper(char16_t c);
char16_t dbWideToLower(char16_t c);
