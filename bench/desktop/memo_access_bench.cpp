// Times the memo's caret keys as a screen reader sees them, offscreen: a
// file of SIZE bytes (900 MB) of mixed Japanese lines, loaded as the window
// loads it; a listener stands in for the accessibility bridge and counts
// the memo's events; after every key the bench asks what Orca asks
// through the bridge after a caret move (the caret's
// offset, the character count, the character, word and line at the caret,
// the lines before and after it, the selection, the caret's box and the
// offset at a point). Each key is timed from its press to the last answer;
// a key that repeats shows its median and slowest time. The file is loaded
// without accessibility and with it (the load makes the character marks
// then) in turn, twice, each load timed; Ctrl+End is timed apart twice
// first: at once after the last load, and after the text was replaced as a
// whole as a convert replaces it, once the memo has made the marks while
// idle (with the number of turns of the event loop that took, the median
// and the slowest of them, which is as long as a key may wait).
//
//   memo_access_bench [SIZE [LINE [REPEAT]]]   LINE: bytes per line (60), 0 for
//                                              one line; REPEAT: presses of a key (21)
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/desktop/keypress.h"
#include "memo/memo.h"
#include "memo/memoaccessible.h"

namespace {

using velloran::bench::Press;

// Lines of mixed text: kanji, kana, ASCII words, a control byte and now and
// then a byte that is no character; each line ends in CR LF.
std::string MakeText(std::size_t bytes, std::size_t line) {
    const std::vector<std::string> pieces = {
        "\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xc8",
        "\x83\x4a\x83\x69", " word ",
        "\x1b$B",           "\x80",
        "\x88\x9f\x88\xa0", "123 ",
        "\xb1\xb2",
    };
    std::mt19937 rng(932);
    std::string text;
    text.reserve(bytes + 64);
    std::size_t lineStart = 0;
    while (text.size() < bytes) {
        if (line > 0 && text.size() - lineStart >= line) {
            text += "\r\n";
            lineStart = text.size();
        } else {
            text += pieces[rng() % pieces.size()];
        }
    }
    text.resize(bytes);
    return text;
}

// What a screen reader asks after the caret moved.
void AskAsAScreenReader(QAccessibleInterface* accessible) {
    QAccessibleTextInterface* text = accessible->textInterface();
    const int caret = text->cursorPosition();
    const int count = text->characterCount();
    int start = 0, end = 0;
    text->textAtOffset(caret, QAccessible::CharBoundary, &start, &end);
    text->textAtOffset(caret, QAccessible::WordBoundary, &start, &end);
    text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end);
    text->textBeforeOffset(caret, QAccessible::LineBoundary, &start, &end);
    text->textAfterOffset(caret, QAccessible::LineBoundary, &start, &end);
    text->text(std::max(0, caret - 1), std::min(count, caret + 1));
    for (int i = 0; i < text->selectionCount(); ++i) text->selection(i, &start, &end);
    const QRect box = text->characterRect(caret);
    text->offsetAtPoint(box.center());
    text->attributes(caret, &start, &end);
}

QAccessibleInterface* g_memo = nullptr;
int g_events = 0;

void Listener(QAccessibleEvent* event) {
    if (event->accessibleInterface() == g_memo) ++g_events;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 900'000'000;
    const std::size_t line = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 60;
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 21;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    velloran::TMemo memo;
    memo.resize(600, 177);
    memo.show();
    memo.setFocus();
    QCoreApplication::processEvents();
    std::string again = MakeText(size, line);
    const QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("memo.txt")).toStdString();
    std::ofstream(path, std::ios::binary).write(again.data(), static_cast<std::streamsize>(size));
    // Loaded without accessibility and with it, in turn, twice: the order of
    // the loads, each of which gives back the text before it, matters as
    // much as the marks, and the last leaves the bridge on, as with a
    // screen reader running.
    QElapsedTimer timer;
    for (int round = 0; round < 2; ++round) {
        for (const bool announcing : {false, true}) {
            velloran::SetAnnouncementListener(
                announcing ? std::function<void(QAccessibleEvent*)>(Listener) : nullptr);
            timer.restart();
            memo.Lines().LoadFromFile(path);
            std::printf("%zu bytes, %zu lines, loaded %s accessibility in %.0f ms\n",
                        memo.Document().Size(), memo.Document().LineCount(),
                        announcing ? "with" : "without", timer.nsecsElapsed() / 1e6);
        }
    }
    g_memo = QAccessible::queryAccessibleInterface(&memo);

    // Ctrl+End at once after the load.
    timer.restart();
    Press(&memo, Qt::Key_End, Qt::ControlModifier);
    AskAsAScreenReader(g_memo);
    std::printf("ctrl+end at once after the load: %.3f ms\n", timer.nsecsElapsed() / 1e6);

    // The text replaced as a whole, as a convert replaces it; the marks made
    // while the memo is idle, then Ctrl+End.
    timer.restart();
    memo.SetTextOwned(std::move(again));
    std::printf("replaced in %.0f ms\n", timer.nsecsElapsed() / 1e6);
    QElapsedTimer idle;
    idle.start();
    std::vector<double> turns;
    while (!memo.CharacterOffsets().Complete()) {
        timer.restart();
        QCoreApplication::processEvents();
        turns.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double first = turns.front();
    std::sort(turns.begin(), turns.end());
    std::printf(
        "marks made ahead in %.0f ms, %zu turns of the event loop: the first (with the paint) "
        "%.3f ms, median %.3f ms, slowest %.3f ms\n",
        idle.nsecsElapsed() / 1e6, turns.size(), first, turns[turns.size() / 2], turns.back());
    timer.restart();
    Press(&memo, Qt::Key_End, Qt::ControlModifier);
    AskAsAScreenReader(g_memo);
    std::printf("ctrl+end after the marks were made ahead: %.3f ms\n", timer.nsecsElapsed() / 1e6);
    Press(&memo, Qt::Key_Home, Qt::ControlModifier);

    struct Key {
        const char* name;
        int repeat;
        std::function<void()> press;
    } keys[] = {
        {"ctrl+end", std::max(1, repeat / 4),
         [&] { Press(&memo, Qt::Key_End, Qt::ControlModifier); }},
        {"up", repeat, [&] { Press(&memo, Qt::Key_Up); }},
        {"pageup", repeat, [&] { Press(&memo, Qt::Key_PageUp); }},
        {"left", repeat, [&] { Press(&memo, Qt::Key_Left); }},
        {"type", repeat, [&] { Press(&memo, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }},
        {"backsp", repeat, [&] { Press(&memo, Qt::Key_Backspace); }},
        {"ctrl+home", std::max(1, repeat / 4),
         [&] { Press(&memo, Qt::Key_Home, Qt::ControlModifier); }},
        {"type", repeat, [&] { Press(&memo, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }},
        {"ctrl+end", std::max(1, repeat / 4),
         [&] { Press(&memo, Qt::Key_End, Qt::ControlModifier); }},
    };
    std::printf("%-10s %10s %10s %8s\n", "key", "median ms", "slowest ms", "events");
    for (const Key& key : keys) {
        std::vector<double> ms;
        g_events = 0;
        for (int i = 0; i < key.repeat; ++i) {
            timer.restart();
            key.press();
            AskAsAScreenReader(g_memo);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-10s %10.3f %10.3f %8d\n", key.name, ms[ms.size() / 2], ms.back(), g_events);
    }
    velloran::SetAnnouncementListener({});
    return 0;
}
