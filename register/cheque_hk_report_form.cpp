/*
 * Lists printed cheques that match the filter controls and lets the user correct, delete or print
 * them. queryActionExecute is the centre: it reads the controls, refills the grid and sets the
 * totals, and the filter lists, the update and the delete come back to it. Updates and deletes
 * take record ids from the grid before such a refill, because row numbers mean nothing after it.
 * Column widths are kept in two forms, the one chosen and the one shown, so that a width fitted to
 * the contents is not stored as the user's own.
 */
#include "register/cheque_hk_report_form.h"

#include "cheques/cheque_dates.h"
#include "engine/ansi_codec.h"
#include "money/amount_text.h"
#include "platform/fonts.h"
#include "platform/wide_string.h"
#include "register/cheque_hk_record_form.h"
#include "register/cheque_report.h"
#include "store/cheque_layout.h"
#include "store/column_widths.h"
#include "store/live_record.h"
#include "store/record_names.h"
#include "store/report_dates.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/filter_list.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "ui/print_preview_form.h"
#include "widgets/action_list.h"
#include "widgets/date_picker.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int32_t reportGridType = 1;
constexpr int rowHeight = 28;
constexpr int dateColumn = 1;
constexpr int descriptionColumn = 6;
constexpr int amountColumn = 7;
// Columns that at their default width grow to their widest text, so that
// no date or amount is ever cut (a date in the system's words can be wider
// than its default width).
constexpr int grownColumns[] = {dateColumn, amountColumn};

struct Column {
    const char* title;
    // Also the sign that a width was left alone: the date, amount and description columns are
    // fitted only while their chosen width equals this number. A changed default therefore makes
    // widths stored under the old one count as chosen.
    int widthPx;
};
const Column columns[] = {
    {"ID", 1},        {"日期", 80},    {"支出類別", 100}, {"支票格式", 100},
    {"支票編號", 80}, {"收款人", 150}, {"摘要", 200},     {"金額", 80},
};

QDateTime localDateTime(const dbDateTime& value) {
    return QDateTime::fromSecsSinceEpoch(value.getStamp()).toLocalTime();
}

QString shortDate(const QDate& date) { return QLocale::system().toString(date, QLocale::ShortFormat); }

// The short local date of moments, worked out once per local day: ten years
// of cheques span some 3,650 days, and the local-time conversion and locale
// formatting took most of the time of listing 300,000 rows.
class DayTexts {
public:
    // Holds the text of one day, the last asked for. Rows in date order reuse it; moments in
    // another order still get the right text, only more slowly. A later call may change the text
    // behind the returned reference.
    const QString& of(const dbDateTime& moment) {
        const int64_t stamp = moment.getStamp();
        if (stamp < dayStart_ || stamp >= nextDayStart_) {
            const QDate day = localDateTime(moment).date();
            text_ = shortDate(day);
            // Both ends are local midnights rather than 86,400 seconds apart, so a day of 23 or 25
            // hours, when the clocks change, is still covered exactly.
            dayStart_ = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
            nextDayStart_ = QDateTime(day.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
        }
        return text_;
    }

private:
    int64_t dayStart_ = 1;  // an empty range at first
    int64_t nextDayStart_ = 0;
    QString text_;
};

QDateTimeEdit* addDatePicker(QWidget* parent, const char* name, const QRect& place) {
    auto* picker = new DatePicker(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setGeometry(place);
    picker->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    picker->setCalendarPopup(true);
    picker->setDateRange(firstChequeDate(), lastChequeDate());
    return picker;
}

}  // namespace

TChequeHKReportForm::TChequeHKReportForm(QWidget* owner) : TLForm(owner, QStringLiteral("ChequeHKReportForm")) {
    const ListWindowFrame frame = designListWindow(*this, QStringLiteral("支票報表"));
    QVBoxLayout* layout = frame.layout;
    actionPanel = frame.actionPanel;
    const struct {
        GlyphButton** button;
        const char* name;
        const char* caption;
    } buttons[] = {
        {&EditBtn, "EditBtn", "更改 F3"}, {&DelBtn, "DelBtn", "刪除 F4"},      {&SaveBtn, "SaveBtn", "列印 F11"},
        {&ShowBtn, "ShowBtn", "說明 F1"}, {&CloseBtn, "CloseBtn", "退出 Esc"},
    };
    int x = 8;
    // Each entry points to the form's own button member, which the loop fills in. The step of 106
    // leaves 6 pixels between buttons; after five of them x is 538, and the two labels start at
    // 548.
    for (const auto& b : buttons) {
        *b.button = addGlyphButton(actionPanel, QString::fromLatin1(b.name), QRect(x, 10, 100, 45),
                                   QString::fromUtf8(b.caption));
        x += 106;
    }
    count = new QLabel(actionPanel);
    count->setObjectName(QStringLiteral("count"));
    count->setGeometry(x + 10, 8, 220, 24);
    amount = new QLabel(actionPanel);
    amount->setObjectName(QStringLiteral("amount"));
    amount->setGeometry(x + 10, 34, 240, 24);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(96);
    addFieldLabel(Panel1, QStringLiteral("Label1"), QRect(4, 2, 100, rowHeight), QStringLiteral("開票日期由:"));
    fromDate = addDatePicker(Panel1, "fromDate", QRect(108, 2, 140, rowHeight));
    addFieldLabel(Panel1, QStringLiteral("Label2"), QRect(250, 2, 24, rowHeight), QStringLiteral("至"));
    toDate = addDatePicker(Panel1, "toDate", QRect(278, 2, 140, rowHeight));
    addFieldLabel(Panel1, QStringLiteral("Label3"), QRect(430, 2, 90, rowHeight), QStringLiteral("支票格式:"));
    setup = new QComboBox(Panel1);
    setup->setObjectName(QStringLiteral("setup"));
    setup->setGeometry(524, 2, 180, rowHeight);
    addFieldLabel(Panel1, QStringLiteral("Label4"), QRect(4, 34, 100, rowHeight), QStringLiteral("支出類別:"));
    category = new QComboBox(Panel1);
    category->setObjectName(QStringLiteral("category"));
    category->setGeometry(108, 34, 180, rowHeight);
    addFieldLabel(Panel1, QStringLiteral("Label5"), QRect(300, 34, 90, rowHeight), QStringLiteral("支票編號:"));
    chequeNo = new FocusEdit(Panel1);
    chequeNo->setObjectName(QStringLiteral("chequeNo"));
    chequeNo->setGeometry(394, 34, 150, rowHeight);
    chequeNo->setFocusColor(fieldFocusColor());
    chequeNo->setUpperCase(true);
    addFieldLabel(Panel1, QStringLiteral("Label6"), QRect(4, 66, 100, rowHeight), QStringLiteral("摘要:"));
    description = new WideEdit(Panel1);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(108, 66, 220, rowHeight);
    addFieldLabel(Panel1, QStringLiteral("Label7"), QRect(330, 66, 60, rowHeight), QStringLiteral("收款人:"));
    customerName = new WideEdit(Panel1);
    customerName->setObjectName(QStringLiteral("customerName"));
    customerName->setGeometry(394, 66, 220, rowHeight);
    FindBtn = addGlyphButton(Panel1, QStringLiteral("FindBtn"), QRect(630, 56, 100, 36), QStringLiteral("查詢"));
    // These boxes send their key events through eventFilter, where Enter starts a query.
    for (QWidget* edit : std::initializer_list<QWidget*>{chequeNo, description, customerName})
        edit->installEventFilter(this);
    layout->addWidget(Panel1);

    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setFont(chineseFont(13));
    grid->horizontalHeader()->setFont(chineseFont(13, true));
    grid->setSelectedRowColors(Qt::red, Qt::yellow);
    grid->verticalHeader()->setDefaultSectionSize(21);
    grid->setColCount(int(std::size(columns)));
    for (int c = 0; c < int(std::size(columns)); ++c) {
        const QString title = QString::fromUtf8(columns[c].title);
        // The heading is row 0, so the records start at row 1 throughout this form. Column 0
        // carries the record id and is kept one pixel wide.
        grid->setCell(c, 0, c == 0 ? title : translateText(title));
        grid->setColWidth(c, columns[c].widthPx);
    }
    grid->setColumnAlignment(amountColumn, Qt::AlignRight | Qt::AlignVCenter);
    grid->setShownWhole(amountColumn, true);
    layout->addWidget(grid, 1);

    actions = new ActionList(this);
    updateAction = actions->add(QStringLiteral("updateAction"), Qt::Key_F3, [this] { updateActionExecute(); });
    deleteAction = actions->add(QStringLiteral("deleteAction"), Qt::Key_F4, [this] { deleteActionExecute(); });
    saveAction = actions->add(QStringLiteral("saveAction"), Qt::Key_F9, [] {});
    printAction = actions->add(QStringLiteral("printAction"), Qt::Key_F11, [this] { printActionExecute(); });
    QAction* exit = actions->add(QStringLiteral("exitAction"), Qt::Key_Escape, [this] { exitActionExecute(); });
    QAction* query = actions->add(QStringLiteral("queryAction"), Qt::Key_F7, [this] { queryActionExecute(); });
    QAction* help = actions->add(QStringLiteral("helpAction"), Qt::Key_F1, [this] { helpActionExecute(); });
    actions->add(QStringLiteral("selectAllAction"), QKeySequence(Qt::CTRL | Qt::Key_A),
                 [this] { selectAllActionExecute(); });
    ActionList::bind(EditBtn, updateAction);
    ActionList::bind(DelBtn, deleteAction);
    ActionList::bind(SaveBtn, printAction);
    ActionList::bind(ShowBtn, help);
    ActionList::bind(CloseBtn, exit);
    ActionList::bind(FindBtn, query);
    // The grid has no records yet; the first query that finds some turns these actions on.
    setRowActionsEnabled(false);
    // The keys go on in the grid once a window an action opened closes
    // (connected after the handlers, so run after them); the query keeps
    // the focus on 查詢.
    for (QAction* a : {updateAction, deleteAction, printAction, help})
        connect(a, &QAction::triggered, grid, [this] { grid->setFocus(); });
    // Goes through the action instead of calling the handler, so Enter does nothing while the
    // action is disabled, and the focus comes back to the grid as after F3.
    connect(grid, &StringGrid::enterPressed, updateAction, &QAction::trigger);

    loadCaptions();

    // The default range: 31 days before today to the end of the newest
    // cheque's day (today's when there is none).
    dbDateTime end = startOfToday();
    const dbDateTime newest = newestChequeDate();
    if (newest.isValid()) end = newest;
    // Lifts the end to the last minute of its day, whether it came from today or from the newest
    // cheque.
    setTimeOfDay(end, "23:59");
    toDate->setDateTime(localDateTime(end));
    // 2,678,400 is 31 days of 86,400 seconds.
    fromDate->setDateTime(localDateTime(dbDateTime(startOfToday().getStamp() - 2678400)));

    // Both lists are filled before their signals are connected, so that filling them runs no
    // query. From then on, choosing an entry queries at once.
    fillFilterList(*setup, recordNames<ChequeHKSetup>(), 0);
    if (setup->count() == 1) setup->setCurrentIndex(-1);  // no layouts: nothing selected
    fillFilterList(*category, recordNames<ExpenseCategory>(), 0);
    connect(setup, &QComboBox::currentIndexChanged, this, [this] { queryActionExecute(); });
    connect(category, &QComboBox::currentIndexChanged, this, [this] { queryActionExecute(); });

    const std::map<int32_t, int32_t> widths = storedColumnWidths(reportGridType);
    // With nothing stored, the default widths are saved as the first set. Column 0 is left out
    // here and passed over below, so a stored width can't bring the id into view.
    if (widths.empty()) {
        std::map<int32_t, int32_t> current;
        for (int c = 1; c < grid->colCount(); ++c) current[c] = grid->colWidth(c);
        showOutcome(addColumnWidths(reportGridType, current), this);
    } else {
        // Stored columns that the grid does not have are ignored, and a stored width of 0 becomes
        // 1.
        for (const auto& [col, width] : widths)
            if (col > 0 && col < grid->colCount()) grid->setColWidth(col, std::max(width, 1));
    }
    // Read after the stored widths are applied and before any fitting, so these are the widths
    // chosen, not grown ones.
    for (const int c : grownColumns) grownWidthChosenPx_[c] = grid->colWidth(c);
    descriptionWidthChosenPx_ = grid->colWidth(descriptionColumn);
    connect(grid, &StringGrid::columnResized, this, [this](int col, int widthPx) {
        if (grownWidthChosenPx_.count(col)) grownWidthChosenPx_[col] = widthPx;
        if (col == descriptionColumn) {
            descriptionWidthChosenPx_ = widthPx;
            // No column has this width, so the width now shown counts as the user's and not as a
            // fitted one.
            descriptionFittedPx_ = -1;
        }
    });
    // The room changes as the vertical scroll bar comes and goes.
    grid->viewport()->installEventFilter(this);
}

// Tells a fitted width from a chosen one by comparing it with the last fit. If 200 was fitted to
// 150, a shown 150 still answers 200; once the column is dragged to 170, the answer is 170.
int TChequeHKReportForm::descriptionWidthChosenPx() const {
    const int shownPx = grid->colWidth(descriptionColumn);
    return shownPx == descriptionFittedPx_ ? descriptionWidthChosenPx_ : shownPx;
}

// Gives the description the room the other columns leave, between half its default width and the
// whole. At default widths the others take 591 pixels: a viewport of 740 leaves 149, one of 650
// would leave 59 and gets 100, and one of 1,000 gets no more than 200.
void TChequeHKReportForm::fitColumns() {
    descriptionWidthChosenPx_ = descriptionWidthChosenPx();
    const int defaultPx = columns[descriptionColumn].widthPx;
    // A width the user chose is left as it is, even if the columns then run past the viewport.
    if (descriptionWidthChosenPx_ != defaultPx) return;
    int othersPx = 0;
    for (int c = 0; c < grid->colCount(); ++c)
        if (c != descriptionColumn && !grid->isColumnHidden(c)) othersPx += grid->colWidth(c);
    descriptionFittedPx_ = std::clamp(grid->viewport()->width() - othersPx, defaultPx / 2, defaultPx);
    grid->setColWidth(descriptionColumn, descriptionFittedPx_);
}

void TChequeHKReportForm::setRowActionsEnabled(bool enabled) {
    for (QAction* a : {updateAction, deleteAction, saveAction, printAction}) a->setEnabled(enabled);
}

void TChequeHKReportForm::queryActionExecute() {
    // Before the window shows, the focus is left alone; showEvent gives it to the grid.
    if (isVisible()) FindBtn->setFocus();
    ChequeReportFilter filter;
    // Only the days of the two pickers count. The range runs from the first second of one to the
    // last second of the other, whatever time of day the pickers hold.
    filter.from = dbDateTime(fromDate->date().year(), fromDate->date().month(), fromDate->date().day(), 0, 0, 0);
    filter.till = dbDateTime(toDate->date().year(), toDate->date().month(), toDate->date().day(), 23, 59, 59);
    filter.chequeNo = AnsiCodec::fromWide(wideOf(chequeNo->text()));
    filter.category = chosenFilterName(*category);
    filter.layout = chosenFilterName(*setup);
    filter.description = wideOf(description->text());
    filter.customerName = wideOf(customerName->text());
    const ChequeReportList list = findCheques(filter);

    {
        // The inner braces end the refill before the rows are selected and the columns measured
        // below.
        StringGrid::Refill refill(*grid);
        // Goes down to the heading first, so that no row of the earlier list stays, then up to one
        // row per record. When nothing is found, the heading alone remains.
        grid->setRowCount(1);
        grid->setRowCount(int(list.rows.size()) + 1);
        DayTexts days;
        int r = 0;
        for (const ChequeReportRow& row : list.rows) {
            ++r;
            grid->setCell(0, r, QString::number(row.id));
            grid->setCell(1, r, days.of(row.date));
            grid->setWideCell(2, r, row.category);
            grid->setWideCell(3, r, row.layout);
            grid->setAnsiCell(4, r, row.chequeNo);
            grid->setWideCell(5, r, row.customerName);
            grid->setWideCell(6, r, row.description);
            grid->setCell(7, r, QString::fromStdString(storedAmountText(row.amount, true)));
        }
    }
    const bool found = !list.rows.empty();
    setRowActionsEnabled(found);
    grid->clearRowSelection();
    // The first record is selected, so F3, F4 and F11 have a row to work on straight after a
    // query.
    if (found) grid->setRowSelected(1, true);
    // At the default width the dates and amounts show whole: each column is
    // as wide as the widest of its texts. A width the user chose stays.
    for (const int c : grownColumns)
        if (grownWidthChosenPx_[c] == columns[c].widthPx)
            grid->setColWidth(c, std::max(grownWidthChosenPx_[c], grid->wholeTextWidth(c)));
    // Has to follow the growing of the date and amount columns, since the description gets what
    // they leave.
    fitColumns();
    // Both labels are also the closing lines of the printed report, so their text is complete with
    // its caption.
    count->setText(translateText(QStringLiteral("總數量: ")) + QString::number(list.rows.size()));
    amount->setText(translateText(QStringLiteral("總金額: ")) +
                    (found ? QString::fromStdString(list.total().groupedText()) : QStringLiteral("0")));
}

void TChequeHKReportForm::selectAllActionExecute() { grid->selectAllRows(); }

void TChequeHKReportForm::updateActionExecute() {
    const int row = grid->topSelectedRow();
    // Row 0 is the heading, and a result below it means that no record is selected.
    if (row <= 0) return;
    const oid_t id = grid->objectId(row);
    // The editor has to live until the record is written, because saveToRecord leaves texts in the
    // record that the editor's buffers own. It goes only when this function returns.
    auto editor = std::make_unique<TChequeHKRecordForm>(this);
    // The record may have gone meanwhile: then the list is queried again.
    if (!readLiveRecord<ChequeHKRecord>(id, [&](const ChequeHKRecord& record) { editor->loadFromRecord(record); })) {
        queryActionExecute();
        return;
    }
    if (editor->showModal() != mrOk) return;
    // The record is reached again by its id, not kept from the first read while the user was
    // typing. The list is queried afterwards whether or not the change succeeded, so it shows what
    // is really stored.
    showOutcome(changeLiveRecord<ChequeHKRecord>(id, [&](ChequeHKRecord& record) { editor->saveToRecord(record); }),
                this);
    queryActionExecute();
    // The record stays selected and in view wherever the list now puts it
    // (it is ordered by date, which the change may have moved).
    grid->selectRowOf(id);
}

void TChequeHKReportForm::deleteActionExecute() {
    if (!askYesNo(QStringLiteral("刪除資料嗎?"), this)) return;
    // The ids of all selected rows are collected first and removed in one call; the query that
    // follows replaces the rows they came from.
    std::vector<oid_t> ids;
    for (int row : grid->selectedRows())
        if (row > 0) ids.push_back(grid->objectId(row));
    showOutcome(removeCheques(ids), this);
    queryActionExecute();
}

void TChequeHKReportForm::printActionExecute() {
    auto preview = std::make_unique<TPrintPreviewForm>(this);
    preview->reportGrid = grid;
    preview->setHeaders(translateText(QStringLiteral("支票報表")),
                        translateText(QStringLiteral("支出類別: ")) + category->currentText() +
                            translateText(QStringLiteral(" --- 支票格式: ")) + setup->currentText(),
                        translateText(QStringLiteral("開票日期由: ")) + shortDate(fromDate->date()) +
                            translateText(QStringLiteral("至")) + shortDate(toDate->date()));
    preview->closingLines = {count->text(), amount->text()};
    preview->bindGrid(grid, 6);
    // Comes last because the headings, closing lines and grid must be in place before printing
    // starts. The preview works on this window's own grid, so the report shows the columns and
    // rows as listed.
    preview->printButtonClick();
}

void TChequeHKReportForm::helpActionExecute() { openHelpPage(QStringLiteral("chequeReport.htm"), this); }

void TChequeHKReportForm::exitActionExecute() { setModalResult(mrOk); }

void TChequeHKReportForm::FormClose() {
    // The date, amount and description columns keep the widths chosen, not
    // those they grew or gave way to.
    showOutcome(saveColumnWidths(reportGridType,
                                 [this](int32_t col) {
                                     // The grown columns are looked up first, then the
                                     // description; the rest have just the width shown. A column
                                     // number beyond the grid gets 1, so asking for it does not
                                     // touch the grid.
                                     if (grownWidthChosenPx_.count(col)) return grownWidthChosenPx_.at(col);
                                     if (col == descriptionColumn) return descriptionWidthChosenPx();
                                     return col < grid->colCount() ? grid->colWidth(col) : 1;
                                 }),
                this);
}

void TChequeHKReportForm::done(int result) {
    // The widths are saved once even if done is called again, and before the base class ends the
    // window, so that a message about a failed save still has its parent.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    TLForm::done(result);
}

void TChequeHKReportForm::showEvent(QShowEvent* event) {
    TLForm::showEvent(event);
    grid->setFocus();
}

bool TChequeHKReportForm::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed: it goes on to the base class below, and the viewport still
    // handles it.
    if (watched == grid->viewport() && event->type() == QEvent::Resize) fitColumns();
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit != nullptr && isEnterPress(event) && (edit == chequeNo || edit == description || edit == customerName)) {
        // The query reads the box, so clearing comes after it. The list keeps the result while the
        // box is empty for the next search, and a later query no longer filters by that text.
        queryActionExecute();
        edit->clear();
        // The key stops here, so Enter does nothing further in the box or the window.
        return true;
    }
    return TLForm::eventFilter(watched, event);
}
