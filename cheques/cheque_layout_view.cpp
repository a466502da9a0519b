/*
 * Copies a cheque design into the plain values that the print window puts on its labels. A stored
 * layout takes the same path: designOf turns it into a design first, so both overloads share one
 * conversion and a new option needs copying in one place.
 */
#include "cheques/cheque_layout_view.h"

#include "cheques/layout_design.h"
#include "store/font_record.h"
#include "store/records.h"

ChequeLayoutView layoutView(const LayoutDesign& design) {
    ChequeLayoutView view;
    for (ChequeItem item : chequeItems) {
        // The design holds dollar1's font and colour for the second line too.
        const DesignedItem& d = design.items[item];
        view.items[item] = {d.left, d.top, d.font.toFont(), layoutColor(d.color)};
    }
    view.payeeWidth = design.items[ChequeItem::payee].width;
    view.dollar1Width = design.items[ChequeItem::dollar1].width;
    view.vertical = design.vertical;
    view.chineseDollar = design.chineseDollar;
    view.englishMonth = design.englishMonth;
    view.addStar = design.addStar;
    view.manYear = design.manYear;
    view.printerName = QString::fromStdU16String(design.printerName);
    view.leftMarginMm = design.leftMarginMm;
    view.topMarginMm = design.topMarginMm;
    view.cross = design.cross;
    return view;
}

ChequeLayoutView layoutView(const ChequeHKSetup& layout) {
    ChequeLayoutView view = layoutView(designOf(layout));
    // Copied from the record itself, because the view made from a design keeps its default number.
    view.chequeNo = layout.chequeNo;
    return view;
}
