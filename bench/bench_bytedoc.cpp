// The memo's document on a text of 50 MiB in 2 million lines: loading it
// (Assign: the line index in one scan), a keystroke in the middle and the
// start of a line far behind it, Enter in the middle, edits that hop
// between two places far apart, and looking lines up.
//
//   build/bench/bench/bench_bytedoc [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/bytedoc.h"

namespace {

constexpr std::size_t kBytes = 50u << 20;
constexpr std::size_t kLines = 2'000'000;

// Lines of about 4 to 44 bytes (ASCII and double-byte characters, now and
// then a lone CR or LF) each ending in CR LF, 50 MiB in all: each line's
// length makes up for the lines before, so that the total stays on course.
const std::string& Text() {
    static const std::string text = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> jitter(-20, 20), kind(0, 99);
        std::string t;
        t.reserve(kBytes);
        for (std::size_t line = 1; line < kLines; ++line) {
            const auto target = static_cast<std::ptrdiff_t>(kBytes * line / kLines);
            const std::ptrdiff_t n = std::clamp<std::ptrdiff_t>(
                target - static_cast<std::ptrdiff_t>(t.size()) - 2 + jitter(random), 1, 64);
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const int k = kind(random);
                if (k < 98 && (k < 70 || i + 1 == n)) {
                    t += static_cast<char>('a' + k % 26);
                } else if (k < 98) {
                    t += "\x88\x9F";
                    ++i;
                } else {
                    t += k == 98 ? '\r' : '\n';
                }
            }
            t += "\r\n";
        }
        t.append(kBytes - t.size(), 'z');  // the last line
        return t;
    }();
    return text;
}

void Assign(benchmark::State& state) {
    const std::string& text = Text();
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        auto doc = std::make_unique<velloran::ByteDocument>();
        state.ResumeTiming();
        doc->Assign(std::move(copy));
        lines = doc->LineCount();
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Assign)->Unit(benchmark::kMillisecond)->Iterations(10);

velloran::ByteDocument Loaded() {
    velloran::ByteDocument doc;
    doc.Assign(std::string(Text()));
    return doc;
}

// Typing in the middle: one byte at the caret, then the start of a line
// near the end, which lies behind the pending shift.
void TypeInTheMiddle(benchmark::State& state) {
    velloran::ByteDocument doc = Loaded();
    std::size_t caret = doc.LineStart(kLines / 2) + 3;
    const std::size_t far = doc.LineCount() - 10;
    for (auto _ : state) {
        doc.Insert(caret++, "x");
        benchmark::DoNotOptimize(doc.LineStart(far));
    }
}
BENCHMARK(TypeInTheMiddle);

// Enter in the middle: a CR LF that adds a line start to the index.
void EnterInTheMiddle(benchmark::State& state) {
    velloran::ByteDocument doc = Loaded();
    std::size_t caret = doc.LineStart(kLines / 2) + 3;
    const std::size_t far = doc.LineCount() - 10;
    for (auto _ : state) {
        doc.Insert(caret, "\r\n");
        caret += 2;
        benchmark::DoNotOptimize(doc.LineStart(far));
    }
}
BENCHMARK(EnterInTheMiddle);

// The worst case of the pending shift: each edit far from the one before
// moves the shift across the lines between (here a tenth of the text).
void EditsHopAcrossATenth(benchmark::State& state) {
    velloran::ByteDocument doc = Loaded();
    std::size_t near = doc.LineStart(kLines / 2);
    std::size_t far = doc.LineStart(kLines / 2 + kLines / 10);
    for (auto _ : state) {
        doc.Insert(near++, "x");
        doc.Insert(++far, "x");
        ++far;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(EditsHopAcrossATenth);

// Random lines and positions looked up, with half the index behind a
// pending shift.
std::vector<std::size_t> RandomValues(std::size_t bound) {
    std::mt19937 random(11);
    std::vector<std::size_t> values(4096);
    for (std::size_t& v : values) v = random() % bound;
    return values;
}

void LineStartOfRandomLines(benchmark::State& state) {
    velloran::ByteDocument doc = Loaded();
    doc.Insert(doc.Size() / 2, "x");
    const std::vector<std::size_t> lines = RandomValues(doc.LineCount());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.LineStart(lines[i++ % lines.size()]));
    }
}
BENCHMARK(LineStartOfRandomLines);

void LineOfRandomPositions(benchmark::State& state) {
    velloran::ByteDocument doc = Loaded();
    doc.Insert(doc.Size() / 2, "x");
    const std::vector<std::size_t> positions = RandomValues(doc.Size());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.LineOf(positions[i++ % positions.size()]));
    }
}
BENCHMARK(LineOfRandomPositions);

}  // namespace

BENCHMARK_MAIN();
