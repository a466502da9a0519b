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
    const QPoint places[chequeItemCount] = {{10, 12},  {80, 90},  {80, 140}, {80, 170}, {520, 200},
                                            {540, 30}, {590, 30}, {640, 30}, {600, 100}};
    for (int i = 0; i < chequeItemCount; ++i)
        layout.items[i] = {places[i].x(), places[i].y(), pixelFont(16), Qt::black};
    layout.items[dollar1Item].font = pixelFont(20);
    layout.items[dollar1Item].color = Qt::blue;
    layout.items[dollar2Item].font = pixelFont(9);  // not used: the second line takes the first line's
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
        ChequeHKSetup s;
        s.name = texts.store(AnsiCodec::fromWide(QString::fromUtf8(l.name).toStdU16String()));  // Big5
        s.cross = texts.store("BEARER");
        FontRecord font;
        font.update(pixelFont(18));
        FontRecord crossing;
        crossing.update(pixelFont(16));
        crossing.bytes[21] = 1;  // underlined
        for (FontBytes* field :
             {&s.payeeFont, &s.amountFont, &s.dollar1Font, &s.yearFont, &s.bearerFont, &s.monthFont, &s.dayFont})
            font.storeInto(*field);
        crossing.storeInto(s.payeeOnlyFont);
        const auto at = [&](ChequeItem item, int16_t& left, int16_t& top) {
            left = int16_t(places.items[item].left);
            top = int16_t(places.items[item].top);
        };
        at(payeeOnlyItem, s.payeeOnlyLeft, s.payeeOnlyTop);
        at(payeeItem, s.payeeLeft, s.payeeTop);
        at(dollar1Item, s.dollar1Left, s.dollar1Top);
        at(dollar2Item, s.dollar2Left, s.dollar2Top);
        at(amountItem, s.amountLeft, s.amountTop);
        at(dayItem, s.dayLeft, s.dayTop);
        at(monthItem, s.monthLeft, s.monthTop);
        at(yearItem, s.yearLeft, s.yearTop);
        at(bearerItem, s.bearerLeft, s.bearerTop);
        s.payeeWidth = 400;
        s.dollar1Width = l.dollar1Width;
        s.dollar2Width = l.dollar1Width;
        s.vertical = l.vertical;
        s.chineseDollar = l.chinese;
        s.chequeNo = l.chequeNo;
        s.printer = int8_t(l.printer);
        s.printerName = l.printerName;
        s.leftMargin = l.leftMm;
        s.topMargin = l.topMm;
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
