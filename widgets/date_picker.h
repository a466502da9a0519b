// DatePicker: the date field of the windows. Tab and Shift+Tab leave it at
// once, as they leave every other field; its day, month and year are moved
// between with Left and Right. (A plain date edit walks its sections with Tab,
// so a key meant for the next field changed the date without a sign.)
//
// GUI thread only.
#pragma once

#include <QDateTimeEdit>

class DatePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr) : QDateTimeEdit(parent) {}

protected:
    bool focusNextPrevChild(bool next) override;
};
