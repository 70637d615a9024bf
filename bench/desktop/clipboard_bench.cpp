// The memo's resident memory while it owns the X11 clipboard and primary
// selection of a large selection, asked for by another program (xclip), on a
// real X server: after the text is loaded, after Select All and Copy, after
// each program's request of the clipboard and of the primary selection,
// after repeated copies and requests, and after another program takes both.
// Each figure is VmRSS less that after loading, in MB (10^6 bytes); the peak
// is VmHWM less the same.
//
//   bench/clipboard [FILE]       (runs this under Xvfb, installing what it needs)
//   clipboard_bench [FILE]       the text of FILE (default: about 55 MB of
//                                generated mixed Japanese text and ASCII)
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "memo/memo.h"

namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM") in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Lines of kanji, kana, half-width katakana and ASCII words, CR LF between.
std::string MixedText(std::size_t bytes) {
    const std::vector<std::string> pieces = {
        "\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xc8",
        "\x83\x4a\x83\x69", " word ",
        "\x88\x9f\x88\xa0", "123 ",
        "\xb1\xb2",         "\r\n",
    };
    std::mt19937 rng(932);
    std::string text;
    text.reserve(bytes + 8);
    while (text.size() < bytes) text += pieces[rng() % pieces.size()];
    text.resize(bytes);
    return text;
}

// Runs xclip with args while the event loop serves its requests; returns
// how many bytes it printed (its output is read as it comes, not kept).
long long Xclip(const QStringList& args) {
    QProcess xclip;
    long long received = 0;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::readyReadStandardOutput,
                     [&] { received += xclip.readAllStandardOutput().size(); });
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    xclip.start(QStringLiteral("xclip"), args);
    loop.exec();
    received += xclip.readAllStandardOutput().size();
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return -1;
    }
    return received;
}

// Ctrl+key, as the user presses it.
void Key(QWidget& widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

// Lets the event loop run for ms: deferred deletions and X11 events.
void Settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        std::fprintf(stderr, "clipboard_bench: needs X11 (QT_QPA_PLATFORM=xcb under Xvfb)\n");
        return 2;
    }
    std::string text;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        text = MixedText(55'000'000);
    }
    const double mb = static_cast<double>(text.size()) / 1e6;

    velloran::TMemo memo;
    memo.resize(600, 400);
    memo.show();
    memo.SetTextOwned(std::move(text));
    Settle();
    const long base = StatusKb("VmRSS");
    // From here on VmHWM is the peak since loading.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto row = [&](const char* what, long long received = -2) {
        Settle();
        const double more = (StatusKb("VmRSS") - base) / 1000.0;
        std::printf("| %-52s | %8.1f | %6.2f |", what, more, more / mb);
        if (received >= -1) std::printf(" %lld", received);
        std::printf("\n");
    };
    std::printf("text %.1f MB, resident after loading %.1f MB\n\n", mb, base / 1000.0);
    std::printf("| %-52s | %8s | %6s | %s\n", "step", "+RSS MB", "x text", "bytes received");
    std::printf("|---|---:|---:|---:|\n");

    const QStringList clipboard = {"-o", "-selection", "clipboard"};
    const QStringList primary = {"-o", "-selection", "primary"};
    Key(memo, Qt::Key_A);  // Select All, which offers the primary selection
    Key(memo, Qt::Key_C);
    row("Select All, Copy");
    row("xclip -o -selection clipboard", Xclip(clipboard));
    row("xclip -o -selection primary", Xclip(primary));
    for (int i = 0; i < 3; ++i) {
        Key(memo, Qt::Key_C);
        Xclip(clipboard);
        Xclip(primary);
    }
    row("3 x (Copy, request of clipboard, of primary)");
    const double peak = (StatusKb("VmHWM") - base) / 1000.0;

    // Another program takes both: xclip -i serves them until it is killed.
    QProcess taker1, taker2;
    taker1.start(QStringLiteral("xclip"), {"-i", "-quiet", "-selection", "clipboard"});
    taker2.start(QStringLiteral("xclip"), {"-i", "-quiet", "-selection", "primary"});
    for (QProcess* taker : {&taker1, &taker2}) {
        taker->waitForStarted();
        taker->write("other\n");
        taker->closeWriteChannel();
    }
    Settle(1000);
    row("another program holds clipboard and primary");
    std::printf("\npeak (VmHWM) during the requests: +%.1f MB (%.2f x text)\n", peak, peak / mb);
    taker1.kill();
    taker2.kill();
    taker1.waitForFinished();
    taker2.waitForFinished();
    return 0;
}
