// The names of a table's records in table order, as the program's filter and
// choice lists show them (8-bit, Big5). T has a `name` text member. Reads in
// a read scope of its own (store/transaction.h).
#pragma once

#include <string>
#include <vector>

#include "store/korvex_cursor.h"
#include "store/transaction.h"

template <class T>
std::vector<std::string> recordNames() {
    std::vector<std::string> names;
    ReadScope reading;
    korvexCursor<T> rows;
    if (rows.selectAll() == 0) return names;
    for (T* row = rows.get(); row != nullptr; row = rows.next())
        names.emplace_back(row->name != nullptr ? row->name : "");
    return names;
}
