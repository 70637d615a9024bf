// The program's start: the application object, the main window, the message
// loop. Command-line arguments are not read.
#include <QApplication>
#include <QIcon>

#include "MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));

    TOrvanForm form;
    form.show();
    return QApplication::exec();
}
