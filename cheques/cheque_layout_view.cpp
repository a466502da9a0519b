#include "cheques/cheque_layout_view.h"

#include "store/cheque_layout.h"
#include "store/font_record.h"
#include "store/records.h"

namespace {

ChequeItemPlace place(int left, int top, const FontBytes& font, int32_t color) {
    return {left, top, FontRecord(font).toFont(), layoutColor(color)};
}

}  // namespace

ChequeLayoutView layoutView(const ChequeHKSetup& s) {
    ChequeLayoutView view;
    view.items[payeeOnlyItem] = place(s.payeeOnlyLeft, s.payeeOnlyTop, s.payeeOnlyFont, s.payeeOnlyColor);
    view.items[payeeItem] = place(s.payeeLeft, s.payeeTop, s.payeeFont, s.payeeColor);
    view.items[dollar1Item] = place(s.dollar1Left, s.dollar1Top, s.dollar1Font, s.dollar1Color);
    view.items[dollar2Item] = place(s.dollar2Left, s.dollar2Top, s.dollar1Font, s.dollar1Color);
    view.items[amountItem] = place(s.amountLeft, s.amountTop, s.amountFont, s.amountColor);
    view.items[dayItem] = place(s.dayLeft, s.dayTop, s.dayFont, s.dayColor);
    view.items[monthItem] = place(s.monthLeft, s.monthTop, s.monthFont, s.monthColor);
    view.items[yearItem] = place(s.yearLeft, s.yearTop, s.yearFont, s.yearColor);
    view.items[bearerItem] = place(s.bearerLeft, s.bearerTop, s.bearerFont, s.bearerColor);
    view.payeeWidth = s.payeeWidth;
    view.dollar1Width = s.dollar1Width;
    view.vertical = s.vertical;
    view.chineseDollar = s.chineseDollar;
    view.englishMonth = s.englishMonth;
    view.addStar = s.addStar;
    view.manYear = s.manYear;
    view.printerName = QString::fromStdU16String(wideText(s.printerName));
    view.leftMarginMm = s.leftMargin;
    view.topMarginMm = s.topMargin;
    view.chequeNo = s.chequeNo;
    view.cross = s.cross ? s.cross : "";
    return view;
}
