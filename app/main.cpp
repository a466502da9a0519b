// Vellaro: cheque printing for Hong Kong banks.
//
// The program is its main window, the payee list: showing it runs the
// start-up (database in ./db, upgrades, login, lists) and closing it the
// shutdown. The database is never closed at exit; the next start restores the
// last committed state.
#include "app/customer_list_form.h"
#include "widgets/application.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    TCustomerListForm form(nullptr);
    // The report prototype window (ui/preview_form.h) is not made: nothing
    // shows it or reaches it, and making it (its printer list asks the print
    // system) cost the start-up a sixth of its time.
    form.show();
    return app.exec();
}
