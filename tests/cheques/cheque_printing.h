// What the tests of cheque printing share: a layout of their own, stored or
// not, payees, the queue's PDFs, and the records a print leaves.
#pragma once

#include "cheques/cheque.h"
#include "engine/ansi_codec.h"
#include "store/font_record.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"

#include <QImage>
#include <QPrinterInfo>

#include <functional>
#include <string>
#include <vector>

namespace {

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("Noto Sans CJK TC"));
    font.setPixelSize(pixels);
    return font;
}

ChequeLayoutView sampleLayout() {
    ChequeLayoutView layout;
    const PerItem<QPoint> places = {
        {{{10, 12}, {80, 90}, {80, 140}, {80, 170}, {520, 200}, {540, 30}, {590, 30}, {640, 30}, {600, 100}}}};
    for (ChequeItem item : chequeItems)
        layout.items[item] = {places[item].x(), places[item].y(), pixelFont(16), Qt::black};
    layout.items[ChequeItem::dollar1].font = pixelFont(20);
    layout.items[ChequeItem::dollar1].color = Qt::blue;
    layout.items[ChequeItem::dollar2].font = pixelFont(9);  // not used: the second line takes the first line's
    layout.payeeWidth = 400;
    layout.dollar1Width = 420;
    layout.leftMarginMm = 12.5;
    layout.topMarginMm = 6;
    layout.chequeNo = 17;
    layout.cross = AnsiCodec::fromWide(u"劃線 BEARER");  // stored as Big5
    return layout;
}

int queueIndex() { return int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF"))); }

struct StoredLayout {
    const char* name = "HSBC";
    int32_t chequeNo = 17;
    bool vertical = false;
    bool chinese = true;
    int printer = queueIndex();
    const char16_t* printerName = u"VellaroPDF";
    float leftMm = 12.5;
    float topMm = 6;
    int dollar1Width = 560;
    std::function<void(ChequeHKSetup&)> change;  // anything else, last
};

class ChequePrintingTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
    }
    dbReference<ChequeHKSetup> storeLayout(const StoredLayout& l) {
        const ChequeLayoutView places = sampleLayout();
        LayoutDesign d;
        d.name = AnsiCodec::fromWide(QString::fromUtf8(l.name).toStdU16String());  // Big5
        d.cross = "BEARER";
        FontRecord font;
        font.update(pixelFont(18));
        FontRecord crossing;
        crossing.update(pixelFont(16));
        crossing.bytes[21] = 1;  // underlined
        for (ChequeItem item : chequeItems)
            d.items[item] = {places.items[item].left, places.items[item].top, 0, font, 0};
        d.items[ChequeItem::payeeOnly].font = crossing;
        d.items[ChequeItem::payee].width = 400;
        d.items[ChequeItem::dollar1].width = l.dollar1Width;
        d.items[ChequeItem::dollar2].width = l.dollar1Width;
        d.vertical = l.vertical;
        d.chineseDollar = l.chinese;
        d.printer = l.printer;
        d.printerName = l.printerName;
        d.leftMarginMm = l.leftMm;
        d.topMarginMm = l.topMm;
        korvexWBuffer wideTexts;
        ChequeHKSetup s;
        saveToSetup(d, s, texts, wideTexts);
        s.chequeNo = l.chequeNo;
        if (l.change) l.change(s);
        const auto ref = insertRecord(theDatabase, s);
        theDatabase.commit();
        return ref;
    }
    static ChequePayee payee(std::u16string name = u"陳大文", double amount = 1234.5) {
        return {name, Money::fromStored(amount), u"租金", 7, "RENT", {}};
    }
    QString jobName() {
        static int count = 0;
        return QStringLiteral("chequetest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    }
    // The first inked column of a band of rows of the queue's page, at 96 dpi.
    QString queuePdf(const QString& job) { return waitForQueuePdf(job); }
    int firstInkColumn(const QString& pdf, int fromRow, int toRow) {
        const QImage page = renderPdfPage(pdf, path(QStringLiteral("page96")));
        return inkBox(page, QRect(0, fromRow, page.width(), toRow - fromRow)).left();
    }
    std::vector<std::string> recordedNumbers() {
        std::vector<std::string> numbers;
        dbCursor<ChequeHKRecord> rows;
        if (rows.selectAll() > 0) do {
                rows.fetch();
                numbers.emplace_back(rows.get()->chequeNo);
            } while (rows.moveNext());
        theDatabase.commit();
        return numbers;
    }
    int32_t layoutNumber() {
        korvexCursor<ChequeHKSetup> layouts;
        layouts.selectAll();
        const int32_t number = layouts.at(0)->chequeNo;
        theDatabase.commit();
        return number;
    }

    TestDatabase db;
    korvexBuffer texts;
};

}  // namespace
