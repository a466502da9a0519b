// IniFile: a small reader and writer of Windows-style INI text kept in the ANSI
// code page (Big5), for the caption file.
//
// Format: "[section]" opens a section; "key=value" lines follow. Blanks around
// section names, keys and values do not count; a value written between double
// quotes keeps its blanks (the quotes are not part of it). Other lines
// (comments, blank lines) are kept as they are.
//
// Invariants
//  - Every line is decoded through AnsiCodec before it is parsed or compared,
//    because Big5 trail bytes include '[', ']', '\' and ASCII letters; sections
//    and keys then match without regard to case (Unicode case folding, never
//    the process locale). The first of two equal sections or keys wins.
//  - Lines that are not written to keep their bytes, undecodable ones included.
//  - Nothing is written that would not read back as the same text: a section,
//    key or value that the code page cannot hold, a line break, or a key that
//    is empty, holds "=" or begins with "[" or ";" is refused.
//  - save() replaces the file atomically (a temporary file in the same folder,
//    then a rename); a failed save leaves the previous file as it was.
//  - A file that exists but could not be read whole (no permission, a read
//    error) is never written: what this object holds is not what the file
//    holds, and saving would lose the rest.
//
// Not thread-safe; one object is one snapshot of the file.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

class IniFile {
public:
    // Reads the file; a missing or unreadable file reads as empty.
    explicit IniFile(QString path);
    // False when the file exists but could not be read whole.
    bool readable() const { return readable_; }

    const QString& path() const { return path_; }

    // The value of a key, or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The value of a key, or fallback when it is missing (an empty value is returned as it is).
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    bool hasKey(const QString& section, const QString& key) const { return value(section, key).has_value(); }

    // Sets a key in memory, adding the section or key at the end when missing.
    // False, with nothing changed, when the texts cannot be stored (see above).
    bool writeString(const QString& section, const QString& key, const QString& value);

    bool changed() const { return changed_; }
    // Writes the file when something changed; true when the file holds what
    // this object holds. False, and nothing written, when it was not readable.
    bool save();

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string raw;  // the line's bytes, without its line break
        Kind kind = Kind::Other;
        QString name;  // section name or key, trimmed
        QString text;  // value of an entry, unquoted
    };

    static Line parse(std::string raw);
    int findSection(const QString& section) const;             // index of its header line, or -1
    int findEntry(int sectionLine, const QString& key) const;  // index of the entry line, or -1

    QString path_;
    std::vector<Line> lines_;
    bool changed_ = false;
    bool readable_ = true;
};
