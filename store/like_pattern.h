// Patterns for the "contains" filters of the list windows: a typed text is
// matched literally anywhere in a field. The text is bound as a parameter of
// `field like %s escape '\'` (the pattern is never query text), with "%" and
// "_" the user typed escaped, so they match themselves, not any text.
#pragma once

#include <string>
#include <string_view>

// The escape character the patterns use; the query says `escape '\'`.
inline constexpr char likeEscape = '\\';

// "%" + text + "%", with "%", "_" and "\" of the text preceded by "\".
template <class Char>
std::basic_string<Char> likeContains(std::basic_string_view<Char> text) {
    std::basic_string<Char> pattern;
    pattern.reserve(text.size() + 2);
    pattern += Char('%');
    for (Char c : text) {
        if (c == Char('%') || c == Char('_') || c == Char(likeEscape)) pattern += Char(likeEscape);
        pattern += c;
    }
    pattern += Char('%');
    return pattern;
}
