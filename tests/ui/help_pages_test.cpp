// The help pages the program carries: written into an empty data folder,
// never over a page the user changed, and every link and picture in them
// resolving among the installed files, with no script and nothing outside.
#include "ui/help_pages.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// The pages the windows open with F1.
const QStringList windowPages = {
    QStringLiteral("help/index.htm"),         QStringLiteral("help/insert.htm"),     QStringLiteral("help/cheque.htm"),
    QStringLiteral("help/chequeReport.htm"),  QStringLiteral("help/expense.htm"),    QStringLiteral("help/import.htm"),
    QStringLiteral("help/setting.htm"),       QStringLiteral("help/BackupForm.htm"), QStringLiteral("help/install.htm"),
    QStringLiteral("server_help/backup.htm"),
};

// A file that cannot be opened reads as empty, the same as an empty file. This is why the first
// test makes sure a page exists before it compares bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content of an existing file, and reports success only if write() accepted
// every byte. The file is closed when f goes out of scope.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// GoogleTest builds a new fixture for each test, so each one starts with a temporary folder of its
// own. at() turns a page name such as help/index.htm into a path below that folder, and folder()
// is the root given to installHelpPages.
class HelpPages : public ::testing::Test {
protected:
    QString at(const QString& page) const { return QString::fromStdString(data.file(page.toStdString())); }
    QString folder() const { return QString::fromStdString(data.path().string()); }
    TempFolder data;
};

// The check for writing matters because files copied out of Qt resources with QFile::copy come out
// read-only.
TEST_F(HelpPages, AnEmptyFolderReceivesEveryPageWhole) {
    ASSERT_TRUE(installHelpPages(folder()));
    for (const QString& page : windowPages) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(QFileInfo(at(page)).isFile());
        // The original sits in the program's resources under the same relative name, so
        // help/index.htm is compared with :/help_pages/help/index.htm byte for byte.
        EXPECT_EQ(readAll(at(page)), readAll(QStringLiteral(":/help_pages/") + page));
        // Writable by the user, who may change a page.
        EXPECT_TRUE(QFileInfo(at(page)).isWritable());
    }
    // The style sheet is not a page that a window opens, so the list above does not cover it.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("help/style.css"))).isFile());
}

TEST_F(HelpPages, AChangedPageIsKeptAndAMissingOneComesBack) {
    ASSERT_TRUE(installHelpPages(folder()));
    const QByteArray own = "<html><body>our own notes</body></html>";
    ASSERT_TRUE(writeAll(at(QStringLiteral("help/index.htm")), own));
    // One page is removed from each of the two folders, so the second run has to restore missing
    // files in both while leaving the edited index alone.
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("help/cheque.htm"))));
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("server_help/backup.htm"))));

    ASSERT_TRUE(installHelpPages(folder()));
    EXPECT_EQ(readAll(at(QStringLiteral("help/index.htm"))), own);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("help/cheque.htm"))).isFile());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("server_help/backup.htm"))).isFile());
}

TEST_F(HelpPages, AFolderThatCannotBeMadeFailsTheRestStillWritten) {
    // A file where the folder "server_help" belongs.
    ASSERT_TRUE(writeAll(at(QStringLiteral("server_help")), "not a folder"));
    // One folder that cannot be made turns the result to false, but the pages under help must
    // still arrive, and the file in the way must keep its content. No temporary file may remain in
    // help either.
    EXPECT_FALSE(installHelpPages(folder()));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("help/index.htm"))).isFile());
    EXPECT_EQ(readAll(at(QStringLiteral("server_help"))), QByteArray("not a folder"));
    EXPECT_TRUE(QDir(at(QStringLiteral("help"))).entryList({QStringLiteral("*.tmp*")}, QDir::Files).isEmpty());
}

// Every href and src of every installed page names a file installed beside
// it (and an anchor that file has); nothing refers outside, nothing runs.
TEST_F(HelpPages, LinksAndPicturesResolveAmongTheInstalledFiles) {
    ASSERT_TRUE(installHelpPages(folder()));
    // Captures the text between the double quotes. Attributes in lower case with double-quoted
    // values are the ones matched, so the pages have to keep to that form for their links to be
    // checked.
    const QRegularExpression reference(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""));
    int checked = 0;
    for (const QString& page : carriedHelpPages()) {
        if (!page.endsWith(QLatin1String(".htm"))) continue;
        SCOPED_TRACE(page.toStdString());
        // A new decoder for each page, because it remembers errors. The decoding takes place in
        // the conversion to QString, so hasError() has to be asked after that line.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(readAll(at(page)));
        EXPECT_FALSE(utf8.hasError());
        EXPECT_TRUE(text.contains(QLatin1String("<meta charset=\"utf-8\">")));
        EXPECT_FALSE(text.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(QLatin1String("javascript:"), Qt::CaseInsensitive));
        const QDir here = QFileInfo(at(page)).dir();
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            SCOPED_TRACE(target.toStdString());
            ASSERT_FALSE(target.isEmpty());
            EXPECT_FALSE(target.contains(QLatin1Char(':'))) << "a scheme or an absolute path";
            EXPECT_FALSE(target.startsWith(QLatin1Char('/')));
            // A target like "a.htm#b" splits into the file a.htm and the anchor b. A bare "#b"
            // gives an empty file, which stands for the page itself.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString resolved =
                QDir::cleanPath(here.filePath(file.isEmpty() ? QFileInfo(at(page)).fileName() : file));
            // cleanPath has already resolved any "..", so a link may go from help to server_help
            // but not above the data folder. The added slash keeps a neighbouring folder whose
            // name merely begins the same from passing.
            EXPECT_TRUE(resolved.startsWith(QDir::cleanPath(folder()) + QLatin1Char('/')));
            ASSERT_TRUE(QFileInfo(resolved).isFile());
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(readAll(resolved).contains(QStringLiteral("id=\"%1\"").arg(anchor).toUtf8()));
            }
            ++checked;
        }
    }
    // Guards against a pattern or page list that matches almost nothing, in which case the loops
    // would pass without checking.
    EXPECT_GT(checked, 50);
}

}  // namespace
