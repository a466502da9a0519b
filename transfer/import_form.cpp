/*
 * Builds the fixed-size payee import window and runs imports from it. The constructor makes the
 * controls, ties buttons and keys to the handlers, loads the captions and fills the two lists from
 * the stored names. An import checks the choices, asks for a file, reads it into rows, lets
 * payeeSheetOf find the layout and hands everything to importPayees, whose refused rows and
 * outcome are then shown as messages. The expense category that counts is expenseCategoryRef; the
 * read-only box merely shows its name, so selectExpenseCategoryClick sets both together.
 */
#include "transfer/import_form.h"

#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <QProgressDialog>

#include <memory>
#include <string>

#include "expenses/expense_list_form.h"
#include "platform/sheet_rows.h"
#include "platform/wide_string.h"
#include "store/cheque_layout.h"
#include "store/named_rows.h"
#include "transfer/payee_import.h"
#include "ui/captions.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "widgets/action_list.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/save_dialog.h"
#include "widgets/wide_controls.h"

namespace {

constexpr int fieldLeft = 160, rowHeight = 28;

QComboBox* addList(QWidget* window, const char* name, int top) {
    auto* box = new QComboBox(window);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(fieldLeft, top, 300, rowHeight);
    return box;
}

}  // namespace

TImportForm::TImportForm(QWidget* owner) : TLForm(owner, QStringLiteral("ImportForm")) {
    designFixedWindow(*this, QStringLiteral("資料匯入"), QSize(708, 358), 16);

    // Each top equals that of the field to the right of the label, so a label and its field have
    // to be moved together. The component names are also the keys of the captions in the caption
    // file: under a new name a label no longer finds its translation.
    const struct {
        const char* name;
        const char* caption;
        int top;
    } labels[] = {
        {"Label1", "收款人類別:", 30},
        {"Label2", "支票格式:", 76},
        {"Label3", "支出類別:", 122},
        {"Label4", "支出摘要:", 168},
    };
    for (const auto& l : labels)
        addFieldLabel(this, QString::fromLatin1(l.name), QRect(16, l.top, 134, rowHeight),
                      QString::fromUtf8(l.caption));

    category = addList(this, "category", 30);
    cheque = addList(this, "cheque", 76);
    expenseCategory = new FocusEdit(this);
    expenseCategory->setObjectName(QStringLiteral("expenseCategory"));
    expenseCategory->setGeometry(fieldLeft, 122, 300, rowHeight);
    expenseCategory->setFocusColor(fieldFocusColor());
    expenseCategory->setUpperCase(true);
    // Text typed here would not change expenseCategoryRef, which is what an import uses, so the
    // box is filled by the picker alone.
    expenseCategory->setReadOnly(true);
    // palette() gives the widget's palette as a constant, so the color is changed in a copy and
    // takes effect once that is set back.
    QPalette silver = expenseCategory->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    expenseCategory->setPalette(silver);
    // Taller than the row but centered on it: 119 + 34 / 2 and 122 + 28 / 2 both give 136.
    selectExpenseCategory = addGlyphButton(this, QStringLiteral("selectExpenseCategory"), QRect(476, 119, 120, 34),
                                           QStringLiteral("選擇類別"));
    description = new WideEdit(this);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(fieldLeft, 168, 500, rowHeight);

    // The three buttons are 160 wide and 20 apart (94, 274, 454). The last one ends at 614, which
    // leaves 94 of the 708 on the right as on the left.
    ExportBtn =
        addGlyphButton(this, QStringLiteral("ExportBtn"), QRect(94, 260, 160, 40), QStringLiteral("匯入資料 F8"));
    ShowBtn = addGlyphButton(this, QStringLiteral("ShowBtn"), QRect(274, 260, 160, 40), QStringLiteral("說明 F1"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), QRect(454, 260, 160, 40), QStringLiteral("退出 Esc"));
    actions = new ActionList(this);
    ActionList::bind(ExportBtn,
                     actions->add(QStringLiteral("importAction"), Qt::Key_F8, [this] { importActionExecute(); }));
    ActionList::bind(ShowBtn, actions->add(QStringLiteral("helpAction"), Qt::Key_F1, [this] { helpActionExecute(); }));
    ActionList::bind(CloseBtn,
                     actions->add(QStringLiteral("exitAction"), Qt::Key_Escape, [this] { exitActionExecute(); }));
    connect(selectExpenseCategory, &QAbstractButton::clicked, this, [this] { selectExpenseCategoryClick(); });

    // Captions are found by component name, so the labels and buttons have to exist and be named
    // by now.
    loadCaptions();

    // Items go in unsorted and complete, because importActionExecute passes the position in the
    // list to refAt. Sorting or filtering the box would pair a name with another record.
    for (const std::u16string& name : NamedRows<CustomerCategory>::names()) category->addItem(qstringOf(name));
    // A list without items stays at index -1, which importActionExecute turns away.
    if (category->count() > 0) category->setCurrentIndex(0);
    for (const std::u16string& name : NamedRows<ChequeHKSetup>::names()) cheque->addItem(qstringOf(name));
    if (cheque->count() > 0) cheque->setCurrentIndex(0);
}

void TImportForm::importActionExecute() {
    // Tests the reference and not the text of the box, since the reference is what the payees get.
    if (expenseCategoryRef.isNull()) {
        selectExpenseCategory->setFocus();
        showInfo(QStringLiteral("請選擇類別."), this);
        return;
    }
    if (category->currentIndex() < 0) {
        category->setFocus();
        showInfo(QStringLiteral("請選擇類別."), this);
        return;
    }
    if (cheque->currentIndex() < 0) {
        cheque->setFocus();
        showInfo(QStringLiteral("請選擇格式."), this);
        return;
    }
    const QString fileName = askOpenFile(this, translateText(QStringLiteral("開啟")),
                                         QStringLiteral("Excel File|*.xls|Comma 分隔檔案|*.csv"));
    if (fileName.isEmpty()) return;

    PayeeImportDefaults defaults;
    defaults.category = NamedRows<CustomerCategory>::refAt(category->currentIndex());
    defaults.cheque = NamedRows<ChequeHKSetup>::refAt(cheque->currentIndex());
    defaults.expenseCategory = expenseCategoryRef;
    // Taken from the box and not from the picked preset, so changes typed after picking count.
    defaults.description = wideOf(description->text());

    // Qt stacks override cursors, so each way out from here needs one restore, done before a
    // message appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TextRows rows;
    // An empty answer means the rows were read; otherwise it is the reason to show.
    const std::string unreadable = readSheetRows(fileName.toStdString(), rows);
    if (!unreadable.empty()) {
        QApplication::restoreOverrideCursor();
        showInfo(QString::fromStdString(unreadable), this);
        return;
    }
    // An exported list carries its titles as the list showed them, so the comparison needs the
    // translated ones.
    std::vector<std::u16string> listTitles;
    for (const char16_t* title : payeeListTitles)
        listTitles.push_back(wideOf(translateText(QString::fromStdU16String(title))));
    const PayeeSheet sheet = payeeSheetOf(rows, listTitles);
    // A long file shows how far it got and may be cancelled (nothing stored then).
    std::unique_ptr<QProgressDialog> progressWindow;
    ImportProgress progress;
    // Exactly 1000 rows still run without a window, 1001 open one. Without it progress stays an
    // empty function, which importPayees tests before calling.
    if (importedRowCount(rows, sheet) > progressFromRows) {
        progressWindow = std::make_unique<QProgressDialog>(translateText(QStringLiteral("正在匯入資料...")),
                                                           translateText(QStringLiteral("取消")), 0,
                                                           int(importedRowCount(rows, sheet)), this);
        progressWindow->setObjectName(QStringLiteral("importProgress"));
        // processEvents below delivers input in the middle of the import. The modality keeps that
        // input from this form, where F8 would otherwise start a second import inside the first.
        progressWindow->setWindowModality(Qt::WindowModal);
        progressWindow->setMinimumDuration(0);
        // Holds progressWindow by reference, so it must not be called after the reset below. The
        // import keeps the GUI thread busy, and a click on cancel is noticed only because events
        // are run here.
        progress = [&](size_t done, size_t total) {
            progressWindow->setValue(int(done));
            QApplication::processEvents();
            return !progressWindow->wasCanceled();
        };
    }
    const PayeeImportResult result = importPayees(rows, defaults, progress, sheet);
    progressWindow.reset();
    QApplication::restoreOverrideCursor();

    // Refused rows are told one by one in sheet order, also when the import was then stopped or
    // failed.
    for (const RefusedRow& refused : result.refused) showInfo(qstringOf(refused.message), this);
    if (!result.outcome.done()) {
        showInfo(translateText(QStringLiteral("匯入失敗, 沒有儲存任何資料. 已讀取%1行.")).arg(result.rowsRead) +
                     QLatin1Char('\n') + outcomeText(result.outcome),
                 this);
        return;
    }
    // Refused rows do not make the outcome fail, so this can follow their messages.
    showInfo(QStringLiteral("資料已成功輸入."), this);
}

// Takes category and description over from one preset, replacing a description typed before.
// Leaving the picker without a choice changes nothing.
void TImportForm::selectExpenseCategoryClick() {
    std::optional<PickedPreset> picked = pickExpensePreset(this);
    if (!picked) return;
    expenseCategoryRef = picked->category;
    expenseCategory->setText(picked->categoryName);
    description->setText(qstringOf(picked->description));
}

void TImportForm::helpActionExecute() {
    if (!openHelpPage(QStringLiteral("import.htm"), this)) showInfo(QStringLiteral("找不到說明檔."), this);
}

void TImportForm::exitActionExecute() { close(); }
