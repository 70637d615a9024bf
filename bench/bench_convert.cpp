// ConvertToSjis per kind of line, and the two other ways into the fast
// driver, beside the plain walk of the step routines that they replace.
//
//   build/bench/bench/bench_convert [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convertstream.h"
#include "fastconv.h"
#include "sjisconv.h"

namespace {

constexpr char kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F;

enum Kind { kAscii, kJis, kEuc, kSjis, kEscapes };
const char* const kKindNames[] = {"ascii", "jis", "euc", "sjis", "escapes"};

// A line like those of a dictionary: runs of two to eight kanji or kana
// between runs of one to six ASCII bytes, about `size` bytes of EUC-JP.
std::string EucLine(std::mt19937& random, std::size_t size) {
    std::uniform_int_distribution<int> kanji(2, 8), ascii(1, 6), row(0x30, 0x4F), cell(0x21, 0x7E),
        letter('a', 'z');
    std::string line;
    while (line.size() < size) {
        for (int i = kanji(random); i > 0; --i) {
            line.push_back(static_cast<char>(row(random) | 0x80));
            line.push_back(static_cast<char>(cell(random) | 0x80));
        }
        for (int i = ascii(random); i > 0; --i) line.push_back(static_cast<char>(letter(random)));
    }
    return line;
}

// The same text in JIS: each run of kanji between ESC $ B and ESC ( B.
std::string EucToJis(const std::string& euc) {
    std::string jis;
    bool kanji = false;
    for (char ch : euc) {
        const bool high = static_cast<std::uint8_t>(ch) >= 0x80;
        if (high != kanji) jis += high ? "\x1B$B" : "\x1B(B";
        kanji = high;
        jis.push_back(static_cast<char>(ch & 0x7F));
    }
    if (kanji) jis += "\x1B(B";
    return jis;
}

// A shift or an escape sequence every few bytes.
std::string EscapeLine(std::size_t size) {
    const std::string unit =
        std::string{kEsc, '$', 'B', 0x30, 0x21, kEsc, '(', 'B', 'a', kSo, 0x31, kSi};
    std::string line;
    while (line.size() < size) line += unit;
    return line;
}

std::vector<std::string> Lines(Kind kind, std::size_t size, std::size_t count) {
    std::mt19937 random(1);
    std::vector<std::string> lines;
    sjisconv::TAutoSjisConv conv(nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string euc = EucLine(random, size);
        switch (kind) {
            case kAscii: {
                std::string ascii;
                for (char ch : euc) ascii.push_back(static_cast<char>((ch & 0x3F) + 0x40));
                lines.push_back(ascii);
                break;
            }
            case kJis:
                lines.push_back(EucToJis(euc));
                break;
            case kEuc:
                lines.push_back(euc);
                break;
            case kSjis:
                lines.push_back(conv.ConvertToSjis(euc));
                break;
            case kEscapes:
                lines.push_back(EscapeLine(size));
                break;
        }
    }
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    return lines;
}

std::int64_t TotalBytes(const std::vector<std::string>& lines) {
    std::int64_t total = 0;
    for (const std::string& line : lines) total += static_cast<std::int64_t>(line.size());
    return total;
}

// Arguments: kind, line size in bytes.
void ConvertToSjis(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto lines = Lines(kind, static_cast<std::size_t>(state.range(1)), 256);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(conv.ConvertToSjis(line));
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
    state.SetLabel(kKindNames[kind]);
}

void ReferenceConvertToSjis(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto lines = Lines(kind, static_cast<std::size_t>(state.range(1)), 256);
    for (auto _ : state) {
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(sjisconv::ReferenceConvertToSjis(line));
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
    state.SetLabel(kKindNames[kind]);
}

// Into a reused buffer, from padded input: the way of the stream converter.
void ConvertLinePadded(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto lines = Lines(kind, static_cast<std::size_t>(state.range(1)), 256);
    std::size_t longest = 0;
    std::vector<std::string> padded;
    for (const std::string& line : lines) {
        longest = std::max(longest, line.size());
        padded.push_back(line + std::string(sjisconv::kLinePadding, ' '));
    }
    std::vector<char> out(longest + sjisconv::kLinePadding);
    for (auto _ : state) {
        for (const std::string& line : padded) {
            const std::string_view view(line.data(), line.size() - sjisconv::kLinePadding);
            benchmark::DoNotOptimize(sjisconv::ConvertLinePadded(view, out.data()));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
    state.SetLabel(kKindNames[kind]);
}

void LineArguments(benchmark::internal::Benchmark* b) {
    for (int kind = kAscii; kind <= kEscapes; ++kind) {
        for (int size : {64, 1024}) b->Args({kind, size});
    }
}

BENCHMARK(ConvertToSjis)->Apply(LineArguments);
BENCHMARK(ConvertLinePadded)->Apply(LineArguments);
BENCHMARK(ReferenceConvertToSjis)->Apply(LineArguments);

// One long line made of escape sequences and shifts every few bytes, against
// a plain JIS line of the same size: the removals must cost no more than
// the conversion of the bytes themselves.
void LongLine(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(1));
    std::string line;
    if (state.range(0) == 0) {
        line = "\x1B$B";
        while (line.size() < size) line += "0!";

    } else {
        line = EscapeLine(size);
    }
    // In place, as ConvertToSjis does it, or padded into a buffer of its own.
    const bool padded = state.range(2) != 0;
    const std::string input = line + std::string(sjisconv::kLinePadding, ' ');
    std::string out(input.size(), '\0');
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) {
        if (padded) {
            benchmark::DoNotOptimize(sjisconv::ConvertLinePadded(
                std::string_view(input.data(), line.size()), out.data()));
        } else {
            benchmark::DoNotOptimize(conv.ConvertToSjis(line));
        }
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetLabel(std::string(state.range(0) == 0 ? "plain JIS" : "escapes") +
                   (padded ? ", padded" : ", in place"));
}
BENCHMARK(LongLine)->ArgsProduct({{0, 1}, {8 << 20}, {0, 1}})->Unit(benchmark::kMillisecond);

// The whole road of the sjisconv program without its reads and writes: the
// stream converter over a text of dictionary-like lines, fed in chunks of
// the size that sjisconv reads.
void Stream(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    std::string text;
    for (const std::string& line : Lines(kind, 64, 20000)) text += line + "\n";
    sjisconv::TAutoSjisConv conv(nullptr);
    std::size_t out = 0;
    for (auto _ : state) {
        velloran::StreamConverter converter(
            conv, [&out](std::string_view bytes) { out += bytes.size(); });
        for (std::size_t at = 0; at < text.size(); at += velloran::kDefaultChunkSize)
            converter.Feed(std::string_view(text).substr(at, velloran::kDefaultChunkSize));
        converter.Finish();
    }
    benchmark::DoNotOptimize(out);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(Stream)->DenseRange(kAscii, kSjis);

}  // namespace

BENCHMARK_MAIN();
