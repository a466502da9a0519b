/*
 * Tests StringGrid, a table whose row 0 holds the titles and is shown as the header, so that data
 * row n of the grid is row n - 1 of its model. Column 0 carries object ids and is hidden by its
 * small width. The fixture fills four data rows, and the tests then change cells, widths and
 * selection by code or by simulated mouse and keyboard input. Results are checked both through the
 * grid's own methods and through the model and header that Qt draws from.
 */
#include "platform/string_grid.h"

#include "tests/platform/gui_test.h"

#include <QHeaderView>
#include <QSignalSpy>

namespace {

class StringGridTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        grid.resize(600, 400);
        grid.setColCount(4);
        const char* const titles[] = {"ID", "類別", "收款人名稱", "預設金額"};
        for (int col = 0; col < 4; ++col) grid.setCell(col, 0, QString::fromUtf8(titles[col]));
        // addRow returns the number of the new row, so rows 1 to 4 get the ids 101 to 104. Column
        // 1 is left empty below its title.
        for (int i = 1; i <= 4; ++i) {
            const int row = grid.addRow();
            grid.setCell(0, row, QString::number(100 + i));
            grid.setCell(2, row, QStringLiteral("payee %1").arg(i));
        }
    }

    // Grid row 3 is model row 2, hence row - 1. Column 1 is used because column 0 is hidden and
    // offers no area to click.
    QPoint rowPoint(int row) const { return grid.visualRect(grid.model()->index(row - 1, 1)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    }

    StringGrid grid;
};

TEST_F(StringGridTest, TitleRowAndDataRows) {
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.model()->rowCount(), 4) << "the title row is drawn as the header";
    EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("收款人名稱"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("payee 1"));
    EXPECT_EQ(grid.cell(2, 4), QStringLiteral("payee 4"));
    EXPECT_EQ(grid.cell(9, 1), QString()) << "outside the grid reads empty";

    // A count of 0 is raised to 1, so the titles survive and the next addRow returns 1.
    grid.setRowCount(0);
    EXPECT_EQ(grid.rowCount(), 1) << "the title row stays";
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("類別"));
    EXPECT_EQ(grid.addRow(), 1);
    EXPECT_EQ(grid.cell(0, 1), QString()) << "a new row is empty";
}

TEST_F(StringGridTest, HiddenIdColumnAndWidths) {
    EXPECT_TRUE(grid.isColumnHidden(0));
    // The grid remembers the width it was given, 1, although the column is hidden and takes no
    // room on screen.
    EXPECT_EQ(grid.colWidth(0), 1);
    EXPECT_EQ(grid.objectId(3), 103u);
    grid.setCell(0, 2, QStringLiteral("x"));
    // The id is read from the text in column 0; text that is not a number gives 0.
    EXPECT_EQ(grid.objectId(2), 0u);

    grid.setColWidth(0, 40);
    EXPECT_FALSE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(0), 40);
    // A width of 4 hides the column, while 40 above showed it again; colWidth still reports the 4.
    grid.setColWidth(0, 4);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.colWidth(0), 4);

    grid.setColWidth(2, 200);
    EXPECT_EQ(grid.columnWidth(2), 200);
    grid.horizontalHeader()->resizeSection(2, 150);  // the user drags the column edge
    EXPECT_EQ(grid.colWidth(2), 150);
    // Column 1 was given no width, so this is the default.
    EXPECT_EQ(grid.colWidth(1), 64);

    grid.setColCount(5);
    EXPECT_EQ(grid.colWidth(2), 150) << "adding a column keeps the others' widths";
    EXPECT_TRUE(grid.isColumnHidden(0));
}

TEST_F(StringGridTest, DisjointRowSelectionWithControlClicks) {
    grid.show();
    // The clicks are sent to positions in the viewport, so the window must be on screen and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.topSelectedRow(), -1);

    click(3);
    click(1, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    // The rows were clicked in the order 3, 1, 4 but are listed in ascending order.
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
    // Selecting the title row is ignored, so only row 4 is selected afterwards.
    grid.setRowSelected(0, true);
    grid.setRowSelected(4, true);
    EXPECT_EQ(grid.selectedRows(), (std::vector<int>{4}));

    // The count includes the title row: 3 keeps rows 0 to 2 and removes row 4, the selected one,
    // together with row 3.
    grid.setRowCount(3);  // dropping selected rows drops them from the selection
    EXPECT_EQ(grid.topSelectedRow(), -1);
    grid.addRow();
    EXPECT_FALSE(grid.rowSelected(3)) << "an added row is not selected";
}

TEST_F(StringGridTest, AnsiAndWideCellsAndAlignment) {
    grid.setAnsiCell(1, 1, "\xA4\xE4\xA5\x58");  // 支出 in Big5
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("支出"));
    EXPECT_EQ(grid.ansiCell(1, 1), "\xA4\xE4\xA5\x58");

    grid.setWideCell(2, 1, u"陳\U00020000記");  // a name beyond Big5
    EXPECT_EQ(grid.wideCell(2, 1), u"陳\U00020000記");
    // U+20000 is two UTF-16 units but one character, so it becomes a single '?' between the byte
    // pairs B3 AF and B0 4F. The wide text keeps it, so only the 8-bit reading loses it.
    EXPECT_EQ(grid.ansiCell(2, 1), "\xB3\xAF?\xB0\x4F");

    grid.setColumnAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.columnAlignment(3), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.columnAlignment(1), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST_F(StringGridTest, DoubleClickAndEnterReportGridCoordinates) {
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy doubleClicks(&grid, &StringGrid::cellDoubleClicked);
    QSignalSpy enters(&grid, &StringGrid::enterPressed);

    // Model row 2 is grid row 3, the number that the signal must report.
    const QPoint cell = grid.visualRect(grid.model()->index(2, 3)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell);  // a double click's first press
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    // ASSERT, because the lines below index the first recorded signal and need it to exist.
    ASSERT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(doubleClicks[0][0].toInt(), 3);
    EXPECT_EQ(doubleClicks[0][1].toInt(), 3);

    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(enters.count(), 1);
}

}  // namespace
