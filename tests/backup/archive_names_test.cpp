/*
 * Checks how names move between paths on disk and archive entries: a stored name becomes a path
 * under the restore target or is refused, a path becomes Big5 bytes, and a volume number takes the
 * place of the extension. The last test covers the UTF-8 and UTF-16 conversion that two of the
 * others use to build their paths. A refusal is an empty optional, which the tables mark with a
 * null pointer.
 */
#include "backup/archive_names.h"

#include <gtest/gtest.h>

#include "backup/utf8_text.h"

namespace {

TEST(ArchiveNames, RestoredPathStaysUnderTarget) {
    struct Case {
        const char* name;
        bool fullPath;
        const char* path;
    };  // null: refused
    // Both separators split a name and a leading drive is dropped, so C:a.kvx gives /t/a.kvx. A
    // ".." is refused even where a flat restore would use the last part alone, as in
    // /x/../../etc/a. A colon past the leading drive is refused too.
    const Case cases[] = {
        {"C:\\data\\db\\a.kvx", false, "/t/a.kvx"},
        {"C:\\data\\db\\a.kvx", true, "/t/data/db/a.kvx"},
        {"/home/u/db/a.kvx", true, "/t/home/u/db/a.kvx"},
        {"c:/mixed\\seps/a.kvx", true, "/t/mixed/seps/a.kvx"},
        {"\\\\server\\share\\a.kvx", true, "/t/server/share/a.kvx"},
        {"C:a.kvx", true, "/t/a.kvx"},
        {"a\\.\\\\b.kvx", true, "/t/a/b.kvx"},
        {"a.kvx", false, "/t/a.kvx"},
        {"..\\a.kvx", false, nullptr},
        {"C:\\data\\..\\..\\a.kvx", true, nullptr},
        {"/x/../../etc/a", false, nullptr},
        {"..", false, nullptr},
        {".", false, nullptr},
        {"", false, nullptr},
        {"C:\\data\\", true, nullptr},
        {"C:", false, nullptr},
        {"data\\D:\\a.kvx", true, nullptr},
        {"a.kvx:stream", false, nullptr},
    };
    for (const auto& c : cases) {
        auto path = restoredPath(c.name, "/t", c.fullPath);
        if (c.path) {
            ASSERT_TRUE(path) << c.name;
            EXPECT_EQ(*path, c.path) << c.name;
        } else {
            // *path is evaluated only when the expectation fails, which is when the optional holds
            // a value.
            EXPECT_FALSE(path) << c.name << " gave " << *path;
        }
    }
    // The explicit length 3 carries the NUL into the view; from a plain literal the name would end
    // at "a".
    EXPECT_FALSE(restoredPath(std::string_view("a\0b", 3), "/t", false));
    EXPECT_FALSE(restoredPath("a.kvx", "", false));
    EXPECT_EQ(*restoredPath("a.kvx", "/t/", false), "/t/a.kvx");
}

TEST(ArchiveNames, StoredInTheCodePage) {
    std::string path = utf16ToUtf8(u"/資料/帳.kvx");
    // The 0x62 is written as an escape because a literal b after \xB1 would be read as one more
    // hex digit.
    EXPECT_EQ(storedArchiveName(path), "/\xB8\xEA\xAE\xC6/\xB1\x62.kvx");
    EXPECT_EQ(archiveNameText("/\xB8\xEA\xAE\xC6/\xB1\x62.kvx"), path);
}

// Only the file name must come back as it was; the folders above hold what
// the code page can, and "?" for the rest.
TEST(ArchiveNames, StoredEntryNameChecksTheFileNameOnly) {
    struct Case {
        std::u16string path;
        const char* stored;
    };  // null: refused
    const Case cases[] = {
        {u"/資料/帳.kvx", "/\xB8\xEA\xAE\xC6/\xB1\x62.kvx"},
        {u"/home/a:b/db/Vellaro.kvx", "/home/a?b/db/Vellaro.kvx"},
        {u"/home/\U000282E2/db/Vellaro.kvx", "/home/?/db/Vellaro.kvx"},  // 𨋢, outside Big5
        {u"/home/a\\b/Vellaro.kvx", "/home/a?b/Vellaro.kvx"},
        {u"/Vellaro.kvx", "/Vellaro.kvx"},
        {u"/home/u/a:b.kvx", nullptr},
        {u"/home/u/a\\b.kvx", nullptr},
        {u"/home/u/\U000282E2.kvx", nullptr},
        {u"home/u/a.kvx", nullptr},
        {u"/home/../a.kvx", nullptr},
        {u"/home/./a.kvx", nullptr},
        {u"/home//a.kvx", nullptr},
        {u"/home/", nullptr},
        {u"/home/..", nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = utf16ToUtf8(c.path);
        const auto stored = storedEntryName(path);
        if (c.stored) {
            ASSERT_TRUE(stored) << path;
            EXPECT_EQ(*stored, c.stored) << path;
        } else {
            EXPECT_FALSE(stored) << path << " gave " << *stored;
        }
    }
    EXPECT_EQ(*storedEntryName("/a\xFF/b.kvx"), "/a?/b.kvx");  // not UTF-8
    EXPECT_FALSE(storedEntryName("/a/\xFF.kvx"));
}

TEST(ArchiveNames, VolumeReplacesTheFileExtension) {
    struct Case {
        const char* archive;
        int volume;
        const char* name;
    };
    // The extension starts at the last dot of the file name. Dots in folders do not count, so
    // /b.x/Vellaro has no extension and gets .003 appended.
    const Case cases[] = {
        {"/b/Vellaro.kvb", 2, "/b/Vellaro.002"},
        {"/b.x/c.d/Vellaro.kvb", 12, "/b.x/c.d/Vellaro.012"},
        {"/b.x/Vellaro", 3, "/b.x/Vellaro.003"},
        {"/b/Vellaro.old.kvb", 999, "/b/Vellaro.old.999"},
    };
    for (const auto& c : cases) EXPECT_EQ(volumeName(c.archive, c.volume), c.name) << c.archive;
}

TEST(Utf8Text, RoundTripsAndReplacesInvalidSequences) {
    EXPECT_EQ(utf8ToUtf16("a\xE6\x94\xAF\xF0\x9F\x98\x80"), u"a\u652F\U0001F600");
    EXPECT_EQ(utf16ToUtf8(u"a\u652F\U0001F600"), "a\xE6\x94\xAF\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFD"
              "b");
    EXPECT_EQ(utf8ToUtf16("a\xE6\x94"), u"a\uFFFD");      // cut off
    // Each byte of C0 AF gives its own U+FFFD, while the cut-off E6 94 above and the surrogate ED
    // A0 80 below give one for the whole sequence.
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong lead is invalid
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
