// StringGrid: the grid of text cells that every list window shows, addressed as
// (column, row) with row 0 the title row and data rows from 1.
//
// Invariants
//  - There is always a title row: rowCount() >= 1. The titles are cells of row 0
//    and are drawn as the column headers; data rows 1..rowCount()-1 are drawn
//    below them.
//  - Column 0 holds the object id of the row's record in decimal. The view hides
//    it while it is narrower than 5 pixels (1 pixel at creation), but it stays
//    readable like any cell.
//  - Whole rows are selected; rows need not be adjacent (click with Ctrl to add
//    or remove one). Row 0 is never selected.
//  - The keys move the selection from the row last selected, whether a key, a
//    click or setRowSelected selected it: Up, Down, PgUp and PgDn by rows
//    and pages, Home and End to the first and the last row. The view follows
//    the selected row up and down only.
//  - Left and Right scroll a grid wider than its view sideways, a step (a
//    column) a press, and move no selection; following a row never scrolls
//    it sideways.
//  - While the grid has the keyboard focus its visible data area (the
//    viewport) is framed, on its edges however the rows and columns scroll.
//  - Column widths are pixels; a column's width is readable and settable whether
//    or not the view shows it, and follows the user dragging a column edge.
//  - A column shown whole (setShownWhole) never draws part of a text: a cell
//    its width cannot hold shows "…" alone. Other columns cut a text that
//    does not fit and end it in "…".
//  - A cell holds one text. 8-bit cells are read and written in the ANSI code
//    page (AnsiCodec), wide cells in UTF-16; both are the same text.
//  - While a StringGrid::Refill lives, rows and cells change without the view
//    being told of each: the view takes the whole grid once, when the last
//    Refill ends, and the selection is then empty. A list of 100,000 rows
//    would otherwise cost one insertion and one change per cell in the view.
//    Inside it, an 8-bit cell equal to an earlier one of its column shares
//    that cell's text (converted once), for columns of few distinct texts.
//  - The data rows may come from a GridRows (setRows) instead: their cells
//    are made when they are drawn or read, and a cell set afterwards is kept
//    beside them. Adding or dropping columns or rows (but all) first turns
//    them into cells of the grid's own.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Data rows that a grid shows without holding their texts: a list of a
// million rows keeps a compact copy of what it shows, and its cells are made
// only for the rows drawn (or read). Rows count from 0 (the grid's row 1).
class GridRows {
public:
    virtual ~GridRows() = default;
    virtual int count() const = 0;
    virtual QString cell(int col, int row) const = 0;
};

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int gridColumns() const { return columns_; }
    int gridRows() const { return rows_; }  // titles included
    void setGridColumns(int columns);
    void setGridRows(int rows);

    QString cell(int col, int row) const;
    void setCell(int col, int row, QStringView text);
    // The data rows become rows (see GridRows); the titles stay. Returns the
    // GridRows the rows came from until now, null for cells of the grid's own.
    std::unique_ptr<GridRows> setRows(std::unique_ptr<GridRows> rows);

    Qt::Alignment alignment(int col) const;
    void setAlignment(int col, Qt::Alignment alignment);

    // Nested pairs; the view is told at the outermost end (a model reset).
    void beginRefill();
    void endRefill();
    bool refilling() const { return refills_ > 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // A cell's text: `length` UTF-16 units of the pool from `start`. All texts
    // share one pool, so a list of 100,000 rows is two allocations rather than
    // one per cell (their page faults alone took a third of a second).
    struct Span {
        uint32_t start = 0;
        uint32_t length = 0;
    };
    // Rebuilds the pool from the cells' texts once most of it is unused.
    void compactIfWasteful();
    // Stores the texts of the GridRows' rows as cells and drops it.
    void keepRowsAsCells();
    QString textOf(const Span& at) const;
    // Puts the text in the pool for the cell whose span is `at`.
    void store(Span& at, QStringView text);
    // The rows' cells before the shown ones (titles: row 0 only).
    int storedRows() const { return source_ ? 1 : rows_; }

    int columns_ = 0;
    int rows_ = 1;
    std::vector<Span> spans_;           // [row * columns_ + col] for rows below storedRows(); row 0 the titles
    std::unique_ptr<GridRows> source_;  // rows 1.. when set
    std::unordered_map<size_t, QString> setOverSource_;  // [row * columns_ + col]
    std::u16string pool_;
    size_t unusedUnits_ = 0;  // characters of the pool no cell refers to
    std::vector<Qt::Alignment> alignments_;
    int refills_ = 0;
};

class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);

    // Scope of a refill (see the invariants above).
    class Refill {
    public:
        explicit Refill(StringGrid& grid);
        ~Refill();
        Refill(const Refill&) = delete;
        Refill& operator=(const Refill&) = delete;

    private:
        StringGrid& grid_;
    };

    int colCount() const { return model_->gridColumns(); }
    void setColCount(int columns);
    int rowCount() const { return model_->gridRows(); }
    // Rows beyond the title row are dropped or added empty; never below 1.
    void setRowCount(int rows);
    // Adds an empty, unselected row at the end; returns its number.
    int addRow();

    QString cell(int col, int row) const { return model_->cell(col, row); }
    void setCell(int col, int row, const QString& text) { model_->setCell(col, row, text); }
    std::string ansiCell(int col, int row) const;
    void setAnsiCell(int col, int row, std::string_view text);
    std::u16string wideCell(int col, int row) const;
    void setWideCell(int col, int row, std::u16string_view text);
    // The data rows become rows (see the invariants); the titles stay.
    // Returns the GridRows they came from until now (null: the grid's own).
    std::unique_ptr<GridRows> setRows(std::unique_ptr<GridRows> rows) { return model_->setRows(std::move(rows)); }
    // Column 0 of a row read as an object id; 0 when it is not a number.
    uint32_t objectId(int row) const;

    int colWidth(int col) const;
    void setColWidth(int col, int widthPx);

    Qt::Alignment columnAlignment(int col) const { return model_->alignment(col); }
    void setColumnAlignment(int col, Qt::Alignment alignment) { model_->setAlignment(col, alignment); }

    // Whether the column's texts are drawn whole or not at all: an amount
    // cut to "1,…" would read as another number.
    void setShownWhole(int col, bool whole);
    bool shownWhole(int col) const;
    // The narrowest width at which every cell of the column is drawn whole:
    // each text measured with its digits as wide as the font's widest, so a
    // column of amounts, whose texts take few such shapes, is measured fast.
    int wholeTextWidth(int col) const;
    // A cell's text as the grid draws it at its column's width: whole, or
    // cut and ended in "…", or in a column shown whole "…" alone.
    QString drawnText(int col, int row) const;

    bool rowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    int selectedRowCount() const;
    std::vector<int> selectedRows() const;  // ascending
    // The first selected row, or -1 when none is selected.
    int topSelectedRow() const;
    void selectAllRows();
    void clearRowSelection();
    // Selects the first row whose object id (column 0) is `id`, alone, and
    // scrolls it into view; false, the selection unchanged, when no row has it.
    bool selectRowOf(uint32_t id);

    void setSelectedRowColors(const QColor& text, const QColor& background);

    // Scrolls up or down until the row of `index` is in view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void cellDoubleClicked(int col, int row);
    void enterPressed();
    // The user dragged the edge of a column: its new width.
    void columnResized(int col, int widthPx);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class StringGridDelegate;
    void applyWidth(int col);
    int firstShownColumn() const;
    // Pixels the style leaves between a cell's edges and its text, each side.
    int textMarginPx() const;
    // The text as drawn in widthPx pixels of text room. Texts are measured
    // in fractions of a pixel, as Qt lays a cell's text out: a text whose
    // rounded width just fits may still be cut when drawn.
    static QString fitted(const QString& text, const QFont& font, int widthPx, bool whole);

    // The 8-bit texts of each column converted during the current refill.
    struct ColumnTexts {
        std::unordered_map<std::string, QString> converted;
        bool many = false;  // too many distinct texts to be worth keeping
    };

    StringGridModel* model_;
    std::vector<ColumnTexts> refillTexts_;
    std::vector<int> widthsPx_;
    std::vector<bool> shownWhole_;  // by column
    bool applyingWidth_ = false;
};
