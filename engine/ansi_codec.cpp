/*
 * Converts text between the configured 8-bit code page and UTF-16 by cutting it into runs. Each
 * public conversion copies the setting under its mutex, gets the calling thread's iconv handle for
 * it, and scans for user-defined Big5 characters. These are mapped by arithmetic, and the text
 * between them goes through iconv in the convertRun helpers, flushed before each such character so
 * that output keeps input order. A setting changed during a conversion takes effect from the next
 * one, when the handle is reopened.
 */
#include "engine/ansi_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex settingMutex;
// Returns a reference to the shared string, so callers hold settingMutex while they use it. The
// environment is read once, on the first call; an empty variable counts as unset.
std::string& codePageSetting() {
    static std::string name = [] {
        const char* env = getenv("VELLARO_ANSI_CODEPAGE");
        return std::string(env && *env ? env : "CP950");
    }();
    return name;
}

bool isBig5(const std::string& name) {
    std::string upper;
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return upper == "CP950" || upper == "BIG5" || upper == "BIG-5" || upper == "BIG5-HKSCS" || upper == "WINDOWS-950" ||
           upper == "MS950";
}

constexpr char16_t udaFirst = 0xE000;
constexpr int udaCellsPerLead = 157;
constexpr char16_t udaLast = udaFirst + 5 * udaCellsPerLead - 1;  // U+E310

bool isUdaLead(unsigned char b) { return b >= 0xFA && b <= 0xFE; }
// Places a trail byte among the 157 cells of its lead: 40-7E give 0-62, A1-FE give 63-156, and -1
// means it is no valid trail.
int udaTrailIndex(unsigned char t) {
    if (t >= 0x40 && t <= 0x7E) return t - 0x40;
    if (t >= 0xA1 && t <= 0xFE) return t - 0xA1 + 63;
    return -1;
}

// One iconv handle per thread and direction, reopened when the setting changes.
class Converter {
public:
    Converter(bool toWide) : toWide_(toWide) {}
    ~Converter() {
        if (cd_ != (iconv_t)-1) iconv_close(cd_);
    }
    // Remembers the page even when iconv_open fails; the failed handle then makes each later call
    // try again.
    iconv_t handle(const std::string& page) {
        if (cd_ == (iconv_t)-1 || page != page_) {
            if (cd_ != (iconv_t)-1) iconv_close(cd_);
            cd_ = toWide_ ? iconv_open("UTF-16LE", page.c_str()) : iconv_open(page.c_str(), "UTF-16LE");
            page_ = page;
        }
        // Returns the handle to its initial shift state, so nothing left by an earlier conversion
        // affects this one.
        if (cd_ != (iconv_t)-1) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    bool toWide_;
    iconv_t cd_ = (iconv_t)-1;
    std::string page_;
};

thread_local Converter toWideConverter(true);
thread_local Converter fromWideConverter(false);

// Converts a run of bytes that holds no user-defined Big5 character.
void convertRunToWide(iconv_t cd, const char* data, size_t size, std::u16string& out) {
    if (cd == (iconv_t)-1) {  // unknown code page: keep ASCII, '?' for the rest
        for (size_t i = 0; i < size; i++) out += (unsigned char)data[i] < 0x80 ? char16_t(data[i]) : u'?';
        return;
    }
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        size_t produced = sizeof buffer - outLeft;
        for (size_t i = 0; i + 1 < produced; i += 2)
            out += char16_t((unsigned char)buffer[i] | ((unsigned char)buffer[i + 1] << 8));
        if (rc == (size_t)-1) {
            // Only the output buffer was full: iconv has advanced in and inLeft and the output is
            // already appended, so the loop resumes there.
            if (errno == E2BIG) continue;
            // Invalid or incomplete sequence: one '?' for the lead and its trail.
            out += u'?';
            unsigned char lead = (unsigned char)*in;
            // iconv leaves in at the start of the bad sequence. For 81 31 the trail is below 40,
            // so only 81 is dropped and the digit 1 survives; 81 41 is dropped whole.
            size_t skip = (lead >= 0x81 && lead <= 0xFE && inLeft >= 2) ? 2 : 1;
            if (skip == 2) {
                unsigned char trail = (unsigned char)in[1];
                if (trail < 0x40) skip = 1;  // ASCII control/digit follows: keep it
            }
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

void convertRunFromWide(iconv_t cd, const char16_t* data, size_t count, std::string& out) {
    if (cd == (iconv_t)-1) {
        for (size_t i = 0; i < count; i++) out += data[i] < 0x80 ? char(data[i]) : '?';
        return;
    }
    // The units are laid out low byte first to match UTF-16LE, whatever the byte order of the
    // host.
    std::string bytes(count * 2, '\0');
    for (size_t i = 0; i < count; i++) {
        bytes[2 * i] = char(data[i] & 0xFF);
        bytes[2 * i + 1] = char(data[i] >> 8);
    }
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc == (size_t)-1) {
            if (errno == E2BIG) continue;
            out += '?';
            char16_t unit = char16_t((unsigned char)in[0] | ((unsigned char)in[1] << 8));
            size_t skip = 2;
            // A full surrogate pair is skipped as one character and yields one '?': D83D DE00
            // takes four bytes, while a lone surrogate takes two.
            if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
                char16_t next = char16_t((unsigned char)in[2] | ((unsigned char)in[3] << 8));
                if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
            }
            if (skip > inLeft) skip = inLeft;
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace

void AnsiCodec::setCodePage(const std::string& name) {
    std::lock_guard<std::mutex> guard(settingMutex);
    codePageSetting() = name;
}

std::string AnsiCodec::codePage() {
    std::lock_guard<std::mutex> guard(settingMutex);
    return codePageSetting();
}

std::u16string AnsiCodec::toWide(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    std::string page = codePage();
    bool big5 = isBig5(page);
    iconv_t cd = toWideConverter.handle(page);
    // Bytes from runStart up to i are scanned but not yet converted.
    size_t runStart = 0, i = 0;
    while (i < ansi.size()) {
        unsigned char b = ansi[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        if (big5 && isUdaLead(b) && i + 1 < ansi.size() && udaTrailIndex(ansi[i + 1]) >= 0) {
            convertRunToWide(cd, ansi.data() + runStart, i - runStart, out);
            // For example, FB 40 gives 1 * 157 + 0, which is U+E09D.
            out += char16_t(udaFirst + (b - 0xFA) * udaCellsPerLead + udaTrailIndex(ansi[i + 1]));
            i += 2;
            runStart = i;
            continue;
        }
        // A lead byte takes its trail with it, so a trail byte is never
        // mistaken for the lead of a user-defined character.
        i += (b >= 0x81 && b <= 0xFE && i + 1 < ansi.size()) ? 2 : 1;
    }
    convertRunToWide(cd, ansi.data() + runStart, ansi.size() - runStart, out);
    return out;
}

// Converts there and back and compares: a substituted '?' returns as U+003F and differs from the
// original, while a genuine '?' passes.
std::optional<std::string> AnsiCodec::fromWideExactly(std::u16string_view wide) {
    std::string bytes = fromWide(wide);
    if (toWide(bytes) != wide) return std::nullopt;
    return bytes;
}

std::string AnsiCodec::fromWide(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    std::string page = codePage();
    bool big5 = isBig5(page);
    iconv_t cd = fromWideConverter.handle(page);
    size_t runStart = 0;
    for (size_t i = 0; i < wide.size(); i++) {
        char16_t c = wide[i];
        if (big5 && c >= udaFirst && c <= udaLast) {
            convertRunFromWide(cd, wide.data() + runStart, i - runStart, out);
            // Reverses the mapping in toWide: U+E09D has index 157, so lead FB and trail 40;
            // U+E03F has index 63, so lead FA and trail A1.
            int index = c - udaFirst;
            int trail = index % udaCellsPerLead;
            out += char(0xFA + index / udaCellsPerLead);
            out += char(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63);
            runStart = i + 1;
        }
    }
    convertRunFromWide(cd, wide.data() + runStart, wide.size() - runStart, out);
    return out;
}
