/*
 * Holds the texts of a list's cells in a table model and shows them through a table view that
 * selects whole rows. The model keeps its own cells row by row as spans into one shared character
 * pool; rows that come from a GridRows are asked for when read, after a look at the cells set over
 * them. Grid row 0 becomes the header, so grid row r is model row r - 1 wherever the two meet. The
 * view keeps the column widths itself and applies them to the header. A counter of open refills
 * holds back the model's change signals until the last one ends.
 */
#include "widgets/string_grid.h"

#include "engine/ansi_codec.h"
#include "widgets/enter_key.h"
#include "widgets/focus_frame.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

constexpr int defaultWidthPx = 64;
constexpr int idColumnWidthPx = 1;
// Applies to column 0 alone: at 4 pixels it is hidden, at 5 it is shown.
constexpr int hiddenBelowPx = 5;
constexpr Qt::Alignment defaultAlignment = Qt::AlignLeft | Qt::AlignVCenter;
// Distinct texts a column keeps during a refill; a column of more (numbers,
// names) converts each cell anew.
constexpr size_t keptTextsPerColumn = 512;
// Room the pool makes for each new cell when rows are added.
constexpr size_t expectedUnitsPerCell = 16;
// Unused characters of the pool below which it is not compacted.
constexpr size_t compactAboveUnits = 64 * 1024;

}  // namespace

void StringGridModel::setGridColumns(int columns) {
    columns = std::max(columns, 0);
    if (columns == columns_) return;
    // With a GridRows set, spans_ holds the title row only, while the loop below reads a span for
    // every row. The rows must become cells while columns_ still has the old count.
    if (source_) keepRowsAsCells();
    const bool adding = columns > columns_;
    // Inside a refill the open model reset covers the change, so no insertion or removal is
    // announced.
    if (refills_ == 0) {
        if (adding)
            beginInsertColumns({}, columns_, columns - 1);
        else
            beginRemoveColumns({}, columns, columns_ - 1);
    }
    // A cell's index depends on the column count, so every span moves while its text stays in the
    // pool. Going from 2 columns to 3, row 1's first cell moves from index 2 to index 3. Spans of
    // added columns start with length 0, which reads as an empty text.
    std::vector<Span> spans(size_t(rows_) * size_t(columns));
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < columns_; ++col) {
            const Span& old = spans_[size_t(row) * size_t(columns_) + size_t(col)];
            if (col < columns)
                spans[size_t(row) * size_t(columns) + size_t(col)] = old;
            else
                unusedUnits_ += old.length;
        }
    }
    // The new spans go in before compactIfWasteful, which walks spans_ to find the texts still in
    // use.
    spans_ = std::move(spans);
    alignments_.resize(size_t(columns), defaultAlignment);
    columns_ = columns;
    compactIfWasteful();
    if (refills_ == 0) {
        if (adding)
            endInsertColumns();
        else
            endRemoveColumns();
    }
}

void StringGridModel::setGridRows(int rows) {
    // The title row cannot be dropped: 0 or a negative count leaves the titles alone.
    rows = std::max(rows, 1);
    if (rows == rows_) return;
    const bool adding = rows > rows_;
    const size_t addedCells = adding ? size_t(rows - rows_) * size_t(columns_) : 0;
    if (refills_ == 0) {
        // The model does not count the title row. Growing from 3 grid rows to 5 announces model
        // rows 2 to 3; shrinking from 5 to 3 announces the same two as removed.
        if (adding)
            beginInsertRows({}, rows_ - 1, rows - 2);
        else
            beginRemoveRows({}, rows - 1, rows_ - 2);
    }
    // When no data row is left, the GridRows is dropped without making its cells. For other counts
    // its rows are first stored as cells, which asks it for every cell not set over it.
    if (source_ && rows == 1) {
        source_.reset();
        setOverSource_.clear();
    } else if (source_) {
        keepRowsAsCells();
    }
    const size_t kept = size_t(rows) * size_t(columns_);
    // The texts of dropped rows stay in the pool as unused characters, and must be counted before
    // their spans are gone.
    for (size_t i = kept; i < spans_.size(); ++i) unusedUnits_ += spans_[i].length;
    spans_.resize(kept);
    rows_ = rows;
    compactIfWasteful();
    // Room for the texts of the new rows at once, rather than copying the
    // pool at every doubling: pages of it never written are never touched.
    const size_t room = pool_.size() + addedCells * expectedUnitsPerCell;
    // Adding 1,000 rows of 10 columns asks for 160,000 characters beyond the pool's present size.
    // This is only a reservation; longer texts still make the pool grow.
    if (room > pool_.capacity()) pool_.reserve(room);
    if (refills_ == 0) {
        if (adding)
            endInsertRows();
        else
            endRemoveRows();
    }
}

QString StringGridModel::cell(int col, int row) const {
    if (col < 0 || col >= columns_ || row < 0 || row >= rows_) return {};
    const size_t at = size_t(row) * size_t(columns_) + size_t(col);
    // Without a GridRows storedRows() equals rows_, and row was checked against that above, so
    // source_ is set whenever this branch is taken. A cell set afterwards wins over the source's
    // text.
    if (row >= storedRows()) {
        const auto set = setOverSource_.find(at);
        return set != setOverSource_.end() ? set->second : source_->cell(col, row - 1);
    }
    return textOf(spans_[at]);
}

QString StringGridModel::textOf(const Span& at) const {
    if (at.length == 0) return {};
    // Makes a copy, so the returned text outlives later changes to the pool.
    return QString(reinterpret_cast<const QChar*>(pool_.data() + at.start), qsizetype(at.length));
}

void StringGridModel::store(Span& at, QStringView text) {
    const size_t length = size_t(text.size());
    // The old text is counted as unused in full, and an in-place write takes back what it uses: 4
    // characters over 10 add 10, then subtract 4, leaving 6 more unused.
    unusedUnits_ += at.length;
    if (length <= at.length) {  // fits where the old text was
        std::copy(text.utf16(), text.utf16() + length, pool_.begin() + at.start);
        at.length = uint32_t(length);
        unusedUnits_ -= length;
        return;
    }
    // The span is emptied before compacting so that the replaced text is not carried over.
    // Compaction changes the starts inside spans_ but does not move the spans themselves, so `at`
    // stays valid.
    at = {};
    compactIfWasteful();
    // Spans hold 32-bit starts and lengths. When the limit is hit the cell has already been
    // emptied, and it stays empty after the throw.
    if (pool_.size() + length > UINT32_MAX) throw std::length_error("grid texts beyond 4 G characters");
    at = {uint32_t(pool_.size()), uint32_t(length)};
    pool_.append(reinterpret_cast<const char16_t*>(text.utf16()), length);
}

void StringGridModel::setCell(int col, int row, QStringView text) {
    if (col < 0 || col >= columns_ || row < 0 || row >= rows_) return;
    const size_t at = size_t(row) * size_t(columns_) + size_t(col);
    if (row >= storedRows())
        setOverSource_[at] = text.toString();
    else
        store(spans_[at], text);
    // The reset at the end of the refill makes the view read everything again, so single changes
    // are not announced.
    if (refills_ > 0) return;
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex changed = index(row - 1, col);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

std::unique_ptr<GridRows> StringGridModel::setRows(std::unique_ptr<GridRows> rows) {
    if (refills_ == 0) beginResetModel();
    // spans_ keeps the first columns_ entries, the titles. Own data rows after them are given up
    // and their texts counted as unused; if the rows came from a GridRows, there are no such
    // spans.
    for (size_t i = size_t(columns_); i < spans_.size(); ++i) unusedUnits_ += spans_[i].length;
    spans_.resize(size_t(columns_));
    setOverSource_.clear();
    std::unique_ptr<GridRows> previous = std::move(source_);
    source_ = std::move(rows);
    // The count is read once, here; a GridRows that grows or shrinks later does not change rows_.
    // Null leaves a grid with its titles only.
    rows_ = 1 + (source_ ? source_->count() : 0);
    compactIfWasteful();
    if (refills_ == 0) endResetModel();
    return previous;
}

void StringGridModel::keepRowsAsCells() {
    // Needs source_ set and rows_ and columns_ still at their old values, since the keys of the
    // cells set over it were computed from that column count. Both are moved into locals, so the
    // GridRows is destroyed when the copying is done.
    const std::unique_ptr<GridRows> source = std::move(source_);
    const std::unordered_map<size_t, QString> set = std::move(setOverSource_);
    setOverSource_.clear();
    spans_.resize(size_t(rows_) * size_t(columns_));
    for (int row = 1; row < rows_; ++row) {
        for (int col = 0; col < columns_; ++col) {
            const size_t at = size_t(row) * size_t(columns_) + size_t(col);
            const auto over = set.find(at);
            store(spans_[at], over != set.end() ? over->second : source->cell(col, row - 1));
        }
    }
}

void StringGridModel::compactIfWasteful() {
    // Both limits must be reached, which spares small pools and keeps the copying rare. A pool of
    // 200,000 characters with 90,000 unused is left alone; with 100,000 unused it is rebuilt.
    if (unusedUnits_ < compactAboveUnits || unusedUnits_ < pool_.size() / 2) return;
    std::u16string live;
    live.reserve(pool_.size() - unusedUnits_);
    // Texts are copied in cell order and each span's start is rewritten, so starts noted before a
    // compaction no longer hold.
    for (Span& at : spans_) {
        const size_t start = live.size();
        live.append(pool_, at.start, at.length);
        at.start = uint32_t(start);
    }
    // Back into the same buffer: a list refilled to the same length touches
    // no new memory.
    pool_.assign(live);
    unusedUnits_ = 0;
}

Qt::Alignment StringGridModel::alignment(int col) const {
    if (col < 0 || col >= columns_) return defaultAlignment;
    return alignments_[size_t(col)];
}

void StringGridModel::setAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= columns_) return;
    alignments_[size_t(col)] = alignment;
    // Model rows run from 0 to gridRows() - 2; with only the title row there is no cell to
    // announce.
    if (refills_ == 0 && gridRows() > 1)
        emit dataChanged(index(0, col), index(gridRows() - 2, col), {Qt::TextAlignmentRole});
}

void StringGridModel::beginRefill() {
    // Only the outermost pair resets the model; inner pairs just move the counter. Each
    // beginRefill needs its endRefill, or the view is never told of the new contents.
    if (refills_++ == 0) beginResetModel();
}

void StringGridModel::endRefill() {
    if (--refills_ == 0) endResetModel();
}

// The title row is left out, as headerData supplies it. A valid parent has no children, since this
// is a flat table.
int StringGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_ - 1; }

int StringGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return cell(index.column(), index.row() + 1);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(index.column()));
    return {};
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return cell(section, 0);
    return {};
}

// Draws the cells of a column shown whole as the grid says (drawnText); the
// others as Qt draws them.
class StringGridDelegate : public QStyledItemDelegate {
public:
    explicit StringGridDelegate(StringGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the text and the font, which are then fitted to the cell. The
        // width taken off on both sides is the one drawnText and wholeTextWidth use, so all three
        // agree on what fits.
        QStyledItemDelegate::initStyleOption(option, index);
        if (grid_.shownWhole(index.column()))
            option->text =
                StringGrid::fitted(option->text, option->font, option->rect.width() - 2 * grid_.textMarginPx(), true);
    }

private:
    StringGrid& grid_;
};

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), model_(new StringGridModel(this)) {
    setModel(model_);
    // The view does not own its delegate; the delegate is deleted with the grid because the grid
    // is its QObject parent.
    setItemDelegate(new StringGridDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Lets a column be as narrow as the 1 pixel that applyWidth may ask for; the style's own
    // minimum can be larger.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    // Only a user's drag should get through. Widths set by applyWidth are skipped by the flag, and
    // sizes reported for a hidden column are skipped so that the width kept for it is not
    // overwritten.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int widthPx) {
        if (applyingWidth_ || col < 0 || col >= int(widthsPx_.size()) || isColumnHidden(col)) return;
        widthsPx_[size_t(col)] = widthPx;
        emit columnResized(col, widthPx);
    });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row() + 1); });
}

StringGrid::Refill::Refill(StringGrid& grid) : grid_(grid) { grid_.model_->beginRefill(); }

// The model's reset ends first, so that the header knows the final columns when their widths are
// applied. The converted texts are kept until the outermost Refill ends, as inner ones share them.
StringGrid::Refill::~Refill() {
    grid_.model_->endRefill();
    if (!grid_.model_->refilling()) grid_.refillTexts_.clear();
    // Columns added inside the refill reached the header only now.
    for (int col = 0; col < grid_.colCount(); ++col) grid_.applyWidth(col);
}

void StringGrid::setColCount(int columns) {
    const int before = colCount();
    model_->setGridColumns(columns);
    // New columns start at 64 pixels, except column 0, which gets 1 and is therefore hidden by
    // applyWidth. Columns that were there before keep their widths.
    widthsPx_.resize(size_t(colCount()), defaultWidthPx);
    for (int col = before; col < colCount(); ++col) {
        if (col == 0) widthsPx_[0] = idColumnWidthPx;
        applyWidth(col);
    }
}

void StringGrid::setRowCount(int rows) { model_->setGridRows(rows); }

int StringGrid::addRow() {
    // If the data rows come from a GridRows, this stores all of them as cells first, so a single
    // added row can cost a full copy.
    model_->setGridRows(rowCount() + 1);
    return rowCount() - 1;
}

std::string StringGrid::ansiCell(int col, int row) const {
    const QString text = cell(col, row);
    return AnsiCodec::fromWide(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

void StringGrid::setAnsiCell(int col, int row, std::string_view text) {
    const auto convert = [&] {
        const std::u16string wide = AnsiCodec::toWide(text);
        return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
    };
    // Outside a refill nothing is kept between calls. A column out of range also goes this way,
    // before it could index refillTexts_; setCell then ignores it.
    if (!model_->refilling() || col < 0 || col >= colCount()) {
        setCell(col, row, convert());
        return;
    }
    // Sized on each call because columns may be added during the refill; texts already kept for
    // the other columns stay.
    refillTexts_.resize(size_t(colCount()));
    ColumnTexts& column = refillTexts_[size_t(col)];
    if (column.many) {
        setCell(col, row, convert());
        return;
    }
    auto [at, added] = column.converted.try_emplace(std::string(text));
    if (added) at->second = convert();
    setCell(col, row, at->second);
    // The 512th distinct text still reaches its cell, and only then is the map cleared, because
    // `at` points into it. Later cells of the column are converted one by one for the rest of the
    // refill.
    if (column.converted.size() >= keptTextsPerColumn) {
        column.many = true;
        column.converted.clear();
    }
}

std::u16string StringGrid::wideCell(int col, int row) const {
    const QString text = cell(col, row);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

void StringGrid::setWideCell(int col, int row, std::u16string_view text) {
    model_->setCell(col, row, QStringView(text.data(), qsizetype(text.size())));
}

uint32_t StringGrid::objectId(int row) const {
    bool ok = false;
    // " 42 " reads as 42. An empty cell, a text with letters, a number beyond 32 bits and a row
    // out of range all give 0.
    const uint32_t id = cell(0, row).trimmed().toUInt(&ok);
    return ok ? id : 0;
}

int StringGrid::colWidth(int col) const {
    if (col < 0 || col >= int(widthsPx_.size())) return 0;
    // Comes from the kept widths, not from the header, so a hidden column still reports the width
    // it was given.
    return widthsPx_[size_t(col)];
}

void StringGrid::setColWidth(int col, int widthPx) {
    if (col < 0 || col >= int(widthsPx_.size())) return;
    widthsPx_[size_t(col)] = widthPx;
    // Does not emit columnResized, as applyWidth marks the change as the program's own.
    applyWidth(col);
}

// `col` must be a valid index of widthsPx_; nothing is checked here.
void StringGrid::applyWidth(int col) {
    applyingWidth_ = true;
    const int widthPx = widthsPx_[size_t(col)];
    const bool hide = col == 0 && widthPx < hiddenBelowPx;
    setColumnHidden(col, hide);
    // The header gets at least 1 pixel, but the kept width is untouched: a column other than 0 set
    // to 0 is drawn 1 pixel wide, and colWidth still returns 0.
    if (!hide) setColumnWidth(col, std::max(widthPx, 1));
    applyingWidth_ = false;
}

void StringGrid::setShownWhole(int col, bool whole) {
    if (col < 0 || col >= colCount()) return;
    // Grown only when a column is first set; shownWhole answers false for columns beyond the end.
    shownWhole_.resize(size_t(colCount()), false);
    shownWhole_[size_t(col)] = whole;
    viewport()->update();
}

bool StringGrid::shownWhole(int col) const {
    return col >= 0 && col < int(shownWhole_.size()) && shownWhole_[size_t(col)];
}

int StringGrid::textMarginPx() const { return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1; }

QString StringGrid::fitted(const QString& text, const QFont& font, int widthPx, bool whole) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= widthPx) return text;
    if (!whole) return metrics.elidedText(text, Qt::ElideRight, widthPx);
    const QString cut = QStringLiteral("…");
    // Where even the "…" is too wide, the cell is drawn empty rather than with part of a sign.
    return metrics.horizontalAdvance(cut) <= widthPx ? cut : QString();
}

int StringGrid::wholeTextWidth(int col) const {
    const QFontMetricsF metrics(font());
    char16_t widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(QChar(widestDigit)))
            widestDigit = digit;
    // Digits are replaced by the widest one before measuring. If that is 0, "1,234" and "5,678"
    // both become "0,000" and are measured once; the result can be a little wide, not too narrow
    // for other digits.
    std::unordered_map<std::u16string, int> measured;  // by shape
    std::u16string shape;
    int widestPx = 0;
    for (int row = 1; row < rowCount(); ++row) {
        const QString text = cell(col, row);
        shape.assign(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        for (char16_t& c : shape)
            if (c >= u'0' && c <= u'9') c = widestDigit;
        auto [at, added] = measured.try_emplace(shape, 0);
        if (added) at->second = int(std::ceil(metrics.horizontalAdvance(QString::fromStdU16String(shape))));
        widestPx = std::max(widestPx, at->second);
    }
    // Adds back what drawnText takes off. With a widest text of 40.2 pixels, a margin of 3 and
    // grid lines on, this gives 41 + 6 + 1 = 48, and drawnText then finds 48 - 1 - 6 = 41 pixels
    // of room. Titles are not measured.
    return widestPx + 2 * textMarginPx() + (showGrid() ? 1 : 0);
}

QString StringGrid::drawnText(int col, int row) const {
    const int cellPx = colWidth(col) - (showGrid() ? 1 : 0);
    return fitted(cell(col, row), font(), cellPx - 2 * textMarginPx(), shownWhole(col));
}

bool StringGrid::rowSelected(int row) const {
    if (row < 1 || !selectionModel()) return false;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (range.top() <= row - 1 && row - 1 <= range.bottom()) return true;
    return false;
}

void StringGrid::setRowSelected(int row, bool selected) {
    if (row < 1 || row >= rowCount() || colCount() == 0) return;
    const QModelIndex at = model_->index(row - 1, 0);
    // The Rows flag widens the one index to its whole row. Without a Clear flag, rows selected
    // earlier stay selected.
    selectionModel()->select(
        at, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
    // The keys go on from here, not from a row the user no longer sees selected.
    if (selected) {
        const QModelIndex current = currentIndex();
        // NoUpdate moves the current cell without touching the selection just made. The current
        // column is kept, or the first shown one is taken, since column 0 is often hidden.
        selectionModel()->setCurrentIndex(at.siblingAtColumn(current.isValid() ? current.column() : firstShownColumn()),
                                          QItemSelectionModel::NoUpdate);
    }
}

std::vector<int> StringGrid::selectedRows() const {
    // Selection ranges come in no set order; the set sorts the rows and counts a row found in two
    // ranges once.
    std::set<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) rows.insert(r + 1);
    return {rows.begin(), rows.end()};
}

int StringGrid::selectedRowCount() const { return int(selectedRows().size()); }

int StringGrid::topSelectedRow() const {
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.front();
}

void StringGrid::selectAllRows() {
    if (rowCount() < 2 || colCount() == 0) return;
    // One range covers all rows, model rows 0 to rowCount() - 2, instead of one selection step per
    // row.
    selectionModel()->select(QItemSelection(model_->index(0, 0), model_->index(rowCount() - 2, colCount() - 1)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void StringGrid::clearRowSelection() { selectionModel()->clearSelection(); }

bool StringGrid::selectRowOf(uint32_t id) {
    for (int row = 1; row < rowCount(); ++row) {
        // Reads column 0 of each row in turn, so the cost grows with the row's position. The
        // selection is cleared only after a match, which leaves it alone when the id is not found.
        if (objectId(row) != id) continue;
        clearRowSelection();
        setRowSelected(row, true);
        scrollTo(model_->index(row - 1, firstShownColumn()));
        return true;
    }
    return false;
}

void StringGrid::setSelectedRowColors(const QColor& text, const QColor& background) {
    QPalette p = palette();
    // Setting the inactive group too keeps the colours when the window is not the active one; the
    // disabled group keeps its own.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, background);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(p);
}

int StringGrid::firstShownColumn() const {
    for (int col = 0; col < colCount(); ++col)
        if (!isColumnHidden(col)) return col;
    return 0;
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A table view's Home and End go along the row; in a list of whole rows
    // they go to the first and the last row.
    if ((action == MoveHome || action == MoveEnd) && model_->rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : firstShownColumn();
        return model_->index(action == MoveHome ? 0 : model_->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void StringGrid::paintEvent(QPaintEvent* event) {
    // The cells are painted first, so that the frame lies on top of them.
    QTableView::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(viewport());
    paintFocusFrame(painter, viewport()->rect());
}

void StringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // The frame appears or goes with the focus and runs along all edges, so the whole viewport is
    // repainted.
    viewport()->update();
}

void StringGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event->key())) {
        emit enterPressed();
        event->accept();
        return;
    }
    // Whole rows are selected, so Left and Right have no cell to move to:
    // they scroll a grid wider than its view a step sideways.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The keypad flag is ignored in `plain`, so the arrows of the numeric keypad scroll too. With
    // Shift, Ctrl or Alt the key goes on to the table view.
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub
                                                                          : QAbstractSlider::SliderSingleStepAdd);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void StringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A row is followed up and down only: the sideways scroll stays where
    // the user put it, since the whole row is selected whatever its column.
    const int across = horizontalScrollBar()->value();
    // The base call may scroll both ways; the sideways position saved above is put back
    // afterwards.
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
}

void StringGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Scrolling moves the pixels drawn before, the frame with them; the frame
    // belongs on the view's edges, so the whole view is drawn again.
    if (hasFocus()) viewport()->update();
}
