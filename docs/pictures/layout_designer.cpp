// Makes docs/pictures/layout-designer.png: the cheque layout designer with a
// layout loaded and one item selected, grabbed from the window itself.
// Run with QT_QPA_PLATFORM=offscreen from any folder: it works in a new
// temporary folder and takes the picture's path as its argument.
#include <cstdio>
#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/program_start.h"
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/cheque_templates.h"
#include "engine/ansi_codec.h"
#include "store/the_database.h"
#include "widgets/application.h"
#include "widgets/form_designer.h"

// Fills a temporary database with three sample layouts, opens the designer form on a design of the
// same make, selects its payee item and saves a grab of the window. The database is opened and its
// schema upgraded before the layouts go in and the form is made. Exit code 2 means a wrong
// argument count, 1 a database that did not open or a picture that was not written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    Application app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid() || openProgramDatabase(folder.path().toStdString()) != OpenOutcome::Opened) {
        std::fprintf(stderr, "cannot open a database in a temporary folder\n");
        return 1;
    }
    upgradeSchema({AnsiCodec::fromWide(u"支出"), u"日用支出"});

    LayoutDesign design = initialDesign();
    design.name = AnsiCodec::fromWide(u"匯豐銀行");
    design.cross = "NOT NEGOTIABLE";
    // Font and colour are carried over from the initial design; the first three values are new.
    design.items[ChequeItem::payee] = {104, 112, 380, design.items[ChequeItem::payee].font,
                                       design.items[ChequeItem::payee].color};
    design.items[ChequeItem::dollar1].top = 152;
    design.items[ChequeItem::dollar2].top = 192;
    design.items[ChequeItem::amount].left = 536;
    design.items[ChequeItem::amount].top = 184;
    design.printer = 0;
    design.printerName = u"VellaroPDF";
    design.leftMarginMm = 12.5f;
    design.topMarginMm = 6;
    for (const char16_t* name : {u"中國銀行", u"匯豐銀行", u"恒生銀行"}) {
        // Each copy differs in its name alone, and one bears the name of the design the form
        // loads.
        LayoutDesign saved = design;
        saved.name = AnsiCodec::fromWide(name);
        ChequeTemplates::insert(saved);
    }

    TChequeHKSetupForm form(nullptr);
    form.loadDesign(design);
    form.show();
    form.FormDesigner1->selectControl(form.payee);
    form.FormDesigner1SelectControl(form.payee);
    // No event loop runs here, so pending events are handled by hand before the grab.
    QApplication::processEvents();
    // The result is kept so that the database is closed whether or not the picture was written.
    const bool saved = form.grab().save(out);
    theDatabase.close();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
