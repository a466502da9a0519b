/*
 * Hashes a login password for storing and checks a typed one against the stored form. Both convert
 * the password through passwordBytes first, so the same Big5 bytes are hashed and compared.
 */
#include "store/password.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "engine/ansi_codec.h"

namespace {

bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Gathers the differences instead of stopping at the first, so the time taken does not show
    // where it lies.
    for (size_t i = 0; i < a.size(); i++) difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

// yescrypt of the bytes under a setting; nothing when crypt refuses.
std::optional<std::string> cryptText(const std::string& bytes, const std::string& setting) {
    // On the heap because crypt_data is tens of kilobytes large.
    auto data = std::make_unique<crypt_data>();
    memset(data.get(), 0, sizeof(crypt_data));
    const char* result = crypt_rn(bytes.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    if (result == nullptr || result[0] == '*') return std::nullopt;
    return std::string(result);
}

}  // namespace

std::optional<std::string> passwordBytes(std::u16string_view password) { return AnsiCodec::fromWideExactly(password); }

std::optional<std::string> hashPassword(std::u16string_view password) {
    const std::optional<std::string> bytes = passwordBytes(password);
    if (!bytes) return std::nullopt;
    if (bytes->empty()) return std::string();
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No entropy passed: libcrypt takes the salt from the system's random source.
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return std::nullopt;
    const std::optional<std::string> hashed = cryptText(*bytes, setting);
    if (!hashed) return std::nullopt;
    return passwordHashMark + *hashed;
}

bool passwordMatches(std::string_view stored, std::u16string_view typed) {
    const std::optional<std::string> bytes = passwordBytes(typed);
    if (!bytes) return false;
    // An empty stored value matches only an empty typed password, since the lengths must agree.
    if (stored.empty() || stored[0] != passwordHashMark) return sameBytes(stored, *bytes);
    const std::string hashed(stored.substr(1));
    // The stored hash serves as the setting: crypt takes method and salt from its front, so the
    // right password yields the same string again.
    const std::optional<std::string> again = cryptText(*bytes, hashed);
    return again && sameBytes(*again, hashed);
}
