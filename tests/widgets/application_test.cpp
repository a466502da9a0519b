/*
 * Checks how the program's windows behave under Qt's event loop: errors told in a message box,
 * modal windows nested in order, shortcut keys, focus and its colours, Qt's translated dialogs and
 * the runtime folder. A test that opens a modal window first queues what will be done in it with
 * ModalSeam::answer, then calls runModal or runs code that opens the window; answers are taken in
 * the order they were queued. Checks on focus and keys sit inside the answer, as the window is
 * open just then, and totals are compared after it has closed.
 */
#include "widgets/application.h"

#include "engine/error.h"
#include "platform/colors.h"
#include "tests/support/gui_test.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/string_grid.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

using ApplicationTest = GuiTest;

// Runs fn from the event loop, then lets the loop go on for another event.
bool runInLoopAndCarryOn(std::function<void()> fn) {
    // There is no catch here, so whatever fn throws has to be stopped below exec() for the call to
    // return at all.
    QEventLoop loop;
    bool carriedOn = false;
    QTimer::singleShot(0, [fn] { fn(); });
    // This is the further event and the one thing here that quits the loop, so it must be queued
    // before exec().
    QTimer::singleShot(20, &loop, [&] {
        carriedOn = true;
        loop.quit();
    });
    loop.exec();
    return carriedOn;
}

// Notes the text of the message box, then presses Enter.
ModalSeam::Answer noteMessageBox(QString& shown) {
    // The answer keeps a reference to shown, so the caller's string has to outlive the window that
    // takes the answer.
    return [&shown](QDialog& box) {
        auto* message = qobject_cast<QMessageBox*>(&box);
        // A failed ASSERT leaves just this lambda, so no key is pressed and the box stays
        // unanswered by it.
        ASSERT_NE(message, nullptr);
        shown = message->text();
        pressKey(box, Qt::Key_Return);
    };
}

TEST_F(ApplicationTest, ExceptionsFromHandlersAreShownAndTheLoopCarriesOn) {
    struct Case {
        std::function<void()> thrower;
        QString shown;
    };
    // The cases differ in where the shown text comes from: a text given with the code, the default
    // text of a code thrown without one, raw bytes that must be decoded (A6 72 becomes 字), and an
    // exception from the standard library.
    const Case cases[] = {
        {[] { throw dbException(dbErrorCode::FileAccessError, "File access error: No space left on device", 28); },
         QStringLiteral("File access error: No space left on device")},
        {[] { throw dbException(dbErrorCode::NoCurrentRecord); },
         QString::fromUtf8(dbDefaultErrorMessage(dbErrorCode::NoCurrentRecord))},
        {[] { throw dbException(dbErrorCode::IndexOutOfRange, "\xA6\x72"); },
         QStringLiteral("字")},  // Big5 text from data
        {[] { throw std::runtime_error("金額錯誤."); }, QStringLiteral("金額錯誤.")},
    };
    for (const auto& c : cases) {
        QString shown;
        ModalSeam::answer(noteMessageBox(shown));
        EXPECT_TRUE(runInLoopAndCarryOn(c.thrower));
        // The program's words first, the exception's own text after them.
        EXPECT_EQ(shown, QStringLiteral("程式錯誤, 這次的操作沒有完成.\n") + c.shown);
        EXPECT_EQ(ModalSeam::pending(), 0);
    }
}

TEST_F(ApplicationTest, SeamAnswersNestedWindowsInOrder) {
    QDialog outer;
    QDialog inner;
    auto* open = new QPushButton(&outer);
    QObject::connect(open, &QPushButton::clicked, [&] { EXPECT_EQ(runModal(inner), 7); });
    std::vector<std::string> order;
    ModalSeam::answer([&](QDialog& w) {
        order.push_back("outer");
        // click() does not return until the inner window has closed, which is why "inner" is noted
        // before the outer window is done.
        open->click();  // the inner window takes the next answer
        w.done(1);
    });
    ModalSeam::answer([&](QDialog& w) {
        order.push_back("inner");
        w.done(7);
    });
    EXPECT_EQ(runModal(outer), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ApplicationTest, StrictSeamNeverWaitsForAPerson) {
    QDialog unanswered;
    // With no answer queued the window must come back as rejected and be counted, or an unattended
    // run would hang.
    EXPECT_EQ(runModal(unanswered), QDialog::Rejected);
    EXPECT_EQ(ModalSeam::unanswered(), 1);

    QDialog leftOpen;
    // This answer does nothing to the window; the seam has to close it itself and count it apart
    // from the unanswered one.
    ModalSeam::answer([](QDialog&) {});
    EXPECT_EQ(runModal(leftOpen), QDialog::Rejected);
    EXPECT_EQ(ModalSeam::leftOpen(), 1);
    ModalSeam::reset();
}

TEST_F(ApplicationTest, ActionKeysWorkWindowWideAndCanAllBeSwitchedOff) {
    QDialog window;
    auto* field = new QLineEdit(&window);
    auto* grid = new StringGrid(&window);
    grid->setColCount(2);
    grid->addRow();
    auto* button = new GlyphButton(QStringLiteral("儲存 F4"), &window);
    ActionList actions(&window);
    int saves = 0, yeses = 0, selectAlls = 0;
    actions.add(QStringLiteral("selectAllAction"), QKeySequence(Qt::CTRL | Qt::Key_A), [&] { ++selectAlls; });
    QAction* save = actions.add(QStringLiteral("saveAction"), QKeySequence(Qt::Key_F4), [&] { ++saves; });
    actions.add(QStringLiteral("yesAction"), QKeySequence(Qt::Key_Y), [&] { ++yeses; });
    ActionList::bind(button, save);
    EXPECT_EQ(actions.find(QStringLiteral("saveAction")), save);
    EXPECT_EQ(actions.find(QStringLiteral("none")), nullptr);

    ModalSeam::answer([&](QDialog& w) {
        field->setFocus();
        pressKey(w, Qt::Key_F4);
        button->click();
        pressKey(w, Qt::Key_Y);  // typed into the field, not taken as a key of the window
        EXPECT_EQ(field->text(), QStringLiteral("y"));
        grid->setFocus();  // the grid's own Ctrl+A does not take the window's
        pressKey(w, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(selectAlls, 1);
        pressKey(w, Qt::Key_Y);
        // Switching the list off must stop both ways to an action, its key and the button bound to
        // it; the F4 and the click below add nothing.
        actions.setEnabled(false);
        pressKey(w, Qt::Key_F4);
        button->click();
        w.accept();
    });
    runModal(window);
    // F4 and the click before the list was switched off make 2. The first Y went into the field as
    // text, so just the one pressed on the grid counts.
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(yeses, 1);
    // An auto-default button in a QDialog is pressed by Enter typed in another field, which would
    // save unasked.
    EXPECT_FALSE(button->autoDefault());
}

// An exception that an action's handler lets through is told where the
// action runs, as the application object tells one, and never passes out
// through the toolkit's frames that ran the action (their locals would not be
// undone); the action runs again at its next trigger.
TEST_F(ApplicationTest, AnActionsExceptionIsToldWhereTheActionRuns) {
    QWidget window;
    ActionList actions(&window);
    int runs = 0;
    QAction* save = actions.add(QStringLiteral("saveAction"), QKeySequence(Qt::Key_F4), [&] {
        ++runs;
        throw dbException(dbErrorCode::FileAccessError, "Database file was replaced", ESTALE);
    });
    // The second round shows that an exception leaves the action usable. trigger() is called
    // straight from the test, so the application's event handling cannot be what catches it.
    for (int run = 1; run <= 2; ++run) {
        QString shown;
        ModalSeam::answer(noteMessageBox(shown));
        EXPECT_NO_THROW(save->trigger());
        EXPECT_EQ(shown, QStringLiteral("程式錯誤, 這次的操作沒有完成.\nDatabase file was replaced"));
        EXPECT_EQ(runs, run);
        EXPECT_EQ(ModalSeam::pending(), 0);
    }
}

// A glyph button is reached by Tab, never by a click, and pressed by Enter or
// Space while it has the focus.
TEST_F(ApplicationTest, GlyphButtonIsReachedByTabAndPressedByEnterOrSpace) {
    QDialog window;
    auto* field = new QLineEdit(&window);
    auto* button = new GlyphButton(QStringLiteral("儲存 F4"), &window);
    QWidget::setTabOrder(field, button);
    int presses = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
    ModalSeam::answer([&](QDialog& w) {
        field->setFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        // The mouse click counts as a press yet leaves the focus in the field.
        EXPECT_EQ(w.focusWidget(), field);
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), button);
        pressKey(w, Qt::Key_Return);
        pressKey(w, Qt::Key_Enter);
        pressKey(w, Qt::Key_Space);
        w.accept();
    });
    runModal(window);
    // One mouse click, Return, the keypad's Enter and Space: 4 presses.
    EXPECT_EQ(presses, 4);
}

TEST_F(ApplicationTest, EnterMovesToTheNextFieldButNotInAMemo) {
    QDialog window;
    auto* first = new QLineEdit(&window);
    auto* button = new GlyphButton(QStringLiteral("選擇類別"), &window);  // Enter passes over it
    auto* second = new FocusEdit(&window);
    auto* memo = new QPlainTextEdit(&window);
    QWidget::setTabOrder(first, button);
    QWidget::setTabOrder(button, second);
    QWidget::setTabOrder(second, memo);
    int presses = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
    // Just the two edits get the Enter rule; the memo does not, so its Enter stays a line break.
    moveFocusOnEnter(first);
    moveFocusOnEnter(second);
    // 8253677 is 0x7DF0ED with blue in the highest byte and red in the lowest, so it gives red ED,
    // green F0, blue 7D, the colour compared below.
    second->setFocusColor(colorFromStored(8253677));
    second->setUpperCase(true);

    ModalSeam::answer([&](QDialog& w) {
        first->setFocus();
        pressKey(w, Qt::Key_Return);
        EXPECT_EQ(w.focusWidget(), second);
        EXPECT_EQ(second->palette().color(QPalette::Base), QColor(0xED, 0xF0, 0x7D));
        QTest::keyClicks(second, QStringLiteral("a1b"));
        EXPECT_EQ(second->text(), QStringLiteral("A1B"));
        pressKey(w, Qt::Key_Return);
        EXPECT_EQ(w.focusWidget(), memo);
        EXPECT_NE(second->palette().color(QPalette::Base), QColor(0xED, 0xF0, 0x7D));
        QTest::keyClicks(memo, QStringLiteral("a"));
        pressKey(w, Qt::Key_Return);
        QTest::keyClicks(memo, QStringLiteral("b"));
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\nb"));
        w.accept();
    });
    runModal(window);
    EXPECT_EQ(presses, 0);
}

// A box with a colour of its own (a read-only box's silver) gets it back
// when the focus leaves; one without gets the window's again.
TEST_F(ApplicationTest, FocusColourLastsAsLongAsTheFocus) {
    QDialog window;
    auto* silver = new FocusEdit(&window);
    auto* plain = new FocusEdit(&window);
    QWidget::setTabOrder(silver, plain);
    silver->setReadOnly(true);
    QPalette p = silver->palette();
    p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    silver->setPalette(p);
    const QColor plainBase = plain->palette().color(QPalette::Base);
    for (FocusEdit* e : {silver, plain}) e->setFocusColor(colorFromStored(8253677));
    ModalSeam::answer([&](QDialog& w) {
        silver->setFocus();
        EXPECT_EQ(silver->palette().color(QPalette::Base), QColor(0xED, 0xF0, 0x7D));
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), plain);
        EXPECT_EQ(silver->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(plain->palette().color(QPalette::Base), QColor(0xED, 0xF0, 0x7D));
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(plain->palette().color(QPalette::Base), plainBase);
        // Qt sets this attribute on a widget given a palette of its own; cleared, the box follows
        // the window's palette again, which an equal colour alone would not show.
        EXPECT_FALSE(plain->testAttribute(Qt::WA_SetPalette));
        w.accept();
    });
    runModal(window);
}

// Qt's own dialogs, as the program shows them, in Traditional Chinese (the
// characters only Traditional Chinese writes that way: 檔, 於, 擇).
TEST_F(ApplicationTest, QtsOwnDialogsSpeakTraditionalChinese) {
    ASSERT_TRUE(Application::qtTranslated()) << "Qt's translations are missing: scripts/deps.sh installs them";
    QFileDialog save;
    // Native dialogs are drawn by the platform and take no part in Qt's translations, and the
    // labels looked up below are children of Qt's own dialog.
    save.setOptions(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    QFileDialog open;
    open.setOptions(QFileDialog::DontUseNativeDialog);
    QFontDialog font;
    font.setOption(QFontDialog::DontUseNativeDialog);
    QColorDialog colour;
    colour.setOption(QColorDialog::DontUseNativeDialog);
    QPrinter printer;
    QPrintDialog print(&printer);
    const auto cancel = [](QWidget& dialog) {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
    };
    struct Case {
        QString shown;
        QString chinese;
    };
    // In the last three rows the provider is asked about a folder that exists, the root of the
    // file system, and a path that was not created, for which Qt has the word for unknown.
    const Case cases[] = {
        {save.windowTitle(), QStringLiteral("另存新檔")},
        {open.windowTitle(), QStringLiteral("開啟")},
        {save.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("尋找於：")},
        {save.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("檔案型態：")},
        {cancel(save), QStringLiteral("取消")},
        {font.windowTitle(), QStringLiteral("選擇字型")},
        {colour.windowTitle(), QStringLiteral("選擇顏色")},
        {print.windowTitle(), QStringLiteral("列印")},
        // The type column of the file dialogs, which asks the icon provider.
        {QFileIconProvider().type(QFileInfo(QString::fromStdString(folder.path()))), QStringLiteral("資料夾")},
        {QFileIconProvider().type(QFileInfo(QStringLiteral("/"))), QStringLiteral("磁碟機")},
        {QFileIconProvider().type(QFileInfo(QString::fromStdString(folder.file("gone")))), QStringLiteral("未知")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.chinese) << c.shown.toStdString();
}

// Without a runtime folder Qt warns at every start; the program provides the
// folder Qt would fall back to, private to the user, and Qt says nothing.
TEST_F(ApplicationTest, ARuntimeFolderIsProvidedSoQtDoesNotWarn) {
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const QString expected = QString::fromStdString(folder.file("runtime-" + std::to_string(getuid())));
    enum Start { Missing, TooOpen, Private };
    for (const Start start : {Missing, TooOpen, Private}) {
        // Each round starts from nothing, then makes the folder too open (0755), private (0700) or
        // not at all.
        QDir(expected).removeRecursively();
        if (start != Missing) {
            ASSERT_EQ(mkdir(QFile::encodeName(expected).constData(), start == TooOpen ? 0755 : 0700), 0);
        }
        qunsetenv("XDG_RUNTIME_DIR");
        // TMPDIR leads to the test's own folder, so the folder provided must be the expected path.
        qputenv("TMPDIR", folder.path().c_str());

        Application::provideRuntimeFolder();
        // A Qt message handler is a plain function pointer, so its lambda can capture nothing; the
        // list is static for that reason and is emptied in each round.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
        // This is the call on which Qt would warn about a missing or too open runtime folder.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        qInstallMessageHandler(previous);

        EXPECT_EQ(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), expected) << start;
        EXPECT_EQ(runtime, expected) << start;
        EXPECT_TRUE(warnings.isEmpty()) << start << ": " << warnings.join(u'\n').toStdString();
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(expected).constData(), &info), 0) << start;
        // The mask keeps the permission bits. For TooOpen this means 0755 was narrowed to 0700,
        // not just accepted.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << start;
    }
    for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtimeBefore}, std::pair{"TMPDIR", tmpBefore}}) {
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing; the null one is unset again.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

}  // namespace
