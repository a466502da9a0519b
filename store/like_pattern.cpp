/*
 * Puts "!" before each character that LIKE would treat as special and wraps the result in "%", so
 * that 50% becomes %50!%%.
 */
#include "store/like_pattern.h"

namespace {

constexpr char likeEscape = '!';

template <class Char>
bool isLikeSpecial(Char c) {
    return c == Char('%') || c == Char('_') || c == Char(likeEscape);
}

}  // namespace

std::string likePattern(const std::string& text) {
    std::string pattern = "%";
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A trail byte can be 0x5F, the code of "_"; an escape before it would split the
        // character. A lead byte that ends the text is copied alone.
        if (c >= 0x81 && i + 1 < text.size()) {  // a Big5 lead byte and its trail
            pattern += text[i];
            pattern += text[++i];
            continue;
        }
        if (isLikeSpecial(text[i])) pattern += likeEscape;
        pattern += text[i];
    }
    return pattern + "%";
}

std::u16string likePattern(const std::u16string& text) {
    std::u16string pattern = u"%";
    for (char16_t c : text) {
        if (isLikeSpecial(c)) pattern += char16_t(likeEscape);
        pattern += c;
    }
    return pattern + u"%";
}
