// Panel: a plain container with an optional caption centred on it and an outer
// and inner bevel (raised or lowered edge lines, or none). The cheque canvas
// and the designer's sample panels are panels; printing a panel draws its
// frame when it has a bevel, and its caption.
#pragma once

#include <QFrame>
#include <QString>

class Panel : public QFrame {
    Q_OBJECT
public:
    enum Bevel { BevelNone, BevelLowered, BevelRaised };

    explicit Panel(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    Bevel bevelOuter() const { return outer_; }
    Bevel bevelInner() const { return inner_; }
    void setBevels(Bevel outer, Bevel inner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    Bevel outer_ = BevelRaised;
    Bevel inner_ = BevelNone;
};
