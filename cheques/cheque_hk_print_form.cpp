/*
 * Shows one cheque as it would print and lets the user choose its layout, fill it in and print it.
 * The Cheque model makes the texts, places and refusals; the window copies its controls into the
 * model and draws what comes back. Data therefore runs two ways: copyControls() and the change
 * handlers write to the model, while showLayout() and showCheque() write from it. After the model
 * takes a layout or payee, showLayout() must run before the next copyControls(), or the old
 * control values would overwrite what was just loaded. Signals are blocked wherever the window
 * itself sets a control whose handler would write back.
 */
#include "cheques/cheque_hk_print_form.h"

#include "cheques/cheque_hk_setup_form.h"
#include "engine/ansi_codec.h"
#include "expenses/expense_list_form.h"
#include "money/amount_text.h"
#include "money/amount_words.h"
#include "platform/colors.h"
#include "platform/report_painter.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "widgets/action_list.h"
#include "widgets/date_picker.h"
#include "widgets/enter_key.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/printers.h"
#include "widgets/ruler.h"
#include "widgets/wide_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// The on-screen cheque and its rulers, in window pixels.
constexpr int rulerPx = 20;
const QRect chequeRect(30, 30, 760, 340);
// 9876958: red 222, green 181, blue 150.
constexpr uint32_t chequeColour = 9876958;
const QColor hintGrey(128, 128, 128);
// What cannot print is drawn in this colour.
const QColor refusedRed(200, 0, 0);

// Returns the control it was given, so that creating, naming and storing it fit in one expression
// with its own type kept.
template <class Control>
Control* named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = named(new QLabel(text, parent), name);
    label->move(at);
    // No layout manager sizes these widgets, so the label is fitted to its text here.
    label->adjustSize();
    return label;
}

GlyphButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* b = named(new GlyphButton(text, parent), name);
    b->setGeometry(geometry);
    return b;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, QPoint at, bool checked) {
    auto* box = named(new QCheckBox(text, parent), name);
    box->move(at);
    box->adjustSize();
    box->setChecked(checked);
    return box;
}

// Margins and indent are zero and the text is aligned to the top left, so that it starts at the
// label's own corner. That makes the place of an item usable as the label's position without any
// correction.
template <class Label>
Label* chequeLabel(QWidget* panel, const char* name, const QString& text) {
    auto* label = named(new Label(text, panel), name);
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    label->setIndent(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The order matters: the controls must exist before they are bound, filled or copied. The model is
// given the controls' starting values before any signal is connected, and the layouts come last
// because choosing one replaces some of those values and draws the cheque.
TChequeHKPrintForm::TChequeHKPrintForm(QWidget* owner)
    : TLForm(owner, QStringLiteral("ChequeHKPrintForm")), cheque_(systemPrintQueue()) {
    setWindowTitle(QStringLiteral("支票列印"));
    setFixedSize(1010, 560);
    buildCheque();
    buildControls();

    actions = new ActionList(this);
    ActionList::bind(SaveBtn, actions->add(QStringLiteral("printAction"), QKeySequence(Qt::Key_F11),
                                           [this] { printActionExecute(); }));
    ActionList::bind(CloseBtn, actions->add(QStringLiteral("exitAction"), QKeySequence(Qt::Key_Escape),
                                            [this] { exitActionExecute(); }));
    ActionList::bind(
        ShowBtn, actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1), [this] { helpActionExecute(); }));
    loadCaptions();

    // Set before wireControls(), so it draws nothing yet; copyControls() below carries the date to
    // the model.
    transDate->setDateTime(QDateTime::currentDateTime());
    // The names must be in the box before fillLayouts(), since showLayout() looks up the layout's
    // printer among them.
    printer->addItems(installedPrinterNames());
    copyControls();
    wireControls();
    fillLayouts();
}

// Fills the list in the model's order, so that an index in the box is also a layout position in
// the model. It appends without clearing, so it is meant to run once, from the constructor.
void TChequeHKPrintForm::fillLayouts() {
    {
        // Adding the first entry to an empty box already makes it current and would start
        // bankChange() in the middle of the filling.
        const QSignalBlocker quiet(bank);
        for (const std::u16string& name : cheque_.layoutNames()) bank->addItem(QString::fromStdU16String(name));
        bank->setCurrentIndex(bank->count() > 0 ? 0 : -1);
    }
    // The blocked signal is replaced by one direct call. With no stored layout the cheque is still
    // drawn, with the items at the places the model starts with.
    if (bank->count() > 0)
        bankChange();
    else
        showCheque();
}

// Runs when the user picks another layout and once at the start. An index below 0 means that
// nothing is selected, and the cheque then stays as it is.
void TChequeHKPrintForm::bankChange() {
    if (bank->currentIndex() < 0) return;
    cheque_.chooseLayout(bank->currentIndex());
    // The model now holds the layout's options and cheque number; the controls must take them over
    // before a later copyControls() sends the old ones back.
    showLayout();
    showCheque();
}

// Lets the user design a layout, stores it through the model and then adds it to the list. The
// list is touched only after the storing has succeeded, so it gains no entry the model lacks.
void TChequeHKPrintForm::insertCategoryClick() {
    TChequeHKSetupForm designer(this);
    // A caption file that maps the Hong Kong numerals to Taiwan's asks for
    // Taiwan's set.
    if (translateText(QString::fromStdU16String(hongKongDollarSample())) == QString::fromUtf16(taiwanDollarSample))
        designer.manYear->setChecked(true);
    if (designer.showModal() != mrOk) return;
    const LayoutDesign design = designer.design();
    const Result<int> added = cheque_.addLayout(design);
    if (!showOutcome(added.outcome, this)) return;
    const int position = added.value;
    {
        // addLayout() has already chosen the new layout; the signal would make bankChange() choose
        // it a second time.
        const QSignalBlocker quiet(bank);
        bank->addItem(QString::fromStdU16String(AnsiCodec::toWide(design.name)));
        // The new entry was appended, so when the model gives no position the last index is the
        // right one.
        bank->setCurrentIndex(position >= 0 ? position : bank->count() - 1);
    }
    showLayout();
    showCheque();
}

// Opens the designer on the chosen layout's stored design and writes the result back. Without a
// chosen layout there is no design to load and nothing happens.
void TChequeHKPrintForm::updateCategoryClick() {
    const std::optional<LayoutDesign> stored = cheque_.chosenDesign();
    if (!stored) return;
    TChequeHKSetupForm designer(this);
    designer.loadDesign(*stored);
    if (designer.showModal() != mrOk) return;
    const LayoutDesign design = designer.design();
    if (!showOutcome(cheque_.changeLayout(design), this)) return;
    // The entry keeps its index; only its name can have changed, so the list is not filled again.
    bank->setItemText(cheque_.layoutPosition(), QString::fromStdU16String(AnsiCodec::toWide(design.name)));
    showLayout();
    showCheque();
}

// Removes the chosen layout after a question. If the model refuses or fails, the list and the
// cheque stay untouched.
void TChequeHKPrintForm::deleteCategoryClick() {
    // Kept from before the removal, because the model's position afterwards belongs to the layout
    // chosen next. Deleting the entry at 2 of three leaves the model at 0, while the entry to take
    // out is still 2.
    const int position = bank->currentIndex();
    if (position < 0) return;
    if (!askYesNo(QStringLiteral("刪除設定嗎?"), this)) return;
    if (!showOutcome(cheque_.removeLayout(), this)) return;
    {
        // Taking out the current entry moves the selection, which would run bankChange() while the
        // list and the model are still being matched.
        const QSignalBlocker quiet(bank);
        bank->removeItem(position);
        bank->setCurrentIndex(cheque_.layoutPosition());
    }
    if (cheque_.layoutPosition() < 0) return;  // none left: the cheque stays as it was shown
    showLayout();
    showCheque();
}

// Builds the panel and one label for each printed item. The labels are children of the panel, so
// their coordinates count from its top left corner, as the items' places do.
void TChequeHKPrintForm::buildCheque() {
    framePanelOf(*this, chequeRect, rulerPx);

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setGeometry(chequeRect);
    // Without this a plain child widget does not paint its palette's background, and the cheque
    // colour would not appear.
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, colorFromStored(chequeColour));
    Panel1->setPalette(palette);

    // Placeholders until the cheque is shown (showCheque).
    payeeOnly = chequeLabel<QLabel>(Panel1, "payeeOnly", QStringLiteral("A/C PAYEE ONLY"));
    payee = chequeLabel<WideLabel>(Panel1, "payee", QStringLiteral("(收款人)"));
    dollar1 = chequeLabel<WideLabel>(Panel1, "dollar1", QStringLiteral("(金額大寫)"));
    dollar2 = chequeLabel<WideLabel>(Panel1, "dollar2", QString());
    amount = chequeLabel<QLabel>(Panel1, "amount", QStringLiteral("123,456.70"));
    day = chequeLabel<QLabel>(Panel1, "day", QStringLiteral("DD"));
    month = chequeLabel<QLabel>(Panel1, "month", QStringLiteral("MM"));
    year = chequeLabel<QLabel>(Panel1, "year", QStringLiteral("YYYY"));
    bearer = chequeLabel<QLabel>(Panel1, "bearer", QStringLiteral("XXXXXX"));
}

// Creates the controls with their starting values and connects nothing, so setting them here has
// no effect on the model. The constructor reads them afterwards with copyControls().
void TChequeHKPrintForm::buildControls() {
    const int x = 830;
    caption(this, "Label1", QStringLiteral("支票格式:"), {x, 10});
    bank = named(new QComboBox(this), "bank");
    bank->setGeometry(x, 30, 170, 26);
    AddBtn = button(this, "AddBtn", QStringLiteral("加入"), {x, 62, 54, 30});
    EditBtn = button(this, "EditBtn", QStringLiteral("更改"), {x + 58, 62, 54, 30});
    EditBtn->setToolTip(QStringLiteral("更改設定"));
    DelBtn = button(this, "DelBtn", QStringLiteral("刪除"), {x + 116, 62, 54, 30});
    DelBtn->setToolTip(QStringLiteral("刪除設定"));
    auto* hint = named(new QLabel(QStringLiteral("(可按以上鈕制加入和更改支票格式)"), this), "Label2");
    hint->setGeometry(x, 96, 170, 34);
    hint->setWordWrap(true);
    QPalette grey = hint->palette();
    grey.setColor(QPalette::WindowText, hintGrey);
    hint->setPalette(grey);

    caption(this, "Label3", QStringLiteral("支票號碼:"), {x, 142});
    chequeNo = named(new QLineEdit(QStringLiteral("1"), this), "chequeNo");
    chequeNo->setGeometry(x + 80, 138, 90, 26);

    // One group for each pair keeps the choice of language independent of other radio buttons in
    // the window.
    auto* words = new QButtonGroup(this);
    chineseDollar = named(new QRadioButton(QStringLiteral("中"), this), "chineseDollar");
    chineseDollar->move(x, 176);
    chineseDollar->setChecked(true);
    englishDollar = named(new QRadioButton(QStringLiteral("英"), this), "englishDollar");
    englishDollar->move(x + 60, 176);
    chineseDollar->adjustSize();
    englishDollar->adjustSize();
    words->addButton(chineseDollar);
    words->addButton(englishDollar);
    printPayeeOnly = checkBox(this, "printPayeeOnly", QStringLiteral("列印 A/C PAYEE ONLY"), {x, 206}, true);
    printBearer = checkBox(this, "printBearer", QStringLiteral("列印 BEARER"), {x, 232}, true);
    addStar = checkBox(this, "addStar", QStringLiteral("金額前後加*"), {x, 258}, false);
    manYear = checkBox(this, "manYear", QStringLiteral("民國年份"), {x, 284}, false);

    caption(this, "Label4", QStringLiteral("日期:"), {30, 404});
    transDate = named(new DatePicker(this), "transDate");
    transDate->setGeometry(80, 400, 140, 26);
    transDate->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    transDate->setCalendarPopup(true);
    // The picker is held to the days toDbDateTime() can convert, so a date chosen here does not
    // turn into no date.
    transDate->setDateRange(firstChequeDate(), lastChequeDate());
    caption(this, "Label5", QStringLiteral("金額:"), {240, 404});
    chequeAmount = named(new QLineEdit(QStringLiteral("0"), this), "chequeAmount");
    chequeAmount->setGeometry(290, 400, 150, 26);
    caption(this, "Label6", QStringLiteral("支出類別:"), {460, 404});
    expenseCategory = named(new QLineEdit(this), "expenseCategory");
    expenseCategory->setGeometry(540, 400, 150, 26);
    // Not typed into, because the model needs the category's id together with its name; both come
    // from the picked preset or from the payee.
    expenseCategory->setReadOnly(true);
    QPalette silver = expenseCategory->palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    expenseCategory->setPalette(silver);
    selectExpenseCategory = button(this, "selectExpenseCategory", QStringLiteral("選擇類別"), {700, 398, 90, 30});
    caption(this, "Label7", QStringLiteral("摘要:"), {30, 444});
    description = named(new WideEdit(this), "description");
    description->setGeometry(80, 440, 710, 26);

    SaveBtn = button(this, "SaveBtn", QStringLiteral("列印 F11"), {x - 220, 500, 120, 40});
    SaveBtn->setToolTip(QStringLiteral("列印支票"));
    ShowBtn = button(this, "ShowBtn", QStringLiteral("說明 F1"), {x - 90, 500, 80, 40});
    CloseBtn = button(this, "CloseBtn", QStringLiteral("退出 Esc"), {x, 500, 120, 40});
    CloseBtn->setToolTip(QStringLiteral("退出這個視窗"));

    // The layout's printing settings, kept out of sight.
    Panel8 = named(new QWidget(this), "Panel8");
    Panel8->setGeometry(0, 0, 400, 200);
    Panel8->hide();
    auto* orientation = new QButtonGroup(Panel8);
    horizontalOrient = named(new QRadioButton(QStringLiteral("橫向"), Panel8), "horizontalOrient");
    horizontalOrient->setChecked(true);
    verticalOrient = named(new QRadioButton(QStringLiteral("直向"), Panel8), "verticalOrient");
    orientation->addButton(horizontalOrient);
    orientation->addButton(verticalOrient);
    leftMargin = named(new QLineEdit(QStringLiteral("0"), Panel8), "leftMargin");
    topMargin = named(new QLineEdit(QStringLiteral("0"), Panel8), "topMargin");
    englishMonth = named(new QCheckBox(QStringLiteral("英文月份:"), Panel8), "englishMonth");
    // Filled by the constructor; showLayout() selects the layout's printer in it.
    printer = named(new QComboBox(Panel8), "printer");
    TntMemo1 = named(new WideMemo(this), "TntMemo1");
    TntMemo1->hide();
    ustring = named(new WideEdit(QString::fromStdU16String(numeralSetText(NumeralSet::HongKong)), this), "ustring");
    ustring->hide();
    mstring = named(new WideEdit(QString::fromStdU16String(numeralSetText(NumeralSet::Taiwan)), this), "mstring");
    mstring->hide();
}

// Connects the controls once they and the model agree. The buttons use clicked, which setChecked()
// does not emit, so showLayout() can set them without starting these handlers.
void TChequeHKPrintForm::wireControls() {
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chineseDollar, englishDollar, addStar, manYear})
        connect(b, &QAbstractButton::clicked, this, [this] { chineseDollarClick(); });
    connect(printPayeeOnly, &QAbstractButton::clicked, this, [this] { printPayeeOnlyClick(); });
    connect(printBearer, &QAbstractButton::clicked, this, [this] { printBearerClick(); });
    connect(transDate, &QDateTimeEdit::dateTimeChanged, this, [this] { transDateChange(); });
    // The model always holds what the boxes hold.
    connect(chequeAmount, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text goes over exactly as typed, even half finished, so that the model decides at
        // each keystroke whether it can be printed.
        cheque_.setAmountText(text.toStdU16String());
        showCheque();
    });
    connect(chequeNo, &QLineEdit::textChanged, this,
            [this](const QString& text) { cheque_.setChequeNo(AnsiCodec::fromWide(text.toStdU16String())); });
    connect(description, &QLineEdit::textChanged, this,
            [this](const QString& text) { cheque_.setDescription(text.toStdU16String()); });
    // Enter in the amount box is caught in eventFilter().
    chequeAmount->installEventFilter(this);
    connect(bank, &QComboBox::currentIndexChanged, this, [this] { bankChange(); });
    connect(selectExpenseCategory, &QAbstractButton::clicked, this, [this] { selectExpenseCategoryClick(); });
    connect(AddBtn, &QAbstractButton::clicked, this, [this] { insertCategoryClick(); });
    connect(EditBtn, &QAbstractButton::clicked, this, [this] { updateCategoryClick(); });
    connect(DelBtn, &QAbstractButton::clicked, this, [this] { deleteCategoryClick(); });
}

// Sends the typed and ticked values to the model in one go. The layout, the payee and the expense
// category are left out, since they reach the model at the moment they are chosen.
void TChequeHKPrintForm::copyControls() {
    cheque_.setAmountText(chequeAmount->text().toStdU16String());
    cheque_.setDate(toDbDateTime(transDate->dateTime()));
    cheque_.setChequeNo(AnsiCodec::fromWide(chequeNo->text().toStdU16String()));
    cheque_.setDescription(description->text().toStdU16String());
    cheque_.setChineseWords(chineseDollar->isChecked());
    cheque_.setAddStar(addStar->isChecked());
    cheque_.setRocYear(manYear->isChecked());
    cheque_.setPrintCrossing(printPayeeOnly->isChecked());
    cheque_.setPrintBearer(printBearer->isChecked());
}

// Brings the controls in line with the options the model took from a layout, the reverse of
// copyControls(). It leaves the amount, date and description alone.
void TChequeHKPrintForm::showLayout() {
    const ChequeLayoutView& layout = cheque_.layout();
    // Otherwise setText() would send the number it has just received from the model back to it.
    const QSignalBlocker quietNumber(chequeNo);
    const QSignalBlocker quietChinese(chineseDollar);
    const QSignalBlocker quietEnglish(englishDollar);
    (cheque_.chineseWords() ? chineseDollar : englishDollar)->setChecked(true);
    addStar->setChecked(cheque_.addStar());
    manYear->setChecked(cheque_.rocYear());
    chequeNo->setText(QString::fromStdString(cheque_.chequeNo()));
    (layout.vertical ? verticalOrient : horizontalOrient)->setChecked(true);
    englishMonth->setChecked(layout.englishMonth);
    // findText() gives -1 for a printer that is not installed, which leaves the box without a
    // selection instead of showing another printer.
    printer->setCurrentIndex(printer->findText(layout.printerName, Qt::MatchExactly));
    leftMargin->setText(fromStd(formatFixed(layout.leftMarginMm)));
    topMargin->setText(fromStd(formatFixed(layout.topMarginMm)));
    TntMemo1->resize(layout.dollar1Width, TntMemo1->height());
}

// Redraws every item from the model, so it can be called after any change. It changes no model
// value, and the handlers rely on that to avoid loops.
void TChequeHKPrintForm::showCheque() {
    // The labels must stand in the order of ChequeItem, because they are looked up by item; a
    // swapped pair would show one item's text at another's place.
    const PerItem<QLabel*> labels = {{payeeOnly, payee, dollar1, dollar2, amount, day, month, year, bearer}};
    const PerItem<ChequeItemView> items = cheque_.items();
    for (ChequeItem item : chequeItems) {
        const ChequeItemView& view = items[item];
        QLabel* label = labels[item];
        label->setText(view.text);
        label->setFont(view.font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, view.fits ? view.color : refusedRed);
        label->setPalette(palette);
        label->setGeometry(QRect(view.place, QSize(view.width, view.height)));
        label->setVisible(view.shown);
    }
    // An amount or words that cannot print: the figures and words are empty
    // (never the last amount that could) and the words line says why.
    const Outcome refused = cheque_.wordsRefusal();
    // Must come after the loop, which has just written both words lines. An amount of "0", for
    // example, is refused, so the first line gives the reason and the second is emptied.
    if (!refused.done()) {
        dollar1->setText(refusalText(refused));
        dollar2->clear();
    }
    QPalette palette = chequeAmount->palette();
    // Asks about the amount alone: when a good amount has words that do not fit, the words line
    // reports it but the typed amount stays black.
    palette.setColor(QPalette::Text, cheque_.amountRefusal().done() ? QColor(Qt::black) : refusedRed);
    chequeAmount->setPalette(palette);
}

// Shows a layout without storing it. The list is not touched, so its selection says nothing about
// the layout on the cheque.
void TChequeHKPrintForm::applyLayout(const ChequeLayoutView& layout) {
    cheque_.useLayout(layout);
    showLayout();
    showCheque();
}

// Gives the payee to the model first and then fills the controls from the model, so they show what
// it settled on, including the layout it chose.
void TChequeHKPrintForm::setPayee(const ChequePayee& p) {
    cheque_.setPayee(p);
    {
        const QSignalBlocker quietAmount(chequeAmount);
        const QSignalBlocker quietDescription(description);
        // The model has already chosen the layout; bankChange() would choose it again and draw the
        // cheque before the remaining controls are set.
        const QSignalBlocker quietBank(bank);
        expenseCategory->setText(QString::fromStdU16String(AnsiCodec::toWide(cheque_.expenseCategoryName())));
        description->setText(QString::fromStdU16String(cheque_.description()));
        chequeAmount->setText(QString::fromStdU16String(cheque_.amountText()));
        // A position of -1, when no stored layout is chosen, clears the selection.
        bank->setCurrentIndex(cheque_.layoutPosition());
    }
    showLayout();
    showCheque();
}

// Serves the language buttons, the stars and the ROC year. Gives false when the amount is not a
// number, with a message only if tellErrors is set.
bool TChequeHKPrintForm::chineseDollarClick(bool tellErrors) {
    copyControls();
    // Only text that is not a number stops here; other refusals of the amount are left to
    // showCheque(), which puts the reason in the words line.
    if (cheque_.amount().error == Money::ReadError::notANumber) {
        if (tellErrors) {
            showInfo(QStringLiteral("金額錯誤."), this);
            chequeAmount->setFocus();
            chequeAmount->selectAll();
        }
        return false;
    }
    showCheque();
    return true;
}

void TChequeHKPrintForm::transDateChange() {
    cheque_.setDate(toDbDateTime(transDate->dateTime()));
    showCheque();
}

void TChequeHKPrintForm::printPayeeOnlyClick() {
    cheque_.setPrintCrossing(printPayeeOnly->isChecked());
    showCheque();
}

void TChequeHKPrintForm::printBearerClick() {
    cheque_.setPrintBearer(printBearer->isChecked());
    showCheque();
}

void TChequeHKPrintForm::exitActionExecute() { close(); }

// Takes the category, and the description that goes with it, from a picked preset; cancelling the
// choice changes nothing.
void TChequeHKPrintForm::selectExpenseCategoryClick() {
    const std::optional<PickedPreset> picked = pickExpensePreset(this);
    if (!picked) return;
    // Set directly because no signal of the category box leads to the model. The description below
    // needs no such call: its textChanged handler passes it on.
    cheque_.setExpenseCategory(picked->category.getOid(), AnsiCodec::fromWide(picked->categoryName.toStdU16String()));
    expenseCategory->setText(picked->categoryName);
    description->setText(QString::fromStdU16String(picked->description));
}

void TChequeHKPrintForm::helpActionExecute() { openHelpPage(QStringLiteral("cheque.htm"), this); }

void TChequeHKPrintForm::chequeAmountKeyPress() {
    // No copyControls() is needed first, as each change of the text has already reached the model.
    if (cheque_.amount().error == Money::ReadError::notANumber) {
        showInfo(QStringLiteral("金額錯誤."), this);
        chequeAmount->setFocus();
        chequeAmount->selectAll();
        return;
    }
    description->setFocus();
}

bool TChequeHKPrintForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chequeAmount && isEnterPress(event)) {
        chequeAmountKeyPress();
        // The key press ends here; passed on, it could also act on the dialog itself.
        return true;
    }
    return TLForm::eventFilter(watched, event);
}

// Makes the text of a refusal in the user's language.
QString TChequeHKPrintForm::refusalText(const Outcome& refusal) {
    // Translated before the argument goes in, because the lookup must see the fixed message and
    // not one with a changing value in it.
    QString text = translateText(QString::fromStdString(refusal.message()));
    if (!refusal.argument().empty()) text = text.arg(QString::fromStdString(refusal.argument()));
    return text;
}

// Prints the given cheque and tells the user whatever went wrong; success is silent. The text in
// whose names the payee in front of a message, and is empty when there is no need to say which
// cheque is meant.
Cheque::PrintOutcome TChequeHKPrintForm::printCheque(Cheque& cheque, QWidget* owner, const QString& whose) {
    const Cheque::PrintOutcome printed = cheque.print();
    if (printed.done()) return printed;
    const QString named = whose.isEmpty() ? QString() : whose + QStringLiteral(": ");
    // Asked first, because a failure after printing needs its own message: paper exists that the
    // records do not show, and the user must note it by hand.
    if (printed.printed)
        showInfo(named + QStringLiteral("支票已列印, 但未能記錄這張支票 (") + outcomeText(printed.outcome) +
                     QStringLiteral("). 請記下支票號碼、收款人及金額, 並檢查資料庫."),
                 owner);
    else if (whose.isEmpty() || printed.unrecordable())  // about the database, not the payee
        showOutcome(printed.outcome, owner);
    else if (!(printed.outcome.isRefused() && printed.outcome.message().empty()))
        showInfo(named + translateText(outcomeText(printed.outcome)), owner);
    return printed;
}

// Prints the cheque as the controls stand. Gives true, with the modal result set, only when it was
// both printed and recorded; otherwise the window stays open with the focus on what needs
// correcting, where that is known.
bool TChequeHKPrintForm::printActionExecute() {
    copyControls();
    const Cheque::PrintOutcome outcome = printCheque(cheque_, this);
    // A cheque on paper that is not recorded is not printed again from here.
    if (outcome.printed && !outcome.done()) {
        // Both the F11 action and the button are switched off, so neither way leads to a second
        // print.
        actions->find(QStringLiteral("printAction"))->setEnabled(false);
        SaveBtn->setEnabled(false);
    }
    // The field is read only from a refusal; a failure counts as none and moves no focus.
    const ChequeField field = outcome.outcome.isRefused() ? outcome.outcome.field<ChequeField>() : ChequeField::none;
    if (field == ChequeField::expenseCategory) selectExpenseCategory->setFocus();
    if (field == ChequeField::amount) {
        chequeAmount->setFocus();
        chequeAmount->selectAll();
    }
    if (!outcome.done()) return false;
    // The model may have advanced the number while recording; the box follows it without writing
    // it back.
    const QSignalBlocker quiet(chequeNo);
    chequeNo->setText(QString::fromStdString(cheque_.chequeNo()));
    setModalResult(mrOk);
    return true;
}
