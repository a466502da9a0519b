// The LIKE pattern of a text a user typed into a search: the text matches
// literally anywhere in a field, as a bound parameter of a query with
// "escape '!'".
#pragma once

#include <string>

// The filter's LIKE pattern of a typed text: "%" + the text with "%", "_"
// and "!" escaped by "!" + "%". Big5 trail bytes are copied as they are.
std::string likePattern(const std::string& text);
std::u16string likePattern(const std::u16string& text);
