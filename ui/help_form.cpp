#include "ui/help_form.h"

#include "ui/dialog_design.h"
#include "widgets/action_list.h"
#include "widgets/glyph_button.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpForm::THelpForm(QWidget* owner, const QStringList& pages) : TLForm(owner, QStringLiteral("HelpForm")) {
    setWindowTitle(QStringLiteral("說明"));
    resize(900, 700);
    setCentredOnScreen(true);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setTabBarAutoHide(true);
    tabs->setDocumentMode(true);
    for (const QString& path : pages) {
        auto* browser = new QTextBrowser(tabs);
        browser->setSource(QUrl::fromLocalFile(path));
        const int index = tabs->addTab(browser, browser->documentTitle());
        connect(browser, &QTextBrowser::sourceChanged, this, [this, browser, index] {
            tabs->setTabText(index, browser->documentTitle());
            showTitle();
        });
    }
    connect(tabs, &QTabWidget::currentChanged, this, [this] { showTitle(); });

    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), QRect(0, 0, 140, 35), QStringLiteral("關閉 Esc"));
    CloseBtn->setFixedSize(140, 35);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);

    actions = new ActionList(this);
    ActionList::bind(CloseBtn, actions->add(QStringLiteral("closeAction"), QKeySequence(Qt::Key_Escape),
                                            [this] { closeActionExecute(); }));
    loadCaptions();
    showTitle();
    if (QTextBrowser* first = page(0)) first->setFocus();
}

QTextBrowser* THelpForm::page(int index) const { return qobject_cast<QTextBrowser*>(tabs->widget(index)); }

int THelpForm::pageCount() const { return tabs->count(); }

void THelpForm::closeActionExecute() { close(); }

void THelpForm::showTitle() {
    const QTextBrowser* shown = page(tabs->currentIndex());
    if (shown != nullptr && !shown->documentTitle().isEmpty()) setWindowTitle(shown->documentTitle());
}
