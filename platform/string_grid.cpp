/*
 * Implements a grid of texts whose row 0 is the title row, shown through a Qt table view. The
 * model keeps all rows in cells_ but shows row 0 as the horizontal header, so grid row r is view
 * row r - 1; the methods of both classes convert between the two. The view keeps the wanted column
 * widths in widthsPx_ itself, apart from what the header shows, and applyWidth carries them over.
 * Selection is read from the view's selection model and handed out in grid rows.
 */
#include "platform/string_grid.h"

#include "engine/ansi_codec.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <set>

namespace {

constexpr int defaultWidthPx = 64;
constexpr int idColumnWidthPx = 1;
constexpr int hiddenBelowPx = 5;
constexpr Qt::Alignment defaultAlignment = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

void StringGridModel::setGridColumns(int columns) {
    columns = std::max(columns, 0);
    if (columns > columns_) {
        // The range is given in view columns before the change: going from 2 to 5 columns
        // announces 2 to 4. The cells must change between the begin and end calls, or the view's
        // idea of the model goes wrong.
        beginInsertColumns({}, columns_, columns - 1);
        for (auto& row : cells_) row.resize(size_t(columns));
        alignments_.resize(size_t(columns), defaultAlignment);
        columns_ = columns;
        endInsertColumns();
    } else if (columns < columns_) {
        beginRemoveColumns({}, columns, columns_ - 1);
        for (auto& row : cells_) row.resize(size_t(columns));
        alignments_.resize(size_t(columns));
        columns_ = columns;
        endRemoveColumns();
    }
}

void StringGridModel::setGridRows(int rows) {
    // The title row always stays, so a count of 0 or less leaves one row.
    rows = std::max(rows, 1);
    const int current = gridRows();
    if (rows > current) {
        // View rows are one less than grid rows: growing from 1 to 3 grid rows inserts view rows 0
        // to 1.
        beginInsertRows({}, current - 1, rows - 2);
        cells_.resize(size_t(rows), std::vector<QString>(size_t(columns_)));
        endInsertRows();
    } else if (rows < current) {
        beginRemoveRows({}, rows - 1, current - 2);
        cells_.resize(size_t(rows));
        endRemoveRows();
    }
}

// Places outside the grid read as an empty text. The reference points into the cells, so it must
// not be kept across a change of the grid's size.
const QString& StringGridModel::cell(int col, int row) const {
    static const QString none;
    if (col < 0 || col >= columns_ || row < 0 || row >= gridRows()) return none;
    return cells_[size_t(row)][size_t(col)];
}

void StringGridModel::setCell(int col, int row, const QString& text) {
    if (col < 0 || col >= columns_ || row < 0 || row >= gridRows()) return;
    cells_[size_t(row)][size_t(col)] = text;
    // The title row has no model index; its change must be announced as header data or the header
    // would keep the old text.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex at = index(row - 1, col);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

Qt::Alignment StringGridModel::alignment(int col) const {
    if (col < 0 || col >= columns_) return defaultAlignment;
    return alignments_[size_t(col)];
}

void StringGridModel::setAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= columns_) return;
    alignments_[size_t(col)] = alignment;
    // The last view row is gridRows() - 2; with only the title row there is no cell to announce.
    if (gridRows() > 1) emit dataChanged(index(0, col), index(gridRows() - 2, col), {Qt::TextAlignmentRole});
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() ? 0 : gridRows() - 1;
}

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

StringGrid::StringGrid(QWidget* parent) : QTableView(parent), model_(new StringGridModel(this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Allows columns down to one pixel, which the header's default minimum could prevent.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int widthPx) {
        // Records only widths the user drags. Changes made by applyWidth are skipped, and so are
        // hidden columns, whose reported width of 0 would overwrite the wanted one.
        if (applyingWidth_ || col < 0 || col >= int(widthsPx_.size()) || isColumnHidden(col)) return;
        widthsPx_[size_t(col)] = widthPx;
    });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row() + 1); });
}

void StringGrid::setColCount(int columns) {
    const int before = colCount();
    model_->setGridColumns(columns);
    widthsPx_.resize(size_t(colCount()), defaultWidthPx);
    // Only added columns get a width here; the others keep theirs. Going from 0 to 3 columns gives
    // 1, 64 and 64, and applyWidth then hides column 0.
    for (int col = before; col < colCount(); ++col) {
        if (col == 0) widthsPx_[0] = idColumnWidthPx;
        applyWidth(col);
    }
}

void StringGrid::setRowCount(int rows) { model_->setGridRows(rows); }

int StringGrid::addRow() {
    model_->setGridRows(rowCount() + 1);
    // The index of the new last row: a grid with only its title row returns 1.
    return rowCount() - 1;
}

std::string StringGrid::ansiCell(int col, int row) const {
    // The local copy keeps the characters alive while the view made from them is converted.
    const QString text = cell(col, row);
    return AnsiCodec::fromWide(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

void StringGrid::setAnsiCell(int col, int row, std::string_view text) {
    const std::u16string wide = AnsiCodec::toWide(text);
    setCell(col, row, QString::fromUtf16(wide.data(), qsizetype(wide.size())));
}

std::u16string StringGrid::wideCell(int col, int row) const {
    const QString text = cell(col, row);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

void StringGrid::setWideCell(int col, int row, std::u16string_view text) {
    setCell(col, row, QString::fromUtf16(text.data(), qsizetype(text.size())));
}

uint32_t StringGrid::objectId(int row) const {
    bool ok = false;
    const uint32_t id = cell(0, row).trimmed().toUInt(&ok);
    // Blanks around the number are allowed. An empty or non-numeric cell gives 0, the same as a
    // cell that holds "0".
    return ok ? id : 0;
}

int StringGrid::colWidth(int col) const {
    if (col < 0 || col >= int(widthsPx_.size())) return 0;
    return widthsPx_[size_t(col)];
}

void StringGrid::setColWidth(int col, int widthPx) {
    if (col < 0 || col >= int(widthsPx_.size())) return;
    widthsPx_[size_t(col)] = widthPx;
    applyWidth(col);
}

void StringGrid::applyWidth(int col) {
    // While the flag is set, the sectionResized handler leaves widthsPx_ alone. A column 1 set to
    // width 0 is thus shown 1 pixel wide, but colWidth still returns 0.
    applyingWidth_ = true;
    const int widthPx = widthsPx_[size_t(col)];
    // Only column 0 is hidden for being narrow; setting it to 5 pixels or more shows it again.
    const bool hide = col == 0 && widthPx < hiddenBelowPx;
    setColumnHidden(col, hide);
    if (!hide) setColumnWidth(col, std::max(widthPx, 1));
    applyingWidth_ = false;
}

bool StringGrid::rowSelected(int row) const {
    if (row < 1 || !selectionModel()) return false;
    // Checks rows only, so a range that covers some of a row's columns counts as well.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (range.top() <= row - 1 && row - 1 <= range.bottom()) return true;
    return false;
}

void StringGrid::setRowSelected(int row, bool selected) {
    // The title row cannot be selected, and without columns there is no index to select by.
    if (row < 1 || row >= rowCount() || colCount() == 0) return;
    selectionModel()->select(model_->index(row - 1, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

std::vector<int> StringGrid::selectedRows() const {
    // The set puts the rows in ascending order and drops doubles when several ranges touch the
    // same row; topSelectedRow relies on that order.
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
    // With 4 grid rows this selects view rows 0 to 2, added to what is already selected.
    selectionModel()->select(QItemSelection(model_->index(0, 0), model_->index(rowCount() - 2, colCount() - 1)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void StringGrid::clearRowSelection() { selectionModel()->clearSelection(); }

void StringGrid::setSelectedRowColors(const QColor& text, const QColor& background) {
    QPalette p = palette();
    // Both groups are set so that the selected rows keep their colours when the window is not the
    // active one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, background);
        p.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(p);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterPressed();
        // Accepting the key keeps it from going on to the parent widget, where a dialog could
        // press its default button.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
