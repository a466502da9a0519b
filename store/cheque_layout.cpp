/*
 * Lists the stored fields of a cheque layout for the engine, giving each its name, kind and byte
 * offset in the record. One template serves both tables: it is instantiated for a 32-bit and a
 * 16-bit dollar2Width, and the two plain functions at the end return the list for each record
 * type.
 */
#include "store/cheque_layout.h"

#include "store/record_fields.h"

template <class Dollar2Width>
dbFieldDescriptor* ChequeLayoutFields<Dollar2Width>::describeComponents(size_t base) {
    using L = ChequeLayoutFields<Dollar2Width>;
    // The calls follow the tables' declared field order, which is not the order of the members in
    // memory: dollar1Width comes after bearerFont here but sits next to dollar1Color in the
    // struct. offsetof ties each name to its member. dollar2Width alone passes a size, 4 bytes for
    // int32_t and 2 for int16_t, because its type is the template's parameter.
    return RecordFields(base)
        .text("name", offsetof(L, name))
        .int2("payeeOnlyLeft", offsetof(L, payeeOnlyLeft))
        .int2("payeeOnlyTop", offsetof(L, payeeOnlyTop))
        .int4("payeeOnlyColor", offsetof(L, payeeOnlyColor))
        .byteArray("payeeOnlyFont", offsetof(L, payeeOnlyFont))
        .int2("payeeLeft", offsetof(L, payeeLeft))
        .int2("payeeTop", offsetof(L, payeeTop))
        .int2("payeeWidth", offsetof(L, payeeWidth))
        .int4("payeeColor", offsetof(L, payeeColor))
        .byteArray("payeeFont", offsetof(L, payeeFont))
        .int2("amountLeft", offsetof(L, amountLeft))
        .int2("amountTop", offsetof(L, amountTop))
        .int4("amountColor", offsetof(L, amountColor))
        .byteArray("amountFont", offsetof(L, amountFont))
        .int2("dollar1Left", offsetof(L, dollar1Left))
        .int2("dollar1Top", offsetof(L, dollar1Top))
        .int4("dollar1Color", offsetof(L, dollar1Color))
        .byteArray("dollar1Font", offsetof(L, dollar1Font))
        .int2("dollar2Left", offsetof(L, dollar2Left))
        .int2("dollar2Top", offsetof(L, dollar2Top))
        .int2("yearLeft", offsetof(L, yearLeft))
        .int2("yearTop", offsetof(L, yearTop))
        .int4("yearColor", offsetof(L, yearColor))
        .byteArray("yearFont", offsetof(L, yearFont))
        .int2("monthLeft", offsetof(L, monthLeft))
        .int2("monthTop", offsetof(L, monthTop))
        .int4("monthColor", offsetof(L, monthColor))
        .byteArray("monthFont", offsetof(L, monthFont))
        .int2("dayLeft", offsetof(L, dayLeft))
        .int2("dayTop", offsetof(L, dayTop))
        .int4("dayColor", offsetof(L, dayColor))
        .byteArray("dayFont", offsetof(L, dayFont))
        .boolean("vertical", offsetof(L, vertical))
        .boolean("chineseDollar", offsetof(L, chineseDollar))
        .boolean("englishMonth", offsetof(L, englishMonth))
        .int4("chequeNo", offsetof(L, chequeNo))
        .int1("printer", offsetof(L, printer))
        .real4("leftMargin", offsetof(L, leftMargin))
        .real4("topMargin", offsetof(L, topMargin))
        .int2("bearerLeft", offsetof(L, bearerLeft))
        .int2("bearerTop", offsetof(L, bearerTop))
        .int4("bearerColor", offsetof(L, bearerColor))
        .byteArray("bearerFont", offsetof(L, bearerFont))
        .int4("dollar1Width", offsetof(L, dollar1Width))
        .text("cross", offsetof(L, cross))
        .boolean("addStar", offsetof(L, addStar))
        .boolean("manYear", offsetof(L, manYear))
        .integer("dollar2Width", offsetof(L, dollar2Width), sizeof(Dollar2Width))
        .wideText("printerName", offsetof(L, printerName))
        .list;
}

// The member's body is visible only in this file, so both widths are instantiated here, matching
// the extern declarations in the header.
template struct ChequeLayoutFields<int32_t>;
template struct ChequeLayoutFields<int16_t>;

// Base 0 fits because the record types add no data members of their own to ChequeLayoutFields.
dbFieldDescriptor* describeChequeHKSetup() { return ChequeHKSetup::describeComponents(0); }
dbFieldDescriptor* describeChequeHKTemplate() { return ChequeHKTemplate::describeComponents(0); }
