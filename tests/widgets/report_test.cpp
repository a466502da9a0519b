/*
 * Tests the report from both ends: how Report::layout() splits a table into pages of placed
 * objects, and how widgets are turned into such objects by addControlToReport and
 * addControlsToReport. The layout tests read positions straight from the pages, in pixels, through
 * cellsOf. The conversion tests look at report.pageObjects without laying anything out. The last
 * two tests go on to paper: they write Qt's PDF, print through the VellaroPDF queue and compare
 * where words and ink land, so they need that queue to be installed.
 */
#include "platform/report.h"
#include "platform/report_painter.h"
#include "widgets/panel.h"
#include "widgets/report_controls.h"
#include "widgets/shape.h"
#include "widgets/wide_controls.h"

#include "tests/support/gui_test.h"
#include "tests/support/printed_pdf.h"
#include "widgets/printers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

using ReportTest = GuiTest;

// Row 0 holds the titles T0, T1 and so on, and data rows count from 1, so there are dataRows + 1
// rows. numberedTable(2, {40, 120, 80}) gives T0 T1 T2, then r1c0 r1c1 r1c2, then r2c0 r2c1 r2c2.
// A cell's text thus tells where it came from.
ReportTable numberedTable(int dataRows, std::vector<double> widths) {
    ReportTable t;
    t.widthsPx = std::move(widths);
    for (int r = 0; r <= dataRows; ++r) {
        std::vector<QString> row;
        for (size_t c = 0; c < t.widthsPx.size(); ++c)
            row.push_back(r == 0 ? QStringLiteral("T%1").arg(c) : QStringLiteral("r%1c%2").arg(r).arg(c));
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Gives pointers into page.objects, in the order of the objects, which the tests rely on being row
// by row. The page must stay alive while they are used, so callers keep the result of layout() in
// a variable.
std::vector<const ReportCell*> cellsOf(const ReportPage& page) {
    std::vector<const ReportCell*> cells;
    for (const ReportObject& o : page.objects)
        if (auto* c = std::get_if<ReportCell>(&o)) cells.push_back(c);
    return cells;
}

TEST_F(ReportTest, TableFlowsOverPagesWithTheTitleRowOnEach) {
    Report report;
    report.titleLines = QStringList{QStringLiteral("收款人列表"), QString(), QString()};
    report.table = numberedTable(500, {40, 120, 80});
    // The layout puts the page's own number in place of [Page#], so the footers read 1, 2, 3 and
    // on.
    report.footerText = QStringLiteral("[Page#]");
    const auto pages = report.layout();
    ASSERT_GT(pages.size(), 5u);

    const double bottom = report.printableRectPx().height() - Report::footerBandHeightPx;
    int next = 1;  // the next data row expected, in order, each exactly once
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto cells = cellsOf(pages[p]);
        // Three columns, so 6 cells are the title row and at least one data row: no page may carry
        // titles alone.
        ASSERT_GE(cells.size(), 6u) << p;
        EXPECT_EQ(cells[0]->text, QStringLiteral("T0")) << "page " << p;
        EXPECT_TRUE(cells[0]->bold && cells[2]->bold) << p;
        EXPECT_FALSE(cells[3]->bold) << p;
        // The table starts under the title band on the first page and at the very top of the
        // others.
        EXPECT_DOUBLE_EQ(cells[0]->rectPx.top(), p == 0 ? Report::titleBandHeightPx : 0) << p;
        // Cell 3 is the first column of the first data row, and a step of 3 goes down that column.
        // next runs on from page to page, so a row lost or repeated at a page break shows up as a
        // wrong number.
        for (size_t i = 3; i < cells.size(); i += 3) {
            EXPECT_EQ(cells[i]->text, QStringLiteral("r%1c0").arg(next)) << "page " << p;
            ++next;
        }
        EXPECT_LE(cells.back()->rectPx.bottom(), bottom + 1e-6) << p;
        const auto& footer = std::get<ReportText>(pages[p].objects.back());
        EXPECT_EQ(footer.text, QString::number(p + 1));
        EXPECT_DOUBLE_EQ(footer.rectPx.top(), bottom);
    }
    EXPECT_EQ(next, 501);
    // The title is on the first page only, centred on the band.
    const auto& title = std::get<ReportText>(pages[0].objects[0]);
    EXPECT_EQ(title.text, QStringLiteral("收款人列表"));
    EXPECT_NEAR(title.rectPx.left(), 35.905535, 0.01);
    EXPECT_EQ(std::count_if(pages[1].objects.begin(), pages[1].objects.end(),
                            [](const ReportObject& o) { return std::holds_alternative<ReportText>(o); }),
              1)
        << "only the footer";
}

TEST_F(ReportTest, ClosingLinesGoUnderTheLastRowOrOntoANewPage) {
    // Cells and texts are different kinds of object, so what is left here is titles, closing lines
    // and footers; this report has neither titles nor a footer text.
    const auto textsOf = [](const ReportPage& page) {
        std::vector<const ReportText*> texts;
        for (const ReportObject& o : page.objects)
            if (auto* t = std::get_if<ReportText>(&o)) texts.push_back(t);
        return texts;
    };
    Report report;
    report.table = numberedTable(2, {40, 120, 80});
    report.closingLines = QStringList{QStringLiteral("總數量: 2"), QStringLiteral("總金額: 1,234.50")};
    auto pages = report.layout();
    ASSERT_EQ(pages.size(), 1u);
    const double lastRowBottom = cellsOf(pages[0]).back()->rectPx.bottom();
    auto texts = textsOf(pages[0]);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, QStringLiteral("總數量: 2"));
    EXPECT_DOUBLE_EQ(texts[0]->rectPx.top(), lastRowBottom);
    EXPECT_DOUBLE_EQ(texts[1]->rectPx.top(), texts[0]->rectPx.bottom());
    EXPECT_DOUBLE_EQ(texts[1]->rectPx.right(), 240);  // under the right edge of the table
    EXPECT_TRUE(texts[1]->alignment & Qt::AlignRight);

    // A table that ends at the foot of its page: the lines start the next.
    const double bottom = report.printableRectPx().height() - Report::footerBandHeightPx;
    // The rows that fit under the title row, cut to a whole number. With a bottom at 1000 and rows
    // of 20, (1000 - 20) / 20 = 49 data rows and the title row reach 1000 exactly; otherwise the
    // space left over is under one row.
    const int rowsThatFill = int((bottom - report.tableRowHeightPx()) / report.tableRowHeightPx());
    report.table = numberedTable(rowsThatFill, {40, 120, 80});
    pages = report.layout();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(textsOf(pages[0]).empty());
    texts = textsOf(pages[1]);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_DOUBLE_EQ(texts[0]->rectPx.top(), 0);
}

TEST_F(ReportTest, TableColumnsAlignmentWidthsAndRuns) {
    Report report;
    // Widths include the column that is left out, and so does rightAligned, whose flags go by the
    // table's column and not by the printed one.
    report.table = numberedTable(2, {0, 3, 100, 60, 70});
    report.table->rightAligned = {false, false, false, true, true};
    const auto firstPages = report.layout();
    const auto cells = cellsOf(firstPages[0]);
    // Three rows of 4 printed columns make 12. Cells 0 to 3 are the titles and 4 to 7 the first
    // data row, whose left edges add up as 0, 3, 3 + 100 = 103 and 103 + 60 = 163.
    ASSERT_EQ(cells.size(), 12u) << "the 0-wide column is left out, the 3-wide one printed";
    const struct {
        int index;
        double left, width;
        Qt::Alignment align;
    } expected[] = {{4, 0, 3, Qt::AlignLeft},
                    {5, 3, 100, Qt::AlignLeft},
                    {6, 103, 60, Qt::AlignRight},
                    {7, 163, 70, Qt::AlignRight}};
    for (const auto& e : expected) {
        EXPECT_DOUBLE_EQ(cells[size_t(e.index)]->rectPx.left(), e.left) << e.index;
        EXPECT_DOUBLE_EQ(cells[size_t(e.index)]->rectPx.width(), e.width) << e.index;
        EXPECT_EQ(cells[size_t(e.index)]->alignment, e.align) << e.index;
    }

    // A cell of two lines makes its row taller and its column as wide as its
    // longer line.
    report.table = numberedTable(2, {50, 50});
    report.table->rows[1][1] = QStringLiteral("TntMemo1\nabc");
    report.table->fitColumnWidths();
    const auto tallPages = report.layout();
    const auto tall = cellsOf(tallPages[0]);
    // With two columns, cells 2 and 3 are row 1. Cell 2 has a single line itself, so its height
    // shows that the tallest cell sets the height of the whole row; row 2, from cell 4, starts
    // below it.
    EXPECT_GT(tall[2]->rectPx.height(), tall[0]->rectPx.height() * 1.5);
    EXPECT_DOUBLE_EQ(tall[4]->rectPx.top(), tall[2]->rectPx.bottom());
    // The two lines are measured apart: a width taken from the text run together would reach that
    // of "TntMemo1 abc".
    EXPECT_LT(report.table->widthsPx[1],
              QFontMetricsF(reportCellFont()).horizontalAdvance(QStringLiteral("TntMemo1 abc")));

    // Columns wider than the page together continue on pages of their own,
    // their title row first.
    report.table = numberedTable(3, {400, 300, 400});
    // 400 + 300 = 700 fits the page, the next 400 would make 1100. So the third column goes to a
    // second page, with its title and three data cells.
    const auto pages = report.layout();
    ASSERT_EQ(pages.size(), 2u);
    const auto second = cellsOf(pages[1]);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0]->text, QStringLiteral("T2"));
    EXPECT_DOUBLE_EQ(second[0]->rectPx.left(), 0);
    EXPECT_EQ(second[3]->text, QStringLiteral("r3c2"));
}

// ---- controls to report objects ----

struct Made {
    // The parent owns the control, so a Made must be kept as long as its control is used. Moving
    // it moves just the pointer to the parent, and control stays valid.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    QWidget* control = nullptr;
};

// Builds one widget inside a parent that is never shown. isVisible() is therefore false for it,
// and yet a control like the plain edit must be converted: the converter has to tell a control
// that was hidden from one that is merely not on screen. W is named at the call, so that a plain
// lambda can turn into the std::function.
template <class W>
Made make(QRect geometry, std::function<void(W&)> setUp) {
    Made m;
    auto* w = new W(m.parent.get());
    w->setGeometry(geometry);
    setUp(*w);
    m.control = w;
    return m;
}

// Finds the nth stroke of a kind, counting from 0, or null when there are fewer. nth goes down
// just on a matching kind, as && stops before it otherwise: with nth = 1 the first match compares
// 1 and leaves 0, the second compares 0 and is returned.
const DrawingStroke* strokeOf(const ReportPicture& pic, DrawingStroke::Kind kind, int nth = 0) {
    for (const DrawingStroke& s : pic.strokes)
        if (s.kind == kind && nth-- == 0) return &s;
    return nullptr;
}

// Rectangles, ellipses and lines are held as two points, so a stroke's expected place is written
// as its two corners.
QPolygonF corners(double x1, double y1, double x2, double y2) { return QPolygonF{QPointF(x1, y1), QPointF(x2, y2)}; }

TEST_F(ReportTest, ControlKindsBecomeTheirObjects) {
    // Each case: the control, the placement, and a check of what was added
    // (nothing when check is empty). Offsets are (10, 20).
    using Check = std::function<void(const Report&)>;
    auto text = [](QRectF rect, QString t) -> Check {
        return [=](const Report& r) {
            const auto& o = std::get<ReportText>(r.pageObjects.at(0));
            EXPECT_EQ(o.text, t);
            EXPECT_EQ(o.rectPx.topLeft(), rect.topLeft());
            EXPECT_EQ(o.rectPx.height(), rect.height());
            if (rect.width() > 0) {
                EXPECT_EQ(o.rectPx.width(), rect.width());
            }
        };
    };
    auto picture = [](QRectF rect, std::function<void(const ReportPicture&)> more) -> Check {
        return [=](const Report& r) {
            const auto& o = std::get<ReportPicture>(r.pageObjects.at(0));
            EXPECT_EQ(o.rectPx, rect);
            more(o);
        };
    };
    // A picture much smaller than its label: the case that uses it expects the 4 x 4 image to be
    // kept with stretch set, not scaled up beforehand to 30 x 20.
    const QImage dot = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    }();
    struct Case {
        const char* name;
        Made made;
        ControlPlacement placement;
        Check check;
    };
    // Widened shifts a control by the offset and makes it 5 wider: the edit at (5, 6), 100 wide,
    // goes to (15, 26), 105 wide. In place it keeps its own rectangle. An empty check stands for a
    // control that must be left out, such as an edit with no text, whereas an empty edit with an
    // input mask still makes an object.
    Case cases[] = {
        {"edit", make<QLineEdit>({5, 6, 100, 24}, [](QLineEdit& e) { e.setText(QStringLiteral("abc")); }),
         ControlPlacement::Widened, text({15, 26, 105, 24}, QStringLiteral("abc"))},
        {"empty edit", make<QLineEdit>({5, 6, 100, 24}, [](QLineEdit&) {}), ControlPlacement::Widened, nullptr},
        {"hidden wide edit",
         make<WideEdit>({5, 6, 100, 24},
                        [](WideEdit& e) {
                            e.setText(QStringLiteral("變數"));
                            e.hide();
                        }),
         ControlPlacement::Widened, nullptr},
        {"empty masked edit",
         make<QLineEdit>({5, 6, 100, 24}, [](QLineEdit& e) { e.setInputMask(QStringLiteral("999")); }),
         ControlPlacement::Widened, [](const Report& r) { EXPECT_EQ(r.pageObjects.size(), 1u); }},
        {"combo box", make<QComboBox>({0, 0, 80, 24}, [](QComboBox& c) { c.addItem(QStringLiteral("中國銀行")); }),
         ControlPlacement::Widened, text({10, 20, 85, 24}, QStringLiteral("中國銀行"))},
        {"memo", make<WideMemo>({0, 0, 80, 40}, [](WideMemo& m) { m.setPlainText(QStringLiteral("Memo1\nMemo2")); }),
         ControlPlacement::InPlace, text({0, 0, 80, 40}, QStringLiteral("Memo1\nMemo2"))},
        {"rich edit",
         make<QTextEdit>({0, 0, 80, 40}, [](QTextEdit& m) { m.setPlainText(QStringLiteral("RichEdit1")); }),
         ControlPlacement::Widened, text({10, 20, 85, 40}, QStringLiteral("RichEdit1"))},
        {"date picker", make<QDateEdit>({0, 0, 90, 24}, [](QDateEdit& d) { d.setDate(QDate(2026, 12, 17)); }),
         ControlPlacement::Widened,
         text({10, 20, 95, 24}, QLocale::system().toString(QDate(2026, 12, 17), QLocale::ShortFormat))},
        {"label: as wide as its text, 5 higher",
         make<QLabel>({30, 40, 200, 16}, [](QLabel& l) { l.setText(QStringLiteral("支票")); }),
         ControlPlacement::Widened,
         [](const Report& r) {
             // (30, 40) plus the offset is (40, 60) and 16 + 5 gives 21. The width must come from
             // the two characters, so anything near the label's own 200 is wrong; the bounds are
             // loose since it depends on the font.
             const auto& o = std::get<ReportText>(r.pageObjects.at(0));
             EXPECT_EQ(o.rectPx.topLeft(), QPointF(40, 60));
             EXPECT_EQ(o.rectPx.height(), 21);
             EXPECT_GT(o.rectPx.width(), 10);
             EXPECT_LT(o.rectPx.width(), 60);
         }},
        {"label in place", make<QLabel>({30, 40, 200, 16}, [](QLabel& l) { l.setText(QStringLiteral("Label1")); }),
         ControlPlacement::InPlace, text({30, 40, 200, 16}, QStringLiteral("Label1"))},
        {"grey label",
         make<QLabel>({30, 40, 200, 16},
                      [](QLabel& l) {
                          l.setText(QStringLiteral("(可按以上鈕制加入和更改支票格式)"));
                          QPalette p = l.palette();
                          // This grey is what keeps the label out; the same label in an ordinary
                          // colour would be converted.
                          p.setColor(QPalette::WindowText, QColor(128, 128, 128));
                          l.setPalette(p);
                      }),
         ControlPlacement::Widened, nullptr},
        {"empty label", make<QLabel>({30, 40, 200, 16}, [](QLabel&) {}), ControlPlacement::Widened, nullptr},
        {"image",
         make<QLabel>({1, 2, 30, 20},
                      [&](QLabel& l) {
                          l.setPixmap(QPixmap::fromImage(dot));
                          l.setScaledContents(true);
                      }),
         ControlPlacement::Widened,
         picture({11, 22, 30, 20},
                 [](const ReportPicture& p) {
                     EXPECT_TRUE(p.stretch);
                     EXPECT_EQ(p.image.size(), QSize(4, 4));
                 })},
        {"checked box 80 x 17",
         make<QCheckBox>({0, 0, 80, 17},
                         [](QCheckBox& c) {
                             c.setText(QStringLiteral("CheckBox1"));
                             c.setChecked(true);
                         }),
         ControlPlacement::Widened,
         picture({10, 20, 85, 17},
                 [](const ReportPicture& p) {
                     // Strokes are measured from the picture's own corner, not the page: the box
                     // is 13 pixels square at (3, 1) and the caption starts at 23, right of it.
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Rectangle)->points, corners(3, 1, 16, 14));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Polyline)->points, (QPolygonF{{3, 3}, {9, 12}, {15, 3}}));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Text)->text, QStringLiteral("CheckBox1"));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Text)->points[0], QPointF(23, 1));
                 })},
        {"unchecked box: no tick", make<QCheckBox>({0, 0, 80, 17}, [](QCheckBox&) {}), ControlPlacement::InPlace,
         picture({0, 0, 80, 17},
                 [](const ReportPicture& p) { EXPECT_EQ(strokeOf(p, DrawingStroke::Polyline), nullptr); })},
        {"chosen radio", make<QRadioButton>({0, 0, 90, 20}, [](QRadioButton& b) { b.setChecked(true); }),
         ControlPlacement::Widened,
         picture({10, 20, 95, 20},
                 [](const ReportPicture& p) {
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Ellipse, 0)->points, corners(3, 3, 16, 16));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Ellipse, 1)->points, corners(5, 5, 13, 13));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Ellipse, 1)->brush.color(), QColor(Qt::black));
                 })},
        {"panel with a bevel", make<Panel>({0, 0, 100, 40}, [](Panel& p) { p.setCaption(QStringLiteral("Panel1")); }),
         ControlPlacement::Widened,
         picture({10, 20, 105, 40},
                 [](const ReportPicture& p) {
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Rectangle)->points, corners(1, 1, 105, 40));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Text)->points[0], QPointF(20, 7));
                 })},
        {"panel without bevels",
         make<Panel>({0, 0, 100, 40}, [](Panel& p) { p.setBevels(Panel::BevelNone, Panel::BevelNone); }),
         ControlPlacement::InPlace,
         picture({0, 0, 100, 40},
                 [](const ReportPicture& p) { EXPECT_EQ(strokeOf(p, DrawingStroke::Rectangle), nullptr); })},
        {"group box caption",
         make<QGroupBox>({0, 0, 120, 60}, [](QGroupBox& g) { g.setTitle(QStringLiteral("GroupBox1")); }),
         ControlPlacement::Widened,
         picture({10, 20, 125, 76},
                 [](const ReportPicture& p) {
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Text)->text, QStringLiteral(" GroupBox1 "));
                     // The picture is 76 high, 16 more than the box, but the frame still ends at
                     // 60. It starts at 8, so that the caption's text sits across the top line.
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Rectangle)->points, corners(1, 8, 125, 60));
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Rectangle)->pen.color(), QColor(192, 192, 192));
                 })},
        {"1-pixel shape is a line", make<Shape>({0, 0, 200, 1}, [](Shape&) {}), ControlPlacement::Widened,
         picture({10, 20, 205, 1},
                 [](const ReportPicture& p) {
                     // A shape 1 pixel high has no room for an outline, so a single level line of
                     // 205 takes its place.
                     ASSERT_EQ(p.strokes.size(), 1u);
                     EXPECT_EQ(p.strokes[0].kind, DrawingStroke::Line);
                     EXPECT_EQ(p.strokes[0].points, corners(0, 0, 205, 0)) << "level, not running off the picture";
                 })},
        {"ellipse shape in place", make<Shape>({0, 0, 50, 30}, [](Shape& s) { s.setKind(Shape::Circle); }),
         ControlPlacement::InPlace,
         picture({0, 0, 50, 30},
                 [](const ReportPicture& p) {
                     EXPECT_EQ(strokeOf(p, DrawingStroke::Ellipse)->points, corners(1, 1, 50, 30));
                 })},
        {"push button: not a kind",
         make<QPushButton>({0, 0, 50, 30}, [](QPushButton& b) { b.setText(QStringLiteral("OK")); }),
         ControlPlacement::Widened, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        const QPoint offset = c.placement == ControlPlacement::Widened ? QPoint(10, 20) : QPoint(0, 0);
        const bool added = addControlToReport(report, *c.made.control, offset, c.placement);
        EXPECT_EQ(added, bool(c.check));
        EXPECT_EQ(report.pageObjects.size(), c.check ? 1u : 0u);
        if (c.check && !report.pageObjects.empty()) c.check(report);
    }
}

TEST_F(ReportTest, ContainerChildrenInOrderAndNotInsideConvertedOnes) {
    QWidget panel;
    auto* first = new QLabel(QStringLiteral("first"), &panel);
    auto* box = new QGroupBox(QStringLiteral("box"), &panel);
    new QLabel(QStringLiteral("inside"), box);
    auto* last = new QLineEdit(QStringLiteral("last"), &panel);
    first->setGeometry(0, 0, 50, 16);
    last->setGeometry(0, 100, 50, 20);

    Report direct;
    // With false the direct children are taken, in the order they were created, and the search
    // stops at the box, which becomes one picture with its caption.
    addControlsToReport(direct, panel, {}, false);
    ASSERT_EQ(direct.pageObjects.size(), 3u);
    EXPECT_EQ(std::get<ReportText>(direct.pageObjects[0]).text, QStringLiteral("first"));
    EXPECT_TRUE(std::holds_alternative<ReportPicture>(direct.pageObjects[1]));
    EXPECT_EQ(std::get<ReportText>(direct.pageObjects[2]).text, QStringLiteral("last"));

    Report all;
    addControlsToReport(all, panel, {}, true);
    EXPECT_EQ(all.pageObjects.size(), 4u) << "by components, every widget held is converted";
}

// A panel holding one control of every kind the converter knows.
struct SamplePanel {
    QWidget panel;
    // The controls are spaced apart so that the regions searched for ink further down hold one
    // control each. They are children of panel and go with it.
    SamplePanel() {
        panel.resize(700, 400);
        auto place = [this](QWidget* w, QRect g) { w->setGeometry(g); };
        auto* label = new QLabel(QStringLiteral("支票號碼"), &panel);
        place(label, {0, 0, 120, 20});
        auto* wide = new WideLabel(QStringLiteral("陳大文 Chan"), &panel);
        place(wide, {200, 0, 150, 20});
        auto* edit = new QLineEdit(QStringLiteral("EditText"), &panel);
        place(edit, {0, 40, 120, 24});
        auto* combo = new QComboBox(&panel);
        combo->addItem(QStringLiteral("ComboText"));
        place(combo, {200, 40, 120, 24});
        auto* memo = new WideMemo(QStringLiteral("MemoOne\nMemoTwo"), &panel);
        place(memo, {400, 40, 120, 60});
        auto* check = new QCheckBox(QStringLiteral("CheckBox1"), &panel);
        check->setChecked(true);
        place(check, {0, 120, 120, 17});
        auto* radio = new QRadioButton(QStringLiteral("RadioButton1"), &panel);
        radio->setChecked(true);
        place(radio, {200, 120, 140, 20});
        auto* sub = new Panel(&panel);
        sub->setCaption(QStringLiteral("Panel1"));
        place(sub, {0, 170, 150, 40});
        auto* box = new QGroupBox(QStringLiteral("GroupBox1"), &panel);
        place(box, {200, 170, 150, 60});
        auto* line = new Shape(&panel);
        place(line, {0, 260, 300, 1});
        auto* ellipse = new Shape(&panel);
        ellipse->setKind(Shape::Ellipse);
        place(ellipse, {400, 170, 100, 60});
        auto* grey = new QLabel(QStringLiteral("GreyHint"), &panel);
        QPalette p = grey->palette();
        p.setColor(QPalette::WindowText, QColor(128, 128, 128));
        grey->setPalette(p);
        place(grey, {0, 300, 120, 20});
    }
};

// The first page as the "VellaroPDF" queue printed the report (a job named
// after jobName), rendered at 96 dpi into pngStem.png; null, the test failed,
// when no PDF came.
QImage printedThroughQueue(const Report& report, const QString& jobName, const QString& pngStem) {
    const QString job = QStringLiteral("report-test-%1-%2").arg(jobName).arg(QCoreApplication::applicationPid());
    QString error;
    // EXPECT and not ASSERT, as ASSERT returns without a value and this function has one to give.
    EXPECT_TRUE(printReportTo(report, QStringLiteral("VellaroPDF"), job, &error)) << error.toStdString();
    const QString printed = waitForQueuePdf(job);
    EXPECT_FALSE(printed.isEmpty()) << "no PDF from the queue for " << job.toStdString();
    return printed.isEmpty() ? QImage() : renderPdfPage(printed, pngStem);
}

// Where a report pixel of the page template lands on the sheet.
QPointF onSheet(const Report& r, QPointF px) { return r.printableRectPx().topLeft() + px; }

TEST_F(ReportTest, PanelPrintsThroughTheQueueWhereQtsPdfPutsItsTexts) {
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull())
        << "the CUPS queue VellaroPDF is missing: run scripts/printer.sh";
    SamplePanel sample;
    Report report;
    // At 96 pixels to the inch 12.5 mm is 47.2 and 6 mm is 22.7, cut to whole pixels.
    const QPoint offset(47, 22);  // 12.5 mm and 6 mm
    addControlsToReport(report, sample.panel, offset, false);

    // Texts and their places, from Qt's own PDF of the same pages.
    const QString pdf = path(QStringLiteral("panel.pdf"));
    QString error;
    ASSERT_TRUE(writeReportPdf(report, pdf, &error)) << error.toStdString();
    const auto words = pdfWords(pdf);
    // Places are in the panel's pixels and combine a control's corner with where its text starts
    // inside it: the check box at (0, 120) and a text at (23, 1) give (23, 121), the panel at (0,
    // 170) and (20, 7) give (20, 177). The group box's caption begins with a space that is no part
    // of the word, so the width of that space is added to 205.
    const struct {
        const char* text;
        QPointF at;
    } texts[] = {
        {"支票號碼", {0, 0}},
        {"EditText", {0, 40}},
        {"ComboText", {200, 40}},
        {"MemoOne", {400, 40}},
        {"CheckBox1", {23, 121}},
        {"RadioButton1", {223, 121}},
        {"Panel1", {20, 177}},
        {"GroupBox1", {205 + QFontMetricsF(reportFont(sample.panel.font())).horizontalAdvance(QLatin1Char(' ')), 171}},
    };
    for (const auto& t : texts) {
        const PdfWord* w = findWord(words, QString::fromUtf8(t.text));
        ASSERT_NE(w, nullptr) << t.text;
        const QPointF expected = onSheet(report, t.at + QPointF(offset));
        EXPECT_NEAR(w->xMinPx, expected.x(), 1.0) << t.text;
        EXPECT_NEAR(w->yMinPx, expected.y(), 1.5) << t.text;
    }
    EXPECT_NE(findWord(words, QStringLiteral("MemoTwo")), nullptr);
    EXPECT_EQ(findWord(words, QStringLiteral("GreyHint")), nullptr) << "a grey label does not print";

    // The queue prints the same page with the ink at the same places.
    const QImage page = printedThroughQueue(report, QStringLiteral("panel"), path(QStringLiteral("queue")));
    // A4, 210 by 297 mm, is 794 by 1123 pixels at 96 to the inch. Any other size would mean that
    // the regions below no longer match.
    ASSERT_EQ(page.size(), QSize(794, 1123));
    // The same page drawn by the program itself is the measure, so the test needs no fixed ink
    // positions.
    const QImage own = renderReportPage(report.layout()[0]);
    const QPoint origin = onSheet(report, QPointF(offset)).toPoint();
    // Several regions reach a little past their controls, so a stroke that strays outside is still
    // seen. The line at y 260 is looked for from 255 to 264.
    const struct {
        const char* what;
        QRect region;
    } inks[] = {
        {"label", QRect(0, 0, 120, 20)},          {"check box", QRect(0, 120, 125, 17)},
        {"1-pixel line", QRect(0, 255, 310, 10)}, {"panel frame", QRect(0, 170, 160, 45)},
        {"ellipse", QRect(395, 165, 115, 70)},    {"group box", QRect(195, 165, 165, 85)},
    };
    for (const auto& i : inks) {
        const QRect region = i.region.translated(origin);
        const QRect queueInk = inkBox(page, region), ownInk = inkBox(own, region);
        // Two empty boxes would agree with each other, so ink has to be there first.
        ASSERT_FALSE(queueInk.isEmpty()) << i.what;
        EXPECT_NEAR(queueInk.left(), ownInk.left(), 1) << i.what;
        EXPECT_NEAR(queueInk.top(), ownInk.top(), 1) << i.what;
        EXPECT_NEAR(queueInk.right(), ownInk.right(), 1) << i.what;
        EXPECT_NEAR(queueInk.bottom(), ownInk.bottom(), 1) << i.what;
    }
    const QRect line = inkBox(page, QRect(0, 255, 310, 10).translated(origin));
    EXPECT_EQ(line, QRect(origin + QPoint(0, 260), QSize(305, 1))) << "the shape's line, 5 pixels longer";
    page.save(QCoreApplication::applicationDirPath() + QStringLiteral("/panel_report.png"));
}

// A text wider than its column ends in "…" inside the cell's padding, on
// Qt's PDF (the words) and on the queue's (the ink), never cut at the border.
TEST_F(ReportTest, TextsWiderThanTheirColumnEndInAnEllipsisInsideTheCell) {
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull())
        << "the CUPS queue VellaroPDF is missing: run scripts/printer.sh";
    const QString longName = QStringLiteral("Acme Trading Company Limited");
    const double nameWidthPx = 120;
    // The name has to be too wide by a clear 20 pixels, or a font with narrower letters could let
    // it fit and the test would show nothing.
    ASSERT_GT(QFontMetricsF(reportCellFont()).horizontalAdvance(longName), nameWidthPx + 20);
    Report report;
    report.table = numberedTable(4, {60, nameWidthPx, 80});
    report.table->rows[1][1] = longName;
    report.table->rows[2][1] = QStringLiteral("Acme");
    report.table->rows[3][1] = QStringLiteral("Acme Trading Company Limited\nAcme");  // two lines, the first too wide
    report.table->rows[4][1] = QString(60, QLatin1Char('_'));                         // ink along the whole line
    const ReportPage page = report.layout().at(0);
    const auto cells = cellsOf(page);
    // Three columns, so cell 4 is row 1, column 1. Its text is still whole in the layout:
    // shortening is left to the painting.
    ASSERT_EQ(cells[4]->text, longName);
    // Cells are placed from the page's origin, words and ink from the sheet's corner, so the
    // origin is added before they are compared.
    const QRectF nameCell = cells[4]->rectPx.translated(page.originPx);
    const double insideRightPx = nameCell.right() - Report::cellPaddingPx;

    const QString pdf = path(QStringLiteral("long-names.pdf"));
    QString error;
    ASSERT_TRUE(writeReportPdf(report, pdf, &error)) << error.toStdString();
    const auto words = pdfWords(pdf);
    EXPECT_EQ(findWord(words, QStringLiteral("Limited")), nullptr) << "the whole name does not fit";
    int ellipses = 0;
    for (const PdfWord& w : words) {
        // Just words that start within the name column are looked at; the others have different
        // borders.
        if (w.xMinPx < nameCell.left() || w.xMinPx > nameCell.right()) continue;
        EXPECT_LE(w.xMaxPx, insideRightPx + 0.5) << w.text.toStdString();
        if (w.text.endsWith(QStringLiteral("..."))) ++ellipses;  // "…" after the words' NFKC
    }
    EXPECT_EQ(ellipses, 3) << "the long name, the long line of the two and the underscores";
    EXPECT_NE(findWord(words, QStringLiteral("Acme")), nullptr) << "a text that fits is whole";

    // The queue prints the text where Qt paints it, and Qt paints no ink of
    // it in the cell's right padding.
    const QImage sheet = printedThroughQueue(report, QStringLiteral("long-names"), path(QStringLiteral("long-names")));
    ASSERT_FALSE(sheet.isNull());
    const QImage own = renderReportPage(page);
    for (int row = 1; row <= 4; ++row) {
        // row * 3 + 1 is the name cell of each data row: 4, 7, 10 and 13.
        const QRectF cell = cells[size_t(row * 3 + 1)]->rectPx.translated(page.originPx);
        // Up to the pixel before the frame's right line, clear of the other lines.
        const QRect inside(QPoint(int(cell.left()) + 2, int(cell.top()) + 2),
                           QPoint(int(cell.right()) - 1, int(cell.bottom()) - 2));
        const QRect queueInk = inkBox(sheet, inside), ownInk = inkBox(own, inside);
        ASSERT_FALSE(queueInk.isEmpty()) << row;
        EXPECT_NEAR(queueInk.right(), ownInk.right(), 1) << row;
        EXPECT_LE(ownInk.right(), int(insideRightPx)) << "row " << row << ": the text stays clear of the border";
    }
}

}  // namespace
