/*
 * Opens the question, information and text input windows and answers them as a user would, with
 * keys, clicks or the title bar. Each test registers a callback with ModalSeam::answer before the
 * blocking call; the callback inspects the open window and ends it, and the returned value is
 * checked afterwards. Questions and information share TYesNoForm, so what one changes on the
 * window must not show in the other or in the caption file. The last part checks that captions
 * have glyphs in their fonts and that a question is really drawn.
 */
#include "ui/dialogs.h"

#include "platform/ini_file.h"
#include "tests/support/message_answer.h"
#include "tests/support/window_test.h"
#include "ui/captions.h"
#include "ui/input_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QRawFont>

#include <functional>
#include <vector>

namespace {

using DialogsTest = WindowTest;

using Answer = std::function<void(QDialog&)>;

// Builds a callback that sends the keys in order to the open window. The keys are captured by copy
// because the callback runs after this function has returned.
Answer pressInTurn(std::vector<Qt::Key> keys) {
    return [keys](QDialog& w) {
        for (Qt::Key key : keys) pressKey(w, key);
    };
}

TEST_F(DialogsTest, AskYesNoAnswers) {
    struct Case {
        const char* how;
        Answer answer;
        bool yes;
        // Rows that leave this out get false, so No has the focus when the window opens.
        bool yesFirst = false;
    };
    // The focus goes round the two buttons: Tab, Tab leads from No to Yes and back to No, so Enter
    // then answers no. With Yes first, a single Tab lands on No. F4 and Y answer yes even though
    // No has the focus.
    const Case cases[] = {
        // Enter and Space press the button with the focus: No first, Yes after Tab.
        {"Enter", pressing(Qt::Key_Return), false},
        {"Space", pressing(Qt::Key_Space), false},
        {"Tab, Enter", pressInTurn({Qt::Key_Tab, Qt::Key_Return}), true},
        {"Tab, Space", pressInTurn({Qt::Key_Tab, Qt::Key_Space}), true},
        {"Tab, Tab, Enter", pressInTurn({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter}), false},
        {"Enter, Yes first", pressing(Qt::Key_Return), true, true},
        {"Tab, Space, Yes first", pressInTurn({Qt::Key_Tab, Qt::Key_Space}), false, true},
        {"F4", pressing(Qt::Key_F4), true},
        {"Y", pressing(Qt::Key_Y), true},
        {"Esc", pressing(Qt::Key_Escape), false},
        {"N", pressing(Qt::Key_N), false},
        {"Yes button", [](QDialog& w) { static_cast<TYesNoForm&>(w).YesButton->click(); }, true},
        {"No button", [](QDialog& w) { static_cast<TYesNoForm&>(w).NoButton->click(); }, false},
        {"title bar", [](QDialog& w) { w.close(); }, false},
    };
    for (const auto& c : cases) {
        ModalSeam::answer(c.answer);
        EXPECT_EQ(askYesNo(QStringLiteral("刪除收款人嗎?"), nullptr, c.yesFirst), c.yes) << c.how;
        EXPECT_EQ(ModalSeam::leftOpen(), 0) << c.how;
    }
}

TEST_F(DialogsTest, QuestionIsTranslated) {
    // The translation has to be in place before the question is asked. The text noted from the
    // open window is compared, not the one passed in.
    translate(QStringLiteral("關閉系統?"), QStringLiteral("Quit?"));
    QString shown;
    ModalSeam::answer(noteMessage(shown, Qt::Key_N));
    EXPECT_FALSE(askYesNo(QStringLiteral("關閉系統?"), nullptr));
    EXPECT_EQ(shown, QStringLiteral("Quit?"));
}

TEST_F(DialogsTest, ShowInfoHasOneButtonAndItsCaptionStaysOutOfTheFile) {
    translate(QStringLiteral("確定"), QStringLiteral("OK"));
    // With a single button every one of these keys must close the window, Esc included.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_F4, Qt::Key_Return, Qt::Key_Space}) {
        ModalSeam::answer([&](QDialog& w) {
            // The cast is unchecked and relies on showInfo opening a TYesNoForm.
            auto& form = static_cast<TYesNoForm&>(w);
            EXPECT_EQ(form.msg->text(), QStringLiteral("沒有選擇資料."));
            EXPECT_FALSE(form.NoButton->isVisible());
            EXPECT_TRUE(form.YesButton->isVisible());
            EXPECT_EQ(form.YesButton->text(), QStringLiteral("OK"));
            // With No hidden the remaining button stands at 325. In the question at the end of
            // this test it is back at 237, beside No.
            EXPECT_EQ(form.YesButton->x(), 325);
            pressKey(w, key);
        });
        showInfo(QStringLiteral("沒有選擇資料."), nullptr);
        EXPECT_EQ(ModalSeam::leftOpen(), 0);
    }
    // Read after four information windows have closed. YesButton must still have its designed
    // caption and not OK, and the message, which differs from call to call, must have no text
    // stored under msg.
    const IniFile file(captionFilePath());
    EXPECT_EQ(file.value(QStringLiteral("YesNoForm"), QStringLiteral("YesButton")), QStringLiteral("是YES(Y)"));
    EXPECT_EQ(file.value(QStringLiteral("YesNoForm"), QStringLiteral("msg")), QString());
    EXPECT_EQ(file.value(QStringLiteral("YesNoForm"), QStringLiteral("Caption")), QStringLiteral("信息"));

    // A question right after the information windows shows that the button's text and place and
    // the hidden No were not carried over.
    ModalSeam::answer([](QDialog& w) {
        auto& form = static_cast<TYesNoForm&>(w);
        EXPECT_EQ(form.YesButton->text(), QStringLiteral("是YES(Y)"));
        EXPECT_EQ(form.YesButton->x(), 237);
        EXPECT_TRUE(form.NoButton->isVisible());
        EXPECT_EQ(form.msg->text(), QStringLiteral("刪除設定嗎?"));
        pressKey(w, Qt::Key_Y);
    });
    EXPECT_TRUE(askYesNo(QStringLiteral("刪除設定嗎?"), nullptr));
}

TEST_F(DialogsTest, AskTextRefusesABlankTextUnlessAllowed) {
    struct Case {
        const char* how;
        QString typed;
        bool allowEmpty;
        Qt::Key key;
        bool endsWithOk;  // false: the window stays open and is then cancelled
    };
    // Blank covers spaces and a tab. Allowing an empty text opens the way for F4 only: Enter on
    // blanks is refused even then. Texts with outer spaces, such as " 供應商 ", must come back
    // untrimmed.
    const Case cases[] = {
        {"F4 on blanks", QStringLiteral("   "), false, Qt::Key_F4, false},
        {"F4 on a tab", QStringLiteral("\t"), false, Qt::Key_F4, false},
        {"F4 on blanks, allowed", QStringLiteral("  "), true, Qt::Key_F4, true},
        {"F4 on empty, allowed", QString(), true, Qt::Key_F4, true},
        {"F4 on a text", QStringLiteral(" 供應商 "), false, Qt::Key_F4, true},
        {"Enter on blanks, allowed", QStringLiteral("  "), true, Qt::Key_Return, false},
        {"Enter on a text", QStringLiteral(" 供應商 "), false, Qt::Key_Return, true},
        {"Enter on keypad", QStringLiteral("x"), false, Qt::Key_Enter, true},
    };
    for (const auto& c : cases) {
        ModalSeam::answer([&](QDialog& w) {
            auto& form = static_cast<TInputForm&>(w);
            form.inputText->setText(c.typed);
            pressKey(w, c.key);
            // A refused text leaves the window open, so Esc is needed to end it, and askText then
            // returns false.
            if (!c.endsWithOk) {
                EXPECT_TRUE(w.isVisible()) << c.how;
                pressKey(w, Qt::Key_Escape);
            }
        });
        // A starting value that no row types, so a cancelled call can be seen to leave the
        // caller's text alone.
        QString text = QStringLiteral("before");
        EXPECT_EQ(askText(QStringLiteral("輸入類別名稱: "), text, nullptr, c.allowEmpty), c.endsWithOk) << c.how;
        EXPECT_EQ(text, c.endsWithOk ? c.typed : QStringLiteral("before")) << c.how;
        EXPECT_EQ(ModalSeam::leftOpen(), 0) << c.how;
    }
}

TEST_F(DialogsTest, AskTextShowsPromptAndTextAndCancels) {
    translate(QStringLiteral("輸入類別名稱: "), QStringLiteral("Category name: "));
    ModalSeam::answer([](QDialog& w) {
        auto& form = static_cast<TInputForm&>(w);
        EXPECT_EQ(form.msg->text(), QStringLiteral("Category name: "));
        EXPECT_EQ(form.inputText->text(), QStringLiteral("食品"));
        // The box must have the focus from the start, so that the user can type at once.
        EXPECT_EQ(w.focusWidget(), form.inputText);
        QTest::keyClicks(form.inputText, QStringLiteral("yn"));  // letters are text here, not keys of the window
        EXPECT_TRUE(w.isVisible());
        // The typed letters are dropped with the window: the caller's text is still 食品, and the
        // next call starts from it.
        form.NoBtn->click();
    });
    QString text = QStringLiteral("食品");
    EXPECT_FALSE(askText(QStringLiteral("輸入類別名稱: "), text, nullptr));
    EXPECT_EQ(text, QStringLiteral("食品"));

    ModalSeam::answer([](QDialog& w) {
        auto& form = static_cast<TInputForm&>(w);
        form.inputText->setText(QStringLiteral("文具"));
        form.YesBtn->click();
    });
    EXPECT_TRUE(askText(QStringLiteral("輸入類別名稱: "), text, nullptr));
    EXPECT_EQ(text, QStringLiteral("文具"));
}

// Every caption of a window must be drawn with glyphs of the font it is drawn
// in. QFontMetrics::inFontUcs4 also answers yes for a glyph that only a
// fallback font has, so the font's own face is asked as well.
void expectGlyphsForCaptions(QWidget& window) {
    // Counts the captions looked at, so that a window in which none is found fails instead of
    // passing with nothing checked.
    int checked = 0;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!hasTranslatedCaption(control)) continue;
        const QFontMetrics metrics(control->font());
        const QRawFont face = QRawFont::fromFont(control->font());
        // A failed ASSERT returns from this helper only, and the calling test goes on. It also
        // requires the function to return void.
        ASSERT_TRUE(face.isValid());
        // Going through UCS-4 keeps a character beyond the basic plane as one code point instead
        // of two surrogates. Spaces are exempt, since they draw nothing.
        for (char32_t c : captionOf(control).toUcs4())
            EXPECT_TRUE(c == U' ' || (metrics.inFontUcs4(c) && face.supportsCharacter(c)))
                << window.objectName().toStdString() << "." << control->objectName().toStdString() << " U+" << std::hex
                << unsigned(c) << " in " << control->font().family().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3) << window.objectName().toStdString();
}

TEST_F(DialogsTest, CaptionsHaveGlyphsAndTheQuestionWindowRenders) {
    TYesNoForm question(nullptr);
    question.msg->setText(QStringLiteral("刪除收款人嗎?"));
    expectGlyphsForCaptions(question);
    TInputForm input(nullptr);
    expectGlyphsForCaptions(input);

    QImage image;
    ModalSeam::answer([&](QDialog& w) {
        // The picture has to be taken inside the callback, while the window is showing, and before
        // N closes it.
        image = w.grab().toImage();
        pressKey(w, Qt::Key_N);
    });
    question.showModal();
    // The pixel positions below depend on this size, so the test stops here if it differs. The
    // image is measured in device pixels, so a scaled display would fail too.
    ASSERT_EQ(image.size(), QSize(800, 600));
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/yes_no_form.png");
    EXPECT_TRUE(image.save(png)) << png.toStdString();
    // The message is drawn: dark pixels inside its label, none outside the controls.
    int dark = 0;
    // Covers rows 200 to 272 and columns 16 to 768, which is 73 by 753 or 54969 pixels. Each
    // comparison adds 1 for a pixel with a grey value under 96, and an undrawn message would leave
    // the sum near zero.
    for (int y = 200; y < 273; ++y)
        for (int x = 16; x < 769; ++x) dark += qGray(image.pixel(x, y)) < 96;
    EXPECT_GT(dark, 200);
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::white).rgb());
}

}  // namespace
