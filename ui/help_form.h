// THelpForm (component name "HelpForm"): the window in which the program shows
// its help pages, so that F1 needs no browser or desktop program. Each page
// is drawn by a text browser in a tab of its own (the tab bar shows only for
// several pages); links between pages are followed inside it, Alt+Left and
// Alt+Right go back and forth, and the window's title is the shown page's
// title. Esc or "關閉 Esc" close it.
//
// GUI thread only.
#pragma once

#include "ui/window_base.h"

#include <QStringList>

class ActionList;
class GlyphButton;
class QTabWidget;
class QTextBrowser;

class THelpForm : public TLForm {
    Q_OBJECT
public:
    // pages: paths of existing pages, one tab each, the first one shown.
    THelpForm(QWidget* owner, const QStringList& pages);

    QTabWidget* tabs;
    GlyphButton* CloseBtn;
    ActionList* actions;

    // The browser of each page, in the order given.
    QTextBrowser* page(int index) const;
    int pageCount() const;

    void closeActionExecute();

private:
    void showTitle();
};
