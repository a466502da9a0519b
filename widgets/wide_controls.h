// Controls for wide (UTF-16) texts: payee names, remarks and descriptions.
// QString is UTF-16 already; these classes only say that the text they hold
// is stored as a wide text, not through the ANSI code page (print and export
// read that from the class). A wide label's caption is translated like any
// label's.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

class WideLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

class WideEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

// Several lines; Enter starts a new line.
class WideMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
};
