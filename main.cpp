// Vellaro: cheque printing for Hong Kong banks.
//
// The program is its main window, the payee list: showing it runs the
// start-up (database in ./db, upgrades, login, lists) and closing it the
// shutdown. The database is never closed at exit; the next start restores the
// last committed state.
#include "cheques/customer_list_form.h"
#include "platform/application.h"
#include "records/preview_form.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    TCustomerListForm form(nullptr);
    // The report prototype window: made after the main window, freed at exit,
    // never shown.
    TPreviewForm previewForm(nullptr);
    form.show();
    return app.exec();
}
