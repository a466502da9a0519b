/*
 * Runs windows and text lookups against a caption file and checks what is read from it and what is
 * written back. A sample window calls loadCaptions() at the end of its constructor, so the file
 * has to hold its starting content before a window is built, and the write-back is checked after
 * the window has gone out of scope. Translated program texts live in the STRING section of the
 * same file and go through translateText(). The closing tests cover the name of the file and the
 * results of a modal window.
 */
#include "ui/captions.h"

#include "platform/ini_file.h"
#include "tests/support/window_test.h"
#include "ui/window_base.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/group_boxes.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

// A window with one control of every kind, named as a window design names them.
class TSampleForm : public TLForm {
public:
    // CustomerForm, handed to the base class, is the section under which the tests look up this
    // window's captions.
    explicit TSampleForm(QWidget* owner = nullptr) : TLForm(owner, QStringLiteral("CustomerForm")) {
        setWindowTitle(QStringLiteral("收款人資料"));
        Label1 = add(new QLabel(QStringLiteral("收款人名稱:"), this), "Label1");
        Label2 = add(new WideLabel(QStringLiteral("備註欄:"), this), "Label2");
        SaveBtn = add(new GlyphButton(QStringLiteral("儲存 F4"), this), "SaveBtn");
        auto* group = add(new QGroupBox(QStringLiteral("設定"), this), "GroupBox1");
        printBearer = add(new QCheckBox(QStringLiteral("列印 BEARER"), group), "printBearer");
        add(new QRadioButton(QStringLiteral("中"), group), "chineseDollar");
        auto* radios = add(new RadioGroup(this), "RadioGroup1");
        radios->setTitle(QStringLiteral("方向"));
        auto* wideBox = add(new WideGroupBox(this), "TntGroupBox1");
        wideBox->setTitle(QStringLiteral("寬"));
        add(new FocusEdit(this), "id")->setText(QStringLiteral("10001"));
        add(new WideEdit(this), "name");
        add(new QComboBox(this), "category");
        add(new WideMemo(this), "remark");
        add(new StringGrid(this), "grid");
        auto* pages = add(new QTabWidget(this), "PageControl1");
        // The page starts without a parent. addTab hands it to the tab widget, so it is destroyed
        // with the window, and Label3 on it is among the window's descendants when captions are
        // loaded.
        auto* page = add(new QWidget, "TabSheet1");
        add(new QLabel(QStringLiteral("頁"), page), "Label3");
        pages->addTab(page, QStringLiteral("tab"));
        // Scroll buttons and the calendar popup are inner widgets of Qt's own. Having them here
        // gives the count of written keys in the first test something to catch.
        pages->setUsesScrollButtons(true);
        add(new QDateEdit(this), "transDate")->setCalendarPopup(true);
        // Without an object name there is no key to store this label under, so it must not add a
        // line to the file.
        new QLabel(QStringLiteral("no name"), this);
        // Stays last: the designed texts and object names set above are what the loading works
        // from, and a control added later would be missed.
        loadCaptions();
    }

    // Names the control and returns it with its own type, so the result can go into a typed member
    // or be chained, as with setText on the FocusEdit. The name doubles as the control's key in
    // the caption file.
    template <class T>
    T* add(T* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        return control;
    }

    // Set for the tests that read or change these controls directly. The Qt parent owns them, so
    // the pointers are good only while the window exists.
    QLabel* Label1;
    QLabel* Label2;
    GlyphButton* SaveBtn;
    QCheckBox* printBearer;
};

using CaptionsTest = WindowTest;

TEST_F(CaptionsTest, WithoutAFileAWindowWritesItsDesignedCaptions) {
    { TSampleForm window; }
    // A value of nullopt expects the key to be absent, which differs from a key that is present
    // with an empty text.
    struct Case {
        const char* key;
        std::optional<QString> value;
    };
    // Eight rows carry a text and the rest expect no key. A plain QGroupBox has its title written,
    // while RadioGroup and WideGroupBox do not, and neither do the input controls, whose content
    // is data.
    const Case cases[] = {
        {"Caption", QStringLiteral("收款人資料")},
        {"Label1", QStringLiteral("收款人名稱:")},
        {"Label2", QStringLiteral("備註欄:")},
        {"SaveBtn", QStringLiteral("儲存 F4")},
        {"GroupBox1", QStringLiteral("設定")},
        {"printBearer", QStringLiteral("列印 BEARER")},
        {"chineseDollar", QStringLiteral("中")},
        {"Label3", QStringLiteral("頁")},
        {"RadioGroup1", std::nullopt},
        {"TntGroupBox1", std::nullopt},
        {"id", std::nullopt},
        {"name", std::nullopt},
        {"category", std::nullopt},
        {"remark", std::nullopt},
        {"grid", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(captionValue("CustomerForm", QString::fromLatin1(c.key)), c.value) << c.key;

    // Nothing else: not the inner controls of the tab bar, date picker or grid.
    QFile file(captionFilePath());
    // Counting '=' in the raw bytes counts the keys, since none of the designed texts contains
    // one. The file is in Big5, where a second byte is 0x40 or higher, so 0x3D cannot turn up
    // inside a Chinese character.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('='), 8);
}

TEST_F(CaptionsTest, CaptionsComeFromTheWindowsSection) {
    // The section and LABEL1 differ in case from the names in the code, so matching must ignore
    // case. Label2 appears only under STRING and therefore keeps its designed caption.
    writeCaptionFile(
        "[customerform]\r\n"
        "Caption=Payee\r\n"
        "LABEL1=Name:\r\n"
        "SaveBtn=\r\n"               // an empty caption is applied as it is
        "RadioGroup1=Direction\r\n"  // never read
        "[STRING]\r\n"
        "Label2=not this section\r\n");
    TSampleForm window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Payee"));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("Name:"));
    EXPECT_EQ(window.SaveBtn->text(), QString());
    EXPECT_EQ(window.Label2->text(), QStringLiteral("備註欄:"));
    // The window keeps no pointer to this group, so it is found by object name through its base
    // class. The unchanged title shows that the Direction entry was ignored.
    EXPECT_EQ(window.findChild<QGroupBox*>(QStringLiteral("RadioGroup1"))->title(), QStringLiteral("方向"));
}

TEST_F(CaptionsTest, OnlyMissingKeysAreWrittenBackWithTheirLoadedCaptions) {
    // Only Label1 is present at the start, which makes the other captions the missing ones.
    writeCaptionFile("[CustomerForm]\r\nLabel1=Name:\r\n");
    {
        TSampleForm window;
        // Texts the program sets while the window is open are not translations.
        window.Label1->setText(QStringLiteral("陳大文"));
        window.Label2->setText(QStringLiteral("a remark"));
        window.setWindowTitle(QStringLiteral("changed"));
        // A translator edits the file meanwhile: the edit is kept.
        IniFile file(captionFilePath());
        // The edit goes through a separate IniFile and reaches the disk with save(), while the
        // window is still open.
        file.writeString(QStringLiteral("CustomerForm"), QStringLiteral("SaveBtn"), QStringLiteral("Save F4"));
        ASSERT_TRUE(file.save());
    }
    // Label1 keeps the file's value. Label2 and Caption get the designed texts rather than "a
    // remark" and "changed", and SaveBtn keeps the translator's text rather than 儲存 F4.
    EXPECT_EQ(captionValue("CustomerForm", QStringLiteral("Label1")), QStringLiteral("Name:"));
    EXPECT_EQ(captionValue("CustomerForm", QStringLiteral("Label2")), QStringLiteral("備註欄:"));
    EXPECT_EQ(captionValue("CustomerForm", QStringLiteral("Caption")), QStringLiteral("收款人資料"));
    EXPECT_EQ(captionValue("CustomerForm", QStringLiteral("SaveBtn")), QStringLiteral("Save F4"));

    TSampleForm next;  // nothing cached: the edit shows in the next window
    EXPECT_EQ(next.SaveBtn->text(), QStringLiteral("Save F4"));
    EXPECT_EQ(next.Label2->text(), QStringLiteral("備註欄:"));
}

TEST_F(CaptionsTest, TranslateTextAddsMissingTextsAsTheirOwnTranslation) {
    // The key is spelled as Big5 bytes because that is the encoding of the file, while the
    // literals passed to translateText are Unicode.
    writeCaptionFile(
        "[STRING]\r\n"
        "empty=\r\n"
        "\xB3\x6F\xC3\xFE\xA7\x4F\xA4\x77\xA6\x73\xA6\x62.=This category exists.\r\n");  // 這類別已存在.
    EXPECT_EQ(translateText(QStringLiteral("這類別已存在.")), QStringLiteral("This category exists."));
    EXPECT_EQ(translateText(QStringLiteral("empty")), QStringLiteral("empty"));
    EXPECT_EQ(captionValue("STRING", QStringLiteral("empty")), QStringLiteral("empty"))
        << "an empty value counts as missing";
    EXPECT_EQ(translateText(QStringLiteral("刪除收款人嗎?")), QStringLiteral("刪除收款人嗎?"));
    EXPECT_EQ(captionValue("STRING", QStringLiteral("刪除收款人嗎?")), QStringLiteral("刪除收款人嗎?"));

    // The previous call has just stored the text as its own translation. Replacing that entry and
    // asking again shows that the file's present content is used and not the earlier answer.
    IniFile file(captionFilePath());
    file.writeString(QStringLiteral("STRING"), QStringLiteral("刪除收款人嗎?"), QStringLiteral("Delete payee?"));
    ASSERT_TRUE(file.save());
    EXPECT_EQ(translateText(QStringLiteral("刪除收款人嗎?")), QStringLiteral("Delete payee?"));
    EXPECT_EQ(translateText(QString()), QString());
}

TEST_F(CaptionsTest, AnUnwritableFolderLeavesTextsUsable) {
    // A plain file stands where a folder is needed, so the caption file can be neither opened nor
    // created, whatever rights the user running the test has.
    QFile plain(path(QStringLiteral("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    setCaptionFilePath(path(QStringLiteral("file/vellaro.INI")));
    EXPECT_EQ(translateText(QStringLiteral("請先選擇收款人")), QStringLiteral("請先選擇收款人"));
    TSampleForm window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("收款人資料"));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("收款人名稱:"));
}

TEST_F(CaptionsTest, CaptionFileIsNamedAfterTheExecutable) {
    // An extension is replaced and a missing one is added. In /opt/v1.2/vellaro the dot belongs to
    // a folder, so cutting at the last dot of the whole path would give /opt/v1.INI.
    EXPECT_EQ(captionFilePathFor(QStringLiteral("/opt/vellaro/Vellaro.exe")),
              QStringLiteral("/opt/vellaro/Vellaro.INI"));
    EXPECT_EQ(captionFilePathFor(QStringLiteral("/opt/vellaro/vellaro")), QStringLiteral("/opt/vellaro/vellaro.INI"));
    EXPECT_EQ(captionFilePathFor(QStringLiteral("/opt/v1.2/vellaro")), QStringLiteral("/opt/v1.2/vellaro.INI"));
    // A null path brings back the default derived from the running program. Simple appending gives
    // the same name as long as the test executable has no extension.
    setCaptionFilePath(QString());
    EXPECT_EQ(captionFilePath(), QCoreApplication::applicationFilePath() + QStringLiteral(".INI"));
}

TEST_F(CaptionsTest, WindowResultsAndFirstShow) {
    TSampleForm window;
    QSignalSpy firstShown(&window, &TLForm::firstShown);
    // Registered before showModal, which does not return until the window has ended.
    ModalSeam::answer([&](QDialog& w) {
        pressKey(w, Qt::Key_Escape);  // no Esc action in this window: it stays open
        pressKey(w, Qt::Key_Return);
        EXPECT_TRUE(w.isVisible());
        w.close();  // the title bar
    });
    EXPECT_EQ(window.showModal(), mrCancel);
    // Pending events are run before counting, so a signal delivered through the event loop is
    // included.
    QCoreApplication::processEvents();
    EXPECT_EQ(firstShown.count(), 1);

    // Setting a modal result is enough to end the window, and showModal returns that value. The
    // same window is shown a second time here, so firstShown must stay at one.
    ModalSeam::answer([](QDialog& w) { static_cast<TLForm&>(w).setModalResult(mrOk); });
    EXPECT_EQ(window.showModal(), mrOk);
    EXPECT_EQ(window.modalResult(), mrOk);
    QCoreApplication::processEvents();
    EXPECT_EQ(firstShown.count(), 1) << "start-up work runs once";
}

}  // namespace
