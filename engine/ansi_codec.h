// AnsiCodec: the one converter between 8-bit texts in the "ANSI code page" and
// UTF-16, shared by the engine (schema conversion), the caption file, backup
// archive names and spreadsheets.
//
// The code page is a process-wide setting, CP950 (Big5) unless set otherwise
// (setCodePage, or the VELLARO_ANSI_CODEPAGE environment variable read at the
// first conversion). Conversion goes through iconv, except Big5's user-defined
// area FA40-FEFE, which glibc does not map and Hong Kong data uses: it maps in
// order to U+E000 onwards (157 cells a lead byte, trail bytes 40-7E then A1-FE;
// FA E2 is U+E080) whenever the code page is a Big5 one.
//
// Invariants
//  - Never depends on the process locale.
//  - A byte sequence or character the code page cannot express becomes '?';
//    conversion never fails and never reads past its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class AnsiCodec {
public:
    static std::u16string toWide(std::string_view ansi);
    static std::string fromWide(std::u16string_view wide);
    // The 8-bit text, or nothing when the code page cannot hold the text
    // exactly (fromWide would have put '?' somewhere): for texts that are
    // stored, where a changed character would be a changed name.
    static std::optional<std::string> fromWideExactly(std::u16string_view wide);

    static void setCodePage(const std::string& name);
    static std::string codePage();
};
