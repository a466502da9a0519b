/*
 * Tests for StringGrid, a table widget whose row 0 holds the column titles and whose data rows
 * start at 1. The grid's own calls take column before row and count the title row, while the Qt
 * model behind it takes row before column and starts at the first data row, so grid row 3 is model
 * row 2. The tests read results back through both sides, and drive the widget with simulated mouse
 * and key events, signal spies and grabbed pixels. They also cover the two ways to load many rows:
 * a Refill scope, and a GridRows object that makes its cells when they are read.
 */
#include "widgets/string_grid.h"

#include "platform/fonts.h"
#include "tests/support/grid_frame.h"
#include "tests/support/gui_test.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

// Gives each test a fresh grid of four titled columns and data rows 1 to 4. Ids 101 to 104 stand
// in column 0 and "payee 1" to "payee 4" in column 2; columns 1 and 3 stay empty below their
// titles, so tests can fill them without clearing anything first.
class StringGridTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        grid.resize(600, 400);
        grid.setColCount(4);
        const char* const titles[] = {"ID", "類別", "收款人名稱", "預設金額"};
        for (int col = 0; col < 4; ++col) grid.setCell(col, 0, QString::fromUtf8(titles[col]));
        for (int i = 1; i <= 4; ++i) {
            // The row number comes from addRow and is not assumed to equal i; the two agree here
            // only because the grid starts with nothing but its title row.
            const int row = grid.addRow();
            grid.setCell(0, row, QString::number(100 + i));
            grid.setCell(2, row, QStringLiteral("payee %1").arg(i));
        }
    }

    // Turns a grid row into a point in viewport coordinates. Column 1 is used because column 0 is
    // hidden and has no area to click; row - 1 steps over the title row, which the model does not
    // hold.
    QPoint rowPoint(int row) const { return grid.visualRect(grid.model()->index(row - 1, 1)).center(); }
    // The event goes to the viewport, not to the grid, since an item view takes its mouse input
    // there and rowPoint is measured in the viewport's coordinates.
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    }

    StringGrid grid;
};

TEST_F(StringGridTest, TitleRowAndDataRows) {
    // The grid counts the title row, the model does not: 5 against 4 for the same contents.
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.model()->rowCount(), 4) << "the title row is drawn as the header";
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("收款人名稱"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("payee 1"));
    EXPECT_EQ(grid.cell(2, 4), QStringLiteral("payee 4"));
    EXPECT_EQ(grid.cell(9, 1), QString()) << "outside the grid reads empty";

    // Asking for no rows still leaves one, since the titles cannot be dropped. The next addRow
    // therefore returns 1 again, and that row must not show the text the earlier row 1 had.
    grid.setRowCount(0);
    EXPECT_EQ(grid.rowCount(), 1) << "the title row stays";
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("類別"));
    EXPECT_EQ(grid.addRow(), 1);
    EXPECT_EQ(grid.cell(0, 1), QString()) << "a new row is empty";
}

TEST_F(StringGridTest, HiddenIdColumnAndWidths) {
    // The fixture never sets a width, so column 0 is hidden from the start, with a nominal width
    // of 1.
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.colWidth(0), 1);
    EXPECT_EQ(grid.objectId(3), 103u);
    // objectId reads column 0 as a number; a text that is not a number gives 0 and no error.
    grid.setCell(0, 2, QStringLiteral("x"));
    EXPECT_EQ(grid.objectId(2), 0u);

    grid.setColWidth(0, 40);
    EXPECT_FALSE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(0), 40);
    // A very small width hides the column instead of drawing a sliver, yet colWidth still returns
    // the 4 that was asked for. Code that reads a width and sets it again thus keeps the column
    // hidden.
    grid.setColWidth(0, 4);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.colWidth(0), 4);

    grid.setColWidth(2, 200);
    EXPECT_EQ(grid.columnWidth(2), 200);
    // Resizing the header section directly goes past setColWidth, so this shows that colWidth
    // follows the header and not just the last value set by code.
    grid.horizontalHeader()->resizeSection(2, 150);  // the user drags the column edge
    EXPECT_EQ(grid.colWidth(2), 150);
    EXPECT_EQ(grid.colWidth(1), 64);

    // Changing the column count must not reset the header: both the dragged width and the hidden
    // state have to survive it.
    grid.setColCount(5);
    EXPECT_EQ(grid.colWidth(2), 150) << "adding a column keeps the others' widths";
    EXPECT_TRUE(grid.isColumnHidden(0));
}

TEST_F(StringGridTest, DisjointRowSelectionWithControlClicks) {
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // With nothing selected the top row is -1, which cannot be mistaken for a row since 0 is the
    // title row.
    EXPECT_EQ(grid.topSelectedRow(), -1);

    // The rows are clicked in the order 3, 1, 4 but are expected back as 1, 3, 4: selectedRows is
    // sorted by row, not by the order of selection.
    click(3);
    click(1, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(grid.topSelectedRow(), 1);
    EXPECT_FALSE(grid.rowSelected(2));

    click(1, Qt::ControlModifier);  // a second Ctrl-click takes the row out
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{3, 4}));
    EXPECT_EQ(grid.topSelectedRow(), 3);

    click(2);  // a plain click selects that row alone
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{2}));
    EXPECT_EQ(grid.selectedRowCount(), 1);
}

TEST_F(StringGridTest, SelectAllAndSelectionByCode) {
    grid.selectAllRows();
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(grid.rowSelected(0)) << "the title row is never selected";

    grid.setRowSelected(2, false);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{1, 3, 4}));
    grid.clearRowSelection();
    // Selecting the title row is ignored, without an error, so only row 4 ends up selected.
    grid.setRowSelected(0, true);
    grid.setRowSelected(4, true);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{4}));

    // The count includes the title row, so 3 keeps data rows 1 and 2. Row 4, the only one
    // selected, goes, and the row then added as number 3 starts unselected.
    grid.setRowCount(3);  // dropping selected rows drops them from the selection
    EXPECT_EQ(grid.topSelectedRow(), -1);
    grid.addRow();
    EXPECT_FALSE(grid.rowSelected(3)) << "an added row is not selected";
}

TEST_F(StringGridTest, KeysMoveTheSelectionFromTheRowSelectedLast) {
    // Brings the grid to 40 data rows, more than its 400 pixel height can show, so that the paging
    // keys have somewhere to go.
    for (int row = 5; row <= 40; ++row) grid.setCell(0, grid.addRow(), QString::number(100 + row));
    grid.setColWidth(0, 1);  // the hidden id column, as the lists have it
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    struct Step {
        Qt::Key key;  // Qt::Key_unknown: row 3 selected by code
        int row;
    };
    // The steps run as one sequence, each starting from the row the one before it left. Up on row
    // 1 stays there, and row 0 marks a step whose exact target depends on how many rows fit on a
    // page.
    const Step steps[] = {
        {Qt::Key_unknown, 3}, {Qt::Key_Down, 4}, {Qt::Key_End, 40},     {Qt::Key_Up, 39},
        {Qt::Key_Home, 1},    {Qt::Key_Up, 1},   {Qt::Key_PageDown, 0}, {Qt::Key_PageUp, 1},
    };
    for (const Step& step : steps) {
        if (step.key == Qt::Key_unknown) {
            grid.clearRowSelection();
            // Selecting by code must also move the view's current index. Otherwise the Down that
            // follows would start from some older current row and not go from 3 to 4.
            grid.setRowSelected(step.row, true);
        } else {
            QTest::keyClick(&grid, step.key);
        }
        const std::vector<int> rows = grid.selectedRows();
        ASSERT_EQ(rows.size(), 1u) << QKeySequence(step.key).toString().toStdString();
        if (step.row > 0)
            EXPECT_EQ(rows.front(), step.row) << QKeySequence(step.key).toString().toStdString();
        else  // a page down from the top: somewhere below
            EXPECT_GT(rows.front(), 5);
        EXPECT_EQ(grid.currentIndex().row() + 1, rows.front()) << "the keys go on from the selected row";
    }
}

TEST_F(StringGridTest, TheFocusIsFramed) {
    QWidget window;
    window.resize(700, 500);
    // The window owns this grid and deletes it. The widget declared on the stack below is
    // destroyed before the window and takes itself out of its parent then, so it is not deleted
    // twice.
    auto* framed = new StringGrid(&window);
    framed->resize(600, 400);
    QWidget other(&window);
    other.setFocusPolicy(Qt::StrongFocus);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Samples the bottom right pixel of the viewport, where the focus frame is drawn. grab renders
    // the widget at once, so no paint event has to be awaited after a change of focus.
    const auto frameCorner = [&] {
        QWidget* area = framed->viewport();
        return area->grab().toImage().pixelColor(area->width() - 1, area->height() - 1);
    };
    other.setFocus();
    const QColor unfocused = frameCorner();
    framed->setFocus();
    ASSERT_TRUE(framed->hasFocus());
    EXPECT_NE(frameCorner(), unfocused);
    other.setFocus();
    EXPECT_EQ(frameCorner(), unfocused);
}

// A grid wider and longer than its window, scrolled by its keys each way:
// Left and Right scroll it sideways (whole rows are selected, so there is no
// cell to move to), the other keys move the selected row without undoing the
// sideways scroll, and the focus frame stays on the visible edges throughout.
TEST_F(StringGridTest, KeysScrollEachWayAndTheFrameStaysOnTheVisibleEdges) {
    QWidget window;
    window.resize(420, 300);
    auto* wide = new StringGrid(&window);
    wide->setGeometry(10, 10, 400, 280);
    wide->setColCount(6);
    // Five columns of 150 pixels make 750, well over the grid's 400, so there is always something
    // to scroll sideways.
    for (int col = 1; col < 6; ++col) wide->setColWidth(col, 150);
    wide->setColWidth(0, 1);
    for (int i = 1; i <= 60; ++i) {
        const int row = wide->addRow();
        wide->setCell(0, row, QString::number(i));
        for (int col = 1; col < 6; ++col) wide->setCell(col, row, QStringLiteral("%1-%2").arg(i).arg(col));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    wide->setFocus();
    wide->setRowSelected(1, true);
    ASSERT_EQ(focusFrameFault(*wide), "");

    QScrollBar* across = wide->horizontalScrollBar();
    QScrollBar* down = wide->verticalScrollBar();
    struct Step {
        Qt::Key key;
        int row;  // selected after the key
        bool scrolledSideways;
    };
    // Two presses of Right are undone by two of Left; the third Left finds the grid at its left
    // edge and must change nothing. Home and Page Down come while it is scrolled sideways, to show
    // that moving the row leaves the sideways position alone. Row 0 means that the row is not
    // checked.
    const Step steps[] = {
        {Qt::Key_End, 60, false}, {Qt::Key_Right, 60, true},   {Qt::Key_Right, 60, true},
        {Qt::Key_Home, 1, true},  {Qt::Key_PageDown, 0, true}, {Qt::Key_Left, 0, true},
        {Qt::Key_Left, 0, false}, {Qt::Key_Left, 0, false},    {Qt::Key_Down, 0, false},
    };
    int row = 1;
    for (const Step& step : steps) {
        const std::string key = QKeySequence(step.key).toString().toStdString();
        const int downBefore = down->value();
        QTest::keyClick(wide, step.key);
        const std::vector<int> rows = wide->selectedRows();
        ASSERT_EQ(rows.size(), 1u) << key;
        if (step.row > 0) {
            EXPECT_EQ(rows.front(), step.row) << key;
        }
        if (step.key == Qt::Key_Left || step.key == Qt::Key_Right) {
            EXPECT_EQ(rows.front(), row) << key << " moved the selection";
            EXPECT_EQ(down->value(), downBefore) << key << " scrolled up or down";
        }
        // Carries over the row actually reached, because the steps with row 0 name none; the Left
        // after Page Down is compared with this value.
        row = rows.front();
        EXPECT_EQ(across->value() > 0, step.scrolledSideways) << key;
        EXPECT_EQ(focusFrameFault(*wide), "") << "after " << key;
    }
    QTest::keyClick(wide, Qt::Key_End);
    for (int presses = 0; presses < 10; ++presses) QTest::keyClick(wide, Qt::Key_Right);
    EXPECT_EQ(across->value(), across->maximum()) << "Right reaches the last column";
    EXPECT_EQ(focusFrameFault(*wide), "");
}

// A column as wide as wholeTextWidth draws each of its texts whole as Qt
// lays them out, in fractions of a pixel: a date such as "29 Nov 2026" whose
// rounded width just fitted was drawn "29 Nov …". Each text is drawn in a
// column of that width and again in one twice as wide; the pixels of the
// narrow cell agree.
TEST_F(StringGridTest, AColumnAsWideAsItsWidestTextDrawsItWhole) {
    grid.setFont(chineseFont(13));
    grid.setColWidth(0, 1);
    const QStringList texts = {QStringLiteral("29 Nov 2026"), QStringLiteral("30 Nov 2026"),
                               QStringLiteral("28 Sep 2026"), QStringLiteral("1,234,567.89"),
                               QStringLiteral("支出 Office")};
    grid.show();
    for (const QString& text : texts) {
        grid.setCell(1, 1, text);
        // The width is asked for after the text is set and again for each text, so every text is
        // tried in a column fitted to it.
        const int widthPx = grid.wholeTextWidth(1);
        grid.setColWidth(1, widthPx);
        EXPECT_EQ(grid.drawnText(1, 1), text);
        // Taken while the column is narrow and used for both grabs, so the two images have the
        // same size and can be compared directly. The cell's last pixel column is left out, so
        // what is drawn at its very edge does not count.
        const QRect cell = grid.visualRect(grid.model()->index(0, 1)).adjusted(0, 0, -1, 0);
        const QImage narrow = grid.viewport()->grab(cell).toImage();
        grid.setColWidth(1, 2 * widthPx);
        const QImage wide = grid.viewport()->grab(cell).toImage();
        EXPECT_TRUE(narrow == wide) << text.toStdString() << " is cut at " << widthPx << " px";
    }
}

TEST_F(StringGridTest, AnsiAndWideCellsAndAlignment) {
    grid.setAnsiCell(1, 1, "\xA4\xE4\xA5\x58");  // 支出 in Big5
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("支出"));
    EXPECT_EQ(grid.ansiCell(1, 1), "\xA4\xE4\xA5\x58");

    // U+20000 takes two UTF-16 units, yet it must become a single question mark in Big5, while the
    // characters on both sides keep their codes. The wide text itself comes back unchanged.
    grid.setWideCell(2, 1, u"陳\U00020000記");  // a name beyond Big5
    EXPECT_EQ(grid.wideCell(2, 1), u"陳\U00020000記");
    EXPECT_EQ(grid.ansiCell(2, 1), "\xB3\xAF?\xB0\x4F");

    grid.setColumnAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.columnAlignment(3), Qt::AlignRight | Qt::AlignVCenter);
    // The view aligns by what the model returns for this role, so the setting has to show there
    // and not only in the grid's own getter.
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.columnAlignment(1), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST_F(StringGridTest, DoubleClickAndEnterReportGridCoordinates) {
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy doubleClicks(&grid, &StringGrid::cellDoubleClicked);
    QSignalSpy enters(&grid, &StringGrid::enterPressed);

    // Model row 2 is grid row 3, so the signal's column and row are both 3.
    const QPoint cell = grid.visualRect(grid.model()->index(2, 3)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell);  // a double click's first press
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(doubleClicks[0][0].toInt(), 3);
    EXPECT_EQ(doubleClicks[0][1].toInt(), 3);

    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(enters.count(), 1);
}

// Every cell keeps its own text however often cells are rewritten longer,
// shorter or empty, rows and columns come and go, and the shared text store
// is compacted (well past 64 K unused characters here).
TEST_F(StringGridTest, CellsKeepTheirTextsThroughRewritesAndCompaction) {
    // A plain copy of what each cell should hold, indexed by row and then column and including the
    // titles. Every change to the grid below is repeated on it, so the two must keep the same
    // shape.
    std::vector<std::vector<QString>> expected(size_t(grid.rowCount()), std::vector<QString>(4));
    for (int row = 0; row < grid.rowCount(); ++row)
        for (int col = 0; col < 4; ++col) expected[size_t(row)][size_t(col)] = grid.cell(col, row);
    // A failed ASSERT leaves only this lambda, not the test, so later checks still run; the text
    // passed in tells which stage failed.
    const auto check = [&](const char* when) {
        ASSERT_EQ(grid.rowCount(), int(expected.size())) << when;
        for (int row = 0; row < grid.rowCount(); ++row)
            for (int col = 0; col < grid.colCount(); ++col)
                ASSERT_EQ(grid.cell(col, row), expected[size_t(row)][size_t(col)]) << when << " " << col << "," << row;
    };
    grid.setRowCount(201);
    expected.resize(201, std::vector<QString>(4));
    unsigned seed = 7;
    for (int step = 0; step < 6000; ++step) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence
        // on every run. The first step yields 3429651764, hence row 25, column 2 and length 28.
        // The shifts also keep the values within int, so the remainders are never negative.
        seed = seed * 1103515245u + 12345u;
        const int row = int(seed >> 8) % 201;
        const int col = int(seed >> 20) % 4;
        const int length = int(seed >> 4) % 41;  // 0..40: shorter, longer, empty
        // The step number at the end makes neighbouring rewrites differ, so a cell that shows
        // another's text is noticed. For length 0 the digits are cut as well, leaving a truly
        // empty text. Step 0 writes 28 times 甲 followed by "0".
        const QString text = QString(length, QChar(u'甲' + step % 50)) + QString::number(step).left(length ? 6 : 0);
        grid.setCell(col, row, text);
        expected[size_t(row)][size_t(col)] = text;
    }
    check("after rewrites");

    grid.setColCount(6);  // added columns are empty, the others keep their texts
    for (auto& row : expected) row.resize(6);
    grid.setCell(5, 7, QStringLiteral("新"));
    expected[7][5] = QStringLiteral("新");
    check("after adding columns");
    grid.setColCount(3);
    for (auto& row : expected) row.resize(3);
    check("after dropping columns");

    grid.setRowCount(50);
    expected.resize(50);
    check("after dropping rows");
    // Rows 50 to 59 existed before with texts of their own; added again they must be empty and not
    // bring the old texts back.
    grid.setRowCount(60);
    expected.resize(60, std::vector<QString>(3));
    check("after adding rows");
}

TEST_F(StringGridTest, RefillTellsTheViewOnceAndKeepsColumns) {
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setColWidth(2, 150);
    grid.setRowSelected(2, true);
    // The spies are made after the width and selection are set, so they count only what the refill
    // causes.
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(grid.model(), &QAbstractItemModel::rowsInserted);
    {
        // The refill lasts as long as this object. The changes made in the block are held back
        // from the view and told as one model reset when the block ends, so the counts can only be
        // checked after it.
        StringGrid::Refill refill(grid);
        grid.setRowCount(1);
        grid.setRowCount(1001);
        grid.setColCount(5);
        for (int row = 1; row <= 1000; ++row) {
            grid.setCell(0, row, QString::number(row));
            grid.setAnsiCell(1, row, std::to_string(row * 7));                // more distinct texts than a column keeps
            grid.setAnsiCell(3, row, row % 2 ? "\xA4\xE4\xA5\x58" : "TYPE");  // two texts, converted once each
            grid.setWideCell(4, row, u"陳記");
        }
    }
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 1000);
    EXPECT_EQ(grid.model()->columnCount(), 5);
    EXPECT_EQ(grid.model()->data(grid.model()->index(999, 1), Qt::DisplayRole).toString(), QStringLiteral("7000"));
    // The first and last two rows cover both ends of the data and both texts of column 3: odd rows
    // hold the Big5 text, even rows "TYPE".
    for (int row : {1, 2, 999, 1000}) {
        EXPECT_EQ(grid.cell(1, row), QString::number(row * 7)) << row;
        EXPECT_EQ(grid.cell(3, row), row % 2 ? QStringLiteral("支出") : QStringLiteral("TYPE")) << row;
        EXPECT_EQ(grid.wideCell(4, row), u"陳記") << row;
    }
    EXPECT_EQ(grid.cell(2, 0), QStringLiteral("收款人名稱")) << "titles stay";
    // Row 2 was selected before the refill; the selection does not carry over to the new rows,
    // unlike the column widths and the hidden state.
    EXPECT_EQ(grid.topSelectedRow(), -1);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(2), 150);
    EXPECT_EQ(grid.columnWidth(4), 64) << "a column added inside the refill gets its width";

    grid.setCell(1, 5, QStringLiteral("x"));  // outside a refill, cells are told one by one again
    EXPECT_EQ(changes.count(), 1);
}

// Rows of "r<row>c<col>", counting how many cells were made.
class CountedRows : public GridRows {
public:
    explicit CountedRows(int rows, int* made) : rows_(rows), made_(made) {}
    int count() const override { return rows_; }
    QString cell(int col, int row) const override {
        ++*made_;
        return QStringLiteral("r%1c%2").arg(row).arg(col);
    }

private:
    int rows_;
    int* made_;
};

TEST_F(StringGridTest, RowsMadeWhenReadKeepCellsSetOverThemAndBecomeCellsWhenTheGridChanges) {
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    int made = 0;
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    grid.setRows(std::make_unique<CountedRows>(100000, &made));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(grid.rowCount(), 100001);
    EXPECT_EQ(grid.model()->rowCount(), 100000);
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("類別")) << "titles stay";
    // Lets the pending paint happen first; without it the limit on cells made would hold simply
    // because nothing had been drawn.
    QApplication::processEvents();
    EXPECT_LT(made, 1000) << "only the rows drawn are made";
    EXPECT_EQ(grid.cell(3, 100000), QStringLiteral("r99999c3"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(4, 2), Qt::DisplayRole).toString(), QStringLiteral("r4c2"));

    // Cells set by hand lie over the made ones: row 7 reads back what was set, while its
    // neighbour, row 8, still comes from the rows object. The title can be changed too, as it is
    // not part of those rows.
    grid.setCell(2, 7, QStringLiteral("set"));
    grid.setAnsiCell(3, 7, "\xA4\xE4\xA5\x58");
    grid.setCell(0, 0, QStringLiteral("No."));
    EXPECT_EQ(grid.cell(2, 7), QStringLiteral("set"));
    EXPECT_EQ(grid.cell(3, 7), QStringLiteral("支出"));
    EXPECT_EQ(grid.cell(2, 8), QStringLiteral("r7c2"));
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("No."));

    struct Case {
        const char* what;
        std::function<void()> change;
        int rows;
        int cols;
    };
    // Each case starts from 10 made rows and the title, 11 in all, with one cell set by hand. The
    // expected counts include the title row, so adding a row gives 12.
    const Case cases[] = {
        {"a row added", [&] { grid.addRow(); }, 12, 4},
        {"rows dropped but some", [&] { grid.setRowCount(9); }, 9, 4},
        {"a column added", [&] { grid.setColCount(5); }, 11, 5},
        {"a column dropped", [&] { grid.setColCount(3); }, 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the column change of the case before, so that each begins with four columns.
        grid.setColCount(4);
        grid.setRows(std::make_unique<CountedRows>(10, &made));
        grid.setCell(2, 7, QStringLiteral("set"));
        c.change();
        ASSERT_EQ(grid.rowCount(), c.rows);
        ASSERT_EQ(grid.colCount(), c.cols);
        // Compares only the cells that existed before the change and are still there; added rows
        // and columns are checked separately below.
        for (int row = 1; row < std::min(c.rows, 11); ++row) {
            for (int col = 0; col < std::min(c.cols, 4); ++col) {
                const QString expected =
                    row == 7 && col == 2 ? QStringLiteral("set") : QStringLiteral("r%1c%2").arg(row - 1).arg(col);
                EXPECT_EQ(grid.cell(col, row), expected) << col << "," << row;
            }
        }
        EXPECT_EQ(grid.cell(1, 0), QStringLiteral("類別"));
        if (c.rows > 11) {
            EXPECT_EQ(grid.cell(1, 11), QString()) << "the added row is empty";
        }
        if (c.cols > 4) {
            EXPECT_EQ(grid.cell(4, 3), QString()) << "the added column is empty";
        }
    }

    // Kept only to compare addresses. The grid owns the object until the second setRows hands it
    // back, and it is destroyed at the end of that statement, so the pointer must not be used
    // afterwards.
    auto* given = new CountedRows(10, &made);
    // The last case dropped a column, which turned the made rows into the grid's own cells; there
    // is no rows object left to return.
    EXPECT_EQ(grid.setRows(std::unique_ptr<GridRows>(given)), nullptr) << "the grid's own cells came before";
    EXPECT_EQ(grid.setRows(std::make_unique<CountedRows>(10, &made)).get(), given) << "the rows replaced come back";
    grid.setRowCount(1);
    EXPECT_EQ(grid.rowCount(), 1);
    // If the rows object were still in use, the new row 1 would read "r0c2" here and not be empty.
    EXPECT_EQ(grid.addRow(), 1);
    EXPECT_EQ(grid.cell(2, 1), QString()) << "the rows are gone with all the data rows";
}

}  // namespace
