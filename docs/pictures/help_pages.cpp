// Renders two help pages as the desktop's viewer would show them, through
// QTextBrowser, into docs/pictures/help-index.png and help-cheque.png.
// Usage: help_pages HELP_FOLDER OUT_FOLDER
#include <QApplication>
#include <QTextBrowser>
#include <QUrl>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString help = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    for (const char* page : {"index", "cheque"}) {
        QTextBrowser view;
        view.resize(900, 1300);
        view.setSource(QUrl::fromLocalFile(help + "/" + page + ".htm"));
        view.show();
        app.processEvents();
        if (!view.grab().save(out + "/help-" + page + ".png")) return 1;
    }
    return 0;
}
