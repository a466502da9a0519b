#include "cheques/cheque_hk_print_form.h"

#include "money/amount_words.h"
#include "cheques/cheque_dates.h"
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/cheque_layouts.h"
#include "cheques/cheque_recorder.h"
#include "cheques/expense_list_form.h"
#include "engine/ansi_codec.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "platform/action_list.h"
#include "platform/colors.h"
#include "platform/glyph_button.h"
#include "platform/modal.h"
#include "platform/report_painter.h"
#include "platform/ruler.h"
#include "platform/wide_controls.h"
#include "money/amount_text.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRadioButton>

namespace {

// The on-screen cheque and its rulers, in window pixels.
constexpr int rulerPx = 20;
const QRect chequeRect(30, 30, 760, 340);
// 9876958: red 222, green 181, blue 150.
constexpr uint32_t chequeColour = 9876958;
const QColor hintGrey(128, 128, 128);

template <class Control>
Control* named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = named(new QLabel(text, parent), name);
    label->move(at);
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

TChequeHKPrintForm::TChequeHKPrintForm(QWidget* owner) : TLForm(owner, QStringLiteral("ChequeHKPrintForm")) {
    setWindowTitle(QStringLiteral("支票列印"));
    setFixedSize(1010, 560);
    buildCheque();
    buildControls();

    actions = new ActionList(this);
    ActionList::bind(SaveBtn, actions->add(QStringLiteral("printAction"), QKeySequence(Qt::Key_F11),
                                           [this] { printActionExecute(); }));
    ActionList::bind(CloseBtn, actions->add(QStringLiteral("exitAction"), QKeySequence(Qt::Key_Escape),
                                            [this] { exitActionExecute(); }));
    ActionList::bind(ShowBtn, actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1),
                                           [this] { helpActionExecute(); }));
    loadCaptions();

    transDate->setDateTime(QDateTime::currentDateTime());
    transDateChange();

    const QStringList printers = QPrinterInfo::availablePrinterNames();
    printer->addItems(printers);
    const int current = printers.indexOf(QPrinterInfo::defaultPrinterName());
    printer->setCurrentIndex(current >= 0 ? current : printers.isEmpty() ? -1 : 0);

    fillLayouts();
}

void TChequeHKPrintForm::fillLayouts() {
    for (const std::string& name : ChequeLayouts::names()) bank->addItem(QString::fromStdU16String(AnsiCodec::toWide(name)));
    theDatabase.commit();
    if (bank->count() > 0) {
        bank->setCurrentIndex(0);
        bankChange();
    }
}

void TChequeHKPrintForm::bankChange() {
    if (bank->currentIndex() < 0) return;
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    const ChequeHKSetup* row = layouts.at(uint32_t(bank->currentIndex()));
    if (row != nullptr) {
        const ChequeLayoutView view = layoutView(*row);
        theDatabase.commit();
        applyLayout(view);
    }
    theDatabase.commit();
}

void TChequeHKPrintForm::insertCategoryClick() {
    TChequeHKSetupForm designer(this);
    // A caption file that maps the Hong Kong numerals to Taiwan's asks for
    // Taiwan's set.
    if (translateText(QString::fromStdU16String(hongKongDollarSample())) == QString::fromUtf16(taiwanDollarSample))
        designer.manYear->setChecked(true);
    if (designer.showModal() != mrOk) return;
    const LayoutDesign design = designer.design();
    const int position = insertLayout(design);
    bank->addItem(QString::fromStdU16String(AnsiCodec::toWide(design.name)));
    bank->setCurrentIndex(position >= 0 ? position : bank->count() - 1);
    bankChange();
}

void TChequeHKPrintForm::updateCategoryClick() {
    const int position = bank->currentIndex();
    if (position < 0) return;
    const std::optional<LayoutDesign> stored = layoutDesignAt(position);
    theDatabase.commit();
    if (!stored) return;
    TChequeHKSetupForm designer(this);
    designer.loadDesign(*stored);
    if (designer.showModal() != mrOk) return;
    const LayoutDesign design = designer.design();
    if (!updateLayout(position, design)) return;
    bank->setItemText(position, QString::fromStdU16String(AnsiCodec::toWide(design.name)));
    bank->setCurrentIndex(position);
    bankChange();
}

void TChequeHKPrintForm::deleteCategoryClick() {
    const int position = bank->currentIndex();
    if (position < 0) return;
    if (!askYesNo(QStringLiteral("刪除設定嗎?"), this)) return;
    if (const std::string refusal = ChequeLayouts::remove(position); !refusal.empty()) {
        showInfo(QString::fromStdString(refusal), this);
        return;
    }
    bank->removeItem(position);
    if (bank->count() > 0) {
        bank->setCurrentIndex(0);
        bankChange();
    }
}

void TChequeHKPrintForm::buildCheque() {
    framePanelOf(*this, chequeRect, rulerPx);

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setGeometry(chequeRect);
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, colorFromStored(chequeColour));
    Panel1->setPalette(palette);

    // The panel's child order is the order the items print in.
    payeeOnly = chequeLabel<QLabel>(Panel1, "payeeOnly", QStringLiteral("A/C PAYEE ONLY"));
    QFont underlined = payeeOnly->font();
    underlined.setUnderline(true);
    payeeOnly->setFont(underlined);
    payee = chequeLabel<WideLabel>(Panel1, "payee", QStringLiteral("(收款人)"));
    dollar1 = chequeLabel<WideLabel>(Panel1, "dollar1", QStringLiteral("(金額大寫)"));
    dollar2 = chequeLabel<WideLabel>(Panel1, "dollar2", QString());
    amount = chequeLabel<QLabel>(Panel1, "amount", QStringLiteral("123,456.70"));
    day = chequeLabel<QLabel>(Panel1, "day", QStringLiteral("DD"));
    month = chequeLabel<QLabel>(Panel1, "month", QStringLiteral("MM"));
    year = chequeLabel<QLabel>(Panel1, "year", QStringLiteral("YYYY"));
    bearer = chequeLabel<QLabel>(Panel1, "bearer", QStringLiteral("XXXXXX"));
    // Places until a layout is loaded.
    const std::pair<QLabel*, QPoint> places[] = {
        {payeeOnly, {20, 20}}, {payee, {60, 110}}, {dollar1, {60, 160}}, {dollar2, {60, 190}},
        {amount, {560, 200}},  {day, {560, 30}},   {month, {610, 30}},   {year, {660, 30}},
        {bearer, {640, 110}},
    };
    for (const auto& [label, at] : places) {
        label->move(at);
        sizeToCaption(label);
    }
    for (WideLabel* wide : {payee, dollar1, dollar2}) wide->resize(400, wide->height());
}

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
    transDate = named(new QDateTimeEdit(this), "transDate");
    transDate->setGeometry(80, 400, 140, 26);
    transDate->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    transDate->setCalendarPopup(true);
    transDate->setDateRange(firstChequeDate(), lastChequeDate());
    caption(this, "Label5", QStringLiteral("金額:"), {240, 404});
    chequeAmount = named(new QLineEdit(QStringLiteral("0"), this), "chequeAmount");
    chequeAmount->setGeometry(290, 400, 150, 26);
    caption(this, "Label6", QStringLiteral("支出類別:"), {460, 404});
    expenseCategory = named(new QLineEdit(this), "expenseCategory");
    expenseCategory->setGeometry(540, 400, 150, 26);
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
    printer = named(new QComboBox(Panel8), "printer");
    TntMemo1 = named(new WideMemo(this), "TntMemo1");
    TntMemo1->hide();
    ustring = named(new WideEdit(QString::fromStdU16String(numeralSetText(NumeralSet::HongKong)), this), "ustring");
    ustring->hide();
    mstring = named(new WideEdit(QString::fromStdU16String(numeralSetText(NumeralSet::Taiwan)), this), "mstring");
    mstring->hide();

    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chineseDollar, englishDollar, addStar, manYear})
        connect(b, &QAbstractButton::clicked, this, [this] { chineseDollarClick(); });
    connect(printPayeeOnly, &QAbstractButton::clicked, this, [this] { printPayeeOnlyClick(); });
    connect(printBearer, &QAbstractButton::clicked, this, [this] { printBearerClick(); });
    connect(transDate, &QDateTimeEdit::dateTimeChanged, this, [this] { transDateChange(); });
    chequeAmount->installEventFilter(this);
    connect(bank, &QComboBox::activated, this, [this] { bankChange(); });
    connect(selectExpenseCategory, &QAbstractButton::clicked, this, [this] { selectExpenseCategoryClick(); });
    connect(AddBtn, &QAbstractButton::clicked, this, [this] { insertCategoryClick(); });
    connect(EditBtn, &QAbstractButton::clicked, this, [this] { updateCategoryClick(); });
    connect(DelBtn, &QAbstractButton::clicked, this, [this] { deleteCategoryClick(); });
}

void TChequeHKPrintForm::sizeToCaption(QLabel* label) {
    const QFontMetrics metrics(label->font());
    const int width = std::max(1, metrics.horizontalAdvance(label->text()));
    label->resize(width, metrics.height());
}

void TChequeHKPrintForm::placeItem(QLabel* label, const ChequeItemPlace& place) {
    label->move(place.left, place.top);
    label->setFont(place.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, place.color);
    label->setPalette(palette);
}

void TChequeHKPrintForm::applyLayout(const ChequeLayoutView& layout) {
    QLabel* const labels[chequeItemCount] = {payeeOnly, payee, dollar1, dollar2, amount, day, month, year, bearer};
    for (int item = 0; item < chequeItemCount; ++item) {
        ChequeItemPlace place = layout.items[item];
        if (item == dollar2Item) {  // the second line takes the first line's font and colour
            place.font = layout.items[dollar1Item].font;
            place.color = layout.items[dollar1Item].color;
        }
        placeItem(labels[item], place);
    }
    const int lineHeight = QFontMetrics(dollar1->font()).height();
    payee->resize(layout.payeeWidth, QFontMetrics(payee->font()).height());
    dollar1->resize(layout.dollar1Width, lineHeight);
    dollar2->resize(layout.dollar1Width, lineHeight);
    TntMemo1->resize(layout.dollar1Width, TntMemo1->height());

    (layout.vertical ? verticalOrient : horizontalOrient)->setChecked(true);
    (layout.chineseDollar ? chineseDollar : englishDollar)->setChecked(true);
    englishMonth->setChecked(layout.englishMonth);
    printer->setCurrentIndex(layout.printerIndex >= 0 && layout.printerIndex < printer->count() ? layout.printerIndex
                                                                                                 : -1);
    leftMargin->setText(fromStd(formatFixed(layout.leftMarginMm)));
    topMargin->setText(fromStd(formatFixed(layout.topMarginMm)));
    chequeNo->setText(QString::number(layout.chequeNo));
    bearer->setText(QString::fromStdU16String(AnsiCodec::toWide(layout.cross)));
    addStar->setChecked(layout.addStar);
    manYear->setChecked(layout.manYear);
    for (QLabel* label : {payeeOnly, amount, day, month, year, bearer}) sizeToCaption(label);
    chineseDollarClick();
}

void TChequeHKPrintForm::setPayee(const ChequePayee& p, bool showCategoryName) {
    hasPayee_ = true;
    expenseCategoryRef = p.expenseCategory;
    if (showCategoryName) expenseCategory->setText(QString::fromStdU16String(AnsiCodec::toWide(p.expenseCategoryName)));
    payee->setText(QString::fromStdU16String(p.name));
    description->setText(QString::fromStdU16String(p.description));
    chequeAmount->setText(fromStd(formatFixed(p.amount)));
    if (const int position = ChequeLayouts::positionOf(p.layout); position >= 0) bank->setCurrentIndex(position);
    theDatabase.commit();
    bankChange();
}

bool TChequeHKPrintForm::readAmount(double& value) const {
    try {
        value = parseAmount(reformatAmount(chequeAmount->text().toStdU16String()));
        return true;
    } catch (const AmountConversionError&) {
        return false;
    }
}

bool TChequeHKPrintForm::chineseDollarClick(bool tellErrors) {
    double x = 0;
    if (!readAmount(x)) {
        if (tellErrors) {
            showInfo(QStringLiteral("金額錯誤."), this);
            chequeAmount->setFocus();
            chequeAmount->selectAll();
        }
        return false;
    }
    transDateChange();
    // Out of range (0 included, as a new window starts): figures only; the
    // print refuses such an amount.
    const Money cents = Money::fromStored(x).value_or(Money());
    words_ = chineseDollar->isChecked()
                 ? chineseWords(cents, manYear->isChecked() ? NumeralSet::Taiwan : NumeralSet::HongKong)
                 : englishWords(cents);
    showWords(words_);
    const QString figures = fromStd(formatAmount(x));
    amount->setText(addStar->isChecked() ? QStringLiteral("**") + figures + QStringLiteral("**") : figures);
    sizeToCaption(amount);
    return true;
}

void TChequeHKPrintForm::showWords(const std::u16string& text) {
    const QFont font = dollar1->font();
    const WordLines lines = splitWords(text, font, TntMemo1->width());
    wordLineCount_ = lines.lineCount;
    dollar1->setText(drawableText(QString::fromStdU16String(lines.first), font));
    dollar2->setText(drawableText(QString::fromStdU16String(lines.second), font));
    dollar1->resize(TntMemo1->width(), dollar1->height());
    dollar2->resize(TntMemo1->width(), dollar2->height());
}

void TChequeHKPrintForm::transDateChange() {
    const ChequeDateTexts texts =
        chequeDateTexts(toDbDateTime(transDate->dateTime()), englishMonth->isChecked(), manYear->isChecked());
    day->setText(fromStd(texts.day));
    month->setText(fromStd(texts.month));
    year->setText(fromStd(texts.year));
    for (QLabel* label : {day, month, year}) sizeToCaption(label);
}

void TChequeHKPrintForm::printPayeeOnlyClick() { payeeOnly->setVisible(printPayeeOnly->isChecked()); }

void TChequeHKPrintForm::printBearerClick() { bearer->setVisible(printBearer->isChecked()); }

void TChequeHKPrintForm::exitActionExecute() { close(); }

void TChequeHKPrintForm::selectExpenseCategoryClick() {
    const std::optional<PickedPreset> picked = pickExpensePreset(this);
    if (!picked) return;
    expenseCategoryRef = picked->category.getOid();
    expenseCategory->setText(picked->categoryName);
    description->setText(QString::fromStdU16String(picked->description));
}

void TChequeHKPrintForm::helpActionExecute() { openHelpPage(QStringLiteral("cheque.htm")); }

void TChequeHKPrintForm::chequeAmountKeyPress() {
    double x = 0;
    if (!readAmount(x)) {
        showInfo(QStringLiteral("金額錯誤."), this);
        chequeAmount->setFocus();
        chequeAmount->selectAll();
        return;
    }
    description->setFocus();
}

void TChequeHKPrintForm::chequeAmountKeyUp() {
    double x = 0;
    if (!chequeAmount->text().trimmed().isEmpty() && readAmount(x)) chineseDollarClick();
}

bool TChequeHKPrintForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chequeAmount) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                chequeAmountKeyPress();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            chequeAmountKeyUp();
        }
    }
    return TLForm::eventFilter(watched, event);
}

ChequePage TChequeHKPrintForm::chequePage() const {
    std::vector<ChequeItemSnapshot> items;
    int crossing = -1;
    for (QObject* child : Panel1->children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label == nullptr) continue;
        if (label == payeeOnly) crossing = int(items.size());
        items.push_back({label->text(), label->font(), label->palette().color(QPalette::WindowText),
                         label->geometry(), label->isVisibleTo(const_cast<TChequeHKPrintForm*>(this))});
    }
    double left = 0;
    double top = 0;
    try {
        left = parseAmount(leftMargin->text().toStdU16String());
        top = parseAmount(topMargin->text().toStdU16String());
    } catch (const AmountConversionError&) {
        left = top = 0;  // written by the layout only, always numbers
    }
    return ::chequePage(items, crossing, left, top, verticalOrient->isChecked());
}

QString TChequeHKPrintForm::printRefusal(double& value) {
    if (expenseCategoryRef == 0) {
        selectExpenseCategory->setFocus();
        return QStringLiteral("請先選擇支出類別");
    }
    if (ChequeLayouts::refAt(bank->currentIndex()).getOid() == 0) return QStringLiteral("請先加入支票格式.");
    if (!hasPayee_) return QStringLiteral("請先選擇收款人");
    if (!readAmount(value) || !amountInRange(Money::fromStored(value).value_or(Money()))) {
        chequeAmount->setFocus();
        chequeAmount->selectAll();
        return QStringLiteral("金額錯誤.");
    }
    chineseDollarClick(false);  // the labels show what was typed last
    if (wordLineCount_ > 2) return QStringLiteral("金額的文字超出支票格式的兩行, 不能列印.");
    if (printer->currentIndex() < 0) return QStringLiteral("支票格式的列印機不存在, 請在支票格式中選擇列印機.");
    if (const std::optional<char32_t> missing = undrawableCharacter(chequePage()))
        return translateText(QStringLiteral("支票上有字型沒有的字 (U+%1), 不能列印."))
            .arg(QString::number(uint(*missing), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return {};
}

Report TChequeHKPrintForm::chequeReport() const {
    const ChequePage page = chequePage();
    // The page keeps the report engine's margins: stored layouts' offsets were
    // set for cheques printed inside them.
    Report report;
    report.orientation = page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    for (const ChequePageText& text : page.texts)
        report.addText(text.rect, text.text, text.font, Qt::AlignLeft | Qt::AlignTop, true).color = text.color;
    if (page.line)
        report.pageObjects.push_back(ReportLine{page.line->from, page.line->from + QPoint(page.line->width, 0)});
    return report;
}

bool TChequeHKPrintForm::printActionExecute() {
    double value = 0;
    const QString refusal = printRefusal(value);
    theDatabase.commit();  // ends the reads of the checks; nothing was changed
    if (!refusal.isEmpty()) {
        showInfo(refusal, this);
        return false;
    }
    if (QString error; !printReportTo(chequeReport(), printer->currentText(), printJobName, &error)) {
        showInfo(QStringLiteral("列印失敗, 請檢查列印機. ") + error, this);
        return false;
    }
    PrintedCheque cheque;
    cheque.chequeNo = AnsiCodec::fromWide(chequeNo->text().toStdU16String());
    cheque.payee = payee->text().toStdU16String();
    cheque.amount = value;
    cheque.date = toDbDateTime(transDate->dateTime());
    cheque.description = description->text().toStdU16String();
    cheque.layout = ChequeLayouts::refAt(bank->currentIndex());
    cheque.category = dbReference<ExpenseCategory>(expenseCategoryRef);
    const RecordOutcome outcome = recordCheque(cheque);
    if (!outcome.recorded) {
        showInfo(QStringLiteral("支票已列印, 但未能記錄這張支票 (") + QString::fromStdString(outcome.error) +
                     QStringLiteral("). 請記下支票號碼、收款人及金額, 並檢查資料庫."),
                 this);
        return false;
    }
    if (outcome.nextNumber) chequeNo->setText(QString::number(*outcome.nextNumber));
    setModalResult(mrOk);
    return true;
}
