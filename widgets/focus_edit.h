// FocusEdit: a one-line edit box whose background takes a colour of its own
// while it has the keyboard focus, and gets back the one it had (a read-only
// box's silver, say) when the focus leaves; optionally forcing letters to
// upper case as they are typed.
#pragma once

#include <QColor>
#include <QLineEdit>

class FocusEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FocusEdit(QWidget* parent = nullptr);

    void setFocusColor(const QColor& color) { focusColor_ = color; }
    QColor focusColor() const { return focusColor_; }

    void setUpperCase(bool upper) { upperCase_ = upper; }
    bool upperCase() const { return upperCase_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPalette unfocused_;       // the palette before the focus came
    bool ownPalette_ = false;  // whether that palette was set on the box itself
    void forceUpperCase(const QString& text);

    QColor focusColor_;
    bool upperCase_ = false;
};
