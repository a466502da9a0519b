/*
 * Splits an INI file into lines, keeps each line's bytes next to its parsed form, and writes the
 * bytes back on save. Lookups go through findSection and then findEntry over the one list of
 * lines, so an entry belongs to the nearest header above it. writeString changes only that list
 * and sets changed_; save turns it into a file. parse serves both directions, so a line just
 * written is held as it would be read from the file.
 */
#include "platform/ini_file.h"

#include "engine/ansi_codec.h"

#include <QFile>
#include <QSaveFile>

namespace {

QString decode(std::string_view bytes) {
    const std::u16string wide = AnsiCodec::toWide(bytes);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// The bytes of a text, or nothing when the code page cannot hold it exactly.
std::optional<std::string> encode(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return AnsiCodec::fromWideExactly(wide);
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool isQuoted(const QString& s) { return s.size() >= 2 && s.front() == u'"' && s.back() == u'"'; }

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool hasLineBreak(const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); }

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file counts as readable, so that save may create it; one that exists but does
        // not open blocks saving.
        readable_ = !file.exists();
        return;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError || all.size() != file.size()) {
        readable_ = false;
        return;
    }
    qsizetype start = 0;
    // A last line without a line break still counts, and a break at the very end adds no empty
    // line: "a", break, "b" gives two lines with or without a final break.
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        qsizetype stop = end;
        if (stop > start && all[stop - 1] == '\r') --stop;
        lines_.push_back(parse(std::string(all.constData() + start, size_t(stop - start))));
        start = end + 1;
    }
}

IniFile::Line IniFile::parse(std::string raw) {
    Line line;
    const QString text = trimBlanks(decode(raw));
    line.raw = std::move(raw);
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // A "[" without its "]" stays Kind::Other and opens no section, even if the line holds
        // "=".
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimBlanks(text.mid(1, close - 1));
        }
        return line;
    }
    if (text.startsWith(u';')) return line;
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0) return line;
    line.kind = Kind::Entry;
    line.name = trimBlanks(text.left(equals));
    line.text = trimBlanks(text.mid(equals + 1));
    // Strips one pair of quotes only, so a stored ""a"" reads as "a" with its quotes.
    if (isQuoted(line.text)) line.text = line.text.mid(1, line.text.size() - 2);
    return line;
}

int IniFile::findSection(const QString& section) const {
    const QString wanted = trimBlanks(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, wanted)) return int(i);
    return -1;
}

int IniFile::findEntry(int sectionLine, const QString& key) const {
    const QString wanted = trimBlanks(key);
    for (size_t i = size_t(sectionLine) + 1; i < lines_.size(); ++i) {
        // The next header ends the section, so a second section of the same name is never
        // searched.
        if (lines_[i].kind == Kind::Section) break;
        if (lines_[i].kind == Kind::Entry && sameName(lines_[i].name, wanted)) return int(i);
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const int s = findSection(section);
    if (s < 0) return std::nullopt;
    const int e = findEntry(s, key);
    if (e < 0) return std::nullopt;
    return lines_[size_t(e)].text;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
    return value(section, key).value_or(fallback);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString name = trimBlanks(section);
    const QString k = trimBlanks(key);
    // A "]" inside the name would end it early when the header is read back.
    if (name.isEmpty() || name.contains(u']') || hasLineBreak(name)) return false;
    if (k.isEmpty() || k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';') || hasLineBreak(k)) return false;
    if (hasLineBreak(value)) return false;
    // Blanks at either end, or quotes that reading would strip, survive only inside quotes.
    const bool quote = value != trimBlanks(value) || isQuoted(value);
    const auto keyBytes = encode(k);
    const auto valueBytes = encode(quote ? u'"' + value + u'"' : value);
    const auto sectionBytes = encode(name);
    // Every refusal comes before the first change to lines_, so a false return leaves the object
    // as it was.
    if (!keyBytes || !valueBytes || !sectionBytes) return false;

    Line entry = parse(*keyBytes + "=" + *valueBytes);
    int s = findSection(name);
    if (s < 0) {
        lines_.push_back(parse("[" + *sectionBytes + "]"));
        lines_.push_back(std::move(entry));
        changed_ = true;
        return true;
    }
    const int e = findEntry(s, k);
    if (e >= 0) {
        // An equal value keeps the line's bytes, with their spacing and key spelling, and marks no
        // change.
        if (lines_[size_t(e)].text == value) return true;
        lines_[size_t(e)] = std::move(entry);
        changed_ = true;
        return true;
    }
    // After the section's last entry (or its header), before blank lines and comments that trail it.
    size_t at = size_t(s) + 1;
    // With the header at 3, entries at 4 and 5 and a blank line at 6, at ends as 6 and the new
    // entry goes in before the blank line.
    for (size_t i = at; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
        if (lines_[i].kind == Kind::Entry) at = i + 1;
    lines_.insert(lines_.begin() + std::ptrdiff_t(at), std::move(entry));
    changed_ = true;
    return true;
}

bool IniFile::save() {
    if (!changed_) return true;
    if (!readable_) return false;
    QByteArray all;
    for (const Line& line : lines_) {
        all.append(line.raw.data(), qsizetype(line.raw.size()));
        // Each line gets CR LF, whatever break it was read with.
        all.append("\r\n");
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Without commit the temporary file is dropped and changed_ stays set, so a later save tries
    // again.
    if (file.write(all) != all.size() || !file.commit()) return false;
    changed_ = false;
    return true;
}
