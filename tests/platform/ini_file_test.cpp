/*
 * Drives IniFile against real files in a temporary folder and compares the resulting bytes, so
 * encoding, line ends and the place of new lines are all checked. An IniFile reads its file when
 * it is constructed, writeString changes only the copy in memory, and save puts that copy on disk.
 * Names and values are QStrings in memory and Big5 in the file. The later tests cover the
 * failures: entries that are refused, a file that cannot be read, and a save that cannot finish.
 */
#include "platform/ini_file.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so comparing with
// non-empty bytes also proves that the file could be read.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, and the calling
// test goes on. The QFile destructor closes the file, so the bytes are written out before the
// caller opens it again.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class IniFileTest : public ::testing::Test {
protected:
    // The default name lets a test write the file, open it and open it again by the same path.
    QString path(const QString& name = QStringLiteral("caption.INI")) const {
        return QString::fromStdString(folder.file(name.toStdString()));
    }
    QString folderPath() const { return QString::fromStdString(folder.path().string()); }
    TempFolder folder;
};

// 乙 is A4 41 and 兀 is A4 61: their bytes differ only in the case of an ASCII
// letter. 也 is A4 5D and 久 A4 5B: their trail bytes are ']' and '['.
TEST_F(IniFileTest, MatchesSectionsAndKeysOnDecodedText) {
    writeBytes(path(),
               "; translators edit the values\r\n"
               "[\xA4\x5D]\r\n"
               "\xA4\x41=first\r\n"
               "\xA4\x61=second\r\n"
               "\xA4\x5B=\xA4\x5D\r\n"
               "[YesNoForm]\n"
               "  Caption =  Question  \n"
               "msg=\n");
    const IniFile ini(path());
    struct Case {
        const char16_t* section;
        const char16_t* key;
        // std::nullopt stands for a key that is absent, an empty QString for a key with nothing
        // after its '='. Callers rely on the difference, because only an absent key gets the
        // default of readString.
        std::optional<QString> value;
    };
    const Case cases[] = {
        {u"也", u"乙", QStringLiteral("first")}, {u"也", u"兀", QStringLiteral("second")},
        {u"也", u"久", QStringLiteral("也")},    {u"yesnoform", u"CAPTION", QStringLiteral("Question")},
        {u"YesNoForm", u"msg", QString()},  // present and empty
        {u"YesNoForm", u"乙", std::nullopt},     {u"也", u"Caption", std::nullopt},
        {u"Missing", u"msg", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString section = QString::fromUtf16(c.section), key = QString::fromUtf16(c.key);
        EXPECT_EQ(ini.value(section, key), c.value) << section.toStdString() << "/" << key.toStdString();
    }
    // "msg" exists with an empty value, so the default "x" is not used; "none" does not exist, so
    // it is.
    EXPECT_EQ(ini.readString(QStringLiteral("YesNoForm"), QStringLiteral("msg"), QStringLiteral("x")), QString());
    EXPECT_EQ(ini.readString(QStringLiteral("YesNoForm"), QStringLiteral("none"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedByTheFirstWrite) {
    IniFile ini(path());
    EXPECT_FALSE(ini.hasKey(QStringLiteral("STRING"), QStringLiteral("a")));
    EXPECT_TRUE(ini.save());  // nothing changed: nothing written
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(ini.writeString(QStringLiteral("STRING"), QStringLiteral("確定"), QStringLiteral("確定")));
    ASSERT_TRUE(ini.save());
    // Each of the two characters takes two Big5 bytes, BD 54 and A9 77, and the new section and
    // entry end in CR LF.
    EXPECT_EQ(readBytes(path()), QByteArray("[STRING]\r\n\xBD\x54\xA9\x77=\xBD\x54\xA9\x77\r\n"));
}

TEST_F(IniFileTest, WritingKeepsOtherLinesAndAddsInPlace) {
    writeBytes(path(),
               "[A]\r\n"
               "k1=v1\r\n"
               "odd=\xFF\xFF\r\n"  // bytes Big5 cannot decode stay as they are
               "\r\n"
               "; about B\r\n"
               "[B]\r\n"
               "k=v\r\n");
    IniFile ini(path());
    // "a" finds [A], as names match without regard to case. The new entry goes after the last
    // entry of the section, before the blank line, so the comment about B stays next to [B].
    ASSERT_TRUE(ini.writeString(QStringLiteral("a"), QStringLiteral("k2"), QStringLiteral("v2")));
    // The existing line "k=v" is replaced as a whole, so the file takes over the caller's spelling
    // of the key: "K=changed".
    ASSERT_TRUE(ini.writeString(QStringLiteral("B"), QStringLiteral("K"), QStringLiteral("changed")));
    // A section not yet in the file is added at its end, with no blank line before it.
    ASSERT_TRUE(ini.writeString(QStringLiteral("C"), QStringLiteral("x"), QStringLiteral("y")));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readBytes(path()), QByteArray("[A]\r\n"
                                            "k1=v1\r\n"
                                            "odd=\xFF\xFF\r\n"
                                            "k2=v2\r\n"
                                            "\r\n"
                                            "; about B\r\n"
                                            "[B]\r\n"
                                            "K=changed\r\n"
                                            "[C]\r\n"
                                            "x=y\r\n"));
}

TEST_F(IniFileTest, ValuesKeepTheirBlanksAndQuotes) {
    const QString values[] = {
        QStringLiteral("更改 F3 "),
        QStringLiteral(" 輸入類別名稱: "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("a \"b\" c"),
        QString(),
    };
    {
        // The block ends the first IniFile before the second is made, so the values compared below
        // come from the file and not from memory.
        IniFile ini(path());
        for (int i = 0; i < int(std::size(values)); ++i)
            ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QString::number(i), values[i]));
        ASSERT_TRUE(ini.save());
    }
    const IniFile ini(path());
    // Reading trims the blanks around a plain value, as "Caption =  Question  " above shows, so "
    // 輸入類別名稱: " comes back whole only if it was written in a form that protects its blanks.
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(ini.value(QStringLiteral("S"), QString::number(i)), values[i]) << i;
}

TEST_F(IniFileTest, RefusesWhatWouldNotReadBack) {
    struct Case {
        QString section, key, value;
    };
    // Most of these would change the meaning of the line: "a=b" would put a second '=' before the
    // value, ";k" would make a comment, "[k]" would look like a section header, and a line break
    // would split the entry in two.
    const Case cases[] = {
        {QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("two\nlines"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("two\r\nlines")},
        {QStringLiteral("S"), QStringLiteral("[k]"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(";k"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("  "), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("ก"), QStringLiteral("v")},  // not in Big5
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("ก")},
        {QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v")},
        {QString(), QStringLiteral("k"), QStringLiteral("v")},
    };
    IniFile ini(path());
    for (const auto& c : cases)
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.key.toStdString() << c.value.toStdString();
    // A refused entry must leave no trace in memory, or a later save would rewrite the file for
    // nothing.
    EXPECT_FALSE(ini.changed());
}

// A caption file its user may not read (root may read anything: the child
// gives its rights up) reads as empty, and is never written over with the
// one entry a program added: the translations in it stay.
TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverWritten) {
    const QByteArray translations = "[STRING]\r\nk=translated\r\n[CustomerForm]\r\nCaption=Payee\r\n";
    writeBytes(path(), translations);
    // With every right on the folder, the child could create and rename files in it under any
    // user, so a failing save must come from IniFile and not from the folder.
    QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(path(), QFileDevice::Permissions(0x2222));  // may be written, not read
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 90 means that the rights could not be given up, 91 that the check itself
        // failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        IniFile ini(path());
        const bool wrote = ini.writeString(QStringLiteral("STRING"), QStringLiteral("new"), QStringLiteral("new"));
        // The entry is accepted in memory, and only save refuses. _exit runs no destructors and no
        // exit handlers, so the child does not tear down the fixture it shares with the parent.
        _exit(!ini.readable() && wrote && !ini.save() ? 0 : 91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The raw wait status is printed on failure; on Linux an exit code of 91 shows as 91 * 256 =
    // 23296.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readBytes(path()), translations);
    EXPECT_EQ(QDir(folderPath()).entryList(QDir::Files), QStringList{QStringLiteral("caption.INI")});
}

TEST_F(IniFileTest, FailedSaveLeavesTheFileAsItWas) {
    // A regular file standing where the folder should be: nothing can be created
    // in it, even by root.
    writeBytes(path(QStringLiteral("notAFolder")), "x");
    IniFile unwritable(path(QStringLiteral("notAFolder")) + QStringLiteral("/caption.INI"));
    ASSERT_TRUE(unwritable.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(unwritable.save());
    // A failed save does not lose the entry: it can still be read from memory.
    EXPECT_EQ(unwritable.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("v"));

    writeBytes(path(), "[S]\r\nk=old\r\n");
    // The file must be read before it is replaced by a folder below, so that only the save meets
    // the obstacle.
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new")));
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkdir(path()));  // the name is now taken by a folder: the rename fails
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(QFileInfo(path()).isDir());
    // QDir::Files leaves out the folder now named caption.INI, so only the file from the first
    // half of the test may be listed.
    EXPECT_EQ(QDir(folderPath()).entryList(QDir::Files), QStringList{QStringLiteral("notAFolder")})
        << "no temporary file is left behind";
}

}  // namespace
