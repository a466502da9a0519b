/*
 * Keeps the state of one cheque (layout, payee, amount as typed, date, options) and turns it into
 * placed texts, a page, a report and finally a printed and recorded cheque. The centre is fit(),
 * which sizes each shown text so that its ink stays on the form and clear of the others. The views
 * and the refusals call it afresh, page() builds on its items, and report() on the page. Loading a
 * layout also resets the options that come with it. print() runs the refusals first, then hands
 * the printing to recordCheque as a callback.
 */
#include "cheques/cheque.h"

#include "cheques/cheque_layouts.h"
#include "cheques/cheque_recorder.h"
#include "engine/ansi_codec.h"
#include "money/amount_words.h"
#include "store/font_record.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "store/transaction.h"

#include <QDateTime>
#include <QFontMetrics>

#include <algorithm>

namespace {

QString wide(const std::string& big5) { return QString::fromStdU16String(AnsiCodec::toWide(big5)); }

// The order items are settled in: the fixed texts first, then those the
// user's input makes longer. The second line of words goes with the first.
constexpr ChequeItem settlingOrder[] = {ChequeItem::payeeOnly, ChequeItem::day,    ChequeItem::month,
                                        ChequeItem::year,      ChequeItem::bearer, ChequeItem::amount,
                                        ChequeItem::payee,     ChequeItem::dollar1};

// The smallest size an item's font may take to fit: two thirds of the
// layout's, and never below 8 pixels.
int smallestFittedPx(int layoutPx) { return std::max(8, layoutPx * 2 / 3); }

QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

// Where the ink of a text lands when it is drawn with its top edge at
// `place` (as the labels and the page draw it); null for no text.
QRect inkRect(const QString& text, const QFont& font, QPoint place) {
    if (text.isEmpty()) return {};
    const QFontMetrics metrics(font);
    return metrics.tightBoundingRect(text).translated(place + QPoint(0, metrics.ascent()));
}

// What a refusal of each item says.
const PerItem<const char*> doesNotFit = {{
    "A/C PAYEE ONLY的文字超出支票格式的位置, 不能列印.",
    "收款人的文字超出支票格式的位置, 不能列印.",
    "金額大寫的文字超出支票格式的位置, 不能列印.",
    "金額大寫的文字超出支票格式的位置, 不能列印.",
    "金額的文字超出支票格式的位置, 不能列印.",
    "日期 (日) 的文字超出支票格式的位置, 不能列印.",
    "日期 (月) 的文字超出支票格式的位置, 不能列印.",
    "日期 (年) 的文字超出支票格式的位置, 不能列印.",
    "劃線字樣的文字超出支票格式的位置, 不能列印.",
}};
constexpr const char* wordsPastTwoLines = "金額的文字超出支票格式的兩行, 不能列印.";

}  // namespace

// The result of one run of fit(). It is returned by value and not kept in the cheque, so a change
// of amount, date or layout cannot leave an old fitting behind.
struct Cheque::Fitting {
    PerItem<ChequeItemView> items;
    int wordLines = 0;
    std::optional<ChequeItem> unfit;  // the first item, in settling order, that does not fit
    bool wordsPastTwoLines = false;   // the words need more than two lines even at the smallest size
};

// Only the address of `printers` is kept, so the queue must outlive the cheque.
Cheque::Cheque(const PrintQueue& printers)
    : printers_(&printers), layout_(unstoredLayout()), date_(toDbDateTime(QDateTime::currentDateTime())) {}

// The layout shown before a stored one is chosen. The places follow the order of ChequeItem: the
// two lines of words, for instance, are the third and fourth, 30 pixels apart.
ChequeLayoutView Cheque::unstoredLayout() {
    ChequeLayoutView layout;
    const PerItem<QPoint> places = {
        {{{20, 20}, {60, 110}, {60, 160}, {60, 190}, {560, 200}, {560, 30}, {610, 30}, {660, 30}, {640, 110}}}};
    for (ChequeItem item : chequeItems) layout.items[item] = {places[item].x(), places[item].y(), QFont(), Qt::black};
    layout.items[ChequeItem::payeeOnly].font.setUnderline(true);
    layout.payeeWidth = 400;
    layout.dollar1Width = 400;
    layout.cross = "XXXXXX";
    return layout;
}

std::vector<std::u16string> Cheque::layoutNames() const {
    std::vector<std::u16string> names;
    for (const std::string& name : ChequeLayouts::names()) names.push_back(AnsiCodec::toWide(name));
    return names;
}

// The row is turned into a view and a reference while the read scope is open, and the cheque
// changes only after it has closed. With a negative position or no such row it returns false and
// the layout chosen before stays whole.
bool Cheque::chooseLayout(int position) {
    std::optional<ChequeLayoutView> view;
    dbReference<ChequeHKSetup> ref;
    {
        ReadScope reading;
        korvexCursor<ChequeHKSetup> layouts;
        layouts.selectAll();
        if (const ChequeHKSetup* row = position >= 0 ? layouts.at(uint32_t(position)) : nullptr) {
            view = layoutView(*row);
            ref = layouts.currentRef();
        }
    }
    if (!view) return false;
    layout_ = *view;
    position_ = position;
    layoutRef_ = ref;
    applyLayoutOptions();
    return true;
}

// Takes a layout that has no stored record behind it. With the position and reference cleared,
// refusal() blocks printing, changeLayout() refuses and removeLayout() does nothing until a stored
// layout is chosen.
void Cheque::useLayout(const ChequeLayoutView& layout) {
    layout_ = layout;
    position_ = -1;
    layoutRef_ = {};
    applyLayoutOptions();
}

// Overwrites the cheque's own options and number with the layout's, so changes made to them since
// the last load are lost.
void Cheque::applyLayoutOptions() {
    chineseWords_ = layout_.chineseDollar;
    addStar_ = layout_.addStar;
    rocYear_ = layout_.manYear;
    chequeNo_ = std::to_string(layout_.chequeNo);
}

std::optional<LayoutDesign> Cheque::chosenDesign() const {
    return position_ >= 0 ? layoutDesignAt(position_) : std::nullopt;
}

Result<int> Cheque::addLayout(const LayoutDesign& design) {
    const Result<int> inserted = insertLayout(design);
    if (inserted.outcome.done()) chooseLayout(inserted.value);
    return inserted;
}

// Loads the layout again after the update, so that the copy in layout_ and the options match the
// stored record. The refusals made here carry an empty message: no stored layout is chosen, or the
// record can no longer be loaded.
Outcome Cheque::changeLayout(const LayoutDesign& design) {
    if (position_ < 0) return Outcome::refused(std::string());
    const Outcome changed = updateLayout(position_, design);
    if (changed.done() && !chooseLayout(position_)) return Outcome::refused(std::string());
    return changed;
}

Outcome Cheque::removeLayout() {
    if (position_ < 0) return {};
    if (const Outcome removed = ChequeLayouts::remove(position_); !removed.done()) return removed;
    // Cleared before choosing again because chooseLayout(0) changes nothing when no layout is
    // left. The cheque then has no stored layout, and refusal() says so.
    position_ = -1;
    layoutRef_ = {};
    chooseLayout(0);  // the first one left, when there is one
    return {};
}

void Cheque::setPayee(const ChequePayee& payee) {
    hasPayee_ = true;
    payeeName_ = payee.name;
    // A payee without an amount empties the amount text, so the last payee's amount does not carry
    // over.
    amountText_ = payee.amount ? AnsiCodec::toWide(payee.amount->plainText()) : std::u16string();
    description_ = payee.description;
    setExpenseCategory(payee.expenseCategory, payee.expenseCategoryName);
    const int position = ChequeLayouts::positionOf(payee.layout);
    // The payee's layout, or the chosen one loaded again (its options anew).
    if (position >= 0 || position_ >= 0) chooseLayout(position >= 0 ? position : position_);
}

// A category of 0 stands for none chosen, and refusal() stops at it.
void Cheque::setExpenseCategory(oid_t category, const std::string& name) {
    expenseCategory_ = category;
    expenseCategoryName_ = name;
}

// Read from the typed text at each call, so the text is the one source of the amount.
Money::Reading Cheque::amount() const { return Money::read(amountText_); }

Outcome Cheque::amountRefusal() const {
    const Money::Reading reading = amount();
    const auto refused = [](const char* why) { return Outcome::refused(ChequeField::amount, why); };
    switch (reading.error) {
        case Money::ReadError::none: break;
        case Money::ReadError::notANumber: return refused("金額錯誤.");
        case Money::ReadError::moreThanTwoDecimals: return refused("金額最多只可有兩位小數.");
        case Money::ReadError::tooLarge: return refused("金額太大, 支票金額必須少於 1,000,000,000,000.");
    }
    // A negative number or zero can be read without error, so both are turned away here, as is a
    // readable amount above what the words can express.
    if (reading.money < Money()) return refused("金額不能是負數.");
    if (reading.money == Money()) return refused("金額必須大於零.");
    if (reading.money > largestWordedAmount) return refused("金額太大, 支票金額必須少於 1,000,000,000,000.");
    return {};
}

// Empty while the amount is refused. fit() then finds no ink to place, so a missing amount does
// not count as a text that fails to fit.
QString Cheque::figures() const {
    if (!amountRefusal().done()) return {};
    const QString figures = QString::fromStdString(amount().money.groupedText());
    return addStar_ ? QStringLiteral("**") + figures + QStringLiteral("**") : figures;
}

// Empty while the amount is refused. The year option also picks the Chinese numerals, Taiwan's or
// Hong Kong's; it has no effect on English words.
std::u16string Cheque::words() const {
    if (!amountRefusal().done()) return {};
    const Money::Reading reading = amount();
    return chineseWords_ ? ::chineseWords(reading.money, rocYear_ ? NumeralSet::Taiwan : NumeralSet::HongKong)
                         : englishWords(reading.money);
}

// Runs the whole fitting, as items() does; code that needs several of its results should call
// fit() once.
int Cheque::wordLineCount() const { return fit().wordLines; }

ChequeDateTexts Cheque::dateTexts() const { return chequeDateTexts(date_, layout_.englishMonth, rocYear_); }

PerItem<ChequeItemView> Cheque::items() const { return fit().items; }

// Works in three passes: fill the views from the layout, settle the shown items one by one, then
// measure them with their final fonts. Settling tries the layout's size first and shrinks pixel by
// pixel until the ink is clear. An item settled earlier keeps its place and size, so the later one
// has to give way.
Cheque::Fitting Cheque::fit() const {
    const ChequeDateTexts dates = dateTexts();
    const PerItem<QString> texts = {{
        QStringLiteral("A/C PAYEE ONLY"),
        QString::fromStdU16String(payeeName_),
        QString(),  // the words, split below
        QString(),
        figures(),
        QString::fromStdString(dates.day),
        QString::fromStdString(dates.month),
        QString::fromStdString(dates.year),
        wide(layout_.cross),
    }};
    Fitting fitting;
    PerItem<ChequeItemView>& views = fitting.items;
    for (ChequeItem item : chequeItems) {
        // The second line of words takes the first line's font and colour.
        const ChequeItemPlace& styled = layout_.items[item == ChequeItem::dollar2 ? ChequeItem::dollar1 : item];
        ChequeItemView& view = views[item];
        view.text = texts[item];
        view.font = styled.font;
        view.color = styled.color;
        view.place = QPoint(layout_.items[item].left, layout_.items[item].top);
    }
    // An item switched off is skipped when settling: it takes no room from the others and cannot
    // stop the cheque from printing.
    views[ChequeItem::payeeOnly].shown = printCrossing_;
    views[ChequeItem::bearer].shown = printBearer_;

    // Where ink may go: on the form, and on the sheet it prints on.
    const QRect form(QPoint(0, 0), chequeFormPx);
    Report sheet;
    sheet.orientation = layout_.vertical ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QPointF origin =
        sheet.printableRectPx().topLeft() + QPointF(offsetPx(layout_.leftMarginMm), offsetPx(layout_.topMarginMm));
    // The sheet in the form's coordinates, hence the shift by minus the origin. With an origin of
    // 40 across and a sheet 800 wide, it runs from -40 to 760, so ink past 760 would fall off the
    // paper even where the form is wider.
    const QRectF paper(-origin, sheet.paperSizePx());
    std::vector<QRect> settled;
    const auto clear = [&](const QRect& ink) {
        // An item without text has no ink and passes, so it leaves nothing for later items to
        // avoid.
        if (ink.isNull()) return true;
        if (!form.contains(ink) || !paper.contains(QRectF(ink))) return false;
        return std::none_of(settled.begin(), settled.end(), [&](const QRect& other) { return other.intersects(ink); });
    };

    const std::u16string allWords = words();
    for (ChequeItem item : settlingOrder) {
        ChequeItemView& view = views[item];
        if (!view.shown) continue;
        // Kept apart from view.font, which is replaced on success, because every try and the
        // fallback start from the layout's font.
        const QFont layoutFont = view.font;
        const int layoutPx = fontPixelSize(layoutFont);
        bool placed = false;
        WordLines lines;
        // The first size that passes is the largest that fits. A layout size of 18 tries 18 down
        // to 12.
        for (int px = layoutPx; px >= smallestFittedPx(layoutPx) && !placed; --px) {
            const QFont font = sized(layoutFont, px);
            if (item == ChequeItem::dollar1) {
                lines = splitWords(allWords, font, layout_.dollar1Width);
                // A smaller font may bring the words down to two lines, so this goes on to the
                // next size. `lines` is declared outside the loop and keeps the last split tried.
                if (lines.lineCount > 2) continue;
                ChequeItemView& second = views[ChequeItem::dollar2];
                const QString first = drawableText(QString::fromStdU16String(lines.first), font);
                const QString next = drawableText(QString::fromStdU16String(lines.second), font);
                const QRect firstInk = inkRect(first, font, view.place);
                const QRect nextInk = inkRect(next, font, second.place);
                // Both lines must pass at the same size. Neither is in `settled` yet, so they are
                // tested against each other here.
                if (!clear(firstInk) || !clear(nextInk) || firstInk.intersects(nextInk)) continue;
                view.text = first;
                second.text = next;
                view.font = second.font = font;
                settled.push_back(firstInk);
                settled.push_back(nextInk);
                fitting.wordLines = lines.lineCount;
                placed = true;
                continue;
            }
            // The payee is also held to the layout's width, measured by the text's advance, even
            // where the form beyond it is free.
            if (item == ChequeItem::payee && QFontMetrics(font).horizontalAdvance(view.text) > layout_.payeeWidth)
                continue;
            QRect ink = inkRect(view.text, font, view.place);
            // The crossing's line runs along its top edge, as wide as its text.
            if (item == ChequeItem::payeeOnly)
                ink |= QRect(view.place, QSize(QFontMetrics(font).horizontalAdvance(view.text), 1));
            if (!clear(ink)) continue;
            view.font = font;
            settled.push_back(ink);
            placed = true;
        }
        if (placed) continue;
        // It stays at the layout's size, and the cheque cannot print.
        view.fits = false;
        if (item == ChequeItem::dollar1) {
            // Read before the next split overwrites it: `lines` still holds the try at the
            // smallest size, which tells words that are too long from words that only collide or
            // leave the form.
            fitting.wordsPastTwoLines = lines.lineCount > 2;
            lines = splitWords(allWords, layoutFont, layout_.dollar1Width);
            view.text = drawableText(QString::fromStdU16String(lines.first), layoutFont);
            views[ChequeItem::dollar2].text = drawableText(QString::fromStdU16String(lines.second), layoutFont);
            views[ChequeItem::dollar2].fits = false;
            fitting.wordLines = lines.lineCount;
        }
        // Only the first failure is kept, for the message. The ink of an item that does not fit is
        // not added to `settled`, so later items are judged without it.
        if (!fitting.unfit) fitting.unfit = item;
    }

    for (ChequeItem item : chequeItems) {
        ChequeItemView& view = views[item];
        const QFontMetrics metrics(view.font);
        view.height = metrics.height();
        // The payee and the words get the layout's widths, the others the width of their text, at
        // least 1 so that an empty item still has a box.
        view.width = item == ChequeItem::payee ? layout_.payeeWidth
                     : item == ChequeItem::dollar1 || item == ChequeItem::dollar2
                         ? layout_.dollar1Width
                         : std::max(1, metrics.horizontalAdvance(view.text));
    }
    return fitting;
}

Outcome Cheque::wordsRefusal() const {
    // Must come first: a refused amount gives empty words, which would pass the fitting below.
    if (Outcome refused = amountRefusal(); !refused.done()) return refused;
    const Fitting fitting = fit();
    if (fitting.wordsPastTwoLines) return Outcome::refused(ChequeField::words, wordsPastTwoLines);
    // The first line speaks for both, as they are settled or marked unfit together.
    if (!fitting.items[ChequeItem::dollar1].fits)
        return Outcome::refused(ChequeField::words, doesNotFit[ChequeItem::dollar1]);
    return {};
}

// Returns the first obstacle only, with the field it belongs to. The tests on plain state come
// before the fitting, which is costlier and means little without a payee and a valid amount.
Outcome Cheque::refusal() const {
    if (expenseCategory_ == 0) return Outcome::refused(ChequeField::expenseCategory, "請先選擇支出類別");
    if (layoutRef_.isNull()) return Outcome::refused(ChequeField::layout, "請先加入支票格式.");
    if (!hasPayee_) return Outcome::refused(ChequeField::payee, "請先選擇收款人");
    if (!amountRefusal().done()) return Outcome::refused(ChequeField::amount, "金額錯誤.");
    const Fitting fitting = fit();
    if (fitting.wordsPastTwoLines) return Outcome::refused(ChequeField::words, wordsPastTwoLines);
    if (fitting.unfit)
        return Outcome::refused(*fitting.unfit == ChequeItem::dollar1 ? ChequeField::words : ChequeField::item,
                                doesNotFit[*fitting.unfit]);
    if (layout_.printerName.isEmpty() || !printers_->printerNames().contains(layout_.printerName))
        return Outcome::refused(ChequeField::printer, "支票格式的列印機不存在, 請在支票格式中選擇列印機.");
    // Needs the finished page, so it comes last and runs the fitting once more. The code is shown
    // in upper-case hex of at least four digits: a missing "A" reads U+0041.
    if (const std::optional<char32_t> missing = undrawableCharacter(page()))
        return Outcome::refused(
            ChequeField::character, "支票上有字型沒有的字 (U+%1), 不能列印.",
            QString::number(uint(*missing), 16).toUpper().rightJustified(4, QLatin1Char('0')).toStdString());
    return {};
}

ChequePage Cheque::page() const {
    std::vector<ChequeItemSnapshot> snapshots;
    // Hidden items are passed on too, with their flag, because leaving one out would shift the
    // index by which the crossing is found.
    for (const ChequeItemView& item : items())
        snapshots.push_back(
            {item.text, item.font, item.color, QRect(item.place, QSize(item.width, item.height)), item.shown});
    // The snapshots are in the order of ChequeItem.
    return chequePage(snapshots, int(ChequeItem::payeeOnly), layout_.leftMarginMm, layout_.topMarginMm,
                      layout_.vertical);
}

Report Cheque::report() const {
    const ChequePage printed = page();
    // The page keeps the report engine's margins: stored layouts' offsets were
    // set for cheques printed inside them.
    Report report;
    report.orientation = printed.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    for (const ChequePageText& text : printed.texts)
        report.addText(text.rect, text.text, text.font, Qt::AlignLeft | Qt::AlignTop, true).color = text.color;
    // The line is stored as its left end and a width: from (20, 20) with a width of 100 it runs to
    // (120, 20).
    if (printed.line)
        report.pageObjects.push_back(
            ReportLine{printed.line->from, printed.line->from + QPoint(printed.line->width, 0)});
    return report;
}

// Whether recording is possible is asked before the cheque itself is checked. Printing happens
// only inside recordCheque's callback, so the record and the paper are handled as one step, and a
// print failure goes back to the recorder as the callback's outcome.
Cheque::PrintOutcome Cheque::print() {
    PrintOutcome outcome;
    if (const Outcome refused = recordingRefusal(); !refused.done()) {
        outcome.outcome = Outcome::refused(ChequeField::recording, refused.message());
        return outcome;
    }
    outcome.outcome = refusal();
    if (!outcome.outcome.done()) return outcome;
    PrintedCheque cheque;
    cheque.chequeNo = chequeNo_;
    cheque.payee = payeeName_;
    cheque.amount = amount().money;
    cheque.date = date_;
    cheque.description = description_;
    cheque.layout = layoutRef_;
    cheque.category = dbReference<ExpenseCategory>(expenseCategory_);
    // Set by the callback before it prints, so it still tells afterwards whether the recorder got
    // as far as the printer. If not, and nothing was recorded, the failure lay in writing the
    // record.
    bool printing = false;
    const RecordOutcome recorded = recordCheque(cheque, [&] {
        printing = true;
        QString printError;
        if (!printers_->print(report(), layout_.printerName, jobName, &printError))
            return Outcome::failed("列印失敗, 請檢查列印機. %1", printError.toStdString());
        return Outcome();
    });
    outcome.outcome = recorded.outcome;
    outcome.printed = recorded.printed;
    // Its record could not be written (the file full, say): nothing printed.
    outcome.recordNotWritten = !printing && !recorded.recorded();
    // Without a record the cheque number stays, so the next try uses the same one.
    if (!recorded.recorded()) return outcome;
    outcome.nextNumber = recorded.nextNumber;
    // Moves on to the recorder's next number when there is one: after 1001 with a next number of
    // 1002, the following cheque prints as 1002 without loading the layout again.
    if (recorded.nextNumber) chequeNo_ = std::to_string(*recorded.nextNumber);
    return outcome;
}
