// TChequeHKSetupForm: the modal window in which the user designs one cheque
// layout on a white panel framed by centimetre rulers: where each of the
// nine printed items goes (the run-time designer moves and sizes them), in
// which font and colour, the print offsets, printer, page direction and the
// options for the amount and the date. It also keeps the saved templates.
//
// The cheque print window opens it empty to add a layout, or loaded from a
// layout to change one, and stores the design when it ends with mrOk, which
// only saveActionExecute gives. Template changes are committed when made.
//
// The labels' fonts and colours are kept as their stored values; a font or
// colour the user does not change is written back byte for byte.
//
// GUI thread only.
#pragma once

#include "cheques/layout_design.h"
#include "store/korvex_buffer.h"
#include "ui/window_base.h"

#include <array>
#include <optional>
#include <string>

class ActionList;
class GlyphButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TFormDesigner;
class TRsRuler;
class TRsRulerCorner;

class TChequeHKSetupForm : public TLForm {
    Q_OBJECT
public:
    explicit TChequeHKSetupForm(QWidget* owner);

    // The design as the window shows it. The margins must read (saving checks
    // them first; unread ones count as 0).
    LayoutDesign design() const;
    // Shows a design: places, widths, fonts, colours, texts and options.
    void loadDesign(const LayoutDesign& design);

    void saveToSetup(ChequeHKSetup& layout);
    void loadFromSetup(const ChequeHKSetup& layout);
    void saveToSetup(ChequeHKTemplate& layout);
    void loadFromSetup(const ChequeHKTemplate& layout);

    QLabel* itemLabel(ChequeItem item) const { return labels_[item]; }

    // Handlers.
    void FormShow();
    void FormDesigner1SelectControl(QWidget* control);
    void dataChange();
    void leftKeyPress();
    void topKeyPress();
    void widthKeyPress();
    void fontButtonClick();
    void chineseDollarClick();
    void englishMonthClick();
    void addStarClick();
    void crossChange();
    void verticalOrientClick();
    void saveActionExecute();
    void exitActionExecute();
    void previewActionExecute();
    void saveTemplateActionExecute();
    void setupButtonClick();
    void updateBtnClick();
    void deleteTemplateActionExecute();
    void helpActionExecute();

    // Controls, by component name.
    QWidget* Panel1 = nullptr;
    TRsRuler* RsRuler1 = nullptr;
    TRsRuler* RsRuler2 = nullptr;
    TRsRuler* RsRuler3 = nullptr;
    TRsRuler* RsRuler4 = nullptr;
    TRsRulerCorner* RsRulerCorner1 = nullptr;
    TRsRulerCorner* RsRulerCorner2 = nullptr;
    TRsRulerCorner* RsRulerCorner3 = nullptr;
    TRsRulerCorner* RsRulerCorner4 = nullptr;
    QLabel* payeeOnly = nullptr;
    QLabel* payee = nullptr;
    QLabel* dollar1 = nullptr;
    QLabel* dollar2 = nullptr;
    QLabel* day = nullptr;
    QLabel* month = nullptr;
    QLabel* year = nullptr;
    QLabel* bearer = nullptr;
    QLabel* amount = nullptr;
    TFormDesigner* FormDesigner1 = nullptr;

    QComboBox* data = nullptr;
    QLineEdit* left = nullptr;
    QLineEdit* top = nullptr;
    QLineEdit* width = nullptr;
    QComboBox* setupTemplate = nullptr;
    GlyphButton* SetupBtn = nullptr;
    GlyphButton* updateBtn = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* printer = nullptr;
    QRadioButton* horizontalOrient = nullptr;
    QRadioButton* verticalOrient = nullptr;
    QLineEdit* leftMargin = nullptr;
    QLineEdit* topMargin = nullptr;
    QLineEdit* cross = nullptr;
    QCheckBox* englishMonth = nullptr;
    QCheckBox* manYear = nullptr;
    QCheckBox* addStar = nullptr;
    QRadioButton* chineseDollar = nullptr;
    QRadioButton* englishDollar = nullptr;
    GlyphButton* FontBtn = nullptr;
    GlyphButton* PrintBtn = nullptr;
    GlyphButton* SaveBtn = nullptr;
    GlyphButton* ShowBtn = nullptr;
    GlyphButton* CloseBtn = nullptr;
    ActionList* actions = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCanvas();
    void buildSettings();
    void bindActions();
    void fillTemplates(int select);
    // The item a control shows; nothing when it is none of the labels.
    std::optional<ChequeItem> itemOf(const QWidget* control) const;
    // Sizes a label that sizes itself to its text; a fixed-width one keeps
    // its width and takes its font's line height.
    void fitItem(ChequeItem item);
    void setItemText(ChequeItem item, const QString& text);
    void setItemStyle(ChequeItem item, const FontRecord& font, int32_t color);
    // True when both offsets read; else false after the message.
    bool checkMargins();
    // The Big5 text of an edit, or nothing after the message that refuses it.
    std::optional<std::string> storableText(QLineEdit* edit, const QString& refusal);
    // The design to store, or nothing after the message that refuses it.
    std::optional<LayoutDesign> checkedDesign();
    // Applies a typed place (left or top) to the selected labels.
    void placeKeyPress(QLineEdit* edit, bool horizontal);

    PerItem<QLabel*> labels_{};
    PerItem<FontRecord> fonts_;
    PerItem<int32_t> colors_{};
    korvexBuffer texts_;  // the texts of records the window fills
    korvexWBuffer wideTexts_;
};
