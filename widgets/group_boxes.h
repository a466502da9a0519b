// Group boxes whose titles are never translated through the caption file: the
// radio group and the wide-text group box. In Qt they are QGroupBoxes like the
// translated group box, so they carry a marker (captionFixed) that the caption
// passes test instead of their class.
#pragma once

#include <QGroupBox>

// The dynamic property that keeps a control's caption out of the caption file.
inline constexpr const char* captionFixedProperty = "captionFixed";

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);
};

class WideGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit WideGroupBox(QWidget* parent = nullptr);
};
