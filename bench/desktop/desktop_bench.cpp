// Times the desktop program's load, convert and save of one file, offscreen,
// through the same dialog seams as the GUI tests, and reports each step's
// wall time and the process's peak memory after it. With a PDF name, the
// converted text is also printed to that PDF file.
//
//   desktop_bench INPUT [OUTPUT [PDF]]
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "MainForm.h"
#include "qt/application.h"
#include "qt/dialogs.h"
#include "qt/printer.h"

namespace {

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_bench INPUT [OUTPUT [PDF]]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string input = argv[1];
    const std::string output = argc > 2 ? argv[2] : input + ".velloran-bench.out";
    const std::string pdf = argc > 3 ? argv[3] : "";

    bool failed = false;
    velloran::Application::SetErrorBoxHook([&](const QString&, const QString& text) {
        std::fprintf(stderr, "error: %s\n", text.toUtf8().constData());
        failed = true;
    });
    std::string answer;
    velloran::TFileDialog::SetExecuteHook([&](velloran::TFileDialog& dialog) {
        dialog.FileName = answer;
        return true;
    });

    // The printer object exists before the first print, so no system printer
    // is needed: the listing goes to the PDF file.
    velloran::TPrinter::Instance().Printer();
    velloran::TPrintDialog::SetExecuteHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });

    TOrvanForm form;
    form.show();
    QCoreApplication::processEvents();
    std::printf("%-8s %10s %12s %12s\n", "step", "seconds", "peak RSS MB", "RSS MB");
    std::printf("%-8s %10s %12.1f %12.1f\n", "start", "", PeakKb() / 1024.0, CurrentKb() / 1024.0);

    struct Step {
        const char* name;
        QPushButton* button;
        std::string answer;
    } steps[] = {{"load", form.Button1, input}, {"convert", form.Button2, {}},
                 {"save", form.Button3, output}, {"print", form.Button4, {}}};
    for (const Step& step : steps) {
        if (step.button == form.Button4 && pdf.empty()) break;
        answer = step.answer;
        QElapsedTimer timer;
        timer.start();
        step.button->click();
        QCoreApplication::processEvents();  // let the memo lay out what it shows
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("%-8s %10.3f %12.1f %12.1f\n", step.name, seconds, PeakKb() / 1024.0,
                    CurrentKb() / 1024.0);
        if (failed) return 1;
    }
    std::printf("lines %d\n", form.Memo->Lines().Count());
    return 0;
}
