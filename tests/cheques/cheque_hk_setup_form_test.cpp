// The cheque layout designer: typed places and widths, the item list and the
// canvas selection in step, fonts and colours through save and reload,
// templates, the offset and name checks, moving labels with the mouse and
// the keys, and a designed layout printed from the cheque print window.
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_templates.h"
#include "engine/ansi_codec.h"
#include "money/amount_words.h"
#include "store/korvex_cursor.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "widgets/form_designer.h"
#include "widgets/glyph_button.h"
#include "widgets/report_preview.h"
#include "widgets/ruler.h"
#include "widgets/wide_controls.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRadioButton>

namespace {

// Finds the message label by its object name. A dialog without one gives an empty string, so a
// wrong dialog shows up as a text mismatch in the caller's check and not as a crash.
QString messageOf(QDialog& window) {
    auto* msg = window.findChild<QLabel*>(QStringLiteral("msg"));
    return msg ? msg->text() : QString();
}

// Copies the font record into a vector, whose contents GoogleTest can compare and print byte by
// byte when a check fails.
std::vector<uint8_t> bytesOf(const FontRecord& r) { return {r.bytes.begin(), r.bytes.end()}; }

// The fixture for the designer tests. Its helpers drive real widgets with key and mouse events.
// Modal windows are answered ahead of time: each ModalSeam::answer call queues a handler, and the
// handlers are used up in the order they were queued, one for each window that opens. A handler
// must therefore be queued before the action that opens its window, and a test that expects no
// window queues none.
class LayoutDesigner : public WindowTest {
protected:
    // The base class sets up first. The database is already constructed by then, as a member, and
    // a failed assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
    }

    // Types into an edit and presses Enter there.
    static void typeAndEnter(QLineEdit* edit, const QString& text) {
        // setText replaces whatever the field held, so the typed value doesn't depend on focus or
        // on the text shown before. The Return key is what makes the form act on it.
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // A click on a canvas label, with Shift to add it to the selection.
    static void click(QLabel* label, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The point is relative to the label and just inside its top left corner, so it hits even
        // a very small label.
        QTest::mouseClick(label, Qt::LeftButton, modifiers, QPoint(3, 3));
    }
    // Presses the label, drags it by `by` in one move and lets go. (QTest
    // sends the events to the label itself, at places taken from where it
    // stands when each event is made.)
    static void drag(QWidget* label, QPoint by) {
        // The grip is used for both press and release: once the label has followed the mouse, the
        // same point of the label is under the pointer again. Releasing at grip + by would count
        // the distance a second time.
        const QPoint grip(3, 3);
        QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(label, grip + by);
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, grip);
    }

    // Answers the next message, keeping its text.
    void answerMessage(QString& shown) {
        // The handler runs later, when the message opens, and writes through the reference, so the
        // caller's string must still exist then. F4 closes the message.
        ModalSeam::answer([&shown](QDialog& w) {
            shown = messageOf(w);
            pressKey(w, Qt::Key_F4);
        });
    }
    // Answers the font dialog with `font`, then the colour dialog with
    // `color` (cancelled when invalid).
    static void answerFont(const QFont& font, const QColor& color) {
        // The font is captured by value because the handler runs after this function has returned.
        // The cast to a reference throws if some other dialog opens first, so a wrong order of
        // dialogs can't pass unnoticed.
        ModalSeam::answer([font](QDialog& w) {
            auto& dialog = dynamic_cast<QFontDialog&>(w);
            dialog.setCurrentFont(font);
            dialog.accept();
        });
        // Queued second because the form asks for the colour after the font has been accepted. An
        // invalid QColor stands for the user cancelling this second dialog.
        ModalSeam::answer([color](QDialog& w) {
            auto& dialog = dynamic_cast<QColorDialog&>(w);
            if (!color.isValid()) {
                dialog.reject();
                return;
            }
            dialog.setCurrentColor(color);
            dialog.accept();
        });
    }
    // Reads back a stored layout by its position, 0 being the first, and commits after the read.
    // The check is an EXPECT because GoogleTest's ASSERT macros can't be used in a function that
    // returns a value; a missing layout therefore fails the test but still returns a default one.
    static LayoutDesign storedLayout(int position = 0) {
        std::optional<LayoutDesign> stored = layoutDesignAt(position);
        theDatabase.commit();
        EXPECT_TRUE(stored);
        return stored.value_or(LayoutDesign{});
    }

    // A member, so it is constructed before SetUp runs and lasts until the test is over. Each test
    // gets its own.
    TestDatabase db;
};

// Checks the form before and after show(), because the two states differ: the places, widths and
// item list are there from construction, while the sample texts and the first selection come with
// showing.
TEST_F(LayoutDesigner, StartsWithTheDesignedItems) {
    TChequeHKSetupForm form(nullptr);
    EXPECT_EQ(form.payee->pos(), QPoint(80, 96));
    EXPECT_EQ(form.payee->width(), 377);
    EXPECT_EQ(form.dollar2->width(), 640);
    EXPECT_EQ(form.amount->pos(), QPoint(488, 128));
    EXPECT_EQ(form.year->pos(), QPoint(552, 48));
    EXPECT_TRUE(form.payeeOnly->font().underline());
    EXPECT_EQ(form.data->count(), chequeItemCount);
    EXPECT_EQ(form.data->itemText(designTag(ChequeItem::dollar2)), "DOLLAR TWO");
    EXPECT_EQ(form.cross->text(), "XXXXXX");
    EXPECT_EQ(form.FormDesigner1->controlCount(), 0);

    form.show();  // the samples of a filled cheque
    EXPECT_EQ(form.dollar1->text(),
              drawableText(QString::fromStdU16String(hongKongDollarSample()), form.dollar1->font()));
    // The words for the 45 cents of the sample amount 123.45, which the second line carries on its
    // own.
    EXPECT_EQ(form.dollar2->text(), "肆角伍仙正");
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form.day->text(), QString::number(today.day()));
    EXPECT_EQ(form.year->text(), QString::number(today.year()));
    QTest::mouseClick(form.englishDollar, Qt::LeftButton);
    EXPECT_EQ(form.dollar2->text(), "AND CENTS FORTY FIVE  ONLY");
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    EXPECT_EQ(form.amount->text(), "**123.45**");
    QTest::mouseClick(form.manYear, Qt::LeftButton);
    // The year counted from 1911, as in the Republic of China calendar: 2024 would show as 113.
    EXPECT_EQ(form.year->text(), QString::number(today.year() - 1911));
    // Taken just before the text changes, so that the growth measured below comes from the longer
    // text alone.
    const int before = form.bearer->width();
    form.cross->setText("NOT NEGOTIABLE");
    EXPECT_EQ(form.bearer->text(), "NOT NEGOTIABLE");
    EXPECT_GT(form.bearer->width(), before);  // sizes itself
}

// Runs a table of typed values, each on a new form. Centimetres become pixels at 37.7952756 to the
// centimetre with the fraction cut off: 2.5 gives 94.49 and so 94, 1 gives 37.80 and so 37, and 5
// gives 188.98 and so 188. Rounding to the nearest pixel would fail the last two.
TEST_F(LayoutDesigner, TypedPlacesAndWidthsGoToTheSelectedLabels) {
    struct Case {
        const char* what;
        std::vector<ChequeItem> selected;
        // A pointer to member, since the table is built before any form exists; it is applied to
        // each case's own form further down.
        QLineEdit* TChequeHKSetupForm::*edit;
        QString typed;
        // Expected left, top, width of each selected label, -1 for unchanged.
        int left, top, width;
        // Empty when the value must be taken, or ignored, without a message.
        QString message;
    };
    // The first case selects two labels to show that a typed place goes to both of them. In the
    // refused cases all three numbers are -1: a message must leave the label where and as wide as
    // it was.
    const Case cases[] = {
        {"2.5 cm is pixel 94",
         {ChequeItem::payee, ChequeItem::amount},
         &TChequeHKSetupForm::left,
         "2.5",
         94,
         -1,
         -1,
         {}},
        {"top too", {ChequeItem::day}, &TChequeHKSetupForm::top, "1", -1, 37, -1, {}},
        {"not a number: ignored", {ChequeItem::payee}, &TChequeHKSetupForm::left, "abc", -1, -1, -1, {}},
        {"beyond the cheque", {ChequeItem::payee}, &TChequeHKSetupForm::left, "21", -1, -1, -1, "超出支票範圍."},
        {"a width for a fixed-size label", {ChequeItem::payee}, &TChequeHKSetupForm::width, "5", -1, -1, 188, {}},
        {"a width for a self-sizing label", {ChequeItem::amount}, &TChequeHKSetupForm::width, "5", -1, -1, -1, {}},
        {"a width that is not a number",
         {ChequeItem::dollar1},
         &TChequeHKSetupForm::width,
         "x",
         -1,
         -1,
         -1,
         "闊度輸入錯誤."},
        {"no width", {ChequeItem::dollar1}, &TChequeHKSetupForm::width, "0", -1, -1, -1, "闊度輸入錯誤."},
    };
    for (const Case& c : cases) {
        TChequeHKSetupForm form(nullptr);
        // The form is never shown here, so its selection starts empty and holds exactly the items
        // of the case.
        for (ChequeItem item : c.selected) form.FormDesigner1->selectControl(form.itemLabel(item));
        std::vector<QRect> before;
        for (ChequeItem item : c.selected) before.push_back(form.itemLabel(item)->geometry());
        QString shown;
        // Queued only when a message is due. An answer left over would otherwise be waiting for a
        // later window.
        if (!c.message.isEmpty()) answerMessage(shown);
        typeAndEnter(form.*c.edit, c.typed);
        EXPECT_EQ(shown, c.message) << c.what;
        for (size_t i = 0; i < c.selected.size(); ++i) {
            const QRect now = form.itemLabel(c.selected[i])->geometry();
            // Checks the values that should stay as well as the one that should change, so a typed
            // left place that also shifted the top or the width would fail.
            EXPECT_EQ(now.left(), c.left < 0 ? before[i].left() : c.left) << c.what;
            EXPECT_EQ(now.top(), c.top < 0 ? before[i].top() : c.top) << c.what;
            EXPECT_EQ(now.width(), c.width < 0 ? before[i].width() : c.width) << c.what;
        }
    }
}

// The designer opens on the item its list shows, selected, with its place in
// the fields, so that a place typed at once moves it.
TEST_F(LayoutDesigner, OpensWithTheListedItemSelectedAndItsPlaceShown) {
    TChequeHKSetupForm form(nullptr);
    form.show();
    form.activateWindow();
    EXPECT_EQ(form.data->currentText(), "A/C PAYEE ONLY");
    EXPECT_EQ(form.FormDesigner1->selection(), std::vector<QWidget*>{form.payeeOnly});
    EXPECT_EQ(form.left->text(), "6.35");  // 240 px
    EXPECT_EQ(form.top->text(), "1.06");   // 40 px
    EXPECT_FALSE(form.width->text().isEmpty());
    form.left->setFocus();
    // Selects the 6.35 shown on opening, so that the typed characters replace it and aren't added
    // to it.
    form.left->selectAll();
    QTest::keyClicks(form.left, QStringLiteral("2.5"));
    QTest::keyClick(form.left, Qt::Key_Return);
    EXPECT_EQ(form.payeeOnly->x(), 94);
}

// Each label's tag is its place in the item list and among the canvas's
// children (the order the preview prints them in), whatever order the
// cheque keeps its items in.
TEST_F(LayoutDesigner, EachLabelsTagIsItsPlaceInTheItemList) {
    // One row for each label: its tag, the form's member that holds it, and the text the list must
    // show at that index.
    struct Case {
        int tag;
        QLabel* TChequeHKSetupForm::*label;
        const char* listed;
    };
    const Case cases[] = {
        {0, &TChequeHKSetupForm::payeeOnly, "A/C PAYEE ONLY"},
        {1, &TChequeHKSetupForm::payee, "PAYEE"},
        {2, &TChequeHKSetupForm::dollar1, "DOLLAR ONE"},
        {3, &TChequeHKSetupForm::dollar2, "DOLLAR TWO"},
        {4, &TChequeHKSetupForm::day, "DAY"},
        {5, &TChequeHKSetupForm::month, "MONTH"},
        {6, &TChequeHKSetupForm::year, "YEAR"},
        {7, &TChequeHKSetupForm::bearer, "BEARER"},
        {8, &TChequeHKSetupForm::amount, "AMOUNT"},
    };
    TChequeHKSetupForm form(nullptr);
    form.show();
    form.activateWindow();
    std::vector<QObject*> labels;
    // Collects the labels in the order of the canvas's child list and passes over children that
    // aren't labels, so that the position in this vector can be compared with the tag.
    for (QObject* child : form.Panel1->children())
        if (qobject_cast<QLabel*>(child) != nullptr) labels.push_back(child);
    // An assertion that stops the test, because the loop below indexes the vector by tag and would
    // run past the end if a label were missing.
    ASSERT_EQ(labels.size(), std::size(cases));
    for (const Case& c : cases) {
        QLabel* label = form.*c.label;
        EXPECT_EQ(labels[size_t(c.tag)], label) << c.listed;
        EXPECT_EQ(form.data->itemText(c.tag), c.listed);
        // Chosen in the list by a key, from its neighbour.
        form.data->setFocus();
        // Starts one place away so that the key press really changes the index. Tag 0 has nothing
        // above it and is reached from 1 with Up; any other tag, such as 8, is reached from the
        // one before it, 7, with Down.
        form.data->setCurrentIndex(c.tag == 0 ? 1 : c.tag - 1);
        QTest::keyClick(form.data, c.tag == 0 ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(form.FormDesigner1->selection(), std::vector<QWidget*>{label}) << c.listed;
        // Another label is clicked first to move the list off this item. Without that the index
        // would already be right from the key press, and the second click would prove nothing.
        click(c.tag == 0 ? form.payee : form.payeeOnly);
        click(label);
        EXPECT_EQ(form.data->currentIndex(), c.tag) << c.listed;
    }
}

// Follows one form through a run of steps in which each starts from the selection the last one
// left, so the order of the blocks matters.
TEST_F(LayoutDesigner, ItemListAndCanvasSelectionInStep) {
    TChequeHKSetupForm form(nullptr);
    form.show();
    form.activateWindow();
    // Choosing in the list selects that label alone.
    form.FormDesigner1->selectControl(form.payee);
    form.data->setFocus();
    form.data->setCurrentIndex(designTag(ChequeItem::dollar1));
    // A key press is what a user would do: it moves the list from DOLLAR ONE to DOLLAR TWO, and
    // the payee selected before must drop out of the selection.
    QTest::keyClick(form.data, Qt::Key_Down);
    EXPECT_EQ(form.data->currentText(), "DOLLAR TWO");
    EXPECT_EQ(form.FormDesigner1->selection(), std::vector<QWidget*>{form.dollar2});
    EXPECT_EQ(form.left->text(), "2.12");    // 80 px
    EXPECT_EQ(form.top->text(), "5.72");     // 216 px
    EXPECT_EQ(form.width->text(), "16.93");  // 640 px
    // The hairlines mark the selected label's left edge on one ruler and its top edge on the
    // other, in pixels, while the fields beside them show centimetres.
    EXPECT_EQ(form.RsRuler1->hairLine(), 80);
    EXPECT_EQ(form.RsRuler4->hairLine(), 216);

    // Clicking a label selects its item; Shift adds and removes.
    click(form.amount);
    EXPECT_EQ(form.data->currentIndex(), designTag(ChequeItem::amount));
    EXPECT_EQ(form.FormDesigner1->selection(), std::vector<QWidget*>{form.amount});
    click(form.year, Qt::ShiftModifier);
    EXPECT_EQ(form.data->currentIndex(), designTag(ChequeItem::year));
    // The selection keeps the order in which labels were added, and the list shows the one clicked
    // last.
    EXPECT_EQ(form.FormDesigner1->selection(), (std::vector<QWidget*>{form.amount, form.year}));
    click(form.amount, Qt::ShiftModifier);
    EXPECT_EQ(form.FormDesigner1->selection(), std::vector<QWidget*>{form.year});

    // A band drawn over the date selects the three items.
    QTest::mousePress(form.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(460, 30));
    QTest::mouseMove(form.Panel1, QPoint(600, 60));
    QTest::mouseRelease(form.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(600, 60));
    EXPECT_EQ(form.FormDesigner1->selection(), (std::vector<QWidget*>{form.day, form.month, form.year}));
    EXPECT_EQ(form.data->currentIndex(), designTag(ChequeItem::day));
    // A click on the empty cheque clears the selection.
    QTest::mouseClick(form.Panel1, Qt::LeftButton, Qt::NoModifier, QPoint(700, 300));
    EXPECT_EQ(form.FormDesigner1->controlCount(), 0);
}

TEST_F(LayoutDesigner, GripSizesAFixedSizeLabelOnly) {
    TChequeHKSetupForm form(nullptr);
    form.show();
    click(form.payee);
    // Eight grips around a label that may be sized, four marks around one that may not.
    auto grips = [&] {
        // The grips are recognised by their size of 6 by 6 pixels among the visible direct
        // children of the canvas. A change to the grip size has to be made here too.
        std::vector<QWidget*> found;
        for (QWidget* child : form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->size() == QSize(6, 6)) found.push_back(child);
        return found;
    };
    ASSERT_EQ(grips().size(), 8u);
    // The right-hand grip: the one at the label's right edge, half way down.
    QWidget* right = nullptr;
    // The two corner grips on the right also lie at the right edge; the height test leaves them
    // out, as their centres are more than 3 pixels away from the label's middle.
    for (QWidget* g : grips())
        if (g->geometry().center().x() >= form.payee->geometry().right() &&
            std::abs(g->geometry().center().y() - form.payee->geometry().center().y()) <= 3)
            right = g;
    ASSERT_NE(right, nullptr);
    // Pressed at the middle of the grip and moved 50 pixels to the right. The release uses the
    // same point of the grip, which has moved along with the label's edge.
    QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseMove(right, QPoint(3 + 50, 3));
    QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(form.payee->width(), 377 + 50);
    EXPECT_EQ(form.width->text(), "11.30");  // 427 px

    click(form.amount);
    EXPECT_EQ(grips().size(), 4u);
}

TEST_F(LayoutDesigner, ShowsTheLayoutsPrinterByName) {
    // The place of the test print queue in the system's printer list, which can differ between
    // machines and so is looked up and not written in. The test can't run without that queue.
    const int queue = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
    ASSERT_GE(queue, 0) << "start the queue: bash scripts/printer.sh";
    LayoutDesign stored = initialDesign();
    stored.printer = int8_t(queue);  // the queue stands at the place of a printer now gone
    stored.printerName = u"Removed Printer";
    TChequeHKSetupForm form(nullptr);
    form.loadDesign(stored);
    // The stored number points at an existing printer, but the stored name doesn't match any. The
    // name decides, so nothing is selected; going by the number would send cheques to the wrong
    // printer.
    EXPECT_EQ(form.printer->currentIndex(), -1);
    stored.printer = 5;  // printers were removed before it
    stored.printerName = u"VellaroPDF";
    form.loadDesign(stored);
    EXPECT_EQ(form.printer->currentText(), "VellaroPDF");
    // Saved, the layout keeps the name and the place the printer has now.
    EXPECT_EQ(form.design().printerName, u"VellaroPDF");
    EXPECT_EQ(form.design().printer, queue);
}

// Takes a chosen font and colour all the way round: dialogs, labels, stored record, and a second
// form loaded from that record. The month is the control item, with unusual bytes and a colour
// that must come through unchanged.
TEST_F(LayoutDesigner, FontsAndColoursSurviveSaveAndReload) {
    // A stored layout whose month font has bytes of its own: they must come
    // back untouched, as must everything the user did not change.
    LayoutDesign stored = initialDesign();
    stored.name = "HSBC";
    stored.items[ChequeItem::month].font.bytes[24] = 7;
    stored.items[ChequeItem::month].font.bytes[59] = 0x5A;
    stored.items[ChequeItem::month].color = 0x00336699;
    TChequeHKSetupForm form(nullptr);
    form.loadDesign(stored);

    QFont chosen(QStringLiteral("DejaVu Serif"));
    // At 96 dots to the inch, 15 points are 15 * 96 / 72 = 20 pixels. The font record below holds
    // this as -20, the sign that marks a character height in a Windows font record.
    chosen.setPointSize(15);  // 20 pixels
    chosen.setBold(true);
    chosen.setItalic(true);
    chosen.setStyleName(QStringLiteral("Bold Italic"));  // as the dialog's style list names it
    chosen.setUnderline(true);
    form.FormDesigner1->selectControl(form.payee);
    form.FormDesigner1->selectControl(form.amount);
    // The first answer is for the designer itself, and its F5 opens the font dialog. It has to be
    // queued ahead of answerFont, or the font answer would be handed the designer window.
    ModalSeam::answer([](QDialog& w) {
        pressKey(w, Qt::Key_F5);
        w.close();
    });
    answerFont(chosen, QColor(200, 0, 0));
    form.showModal();

    ChequeHKSetup record;
    form.saveToSetup(record);
    // Both selected labels must have received the same choice, not just the first.
    for (const FontBytes* field : {&record.payeeFont, &record.amountFont}) {
        const FontRecord font(*field);
        EXPECT_EQ(font.faceName(), "DejaVu Serif");
        EXPECT_EQ(font.height(), -20);
        EXPECT_EQ(font.weight(), 700);
        EXPECT_TRUE(font.italic());
        EXPECT_TRUE(font.underline());
        EXPECT_FALSE(font.strikeOut());
    }
    // Each keeps the character set of the first selected label's font.
    EXPECT_EQ(FontRecord(record.amountFont).charset(), FontRecord::big5Charset);
    // Colours are stored with red in the lowest byte, so a red of 200 becomes 0xC8 and green and
    // blue stay 0.
    EXPECT_EQ(record.payeeColor, 0x000000C8);
    EXPECT_EQ(record.amountColor, 0x000000C8);
    EXPECT_EQ(bytesOf(FontRecord(record.monthFont)), bytesOf(stored.items[ChequeItem::month].font));
    EXPECT_EQ(record.monthColor, 0x00336699);
    EXPECT_EQ(record.dayColor, windowTextColor);

    TChequeHKSetupForm reloaded(nullptr);
    reloaded.loadFromSetup(record);
    const QFont font = reloaded.payee->font();
    EXPECT_EQ(font.family(), "DejaVu Serif");
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_EQ(reloaded.payee->palette().color(QPalette::WindowText), QColor(200, 0, 0));
}

TEST_F(LayoutDesigner, SecondLineOfWordsTakesTheFirstLinesFont) {
    TChequeHKSetupForm form(nullptr);
    // The new font does reach the second line on the canvas, but it doesn't outlast a save: after
    // reloading, that line has the font and colour of the first, which here are still the initial
    // ones.
    form.FormDesigner1->selectControl(form.dollar2);
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSize(30);
    answerFont(chosen, Qt::blue);
    form.fontButtonClick();
    EXPECT_EQ(form.dollar2->font().family(), "DejaVu Sans");

    ChequeHKSetup record;
    form.saveToSetup(record);
    TChequeHKSetupForm reloaded(nullptr);
    reloaded.loadFromSetup(record);
    EXPECT_EQ(reloaded.dollar2->font(), reloaded.dollar1->font());
    EXPECT_EQ(reloaded.dollar2->font().family(), QString::fromUtf8("細明體"));
    EXPECT_EQ(reloaded.dollar2->palette().color(QPalette::WindowText),
              reloaded.dollar1->palette().color(QPalette::WindowText));
}

TEST_F(LayoutDesigner, CancelledFontChangesNothing) {
    TChequeHKSetupForm form(nullptr);
    const QFont before = form.payee->font();
    form.fontButtonClick();  // nothing selected: no dialog
    form.FormDesigner1->selectControl(form.payee);
    // One answer is queued, for the font dialog. Rejecting that dialog must end the matter without
    // going on to the colour.
    ModalSeam::answer([](QDialog& w) { w.reject(); });
    form.fontButtonClick();
    EXPECT_EQ(form.payee->font(), before);
    // A cancelled colour keeps the label's colour with the new font.
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSize(12);
    answerFont(chosen, QColor());
    form.fontButtonClick();
    EXPECT_EQ(form.payee->font().family(), "DejaVu Sans");
    ChequeHKSetup record;
    form.saveToSetup(record);
    // The font was accepted and the colour cancelled, so the record must still hold the colour the
    // label started with.
    EXPECT_EQ(record.payeeColor, windowTextColor);
}

// The font dialog opens on the label's own font: accepted as offered it
// changes nothing, bold and italic included.
TEST_F(LayoutDesigner, FontDialogAcceptedAsOfferedKeepsTheFont) {
    struct Case {
        bool bold, italic;
    };
    // All four combinations of bold and italic, since a style lost on the way into the dialog or
    // out of it might show in just one of them.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        LayoutDesign design = initialDesign();
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(20);
        font.setBold(c.bold);
        font.setItalic(c.italic);
        // Puts the font into the design's record by the same route as a choice in the dialog, so
        // that the form starts from a font it could have stored itself.
        ASSERT_TRUE(applyChosenFont(design.items[ChequeItem::payee].font, font));
        TChequeHKSetupForm form(nullptr);
        form.loadDesign(design);
        form.FormDesigner1->selectControl(form.payee);
        ModalSeam::answer([](QDialog& w) { w.accept(); });  // the font as offered
        ModalSeam::answer([](QDialog& w) { w.reject(); });  // no colour chosen
        form.fontButtonClick();
        ChequeHKSetup record;
        form.saveToSetup(record);
        const FontRecord saved(record.payeeFont);
        EXPECT_EQ(saved.faceName(), "DejaVu Serif") << c.bold << c.italic;
        EXPECT_EQ(saved.height(), -20) << c.bold << c.italic;
        EXPECT_EQ(saved.weight(), c.bold ? 700 : 400) << c.bold << c.italic;
        EXPECT_EQ(saved.italic(), c.italic) << c.bold << c.italic;
    }
}

// Choosing the vertical feed by mouse asks whether to change the offsets. Yes fills in 125 and 60,
// no leaves both at 0, and the focus goes to the left offset after either answer.
TEST_F(LayoutDesigner, VerticalFeedOffersItsOffsets) {
    struct Case {
        bool yes;
        QString left, top;
    };
    for (const Case& c : {Case{true, "125", "60"}, Case{false, "0", "0"}}) {
        TChequeHKSetupForm form(nullptr);
        QString asked;
        // The handlers are nested because the question opens from inside the designer: the inner
        // one is queued just before the click that raises it, while the designer's own handler is
        // still running.
        ModalSeam::answer([&](QDialog& w) {
            ModalSeam::answer([&](QDialog& q) {
                asked = messageOf(q);
                pressKey(q, c.yes ? Qt::Key_Y : Qt::Key_N);
            });
            QTest::mouseClick(form.verticalOrient, Qt::LeftButton);
            EXPECT_EQ(w.focusWidget(), form.leftMargin);
            w.close();
        });
        form.showModal();
        EXPECT_EQ(asked, "直向列印需要改動列印左距和列印頂距, 自動更改預設值嗎?");
        EXPECT_EQ(form.leftMargin->text(), c.left);
        EXPECT_EQ(form.topMargin->text(), c.top);
    }
    // Loading a vertical layout before the window shows asks nothing.
    LayoutDesign vertical = initialDesign();
    // No answer is queued for this part, as setting the orientation from a stored layout must not
    // raise the question, nor replace the stored offset of 3 mm.
    vertical.vertical = true;
    vertical.leftMarginMm = 3;
    TChequeHKSetupForm form(nullptr);
    form.loadDesign(vertical);
    EXPECT_TRUE(form.verticalOrient->isChecked());
    EXPECT_EQ(form.leftMargin->text(), "3.00");
}

TEST_F(LayoutDesigner, SavingAndPreviewCheckOffsetsAndName) {
    struct Case {
        const char* what;
        QString left, top, name;
        QString message;
    };
    // The first value is a digit one followed by a capital letter O, which isn't a number. An
    // empty offset is refused as well, and a name made of spaces counts as blank. The accepted
    // case shows that a negative offset is allowed.
    const Case cases[] = {
        {"left offset", "1O", "0", "HSBC", "列印左距輸入錯誤."},
        {"top offset", "0", "", "HSBC", "列印頂距輸入錯誤."},
        {"offset past a metre", "1500", "0", "HSBC", "列印左距輸入錯誤."},
        {"blank name", "0", "0", "  ", "必須輸入名稱."},
        {"name Big5 cannot hold", "0", "0", QString::fromUtf8("HSBC Espa\u00F1a"), "格式名稱有不能儲存的字."},
        {"accepted", "12.5", "-3", "HSBC", {}},
    };
    for (const Case& c : cases) {
        TChequeHKSetupForm form(nullptr);
        form.leftMargin->setText(c.left);
        form.topMargin->setText(c.top);
        form.name->setText(c.name);
        QString shown;
        // F4 tries to save. When the input is accepted the window closes itself with mrOk; when it
        // is refused the window stays open after the message, and the handler has to close it,
        // which gives mrCancel.
        ModalSeam::answer([&](QDialog& w) {
            if (!c.message.isEmpty()) answerMessage(shown);
            pressKey(w, Qt::Key_F4);
            if (w.isVisible()) w.close();
        });
        const int result = form.showModal();
        EXPECT_EQ(shown, c.message) << c.what;
        EXPECT_EQ(result, c.message.isEmpty() ? mrOk : mrCancel) << c.what;
        // Picks out the two offset messages by their common beginning; the name isn't part of this
        // check. The kept text is cleared before the preview runs, so that the message from saving
        // can't pass for the preview's.
        if (c.message.startsWith(QStringLiteral("列印"))) {
            // The preview refuses the same offsets.
            answerMessage(shown = {});
            form.previewActionExecute();
            EXPECT_EQ(shown, c.message) << c.what;
        }
    }
}

TEST_F(LayoutDesigner, PreviewShowsTheCanvasWithoutExports) {
    TChequeHKSetupForm form(nullptr);
    // Set from code on a form that isn't shown, so no question about the offsets comes first. The
    // single answer queued below goes to the preview.
    form.verticalOrient->setChecked(true);
    ModalSeam::answer([](QDialog& w) {
        auto& preview = dynamic_cast<ReportPreview&>(w);
        EXPECT_EQ(preview.pageCount(), 1);
        // isVisibleTo asks whether the button would show whenever the preview does, so the check
        // doesn't depend on the preview being on the screen at that moment.
        EXPECT_FALSE(preview.pdfButton->isVisibleTo(&preview));
        EXPECT_FALSE(preview.exportButton->isVisibleTo(&preview));
        preview.closeButton->click();
    });
    form.previewActionExecute();
}

TEST_F(LayoutDesigner, TemplateSavedAndLoadedRestoresEveryItem) {
    TChequeHKSetupForm form(nullptr);
    form.name->setText("HSBC");
    // Nine places that differ from the initial design, each of them distinct, so that a template
    // that mixed up two items or left one out would be noticed.
    const PerItem<QPoint> places = {
        {{{16, 8}, {40, 80}, {40, 120}, {40, 150}, {520, 120}, {300, 20}, {340, 20}, {380, 20}, {500, 80}}}};
    for (ChequeItem item : chequeItems) form.itemLabel(item)->move(places[item]);
    form.dollar2->resize(222, form.dollar2->height());
    form.englishDollar->setChecked(true);
    form.leftMargin->setText("7.5");
    // Ctrl+S saves the template after a question, which the inner handler answers with yes. Saving
    // a template leaves the designer open, so it is closed separately.
    ModalSeam::answer([](QDialog& w) {
        ModalSeam::answer([](QDialog& q) { pressKey(q, Qt::Key_Y); });
        pressKey(w, Qt::Key_S, Qt::ControlModifier);
        w.close();
    });
    form.showModal();
    ASSERT_EQ(ChequeTemplates::names(), std::vector<std::string>{"HSBC"});
    EXPECT_EQ(form.setupTemplate->count(), 0);  // listed the next time the designer opens

    TChequeHKSetupForm next(nullptr);
    ASSERT_EQ(next.setupTemplate->count(), 1);
    // Listing a template doesn't load it: the name stays empty until SetupBtn applies the template
    // selected in the list.
    EXPECT_EQ(next.name->text(), "");
    next.SetupBtn->click();
    for (ChequeItem item : chequeItems) EXPECT_EQ(next.itemLabel(item)->pos(), places[item]) << int(item);
    EXPECT_EQ(next.dollar2->width(), 222);
    EXPECT_EQ(next.name->text(), "HSBC");
    EXPECT_TRUE(next.englishDollar->isChecked());
    EXPECT_EQ(next.leftMargin->text(), "7.50");
}

TEST_F(LayoutDesigner, RenamedTemplateStaysSelectedAtItsNewPlace) {
    // The list is in order of name by character code, so HSBC comes before Hang Seng: a capital S
    // sorts before a small a. The new name begins with Z to move the entry from the first place to
    // the last.
    for (const char* name : {"BOC", "HSBC", "Hang Seng"}) {
        LayoutDesign design = initialDesign();
        design.name = name;
        ChequeTemplates::insert(design);
    }
    TChequeHKSetupForm form(nullptr);
    ASSERT_EQ(form.setupTemplate->currentText(), "BOC");
    QString prompt;
    ModalSeam::answer([&](QDialog& w) {
        prompt = messageOf(w);
        auto* input = w.findChild<QLineEdit*>(QStringLiteral("inputText"));
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->text(), "BOC");
        input->setText("ZZ BOC");
        pressKey(w, Qt::Key_F4);
    });
    form.updateBtn->click();
    EXPECT_EQ(prompt, "請輸入名稱:");
    EXPECT_EQ(form.setupTemplate->count(), 3);
    // The index must follow the renamed template from 0 to 2. Had it stayed at 0, the deletion
    // below would remove HSBC.
    EXPECT_EQ(form.setupTemplate->currentIndex(), 2);
    EXPECT_EQ(form.setupTemplate->currentText(), "ZZ BOC");

    // Deleting asks first; no keeps it.
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_N); });
    form.deleteTemplateActionExecute();
    EXPECT_EQ(form.setupTemplate->count(), 3);
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    form.deleteTemplateActionExecute();
    EXPECT_EQ(ChequeTemplates::names(), (std::vector<std::string>{"HSBC", "Hang Seng"}));
    EXPECT_EQ(form.setupTemplate->count(), 2);
}

// ---- moving labels, and what the cheque print window stores ----

TEST_F(LayoutDesigner, DraggedLabelIsStoredWhereItWasDropped) {
    TChequeHKPrintForm print(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        auto& designer = dynamic_cast<TChequeHKSetupForm&>(w);
        // From (80, 96) by (43, 21): the corner snaps to the 8-pixel grid.
        drag(designer.payee, QPoint(43, 21));
        EXPECT_EQ(designer.payee->pos(), QPoint(120, 120));
        EXPECT_EQ(designer.left->text(), "3.18");
        EXPECT_EQ(designer.data->currentIndex(), designTag(ChequeItem::payee));
        designer.name->setText("HSBC");
        pressKey(w, Qt::Key_F4);
    });
    print.AddBtn->click();
    // An assertion that stops the test, since the checks below read the layout that should have
    // just been stored. The print window must list it and show its payee in the new place without
    // being reopened.
    ASSERT_EQ(print.bank->count(), 1);
    EXPECT_EQ(print.bank->currentText(), "HSBC");
    EXPECT_EQ(print.payee->pos(), QPoint(120, 120));
    const LayoutDesign stored = storedLayout();
    EXPECT_EQ(stored.items[ChequeItem::payee].left, 120);
    EXPECT_EQ(stored.items[ChequeItem::payee].top, 120);
    EXPECT_EQ(stored.items[ChequeItem::dollar1].left, 80);  // the others stay
    // Reads the stored row itself, because the cheque number isn't part of the design returned by
    // storedLayout. A new layout starts at cheque number 1.
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    EXPECT_EQ(layouts.get()->chequeNo, 1);
    theDatabase.commit();

    // A cancelled add stores nothing.
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Escape); });
    print.AddBtn->click();
    EXPECT_EQ(print.bank->count(), 1);
}

TEST_F(LayoutDesigner, ArrowKeysMoveTheSelectionOfAStoredLayout) {
    LayoutDesign first = initialDesign();
    first.name = "HSBC";
    insertLayout(first);
    {
        // Gives the row a cheque number other than the starting 1, so that a change of the layout
        // that reset it would be seen at the end. The block closes the cursor before the print
        // window reads the same table.
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        layouts.selectAll();
        layouts.get()->chequeNo = 31;
        layouts.update();
        theDatabase.commit();
    }
    TChequeHKPrintForm print(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        auto& designer = dynamic_cast<TChequeHKSetupForm&>(w);
        EXPECT_EQ(designer.name->text(), "HSBC");
        click(designer.day);
        click(designer.month, Qt::ShiftModifier);
        // An arrow key moves the selection by one pixel and doesn't snap to the grid. Three to the
        // right and two down take the day from (472, 48) to (475, 50) and the month from (512, 48)
        // to (515, 50).
        for (int i = 0; i < 3; ++i) pressKey(w, Qt::Key_Right);
        pressKey(w, Qt::Key_Down);
        pressKey(w, Qt::Key_Down);
        EXPECT_EQ(designer.top->text(), "1.32");  // 50 px: the first selected's
        // With Shift the keys size, and only what may be sized.
        pressKey(w, Qt::Key_Left, Qt::ShiftModifier);
        designer.name->setText("HSBC 2");
        pressKey(w, Qt::Key_F4);
    });
    print.EditBtn->click();
    EXPECT_EQ(print.bank->itemText(0), "HSBC 2");
    EXPECT_EQ(print.day->pos(), QPoint(475, 50));
    const LayoutDesign stored = storedLayout();
    EXPECT_EQ(QPoint(stored.items[ChequeItem::day].left, stored.items[ChequeItem::day].top), QPoint(475, 50));
    EXPECT_EQ(QPoint(stored.items[ChequeItem::month].left, stored.items[ChequeItem::month].top), QPoint(515, 50));
    // The year wasn't selected and must stay on its old line while its two neighbours move.
    EXPECT_EQ(QPoint(stored.items[ChequeItem::year].left, stored.items[ChequeItem::year].top), QPoint(552, 48));
    EXPECT_EQ(print.chequeNo->text(), "31");

    // A cancelled change stores nothing.
    ModalSeam::answer([](QDialog& w) {
        auto& designer = dynamic_cast<TChequeHKSetupForm&>(w);
        // Moves a label before cancelling, so that there is a change to lose: the amount would be
        // stored at 498 and not 488 if Escape saved it.
        designer.FormDesigner1->selectControl(designer.amount);
        designer.FormDesigner1->moveSelection(QPoint(10, 10));
        pressKey(w, Qt::Key_Escape);
    });
    print.EditBtn->click();
    EXPECT_EQ(storedLayout().items[ChequeItem::amount].left, 488);
}

TEST_F(LayoutDesigner, MovesStayOnTheCheque) {
    TChequeHKSetupForm form(nullptr);
    form.FormDesigner1->selectControl(form.payeeOnly);  // at (240, 40)
    form.FormDesigner1->selectControl(form.year);       // at (552, 48)
    // The move is cut down for the selection as a whole, so the labels keep their distance from
    // each other. payeeOnly can go left by 240 before it reaches 0, and year can go down by 291,
    // from 48 to the limit of 339; both labels then move by (-240, 291).
    form.FormDesigner1->moveSelection(QPoint(-1000, 1000));
    EXPECT_EQ(form.payeeOnly->pos(), QPoint(0, 40 + 339 - 48));
    EXPECT_EQ(form.year->pos(), QPoint(552 - 240, 339));
}

// ---- a layout designed in the window, printed ----

TEST_F(LayoutDesigner, DesignedLayoutPrintsItsItemsWhereTheyWerePlaced) {
    const int queue = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
    ASSERT_GE(queue, 0) << "start the queue: bash scripts/printer.sh";
    TChequeHKPrintForm print(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        auto& designer = dynamic_cast<TChequeHKSetupForm&>(w);
        // (80, 96) plus (120, 144) gives (200, 240). Both are multiples of 8, so the grid doesn't
        // alter the drop.
        drag(designer.payee, QPoint(120, 144));  // to (200, 240), clear of the other items
        designer.printer->setCurrentIndex(queue);
        // Millimetres, which become whole pixels with the fraction cut off: 12.5 mm is 47.2 and so
        // 47, and 6 mm is 22.7 and so 22. These are the offsets in the expected place below.
        designer.leftMargin->setText("12.5");
        designer.topMargin->setText("6");
        designer.name->setText("HSBC");
        pressKey(w, Qt::Key_F4);
    });
    print.AddBtn->click();
    ASSERT_EQ(print.bank->count(), 1);
    print.setPayee({u"陳大文", Money::fromCents(123450), u"租金", 7, "RENT", {}});
    // The process number in the job name keeps the PDF of this run apart from those of other runs,
    // as the file is looked up by that name.
    print.cheque().jobName = QStringLiteral("designertest_%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(print.printActionExecute());

    const QString pdf = waitForQueuePdf(print.cheque().jobName);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue";
    const QImage page = renderPdfPage(pdf, path(QStringLiteral("page96")));
    // Panel (200, 240) + offsets (47, 22) inside the page's 10 mm margins.
    const int margin = offsetPx(10);
    // Looks for ink in a strip 40 pixels high across the whole page, starting 4 pixels above the
    // expected top. Text printed too far left or slightly too high is therefore still found, and
    // then fails the limits below.
    const QRect ink = inkBox(page, QRect(0, margin + 22 + 240 - 4, page.width(), 40));
    EXPECT_GE(ink.left(), margin + 47 + 200);
    // A few pixels of play, 3 across and 10 down, because the ink of a character begins somewhat
    // inside the label's box and not exactly at its corner.
    EXPECT_LE(ink.left(), margin + 47 + 200 + 3);
    EXPECT_GE(ink.top(), margin + 22 + 240);
    EXPECT_LE(ink.top(), margin + 22 + 240 + 10);
}

TEST_F(LayoutDesigner, RulerHairlinesFollowTheMouse) {
    TChequeHKSetupForm form(nullptr);
    form.show();
    // A move with no button held, sent straight to the canvas: the hairlines must follow the
    // pointer without a drag. Two rulers take the x of 123 and the other two the y of 45.
    QMouseEvent move(QEvent::MouseMove, QPointF(123, 45), form.Panel1->mapToGlobal(QPointF(123, 45)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form.Panel1, &move);
    EXPECT_EQ(form.RsRuler1->hairLine(), 123);
    EXPECT_EQ(form.RsRuler2->hairLine(), 123);
    EXPECT_EQ(form.RsRuler3->hairLine(), 45);
    EXPECT_EQ(form.RsRuler4->hairLine(), 45);
    // The ruler's own conversion keeps the fraction: 378 pixels are about 10.001 cm, not a round
    // 10.
    EXPECT_DOUBLE_EQ(TRsRuler::pixelToUnit(378), 378 / 37.7952756);
}

}  // namespace
