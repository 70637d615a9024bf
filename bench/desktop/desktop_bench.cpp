// Times the desktop program on one file, offscreen, through the same dialog
// seams as the GUI tests: load, convert and save (and print, with a PDF
// name), each step's wall time, the process's peak memory after it and the
// CPU time the step took; then editing in the loaded memo, each step
// followed by one painted frame of the memo's view: PageDown, typing a
// character where it left the caret (the text's end, in a file of one
// line, since a page past the last line goes to the end), then in the
// middle of the text typing, Backspace, Left, Right, undo and redo of a
// typed key and of a paste (each prepared untimed), Enter that breaks the
// line there and Backspace that joins it back, the undo and redo of each
// (prepared untimed the same way), a click on the first line in view, End,
// typing at the line's end, Home.
// Editing steps that repeat show their median and slowest time, and the
// bytes they added to the text.
//
//   desktop_bench INPUT [OUTPUT [PDF]]
//   desktop_bench --long-line FILE [BYTES]   writes a file of one line of
//                                            BYTES (1 MiB) of mixed text
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "bench/desktop/keypress.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "printing/qt/printer.h"

namespace {

using velloran::bench::Click;
using velloran::bench::Press;

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The process's CPU time so far, user and system, in seconds: on a shared
// machine a steady measure beside the wall time.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long CurrentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One line of mixed text: kanji, kana, ASCII words, an escape sequence and
// now and then a byte that is no character, so that the line is shaped,
// boxed and walked as real files are.
int WriteLongLine(const std::string& path, std::size_t bytes) {
    const std::vector<std::string> pieces = {
        "\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xc8",
        "\x83\x4a\x83\x69", " word ",
        "\x1b$B",           "\x80",
        "\x88\x9f\x88\xa0", "123 ",
        "\xb1\xb2",
    };
    std::mt19937 rng(932);
    std::string line;
    line.reserve(bytes + 8);
    while (line.size() < bytes) line += pieces[rng() % pieces.size()];
    line.resize(bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return out ? 0 : 1;
}

struct Timing {
    double median = 0;
    double slowest = 0;
};

// Runs step repeat times, each after prepare (untimed, with its frame) and
// followed by one synchronous paint of the memo's view; milliseconds.
Timing TimeEdit(QWidget* view, int repeat, const std::function<void()>& prepare,
                const std::function<void()>& step) {
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) {
        if (prepare) {
            prepare();
            view->repaint();
        }
        QElapsedTimer timer;
        timer.start();
        step();
        view->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--long-line") {
        const std::size_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1 << 20;
        return WriteLongLine(argv[2], bytes);
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: desktop_bench INPUT [OUTPUT [PDF]]\n"
                     "       desktop_bench --long-line FILE [BYTES]\n");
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
    std::printf("%-8s %10s %12s %12s %12s\n", "step", "seconds", "peak RSS MB", "RSS MB",
                "CPU seconds");
    std::printf("%-8s %10s %12.1f %12.1f\n", "start", "", PeakKb() / 1024.0, CurrentKb() / 1024.0);

    struct Step {
        const char* name;
        QPushButton* button;
        std::string answer;
    } steps[] = {{"load", form.Button1, input},
                 {"convert", form.Button2, {}},
                 {"save", form.Button3, output},
                 {"print", form.Button4, {}}};
    for (const Step& step : steps) {
        if (step.button == form.Button4 && pdf.empty()) break;
        answer = step.answer;
        const double cpu = CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        step.button->click();
        QCoreApplication::processEvents();  // let the memo lay out what it shows
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("%-8s %10.4f %12.1f %12.1f %12.3f\n", step.name, seconds, PeakKb() / 1024.0,
                    CurrentKb() / 1024.0, CpuSeconds() - cpu);
        if (failed) return 1;
    }
    std::printf("lines %d\n", form.Memo->Lines().Count());

    // Editing, each step with the frame that shows it.
    TMemoDrop* memo = form.Memo;
    QWidget* view = memo->viewport();
    memo->setFocus();
    const auto type = [&] { Press(memo, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); };
    const auto undo = [&] { Press(memo, Qt::Key_Z, Qt::ControlModifier); };
    const auto redo = [&] { Press(memo, Qt::Key_Y, Qt::ControlModifier); };
    const auto paste = [&] { Press(memo, Qt::Key_V, Qt::ControlModifier); };
    const auto enter = [&] { Press(memo, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); };
    const auto backspace = [&] { Press(memo, Qt::Key_Backspace); };
    // A caret move between edits closes the typed run, so that each undo
    // takes back one key.
    const auto typeAlone = [&] {
        Press(memo, Qt::Key_Left);
        Press(memo, Qt::Key_Right);
        type();
    };
    // The rows of line breaks start from the text as loaded (one line, and
    // a line break at its end after a convert) and leave it so or broken
    // once in its middle; the caret is placed, which closes the typed run,
    // so that each undo takes back one key.
    const std::size_t loadedLines = memo->Document().LineCount();
    const auto broken = [&] { return memo->Document().LineCount() > loadedLines; };
    const auto atMiddle = [&] {
        const std::size_t middle = memo->Document().Size() / 2;
        memo->SetSelection(middle, middle);
    };
    const auto atBreak = [&] {
        const std::size_t next = memo->Document().LineStart(1);
        memo->SetSelection(next, next);
    };
    const auto part = [&] {
        atMiddle();
        enter();
    };
    const auto join = [&] {
        atBreak();
        backspace();
    };
    const auto joined = [&] {
        if (broken()) join();
    };
    const auto parted = [&] {
        if (!broken()) part();
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("貼り付けた文字"));
    struct Edit {
        const char* name;
        int repeat;
        std::function<void()> step;
        std::function<void()> prepare = {};
    } edits[] = {
        {"frame", 20, [&] { view->repaint(); }},
        {"pagedown", 20, [&] { Press(memo, Qt::Key_PageDown); }},
        {"type", 21, type},
        {"middle", 1,
         [&] {
             const std::size_t middle = memo->Document().Size() / 2;
             memo->SetSelection(middle, middle);
         }},
        {"type", 21, type},
        {"backsp", 21, [&] { Press(memo, Qt::Key_Backspace); }},
        {"left", 21, [&] { Press(memo, Qt::Key_Left); }},
        {"right", 21, [&] { Press(memo, Qt::Key_Right); }},
        {"undo-key", 21, undo, typeAlone},
        {"redo-key", 21, redo,
         [&] {
             typeAlone();
             undo();
         }},
        {"paste", 21, paste},
        {"undo-pst", 21, undo, paste},
        {"redo-pst", 21, redo,
         [&] {
             paste();
             undo();
         }},
        {"enter", 7, enter,
         [&] {
             joined();
             atMiddle();
         }},
        {"join", 7, backspace,
         [&] {
             parted();
             atBreak();
         }},
        {"undo-ent", 7, undo,
         [&] {
             joined();
             part();
         }},
        {"redo-ent", 7, redo,
         [&] {
             joined();
             part();
             undo();
         }},
        {"undo-jn", 7, undo,
         [&] {
             parted();
             join();
         }},
        {"redo-jn", 7, redo,
         [&] {
             parted();
             join();
             undo();
         }},
        {"click", 21, [&] { Click(view, QPointF(40, 5)); }},
        {"end", 1, [&] { Press(memo, Qt::Key_End); }},
        {"type", 21, type},
        {"home", 1, [&] { Press(memo, Qt::Key_Home); }},
        {"type", 21, type},
    };
    // The bytes each row added to the text show that its keys reached the memo.
    std::printf("%-8s %12s %12s %12s   (with one frame each)\n", "edit", "median ms", "slowest ms",
                "bytes added");
    for (const Edit& edit : edits) {
        const long long before = static_cast<long long>(memo->Document().Size());
        const Timing t = TimeEdit(view, edit.repeat, edit.prepare, edit.step);
        std::printf("%-8s %12.3f %12.3f %12lld\n", edit.name, t.median, t.slowest,
                    static_cast<long long>(memo->Document().Size()) - before);
    }
    std::printf("peak RSS MB %.1f\n", PeakKb() / 1024.0);
    return failed ? 1 : 0;
}
