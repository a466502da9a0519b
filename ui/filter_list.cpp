#include "ui/filter_list.h"

#include "engine/ansi_codec.h"
#include "ui/captions.h"

#include <QComboBox>

void fillFilterList(QComboBox& box, const std::vector<std::string>& names, int selected) {
    box.clear();
    box.addItem(translateText(QStringLiteral("所有")));
    for (const std::string& n : names)
        box.addItem(QString::fromStdU16String(AnsiCodec::toWide(n)), QByteArray::fromStdString(n));
    box.setCurrentIndex(selected >= 0 && selected < box.count() ? selected : 0);
}

std::optional<std::string> chosenFilterName(const QComboBox& box) {
    if (box.currentIndex() <= 0) return std::nullopt;
    return box.currentData().toByteArray().toStdString();
}
