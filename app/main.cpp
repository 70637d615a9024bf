// The program's start: the application object, its icon and Qt's own
// translations for the user's locale, the main window, the message loop.
// Command-line arguments are not read.
#include <QApplication>

#include "app/MainForm.h"
#include "app/appstart.h"
#include "textfile/process.h"

int main(int argc, char** argv) {
    if (!velloran::PrepareProcessForFiles()) return 1;
    QApplication app(argc, argv);
    velloran::SetUpApplication();

    TOrvanForm form;
    form.show();
    return QApplication::exec();
}
