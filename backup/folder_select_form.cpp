/*
 * Lets the user choose a folder, either by jumping to a mounted volume or by walking the folder
 * tree. Both ways end in the folder label, which holds the chosen path: a move in the tree writes
 * it through the selection signal, and a choice of drive goes through setFolder, which moves the
 * tree too. The dialog ends with a modal result, and the label keeps the path.
 */
#include "backup/folder_select_form.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QStorageInfo>
#include <QTreeView>

#include "platform/fonts.h"
#include "ui/dialog_design.h"
#include "widgets/action_list.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"

TFolderSelectForm::TFolderSelectForm(QWidget* owner) : TLForm(owner, QStringLiteral("FolderSelectForm")) {
    setWindowTitle(QStringLiteral("資料"));
    setFixedSize(800, 570);
    QFont font = chineseFont(16);
    setFont(font);
    setCentredOnScreen(true);

    addFieldLabel(this, QStringLiteral("Label1"), QRect(10, 14, 80, 28), QStringLiteral("磁碟:"));
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(96, 14, 400, 28);
    DriveComboBox1->addItem(QStringLiteral("/"));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // The root was added first by hand, so it is passed over here and listed once.
        if (!volume.isValid() || !volume.isReady() || volume.rootPath() == QStringLiteral("/")) continue;
        // Kernel file systems hold no place for the user's files.
        if (volume.rootPath().startsWith(QStringLiteral("/proc")) ||
            volume.rootPath().startsWith(QStringLiteral("/sys")))
            continue;
        DriveComboBox1->addItem(volume.rootPath());
    }

    addFieldLabel(this, QStringLiteral("Label2"), QRect(10, 54, 80, 28), QStringLiteral("資料夾:"));
    model_ = new QFileSystemModel(this);
    // Folders only, the hidden ones included, without the "." and ".." entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    model_->setRootPath(QStringLiteral("/"));
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(96, 54, 690, 430);
    DirectoryListBox1->setModel(model_);
    // Columns after the name (size, type, date) are hidden, as the tree serves only to pick a
    // folder.
    for (int column = 1; column < model_->columnCount(); ++column) DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->header()->hide();

    addFieldLabel(this, QStringLiteral("Label3"), QRect(10, 500, 80, 28), QStringLiteral("選擇:"));
    folder = new QLabel(this);
    folder->setObjectName(QStringLiteral("folder"));
    folder->setGeometry(96, 500, 380, 28);

    OkBtn = addGlyphButton(this, QStringLiteral("OkBtn"), QRect(490, 496, 140, 36), QStringLiteral("確定 F4"));
    OkBtn->setToolTip(QStringLiteral("確定"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), QRect(646, 496, 140, 36), QStringLiteral("取消 Esc"));
    CloseBtn->setToolTip(QStringLiteral("取消"));

    actions = new ActionList(this);
    ActionList::bind(
        OkBtn, actions->add(QStringLiteral("saveAction"), QKeySequence(Qt::Key_F4), [this] { saveActionExecute(); }));
    ActionList::bind(CloseBtn, actions->add(QStringLiteral("exitAction"), QKeySequence(Qt::Key_Escape),
                                            [this] { exitActionExecute(); }));
    actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1), [] {});

    // The selection model comes with setModel, so this connection has to follow it.
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { folder->setText(model_->filePath(current)); });
    // Connected after the list is filled, because adding the first item already changes the
    // current text and would call setFolder.
    connect(DriveComboBox1, &QComboBox::currentTextChanged, this, [this](const QString& drive) { setFolder(drive); });

    loadCaptions();
    setFolder(QDir::currentPath());
}

void TFolderSelectForm::setFolder(const QString& path) {
    // An empty path, a missing one or a plain file falls back to the working folder, so the tree
    // is sent to a folder in each case.
    const QString dir = path.isEmpty() || !QFileInfo(path).isDir() ? QDir::currentPath() : QDir(path).absolutePath();
    const QModelIndex index = model_->index(dir);
    DirectoryListBox1->setCurrentIndex(index);
    DirectoryListBox1->scrollTo(index);
    DirectoryListBox1->expand(index);
    // Set directly as well, since no change is signalled when the tree already stands on this
    // folder.
    folder->setText(dir);
}

void TFolderSelectForm::saveActionExecute() { setModalResult(mrOk); }
void TFolderSelectForm::exitActionExecute() { setModalResult(mrCancel); }
