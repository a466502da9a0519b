/*
 * Lets the user correct the fields of one cheque record and copies them between the record and the
 * window's boxes. The caller runs loadFromRecord, then shows the window, and calls saveToRecord
 * only after OK, which saveActionExecute gives once its checks pass. Two things are kept beside
 * what the boxes show: the reference of the expense category, and the stored form of the two
 * texts. They must be set together with their boxes, or a save would write something other than
 * what is seen.
 */
#include "register/cheque_hk_record_form.h"

#include "cheques/cheque_dates.h"
#include "cheques/payee_checks.h"
#include "engine/ansi_codec.h"
#include "expenses/expense_list_form.h"
#include "money/amount_text.h"
#include "platform/wide_string.h"
#include "store/cheque_layout.h"
#include "store/named_rows.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "widgets/action_list.h"
#include "widgets/date_picker.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QDateTimeEdit>

namespace {

constexpr int fieldLeft = 150, rowHeight = 28;

// Makes a box in the shared field column with upper-case typing and Enter moving the focus on; the
// amount box turns the upper case off again.
FocusEdit* addFocusEdit(QWidget* window, const char* name, int top, int width) {
    auto* e = new FocusEdit(window);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(fieldLeft, top, width, rowHeight);
    e->setFocusColor(fieldFocusColor());
    e->setUpperCase(true);
    moveFocusOnEnter(e);
    return e;
}

// The record's local date and time; 1970-01-01 00:00 for no date.
QDateTime dateTimeOf(const dbDateTime& value) {
    // A date that is not valid is replaced before getStamp is asked for it.
    return QDateTime::fromSecsSinceEpoch(value.isValid() ? value.getStamp() : 0).toLocalTime();
}

}  // namespace

TChequeHKRecordForm::TChequeHKRecordForm(QWidget* owner) : TLForm(owner, QStringLiteral("ChequeHKRecordForm")) {
    designFixedWindow(*this, QStringLiteral("更改支票記錄"), QSize(633, 336), 16);

    const struct {
        const char* name;
        const char* caption;
        int top;
    } labels[] = {
        {"Label1", "日期:", 20},      {"Label2", "支票格式:", 58}, {"Label3", "支票編號:", 96},
        {"Label4", "支出類別:", 134}, {"Label5", "摘要:", 172},    {"Label6", "金額:", 210},
    };
    for (const auto& l : labels)
        addFieldLabel(this, QString::fromLatin1(l.name), QRect(16, l.top, 124, rowHeight),
                      QString::fromUtf8(l.caption));

    transDate = new DatePicker(this);
    transDate->setObjectName(QStringLiteral("transDate"));
    transDate->setGeometry(fieldLeft, 20, 160, rowHeight);
    transDate->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    transDate->setCalendarPopup(true);
    transDate->setDateRange(firstChequeDate(), lastChequeDate());
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    category->setGeometry(fieldLeft, 58, 300, rowHeight);
    moveFocusOnEnter(category);
    chequeNo = addFocusEdit(this, "chequeNo", 96, 200);
    expenseCategory = addFocusEdit(this, "expenseCategory", 134, 200);
    // The box only shows the category's name. What is saved is expenseCategoryRef, so the name
    // changes through the picker alone, never by typing.
    expenseCategory->setReadOnly(true);
    QPalette silver = expenseCategory->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    expenseCategory->setPalette(silver);
    selectExpenseCategory = addGlyphButton(this, QStringLiteral("selectExpenseCategory"), QRect(360, 131, 120, 34),
                                           QStringLiteral("選擇類別"));
    description = new WideEdit(this);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(fieldLeft, 172, 460, rowHeight);
    moveFocusOnEnter(description);
    amount = addFocusEdit(this, "amount", 210, 200);
    amount->setUpperCase(false);
    amount->setText(QStringLiteral("0"));

    SaveBtn = addGlyphButton(this, QStringLiteral("SaveBtn"), QRect(170, 274, 140, 35), QStringLiteral("儲存 F4"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), QRect(330, 274, 140, 35), QStringLiteral("退出 Esc"));
    actions = new ActionList(this);
    ActionList::bind(SaveBtn, actions->add(QStringLiteral("saveAction"), Qt::Key_F4, [this] { saveActionExecute(); }));
    QAction* exit = actions->add(QStringLiteral("exitAction"), Qt::Key_Escape, [this] { exitActionExecute(); });
    exit->setToolTip(QStringLiteral("退出這個視窗"));
    ActionList::bind(CloseBtn, exit);
    connect(selectExpenseCategory, &QAbstractButton::clicked, this, [this] { selectExpenseCategoryClick(); });

    loadCaptions();

    // The names go in by row order, and loading and saving turn an item's index straight into a
    // row of NamedRows. Sorting the list or adding an item of another kind would store the wrong
    // layout.
    for (const std::u16string& name : NamedRows<ChequeHKSetup>::names()) category->addItem(qstringOf(name));
    if (category->count() > 0) category->setCurrentIndex(0);
}

void TChequeHKRecordForm::loadFromRecord(const ChequeHKRecord& record) {
    transDate->setDateTime(dateTimeOf(record.transDate));
    category->setCurrentIndex(NamedRows<ChequeHKSetup>::rowOf(record.setup));
    // A record may hold no number at all; a std::string must not be made from a null pointer, so
    // that case becomes empty text.
    const std::string number = record.chequeNo != nullptr ? record.chequeNo : "";
    // Gets the stored bytes and the text shown for them, so that saveToRecord can give the bytes
    // back if the box was not edited.
    keptChequeNo_.load(*chequeNo, number, qstringOf(AnsiCodec::toWide(number)));
    keptDescription_.load(*description, wideText(record.description), qstringOf(wideText(record.description)));
    amount->setText(QString::fromStdString(storedAmountText(Money::fromStored(record.amount))));
    expenseCategoryRef = record.category;
    expenseCategory->setText(qstringOf(NamedRows<ExpenseCategory>::nameOf(record.category)));
    // Told last, when all the boxes are filled and the user can see the record behind the message.
    tellCutText(QStringLiteral("支票編號"), keptChequeNo_, this);
    tellCutText(QStringLiteral("摘要"), keptDescription_, this);
}

// Meant to run after OK: the amount's text is converted here without a check, as saveActionExecute
// has already passed it.
void TChequeHKRecordForm::saveToRecord(ChequeHKRecord& record) {
    record.transDate = toDbDateTime(transDate->dateTime());
    record.setup = NamedRows<ChequeHKSetup>::refAt(category->currentIndex());
    record.category = expenseCategoryRef;
    // The box's text is turned into the stored encoding first, because the kept text is held in
    // that encoding too.
    record.chequeNo = textBuffer.store(keptChequeNo_.text(AnsiCodec::fromWide(wideOf(chequeNo->text()))));
    record.description = wideTextBuffer.store(keptDescription_.text(wideOf(description->text())));
    record.amount = payeeAmount(wideOf(amount->text())).stored();
}

// A check that fails tells the user and returns without a modal result, so the window stays open
// with what was typed. Passing them writes nothing yet; it only ends the window with OK.
void TChequeHKRecordForm::saveActionExecute() {
    if (expenseCategoryRef.isNull()) {
        showInfo(QStringLiteral("請選擇支票類別"), this);
        selectExpenseCategory->setFocus();
        return;
    }
    if (category->currentIndex() < 0) {
        showInfo(QStringLiteral("請選擇支票格式"), this);
        category->setFocus();
        return;
    }
    if (!isDecimalAmount(wideOf(amount->text()))) {
        showInfo(QStringLiteral("金額錯誤."), this);
        return;
    }
    setModalResult(mrOk);
}

void TChequeHKRecordForm::exitActionExecute() { setModalResult(mrCancel); }

void TChequeHKRecordForm::selectExpenseCategoryClick() {
    std::optional<PickedPreset> picked = pickExpensePreset(this);
    // Leaving the picker without a choice keeps both the category and the description.
    if (!picked) return;
    expenseCategoryRef = picked->category;
    expenseCategory->setText(picked->categoryName);
    // The preset's description replaces whatever the box held, typed text included.
    description->setText(qstringOf(picked->description));
}
