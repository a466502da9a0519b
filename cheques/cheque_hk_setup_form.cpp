/*
 * Lets the user lay out a cheque by moving nine sample labels on a white canvas and setting their
 * fonts, colours and widths, next to the settings that go with a layout. A LayoutDesign carries it
 * all: loadDesign spreads one over the labels and controls, and design gathers one from them
 * again, for the stored layouts as well as the templates. Places live in the labels themselves,
 * while fonts and colours are kept beside them in fonts_ and colors_. The designer's selection
 * links the canvas to the item list, the place fields and the rulers, whichever of them the user
 * works with. Since design refuses nothing, checkedDesign has to run before a design is stored.
 */
#include "cheques/cheque_hk_setup_form.h"

#include "cheques/cheque_dates.h"
#include "cheques/cheque_page.h"
#include "cheques/cheque_templates.h"
#include "engine/ansi_codec.h"
#include "money/amount_text.h"
#include "money/amount_words.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "ui/print_preview_form.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/form_designer.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/ruler.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRadioButton>

#include <limits>

namespace {

// The canvas and its rulers, in window pixels (as on the cheque print window).
constexpr int rulerPx = 20;
// The size is also the limit for typed places: a left of 0 to 759, a top of 0 to 339 and a width
// of 1 to 760 pixels.
const QRect canvasRect(30, 30, 760, 340);

// Each item's label: its name, its entry in the item list and its caption
// before a layout is loaded.
struct ItemLabel {
    // Becomes the label's object name.
    const char* name;
    const char* listed;
    const char16_t* caption;
};
// Rows are looked up by ChequeItem, so a row out of place would give an item another one's name
// and caption. The order in the window's list comes from itemsByDesignTag instead.
const PerItem<ItemLabel> itemLabels = {{{
    {"payeeOnly", "A/C PAYEE ONLY", u"A/C PAYEE ONLY"},
    {"payee", "PAYEE", u"(收款人)"},
    {"dollar1", "DOLLAR ONE", englishDollarSample},
    {"dollar2", "DOLLAR TWO", englishCentsSample},
    {"amount", "AMOUNT", u"123.45"},
    {"day", "DAY", u"DD"},
    {"month", "MONTH", u"MM"},
    {"year", "YEAR", u"YYYY"},
    {"bearer", "BEARER", u"XXXXXX"},
}}};

// Hands back the pointer it was given, with its own type, so that a control can be created, named
// and stored in one expression.
template <class Control>
Control* named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The number only makes the object name: 7 gives "Label7".
QLabel* fieldCaption(QWidget* window, int number, const QRect& place, const char16_t* caption) {
    return addFieldLabel(window, QStringLiteral("Label%1").arg(number), place, QString::fromUtf16(caption));
}

QLineEdit* edit(QWidget* window, const char* name, const QRect& place, const QString& text = QString()) {
    auto* e = named(new QLineEdit(text, window), name);
    e->setGeometry(place);
    return e;
}

// The caller gives only a position; the button takes its size from its caption.
template <class Button>
Button* optionButton(QWidget* window, const char* name, QPoint at, const char16_t* caption) {
    auto* b = named(new Button(QString::fromUtf16(caption), window), name);
    b->move(at);
    b->adjustSize();
    return b;
}

// For text held as UTF-8, such as formatted numbers. Layout names and the cross text are in the
// codec's bytes and must go through fromBig5.
QString fromStd(const std::string& text) { return QString::fromStdString(text); }
QString fromBig5(const std::string& text) { return QString::fromStdU16String(AnsiCodec::toWide(text)); }

// The font dialog shows point sizes and installed families. It lists a
// family's styles under their installed names and finds the font's style in
// that list by name; a font without a style name goes by the style's
// translated name ("粗斜體"), which the list lacks, and the dialog would
// open on (and give back) the family's first style. So the font carries the
// name of the installed style of its weight and slant.
QFont dialogFont(const QFont& font) {
    // The family that is really drawn, which may differ from the one asked for when that is not
    // installed. The style lookup below needs a family the font database knows.
    const QString family = QFontInfo(font).family();
    QFont shown(family);
    // Pixels to points at 96 pixels an inch: 16 px gives 12 pt.
    shown.setPointSizeF(fontPixelSize(font) * 72.0 / 96.0);
    shown.setWeight(font.weight());
    shown.setItalic(font.italic());
    shown.setUnderline(font.underline());
    shown.setStrikeOut(font.strikeOut());
    QString closest;
    for (const QString& style : QFontDatabase::styles(family)) {
        // Slant and boldness must both agree; weight only decides among the styles that are left.
        if (QFontDatabase::italic(family, style) != font.italic() || QFontDatabase::bold(family, style) != font.bold())
            continue;
        // The first candidate is kept in case no style has the exact weight, and one that has it
        // takes its place. For a normal upright font, "Light" listed before "Regular" is taken
        // first and then replaced by "Regular".
        if (closest.isEmpty() || QFontDatabase::weight(family, style) == font.weight()) closest = style;
    }
    if (!closest.isEmpty()) shown.setStyleName(closest);
    return shown;
}

}  // namespace

// The order matters: bindActions needs the buttons that buildSettings makes, and fillTemplates
// needs its template list.
TChequeHKSetupForm::TChequeHKSetupForm(QWidget* owner) : TLForm(owner, QStringLiteral("ChequeHKSetupForm")) {
    setWindowTitle(QStringLiteral("支票格式設定"));
    setFixedSize(830, 630);
    buildCanvas();
    buildSettings();
    bindActions();
    loadCaptions();

    const QStringList printers = QPrinterInfo::availablePrinterNames();
    printer->addItems(printers);
    const int current = printers.indexOf(QPrinterInfo::defaultPrinterName());
    // The default printer if it is listed, otherwise the first one, and -1 (none chosen) when
    // there are no printers.
    printer->setCurrentIndex(current >= 0 ? current : printers.isEmpty() ? -1 : 0);

    FormDesigner1->setActive(true);
    fillTemplates(0);
}

// Makes the rulers, the canvas and the nine labels, then puts the form designer over the canvas.
// The frame comes first because the lines after it already use the rulers.
void TChequeHKSetupForm::buildCanvas() {
    framePanelOf(*this, canvasRect, rulerPx);
    RsRulerCorner1->setToolTip(QStringLiteral("centimeter"));
    RsRuler1->setHairLineStyle(TRsRuler::RectangleHairLine);
    RsRuler3->setHairLineStyle(TRsRuler::RectangleHairLine);

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setGeometry(canvasRect);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    for (TRsRuler* ruler : {RsRuler1, RsRuler2, RsRuler3, RsRuler4}) ruler->followMouseOver(Panel1);

    // Child order is tag order, the order the preview prints them in.
    const LayoutDesign first = initialDesign();
    for (ChequeItem item : itemsByDesignTag) {
        auto* label = named(new QLabel(QString::fromUtf16(itemLabels[item].caption), Panel1), itemLabels[item].name);
        // With no margins or indent and the text at the top left, a label's place is the place of
        // its text.
        label->setContentsMargins(0, 0, 0, 0);
        label->setMargin(0);
        label->setIndent(0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labels_[item] = label;
    }
    // These members point to the same labels as labels_, so either way of reaching one changes the
    // same control.
    payeeOnly = labels_[ChequeItem::payeeOnly];
    payee = labels_[ChequeItem::payee];
    dollar1 = labels_[ChequeItem::dollar1];
    dollar2 = labels_[ChequeItem::dollar2];
    day = labels_[ChequeItem::day];
    month = labels_[ChequeItem::month];
    year = labels_[ChequeItem::year];
    bearer = labels_[ChequeItem::bearer];
    amount = labels_[ChequeItem::amount];
    for (ChequeItem i : chequeItems) {
        const DesignedItem& item = first.items[i];
        // The height of 1 only holds the place until setItemStyle fits the label to its font. The
        // width has to be set before that, since fitItem keeps it for the items that do not size
        // themselves.
        labels_[i]->setGeometry(item.left, item.top, std::max(1, item.width), 1);
        setItemStyle(i, item.font, item.color);
    }

    FormDesigner1 = new TFormDesigner(this);
    FormDesigner1->setObjectName(QStringLiteral("FormDesigner1"));
    FormDesigner1->setDesignArea(Panel1);
    // Only items with a width of their own may be stretched by hand; the others follow their text,
    // and a control that is no item is refused.
    FormDesigner1->setSizable([this](const QWidget& control) {
        const std::optional<ChequeItem> item = itemOf(&control);
        return item && !sizesItself(*item);
    });
    // Selecting and moving share one handler, so the fields and ruler lines also follow an item
    // that is moved.
    connect(FormDesigner1, &TFormDesigner::controlSelected, this, &TChequeHKSetupForm::FormDesigner1SelectControl);
    connect(FormDesigner1, &TFormDesigner::controlMoved, this, &TChequeHKSetupForm::FormDesigner1SelectControl);
    connect(FormDesigner1, &TFormDesigner::controlDoubleClicked, this, [this] { fontButtonClick(); });
}

// Builds the controls row by row: `row` is the top of the current one and grows by 36, or by 40
// before the buttons. The signals are connected last, when the controls they read exist.
void TChequeHKSetupForm::buildSettings() {
    int row = 400;
    fieldCaption(this, 1, {10, row, 80, 26}, u"資料:");
    data = named(new QComboBox(this), "data");
    data->setGeometry(95, row, 170, 26);
    // Must stay in tag order: dataChange turns the list index into an item by its tag, and
    // selecting a label sets the index by the same tag.
    for (ChequeItem item : itemsByDesignTag) data->addItem(QString::fromLatin1(itemLabels[item].listed));
    fieldCaption(this, 2, {275, row, 85, 26}, u"左邊距離:");
    left = edit(this, "left", {365, row, 70, 26});
    fieldCaption(this, 3, {440, row, 85, 26}, u"頂邊距離:");
    top = edit(this, "top", {530, row, 70, 26});
    fieldCaption(this, 4, {605, row, 55, 26}, u"闊度:");
    width = edit(this, "width", {665, row, 70, 26});

    row += 36;
    fieldCaption(this, 5, {10, row, 80, 26}, u"預設格式:");
    setupTemplate = named(new QComboBox(this), "setupTemplate");
    setupTemplate->setGeometry(95, row, 170, 26);
    SetupBtn = addGlyphButton(this, QStringLiteral("SetupBtn"), {270, row - 2, 60, 30}, QStringLiteral("載入"));
    SetupBtn->setToolTip(QStringLiteral("更改形式"));
    updateBtn = addGlyphButton(this, QStringLiteral("updateBtn"), {335, row - 2, 60, 30}, QStringLiteral("更改"));
    fieldCaption(this, 6, {400, row, 85, 26}, u"格式名稱:");
    name = edit(this, "name", {490, row, 245, 26});

    row += 36;
    fieldCaption(this, 7, {10, row, 80, 26}, u"列印機:");
    printer = named(new QComboBox(this), "printer");
    printer->setGeometry(95, row, 300, 26);
    fieldCaption(this, 8, {400, row, 55, 26}, u"方向:");
    // The orientation and the wording buttons share the window as parent. Without a group for each
    // pair, Qt would treat all four as one choice, and picking a language would clear the
    // orientation.
    auto* orientation = new QButtonGroup(this);
    horizontalOrient = optionButton<QRadioButton>(this, "horizontalOrient", {465, row + 3}, u"橫向");
    horizontalOrient->setChecked(true);
    verticalOrient = optionButton<QRadioButton>(this, "verticalOrient", {540, row + 3}, u"直向");
    orientation->addButton(horizontalOrient);
    orientation->addButton(verticalOrient);

    row += 36;
    fieldCaption(this, 9, {10, row, 80, 26}, u"列印左距:");
    leftMargin = edit(this, "leftMargin", {95, row, 70, 26}, QStringLiteral("0"));
    fieldCaption(this, 10, {170, row, 85, 26}, u"列印頂距:");
    topMargin = edit(this, "topMargin", {260, row, 70, 26}, QStringLiteral("0"));
    fieldCaption(this, 11, {335, row, 85, 26}, u"劃線字樣:");
    cross = edit(this, "cross", {425, row, 170, 26}, QStringLiteral("XXXXXX"));

    row += 36;
    englishMonth = optionButton<QCheckBox>(this, "englishMonth", {30, row}, u"英文月份");
    manYear = optionButton<QCheckBox>(this, "manYear", {140, row}, u"民國年份");
    addStar = optionButton<QCheckBox>(this, "addStar", {250, row}, u"金額前後加*");
    auto* words = new QButtonGroup(this);
    chineseDollar = optionButton<QRadioButton>(this, "chineseDollar", {400, row}, u"中");
    chineseDollar->setChecked(true);
    englishDollar = optionButton<QRadioButton>(this, "englishDollar", {460, row}, u"英");
    words->addButton(chineseDollar);
    words->addButton(englishDollar);

    row += 40;
    FontBtn = addGlyphButton(this, QStringLiteral("FontBtn"), {250, row, 100, 36}, QStringLiteral("字型 F5"));
    PrintBtn = addGlyphButton(this, QStringLiteral("PrintBtn"), {360, row, 100, 36}, QStringLiteral("預覽 F3"));
    SaveBtn = addGlyphButton(this, QStringLiteral("SaveBtn"), {470, row, 100, 36}, QStringLiteral("儲存 F4"));
    ShowBtn = addGlyphButton(this, QStringLiteral("ShowBtn"), {580, row, 100, 36}, QStringLiteral("說明 F1"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), {690, row, 100, 36}, QStringLiteral("退出 Esc"));
    CloseBtn->setToolTip(QStringLiteral("退出這個視窗"));

    // `activated` comes only from the user's pick, so the index set when a label is selected does
    // not lead back into dataChange.
    connect(data, &QComboBox::activated, this, [this] { dataChange(); });
    // Enter in these three fields is caught by eventFilter; nothing moves while the user is still
    // typing.
    for (QLineEdit* e : {left, top, width}) e->installEventFilter(this);
    connect(SetupBtn, &QAbstractButton::clicked, this, [this] { setupButtonClick(); });
    connect(updateBtn, &QAbstractButton::clicked, this, [this] { updateBtnClick(); });
    // `clicked` is not sent by setChecked, so loading a vertical layout does not bring up the
    // question about the margins.
    connect(verticalOrient, &QAbstractButton::clicked, this, [this] { verticalOrientClick(); });
    // Unlike `clicked`, this is also sent when code sets the text, which is why loadDesign blocks
    // it.
    connect(cross, &QLineEdit::textChanged, this, [this] { crossChange(); });
    connect(englishMonth, &QAbstractButton::clicked, this, [this] { englishMonthClick(); });
    connect(manYear, &QAbstractButton::clicked, this, [this] { englishMonthClick(); });
    connect(addStar, &QAbstractButton::clicked, this, [this] { addStarClick(); });
    for (QRadioButton* b : {chineseDollar, englishDollar})
        connect(b, &QAbstractButton::clicked, this, [this] { chineseDollarClick(); });
}

// Gives buttons and keys the same actions. The last two have no button and are reached by Ctrl+S
// and Ctrl+D only.
void TChequeHKSetupForm::bindActions() {
    actions = new ActionList(this);
    ActionList::bind(PrintBtn, actions->add(QStringLiteral("previewAction"), QKeySequence(Qt::Key_F3),
                                            [this] { previewActionExecute(); }));
    ActionList::bind(
        SaveBtn, actions->add(QStringLiteral("saveAction"), QKeySequence(Qt::Key_F4), [this] { saveActionExecute(); }));
    ActionList::bind(
        FontBtn, actions->add(QStringLiteral("fontAction"), QKeySequence(Qt::Key_F5), [this] { fontButtonClick(); }));
    ActionList::bind(
        ShowBtn, actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1), [this] { helpActionExecute(); }));
    ActionList::bind(CloseBtn, actions->add(QStringLiteral("exitAction"), QKeySequence(Qt::Key_Escape),
                                            [this] { exitActionExecute(); }));
    actions->add(QStringLiteral("saveTemplateAction"), QKeySequence(Qt::CTRL | Qt::Key_S),
                 [this] { saveTemplateActionExecute(); });
    actions->add(QStringLiteral("deleteTemplateAction"), QKeySequence(Qt::CTRL | Qt::Key_D),
                 [this] { deleteTemplateActionExecute(); });
}

// Refills the list in the order of ChequeTemplates, because the list index is passed on as the
// template's position. A `select` outside the list chooses the first entry: 5 with three templates
// gives 0.
void TChequeHKSetupForm::fillTemplates(int select) {
    setupTemplate->clear();
    for (const std::string& n : ChequeTemplates::names()) setupTemplate->addItem(fromBig5(n));
    if (setupTemplate->count() > 0)
        setupTemplate->setCurrentIndex(select >= 0 && select < setupTemplate->count() ? select : 0);
}

// Compares pointers, so any widget that is not one of the nine labels gives nothing; callers use
// that to skip it.
std::optional<ChequeItem> TChequeHKSetupForm::itemOf(const QWidget* control) const {
    for (ChequeItem item : chequeItems)
        if (labels_[item] == control) return item;
    return std::nullopt;
}

// Must follow each change of text or font. Items that size themselves take the width of their
// text, at least 1 pixel even when it is empty; the others keep their width and only their height
// follows the font.
void TChequeHKSetupForm::fitItem(ChequeItem item) {
    QLabel* label = labels_[item];
    const QFontMetrics metrics(label->font());
    if (sizesItself(item))
        label->resize(std::max(1, metrics.horizontalAdvance(label->text())), metrics.height());
    else
        label->resize(label->width(), metrics.height());
}

// The text is made drawable for the font the label has now, so a new font should be set before the
// text.
void TChequeHKSetupForm::setItemText(ChequeItem item, const QString& text) {
    QLabel* label = labels_[item];
    label->setText(drawableText(text, label->font()));
    fitItem(item);
}

// Keeps the record and the colour number as they came, because design stores these and does not
// read them back from the label's font and palette.
void TChequeHKSetupForm::setItemStyle(ChequeItem item, const FontRecord& font, int32_t color) {
    fonts_[item] = font;
    colors_[item] = color;
    QLabel* label = labels_[item];
    label->setFont(font.toFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, layoutColor(color));
    label->setPalette(palette);
    fitItem(item);
}

void TChequeHKSetupForm::showEvent(QShowEvent* event) {
    TLForm::showEvent(event);
    FormShow();
}

void TChequeHKSetupForm::FormShow() {
    // Makes the date texts for the day on which the window is shown.
    englishMonthClick();
    chineseDollarClick();
    setItemText(ChequeItem::bearer, cross->text());
    // The item the list shows is the one selected, its place in the fields,
    // so typing a place moves it.
    if (FormDesigner1->controlCount() == 0) dataChange();
}

// Runs on the designer's signals and is also called directly by dataChange and loadDesign. It
// takes the label's geometry as it stands and brings the list, rulers and fields into line with
// it.
void TChequeHKSetupForm::FormDesigner1SelectControl(QWidget* control) {
    const std::optional<ChequeItem> item = itemOf(control);
    if (!item) return;
    data->setCurrentIndex(designTag(*item));
    const QRect place = control->geometry();
    // Rulers 1 and 2 mark the left edge, rulers 3 and 4 the top edge.
    RsRuler1->setHairLine(place.left());
    RsRuler2->setHairLine(place.left());
    RsRuler3->setHairLine(place.top());
    RsRuler4->setHairLine(place.top());
    left->setText(fromStd(formatFixed(TRsRuler::pixelToUnit(place.left()))));
    top->setText(fromStd(formatFixed(TRsRuler::pixelToUnit(place.top()))));
    width->setText(fromStd(formatFixed(TRsRuler::pixelToUnit(place.width()))));
}

// Picking from the list replaces the whole selection with that one item. An index that belongs to
// no item leaves the selection alone.
void TChequeHKSetupForm::dataChange() {
    const std::optional<ChequeItem> item = itemOfDesignTag(data->currentIndex());
    if (!item) return;
    FormDesigner1->clearSelection();
    FormDesigner1->selectControl(labels_[*item]);
    FormDesigner1SelectControl(labels_[*item]);
}

bool TChequeHKSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (isEnterPress(event)) {
        if (watched == left) {
            leftKeyPress();
            // The key press ends here, so Enter in a place field does not go on to the field or
            // the window.
            return true;
        }
        if (watched == top) {
            topKeyPress();
            return true;
        }
        if (watched == width) {
            widthKeyPress();
            return true;
        }
    }
    return TLForm::eventFilter(watched, event);
}

// Serves both fields: `horizontal` picks the axis, the limit and the pair of rulers.
void TChequeHKSetupForm::placeKeyPress(QLineEdit* edit, bool horizontal) {
    const std::optional<int> px = typedCmToPx(edit->text().toStdU16String());
    if (!px) return;  // not a number: ignored
    // Only the left or top edge is checked against the canvas. On the 760 pixel wide canvas a left
    // of 759 is accepted and 760 is refused, whatever the item's width.
    if (*px < 0 || *px >= (horizontal ? Panel1->width() : Panel1->height())) {
        showInfo(QStringLiteral("超出支票範圍."), this);
        edit->setFocus();
        edit->selectAll();
        return;
    }
    // Each selected item gets the same coordinate and keeps its other one, so typing a left place
    // with three items selected lines them up at their left edges.
    for (QWidget* control : FormDesigner1->selection())
        control->move(horizontal ? *px : control->x(), horizontal ? control->y() : *px);
    if (FormDesigner1->controlCount() > 0) {
        (horizontal ? RsRuler1 : RsRuler3)->setHairLine(*px);
        (horizontal ? RsRuler2 : RsRuler4)->setHairLine(*px);
    }
    edit->selectAll();
}

void TChequeHKSetupForm::leftKeyPress() { placeKeyPress(left, true); }

void TChequeHKSetupForm::topKeyPress() { placeKeyPress(top, false); }

// Stricter than the place fields: text that is not a number is refused with a message too. The
// full canvas width is allowed, here 760 pixels.
void TChequeHKSetupForm::widthKeyPress() {
    const std::optional<int> px = typedCmToPx(width->text().toStdU16String());
    if (!px || *px < 1 || *px > Panel1->width()) {
        showInfo(QStringLiteral("闊度輸入錯誤."), this);
        width->setFocus();
        width->selectAll();
        return;
    }
    // Items that size themselves are passed over, since fitItem would set their width back to that
    // of their text.
    for (QWidget* control : FormDesigner1->selection())
        if (const std::optional<ChequeItem> item = itemOf(control); item && !sizesItself(*item))
            control->resize(*px, control->height());
    width->selectAll();
}

// The first selected label supplies the font and colour the dialogs open with; the choice then
// goes to the whole selection. Nothing is changed until both dialogs are done, so a cancelled or
// refused font leaves the labels as they were.
void TChequeHKSetupForm::fontButtonClick() {
    if (FormDesigner1->controlCount() == 0) return;
    const std::optional<ChequeItem> firstItem = itemOf(FormDesigner1->selection().front());
    if (!firstItem) return;
    QFontDialog fonts(dialogFont(labels_[*firstItem]->font()), this);
    fonts.setOption(QFontDialog::DontUseNativeDialog);
    if (runModal(fonts) != QDialog::Accepted) return;
    // Works on a copy, so a font that is refused leaves the stored record untouched.
    FontRecord chosen = fonts_[*firstItem];
    if (!applyChosenFont(chosen, fonts.selectedFont())) {
        showInfo(QStringLiteral("這個字型的名稱不能儲存."), this);
        return;
    }
    // The colour goes with the font, as one choice; a cancelled colour keeps
    // the first label's.
    const int32_t firstColor = colors_[*firstItem];
    QColorDialog colors(layoutColor(firstColor), this);
    colors.setOption(QColorDialog::DontUseNativeDialog);
    const int32_t color =
        runModal(colors) == QDialog::Accepted ? storedLayoutColor(colors.selectedColor(), firstColor) : firstColor;
    // A cancelled colour dialog still applies the font, and then each selected label takes the
    // first one's colour.
    for (QWidget* control : FormDesigner1->selection())
        if (const std::optional<ChequeItem> item = itemOf(control)) setItemStyle(*item, chosen, color);
}

// Both amount lines change together. Reading one button is enough, as the pair shares a button
// group.
void TChequeHKSetupForm::chineseDollarClick() {
    if (chineseDollar->isChecked()) {
        setItemText(ChequeItem::dollar1, translateText(QString::fromStdU16String(hongKongDollarSample())));
        setItemText(ChequeItem::dollar2, translateText(QString::fromUtf16(chineseCentsSample)));
    } else {
        setItemText(ChequeItem::dollar1, QString::fromUtf16(englishDollarSample));
        setItemText(ChequeItem::dollar2, QString::fromUtf16(englishCentsSample));
    }
}

// Shared by the month and the year check boxes: the three date texts are made again from today's
// date with both settings.
void TChequeHKSetupForm::englishMonthClick() {
    const ChequeDateTexts texts =
        chequeDateTexts(dbDateTime::current(), englishMonth->isChecked(), manYear->isChecked());
    setItemText(ChequeItem::day, fromStd(texts.day));
    setItemText(ChequeItem::month, fromStd(texts.month));
    setItemText(ChequeItem::year, fromStd(texts.year));
}

void TChequeHKSetupForm::addStarClick() {
    setItemText(ChequeItem::amount, addStar->isChecked() ? QStringLiteral("**123.45**") : QStringLiteral("123.45"));
}

void TChequeHKSetupForm::crossChange() { setItemText(ChequeItem::bearer, cross->text()); }

void TChequeHKSetupForm::verticalOrientClick() {
    // The question is asked only while the window is on screen. On yes the margins become 125 and
    // 60 mm; on no they stay, and the left margin gets the focus either way.
    if (isVisible() && askYesNo(QStringLiteral("直向列印需要改動列印左距和列印頂距, 自動更改預設值嗎?"), this)) {
        leftMargin->setText(QStringLiteral("125"));
        topMargin->setText(QStringLiteral("60"));
    }
    leftMargin->setFocus();
}

// Stops at the first margin that cannot be read, so the user sees one message at a time.
bool TChequeHKSetupForm::checkMargins() {
    if (!readMarginMm(leftMargin->text().toStdU16String())) {
        showInfo(QStringLiteral("列印左距輸入錯誤."), this);
        return false;
    }
    if (!readMarginMm(topMargin->text().toStdU16String())) {
        showInfo(QStringLiteral("列印頂距輸入錯誤."), this);
        return false;
    }
    return true;
}

// Gives the text's bytes only when each character can be stored; otherwise it shows the caller's
// message and puts the focus on the field. design converts without this check, so it has to come
// first.
std::optional<std::string> TChequeHKSetupForm::storableText(QLineEdit* e, const QString& refusal) {
    std::optional<std::string> bytes = AnsiCodec::fromWideExactly(e->text().toStdU16String());
    if (!bytes) {
        showInfo(refusal, this);
        e->setFocus();
    }
    return bytes;
}

// The gate before storing: it returns a design only when the margins can be read, both texts can
// be stored and the printer's index fits. Each refusal has already been shown to the user, so
// callers just stop.
std::optional<LayoutDesign> TChequeHKSetupForm::checkedDesign() {
    if (!checkMargins()) return std::nullopt;
    if (!storableText(name, QStringLiteral("格式名稱有不能儲存的字.")) ||
        !storableText(cross, QStringLiteral("劃線字樣有不能儲存的字.")))
        return std::nullopt;
    // The highest index accepted is 127, the 128th printer in the list. No printer, -1, passes.
    if (printer->currentIndex() > std::numeric_limits<int8_t>::max()) {
        showInfo(QStringLiteral("這部列印機在列表中太後, 不能儲存."), this);
        return std::nullopt;
    }
    return design();
}

void TChequeHKSetupForm::saveActionExecute() {
    if (!checkMargins()) return;
    if (name->text().trimmed().isEmpty()) {
        showInfo(QStringLiteral("必須輸入名稱."), this);
        name->setFocus();
        return;
    }
    // The design is dropped here, as only the checks matter. Whoever opened the window fetches it
    // with saveToSetup once it has ended with mrOk.
    if (!checkedDesign()) return;
    setModalResult(mrOk);
}

void TChequeHKSetupForm::exitActionExecute() { close(); }

void TChequeHKSetupForm::previewActionExecute() {
    // Only the margins have to be right, so a layout that has no name yet can be previewed.
    if (!checkMargins()) return;
    TPrintPreviewForm preview(this);
    preview.previewExports = false;
    preview.frxReport1.orientation = verticalOrient->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    const LayoutDesign shown = design();
    // Prints the canvas's labels with their sample texts, moved by the margins, which are turned
    // from millimetres into pixels.
    preview.addControlsToReport(Panel1, offsetPx(shown.leftMarginMm), offsetPx(shown.topMarginMm), false);
    preview.printButtonClick();
}

// Takes the places from the labels, the fonts and colours from the stored records and the rest
// from the controls. It changes nothing and shows no message.
LayoutDesign TChequeHKSetupForm::design() const {
    LayoutDesign d;
    for (ChequeItem i : chequeItems) {
        DesignedItem& item = d.items[i];
        const QRect place = labels_[i]->geometry();
        item.left = place.left();
        item.top = place.top();
        item.width = place.width();
        item.font = fonts_[i];
        item.color = colors_[i];
    }
    d.name = AnsiCodec::fromWide(name->text().toStdU16String());
    d.cross = AnsiCodec::fromWide(cross->text().toStdU16String());
    d.vertical = verticalOrient->isChecked();
    d.chineseDollar = chineseDollar->isChecked();
    d.englishMonth = englishMonth->isChecked();
    d.addStar = addStar->isChecked();
    d.manYear = manYear->isChecked();
    d.printer = printer->currentIndex();
    // With no printer chosen, as after loading a layout whose printer is not in the list, the
    // index is -1 and the name is empty.
    d.printerName = d.printer >= 0 ? printer->currentText().toStdU16String() : std::u16string();
    // A margin that cannot be read counts as 0. Callers that must not let this pass unnoticed run
    // checkMargins first.
    d.leftMarginMm = readMarginMm(leftMargin->text().toStdU16String()).value_or(0);
    d.topMarginMm = readMarginMm(topMargin->text().toStdU16String()).value_or(0);
    return d;
}

// The reverse of design. Places and styles go in before the sample texts, because setItemText fits
// each text to the font its label has by then.
void TChequeHKSetupForm::loadDesign(const LayoutDesign& d) {
    name->setText(fromBig5(d.name));
    {
        const QSignalBlocker quiet(cross);  // the bearer's text is set below
        cross->setText(fromBig5(d.cross));
    }
    for (ChequeItem i : chequeItems) {
        const DesignedItem& item = d.items[i];
        QLabel* label = labels_[i];
        label->move(item.left, item.top);
        // The width is set before the style, whose fitItem keeps it and adds the height. Items
        // that size themselves need no width from the layout.
        if (!sizesItself(i)) label->resize(std::max(1, item.width), label->height());
        setItemStyle(i, item.font, item.color);
    }
    setItemText(ChequeItem::bearer, cross->text());
    (d.vertical ? verticalOrient : horizontalOrient)->setChecked(true);
    (d.chineseDollar ? chineseDollar : englishDollar)->setChecked(true);
    englishMonth->setChecked(d.englishMonth);
    // By name: the place in the list may now hold another printer.
    printer->setCurrentIndex(printer->findText(QString::fromStdU16String(d.printerName), Qt::MatchExactly));
    // Written as plain millimetres, the form readMarginMm reads back when the design is gathered.
    leftMargin->setText(fromStd(formatFixed(d.leftMarginMm)));
    topMargin->setText(fromStd(formatFixed(d.topMarginMm)));
    addStar->setChecked(d.addStar);
    manYear->setChecked(d.manYear);
    // setChecked sends no `clicked`, so the handlers are called here; otherwise the samples would
    // still show the former settings.
    addStarClick();
    chineseDollarClick();
    englishMonthClick();
    // The selection's fields follow the places just loaded.
    if (FormDesigner1->controlCount() > 0) FormDesigner1SelectControl(FormDesigner1->selection().front());
}

// The `::` is needed: inside the class the plain name finds only the member functions, not the
// free function that fills the layout.
void TChequeHKSetupForm::saveToSetup(ChequeHKSetup& layout) { ::saveToSetup(design(), layout, texts_, wideTexts_); }
void TChequeHKSetupForm::loadFromSetup(const ChequeHKSetup& layout) { loadDesign(designOf(layout)); }
void TChequeHKSetupForm::saveToSetup(ChequeHKTemplate& layout) { ::saveToSetup(design(), layout, texts_, wideTexts_); }
void TChequeHKSetupForm::loadFromSetup(const ChequeHKTemplate& layout) { loadDesign(designOf(layout)); }

void TChequeHKSetupForm::saveTemplateActionExecute() {
    // The checks come before the question, so the user is not asked to confirm a template that
    // would then be refused.
    const std::optional<LayoutDesign> d = checkedDesign();
    if (!d) return;
    if (!askYesNo(QStringLiteral("儲存現設定為範本嗎?"), this)) return;
    showOutcome(ChequeTemplates::insert(*d), this);
}

void TChequeHKSetupForm::setupButtonClick() {
    // When the list index leads to no template, the current design stays as it is.
    if (const std::optional<LayoutDesign> d = ChequeTemplates::designAt(setupTemplate->currentIndex())) loadDesign(*d);
}

void TChequeHKSetupForm::updateBtnClick() {
    const int position = setupTemplate->currentIndex();
    if (position < 0) return;
    // Starts as the current name and is changed in place by the question.
    QString answer = setupTemplate->currentText();
    if (!askText(QStringLiteral("請輸入名稱:"), answer, this)) return;
    const std::optional<std::string> bytes = AnsiCodec::fromWideExactly(answer.toStdU16String());
    if (!bytes) {
        showInfo(QStringLiteral("格式名稱有不能儲存的字."), this);
        return;
    }
    const Result<int> renamed = ChequeTemplates::rename(position, *bytes);
    showOutcome(renamed.outcome, this);
    // Runs after a failed rename as well, so the list shows the names as they are stored. The
    // entry to choose is the value that came back with the outcome, not the old position.
    fillTemplates(renamed.value);
}

void TChequeHKSetupForm::deleteTemplateActionExecute() {
    const int position = setupTemplate->currentIndex();
    if (position < 0) return;
    if (!askYesNo(QStringLiteral("刪除現設定為範本嗎?"), this)) return;
    // The entry leaves the list only when the template was really removed; list and templates must
    // keep the same positions, as the index is all that identifies a template here.
    if (showOutcome(ChequeTemplates::remove(position), this)) setupTemplate->removeItem(position);
}

void TChequeHKSetupForm::helpActionExecute() { openHelpPage(QStringLiteral("cheque.htm"), this); }
