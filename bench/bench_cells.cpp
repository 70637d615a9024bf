// The count of the memo's cells over a long run of bytes (cp932::CountCells,
// the walk that places the screen reader's character marks), per kind of
// text and per kernel set, in bytes per second.
//
//   build/bench/bench/bench_cells [--benchmark_filter=...]
//
// Each text is 16 MiB in memory: ASCII lines; Japanese prose (kanji, kana,
// punctuation, some ASCII); and the memo bench's mix, which adds control
// bytes and bytes that are no character.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "conv/internal/dispatch.h"

namespace {

enum Kind { kAscii, kProse, kMixed };
const char* const kKindNames[] = {"ascii", "prose", "mixed"};

std::string MakeText(Kind kind, std::size_t size) {
    std::vector<std::string> pieces;
    switch (kind) {
        case kAscii:
            pieces = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "7 ", "lazy dogs. "};
            break;
        case kProse:
            // 漢字, かな, カナ, 、 。, 日本, and an ASCII word.
            pieces = {"\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xc8", "\x83\x4a\x83\x69", "\x81\x41",
                      "\x81\x42",         "\x93\xfa\x96\x7b", "Qt "};
            break;
        case kMixed:
            pieces = {"\x8a\xbf\x8e\x9a", "\x82\xa9\x82\xc8", "\x83\x4a\x83\x69", " word ", "\x1b$B",
                      "\x80",             "\x88\x9f\x88\xa0", "123 ",             "\xb1\xb2"};
            break;
    }
    std::mt19937 rng(932);
    std::string text;
    while (text.size() < size) {
        text += pieces[rng() % pieces.size()];
        if (rng() % 16 == 0) text += "\r\n";
    }
    text.resize(size);
    return text;
}

// Arguments: kind, kernel set.
void CountCells(benchmark::State& state) {
    const auto set = static_cast<sjisconv::KernelSet>(state.range(1));
    if (!sjisconv::ForceKernelSet(set)) {
        state.SkipWithError("kernel set not available on this CPU");
        return;
    }
    const std::string text = MakeText(static_cast<Kind>(state.range(0)), 16u << 20);
    velloran::cp932::LoadTables();
    for (auto _ : state) {
        std::size_t next = 0;
        benchmark::DoNotOptimize(velloran::cp932::CountCells(text, 0, text.size(), &next));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(std::string(kKindNames[state.range(0)]) + " " + sjisconv::KernelSetName(set));
}

}  // namespace

BENCHMARK(CountCells)->Apply([](benchmark::internal::Benchmark* b) {
    for (int kind : {kAscii, kProse, kMixed}) {
        for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
            b->Args({kind, static_cast<int>(set)});
        }
    }
});

BENCHMARK_MAIN();
