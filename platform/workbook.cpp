#include "platform/workbook.h"

#include <QSaveFile>
#include <QString>

#include <cmath>
#include <cstdio>

std::u16string numberText(double value) {
    if (value == 0) value = 0;  // no "-0"
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::u16string cellText(const CellValue& value) {
    if (const auto* text = std::get_if<std::u16string>(&value)) return *text;
    return numberText(std::get<double>(value));
}

std::string replaceFileBytes(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return "無法寫入檔案.";
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        file.cancelWriting();
        return "無法寫入檔案.";
    }
    return file.commit() ? std::string() : std::string("無法寫入檔案.");
}
