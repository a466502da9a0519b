// The names of a table's records in table order, as the program's filter and
// choice lists show them (8-bit, Big5). T has a `name` text member.
#pragma once

#include <string>
#include <vector>

#include "store/korvex_cursor.h"

template <class T>
std::vector<std::string> recordNames() {
    std::vector<std::string> names;
    korvexCursor<T> rows;
    if (rows.selectAll() == 0) return names;
    for (T* row = rows.get(); row != nullptr; row = rows.next())
        names.emplace_back(row->name != nullptr ? row->name : "");
    return names;
}
