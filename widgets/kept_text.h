// KeptText: a stored text shown in an edit box and given back as it was
// stored while the user has not edited the box. A box may not show a text as
// it is stored: a one-line box holds at most maxLength() characters (32,767)
// and cuts a longer text, and an 8-bit text reaches it through the code
// page. Read back from the box, a text nobody touched would be saved changed.
//
// The box counts as edited once its text is no longer what it showed just
// after load(): typed, pasted, or put there by the program (a preset picked).
// Before any load() the box's text is the one given back.
//
// GUI thread only.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <utility>

// What KeptText knows of the box, whatever the stored text's type.
class LoadedText {
public:
    // Whether load() gave the box a text longer than it holds (it shows the
    // first held() characters of length()).
    bool cut() const { return length_ > held_; }
    qsizetype length() const { return length_; }
    qsizetype held() const { return held_; }

protected:
    void loaded(QLineEdit& box, const QString& shown) {
        line_ = &box;
        plain_ = nullptr;
        box.setText(shown);
        showed_ = box.text();
        length_ = shown.size();
        held_ = box.maxLength();
    }
    void loaded(QPlainTextEdit& box, const QString& shown) {
        plain_ = &box;
        line_ = nullptr;
        box.setPlainText(shown);
        showed_ = box.toPlainText();
        length_ = held_ = shown.size();
    }
    bool edited() const {
        if (line_ != nullptr) return line_->text() != showed_;
        if (plain_ != nullptr) return plain_->toPlainText() != showed_;
        return true;
    }

private:
    QPointer<QLineEdit> line_;
    QPointer<QPlainTextEdit> plain_;
    QString showed_;
    qsizetype length_ = 0;
    qsizetype held_ = 0;
};

template <class Stored>
class KeptText : public LoadedText {
public:
    // Shows `shown` (the stored text as the box takes it) and keeps `stored`.
    void load(QLineEdit& box, Stored stored, const QString& shown) {
        stored_ = std::move(stored);
        loaded(box, shown);
    }
    void load(QPlainTextEdit& box, Stored stored, const QString& shown) {
        stored_ = std::move(stored);
        loaded(box, shown);
    }
    // The stored text while the box shows what load() put in it, else
    // `typed` (the box's text as the record takes it).
    Stored text(Stored typed) const { return edited() ? std::move(typed) : stored_; }

private:
    Stored stored_{};
};
