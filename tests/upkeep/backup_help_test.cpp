// F1 in the backup window with the program's help pages installed: its three
// pages, in order, each existing, are handed to the desktop through the seam.
#include "upkeep/backup_form.h"

#include "platform/shell_open.h"
#include "tests/store/test_database.h"
#include "tests/ui/window_test.h"
#include "ui/help_pages.h"

#include <QFileInfo>

namespace {

class BackupHelp : public WindowTest {};

TEST_F(BackupHelp, F1OpensTheBackupInstallAndServerPages) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    const QString data = QString::fromStdString(db.tempFolder().path().string());
    ASSERT_TRUE(installHelpPages(data));
    QStringList opened;
    ShellOpenSeam::setHandler([&](const QString& path) {
        opened << path;
        return true;
    });
    TBackupForm form(nullptr);
    ModalSeam::answer([](QDialog& w) {
        pressKey(w, Qt::Key_F1);
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    ShellOpenSeam::setHandler({});
    EXPECT_EQ(opened, (QStringList{data + QStringLiteral("/help/BackupForm.htm"), data + QStringLiteral("/help/install.htm"),
                                   data + QStringLiteral("/server_help/backup.htm")}));
    for (const QString& page : opened) EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
}

}  // namespace
