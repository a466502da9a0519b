// UTF-8 <-> UTF-16 conversion for file-system paths, which are UTF-8 on Linux,
// so that they can pass through AnsiCodec (UTF-16 <-> code page).
//
// Invariants
//  - Never fails: an invalid UTF-8 sequence becomes U+FFFD, an unpaired
//    surrogate becomes U+FFFD; never reads past its input.
#pragma once

#include <string>
#include <string_view>

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
