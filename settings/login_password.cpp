/*
 * Reads and replaces the password column of the settings row, always in hashed form. Writing
 * hashes first, then updates the row or inserts one when the table is empty.
 */
#include "settings/login_password.h"

#include <optional>

#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/password.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"

std::string storedLoginPassword() {
    ReadScope reading;
    korvexCursor<AboutConfig> config;
    if (config.selectAll() == 0 || config.get()->password == nullptr) return {};
    return config.get()->password;
}

Outcome storeLoginPassword(std::u16string_view password) {
    // Hashing comes before the write scope opens, so a refusal never starts a transaction.
    const std::optional<std::string> stored = hashPassword(password);
    if (!stored) return Outcome::refused("密碼不能包含這個字.");
    return attempt([&] {
        WriteScope writing;
        korvexBuffer text;
        korvexCursor<AboutConfig> config(cursorForUpdate);
        // Both branches store the same hashed text and share the single commit below.
        if (config.selectAll() == 0) {
            AboutConfig row;
            row.password = text.store(std::string_view(*stored));
            insertRecord(theDatabase, row);
        } else {
            config.get()->password = text.store(std::string_view(*stored));
            config.update();
        }
        writing.commit();
        return Outcome();
    });
}
