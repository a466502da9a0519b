// Fixture for window tests: GuiTest plus a caption file of the test's own in
// its temporary folder, and ways to read and fill that file.
#pragma once

#include "platform/ini_file.h"
#include "tests/support/gui_test.h"
#include "ui/captions.h"

#include <QFile>

#include <optional>

class WindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        setCaptionFilePath(path(QStringLiteral("vellaro.INI")));
    }
    void TearDown() override {
        setCaptionFilePath(QString());
        GuiTest::TearDown();
    }
    void writeCaptionFile(const QByteArray& bytes) {
        QFile f(captionFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::optional<QString> captionValue(const char* section, const QString& key) const {
        return IniFile(captionFilePath()).value(QString::fromLatin1(section), key);
    }
    // Enters a translation of a program text, as a translator would.
    void translate(const QString& text, const QString& translation) {
        IniFile file(captionFilePath());
        ASSERT_TRUE(file.writeString(QStringLiteral("STRING"), text, translation));
        ASSERT_TRUE(file.save());
    }
};
