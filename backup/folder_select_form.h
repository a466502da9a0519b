// TFolderSelectForm (component name "FolderSelectForm"): picks a folder from
// a drive (mounted volume) list and a folder tree; the chosen folder's full
// path shows in `folder`. F4 / OkBtn end with OK, Esc / CloseBtn with Cancel.
//
// GUI thread only.
#pragma once

#include "ui/window_base.h"

class ActionList;
class GlyphButton;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

class TFolderSelectForm : public TLForm {
    Q_OBJECT
public:
    explicit TFolderSelectForm(QWidget* owner);

    QComboBox* DriveComboBox1;
    QTreeView* DirectoryListBox1;
    QLabel* folder;
    GlyphButton* OkBtn;
    GlyphButton* CloseBtn;
    ActionList* actions;

    // Moves the tree to a folder (and its drive).
    void setFolder(const QString& path);

    void saveActionExecute();
    void exitActionExecute();

private:
    QFileSystemModel* model_;
};
