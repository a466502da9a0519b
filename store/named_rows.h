// The tables whose records carry an 8-bit `name` (categories, cheque layouts,
// templates) as the windows list them: names in table order, where item i of
// a list or combo box stands for row i.
//
// Names are Big5 texts; they are handed out as UTF-16 for display. Each call
// reads in a read scope of its own (store/transaction.h).
//
// GUI thread only: reads through the table's database (theDatabase).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ansi_codec.h"
#include "store/korvex_cursor.h"
#include "store/transaction.h"

template <class T>
struct NamedRows {
    static std::u16string nameText(const T& record) {
        return AnsiCodec::toWide(record.name != nullptr ? record.name : "");
    }

    // Every name in table order.
    static std::vector<std::u16string> names() {
        ReadScope reading;
        std::vector<std::u16string> result;
        korvexCursor<T> all;
        if (all.selectAll() == 0) return result;
        for (T* r = all.get(); r != nullptr; r = all.next()) result.push_back(nameText(*r));
        return result;
    }

    // The name at a row; empty when there is no such row.
    static std::u16string nameAt(int row) {
        ReadScope reading;
        korvexCursor<T> all;
        all.selectAll();
        T* r = row >= 0 ? all.at(uint32_t(row)) : nullptr;
        return r != nullptr ? nameText(*r) : std::u16string();
    }

    // The reference of the record at a row; null when there is none.
    static dbReference<T> refAt(int row) {
        ReadScope reading;
        korvexCursor<T> all;
        all.selectAll();
        if (row < 0 || all.at(uint32_t(row)) == nullptr) return {};
        return all.currentRef();
    }

    // The name of the record a reference names; empty for the null reference
    // and for an id that holds no such record.
    static std::u16string nameOf(const dbReference<T>& ref) {
        ReadScope reading;
        korvexCursor<T> one;
        T* found = one.positionOnLive(ref);
        if (found == nullptr) return {};
        one.fetch();
        return nameText(*found);
    }

    // The row of a reference; -1 when no row holds it.
    static int rowOf(const dbReference<T>& ref) {
        if (ref.isNull()) return -1;
        ReadScope reading;
        korvexCursor<T> all;
        all.selectAll();
        return all.find(ref) != nullptr ? int(all.position()) : -1;
    }
};
