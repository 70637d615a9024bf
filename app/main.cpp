// The program's start: the application object, Qt's own translations for the
// user's locale, the main window, the message loop. Command-line arguments
// are not read.
#include <QApplication>
#include <QIcon>
#include <QLocale>

#include "MainForm.h"
#include "qttranslations.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    // Without a translation for the locale, Qt's dialogs stay in English.
    velloran::InstallQtTranslations(QLocale::system());

    TOrvanForm form;
    form.show();
    return QApplication::exec();
}
