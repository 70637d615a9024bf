// Drop target for the real-drag test: the main window, placed where it
// places itself, with its memo's drop handler as it is. After the first drop
// it writes the first dropped name, a line break and the memo's bytes to
// the file given, and ends.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "app/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: droptarget OUTPUT\n");
        return 2;
    }
    const std::string output = argv[1];
    TOrvanForm form;
    TDropFilesEvent handler = form.Memo->OnDropFiles;
    form.Memo->OnDropFiles = [&](QObject* sender, int x, int y, bool inClient) {
        handler(sender, x, y, inClient);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        const std::string first = form.Memo->DroppedFiles.empty() ? "" : form.Memo->DroppedFiles[0];
        out << first << '\n' << form.Memo->Text();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    form.show();
    return app.exec();
}
