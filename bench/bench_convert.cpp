// The fast driver per kind of line and per set of kernels, beside the plain
// walk of the step routines that it replaces; the corpus files of bench/run
// through the one text converter, whole and as one slice in the cache; the
// long lines.
//
//   build/bench/bench/bench_convert [--corpus=DIR] [--benchmark_filter=...]
//
// Every benchmark that converts runs once for each kernel set that this
// build holds and this CPU runs (its label names the set). The corpus is
// bench/corpus/ of the source tree unless --corpus says otherwise; the
// corpus benchmarks are left out where it has not been built (bench/run
// builds it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "textfile/linesplit.h"
#include "textfile/streamconvert.h"
#include "textfile/textconvert.h"
#include "velloran/velloran.h"

namespace {

constexpr char kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F;

enum Kind { kAscii, kJis, kEuc, kSjis, kEscapes };
const char* const kKindNames[] = {"ascii", "jis", "euc", "sjis", "escapes"};

// Forces the kernel set given as the benchmark's argument `index`; false
// (and the benchmark skipped) where this CPU lacks it.
bool UseKernelSet(benchmark::State& state, int index, std::string& label) {
    const auto set = static_cast<sjisconv::KernelSet>(state.range(index));
    if (!sjisconv::ForceKernelSet(set)) {
        state.SkipWithError("kernel set not available on this CPU");
        return false;
    }
    label = sjisconv::KernelSetName(set);
    return true;
}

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
                lines.push_back(sjisconv::ReferenceConvertToSjis(euc));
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

// Arguments: kind, line size in bytes, kernel set.
void ConvertToSjis(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 2, label)) return;
    const auto kind = static_cast<Kind>(state.range(0));
    const auto lines = Lines(kind, static_cast<std::size_t>(state.range(1)), 256);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(conv.ConvertToSjis(line));
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
    state.SetLabel(std::string(kKindNames[kind]) + ", " + label);
}

// Into a reused buffer, from padded input: the way of the text converter.
void ConvertLinePadded(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 2, label)) return;
    const auto kind = static_cast<Kind>(state.range(0));
    const auto lines = Lines(kind, static_cast<std::size_t>(state.range(1)), 256);
    std::size_t longest = 0;
    std::vector<std::string> padded;
    for (const std::string& line : lines) {
        longest = std::max(longest, line.size());
        padded.push_back(line + std::string(sjisconv::kLinePadding, ' '));
    }
    std::vector<char> out(longest + sjisconv::kLinePadding);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) {
        for (const std::string& line : padded) {
            const std::string_view view(line.data(), line.size() - sjisconv::kLinePadding);
            benchmark::DoNotOptimize(
                sjisconv::ConvertLine(conv.State(), view, out.data(), sjisconv::kLinePadding));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(lines));
    state.SetLabel(std::string(kKindNames[kind]) + ", " + label);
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

void LineArguments(benchmark::internal::Benchmark* b) {
    for (int kind = kAscii; kind <= kEscapes; ++kind) {
        for (int size : {64, 1024}) {
            for (sjisconv::KernelSet set : sjisconv::AvailableKernelSets())
                b->Args({kind, size, static_cast<int>(set)});
        }
    }
}

BENCHMARK(ConvertToSjis)->Apply(LineArguments);
BENCHMARK(ConvertLinePadded)->Apply(LineArguments);
BENCHMARK(ReferenceConvertToSjis)->ArgsProduct({{kAscii, kJis, kEuc, kSjis, kEscapes}, {64, 1024}});

void KernelSetArguments(benchmark::internal::Benchmark* b, std::vector<std::int64_t> first) {
    for (std::int64_t a : first) {
        for (sjisconv::KernelSet set : sjisconv::AvailableKernelSets())
            b->Args({a, static_cast<std::int64_t>(set)});
    }
}

// One long line made of escape sequences and shifts every few bytes, against
// a plain JIS line of the same size: the removals must cost no more than
// the conversion of the bytes themselves. Arguments: the line (0 plain JIS,
// 1 escapes, 2 escapes in place), kernel set.
void LongLine(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 1, label)) return;
    constexpr std::size_t kSize = 8 << 20;
    std::string line;
    if (state.range(0) == 0) {
        line = "\x1B$B";
        while (line.size() < kSize) line += "0!";
    } else {
        line = EscapeLine(kSize);
    }
    const bool inPlace = state.range(0) == 2;
    const std::string input = line + std::string(sjisconv::kLinePadding, ' ');
    std::string out(input.size(), '\0');
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) {
        if (inPlace) {
            benchmark::DoNotOptimize(conv.ConvertToSjis(line));
        } else {
            benchmark::DoNotOptimize(
                sjisconv::ConvertLine(conv.State(), std::string_view(input.data(), line.size()),
                                      out.data(), sjisconv::kLinePadding));
        }
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    const char* const names[] = {"plain JIS, padded", "escapes, padded", "escapes, in place"};
    state.SetLabel(std::string(names[state.range(0)]) + ", " + label);
}
BENCHMARK(LongLine)
    ->Apply([](benchmark::internal::Benchmark* b) {
        KernelSetArguments(b, {0, 1, 2});
    })
    ->Unit(benchmark::kMillisecond);

// A text through the line splitter and the one text converter, fed in
// pieces of 128 KiB (the size that sjisconv reads), as sjisconv converts it
// without its reads and writes: the whole lines of each piece in bulk, the
// rest line by line; or, with lineByLine, every line by the line road
// alone, as before the bulk road.
void ConvertText(std::string_view text, velloran::TextConverter& converter, bool lineByLine) {
    constexpr std::size_t kPiece = std::size_t{1} << 17;
    velloran::LineSplitter splitter;
    const auto line = [&converter](const velloran::SplitLine& l) {
        converter.Line(l.bytes, l.readable, l.plain);
    };
    const auto bulk = [&converter, lineByLine](std::string_view rest) {
        return lineByLine ? std::size_t{0} : converter.Lines(rest);
    };
    for (std::size_t at = 0; at < text.size(); at += kPiece)
        splitter.Feed(text.substr(at, kPiece), bulk, line);
    splitter.Finish(line);
    converter.Flush();
}

std::size_t ConvertText(std::string_view text, sjisconv::TAutoSjisConv& conv) {
    std::size_t out = 0;
    velloran::TextConverter converter(conv.State(),
                                      [&out](std::string_view bytes) { out += bytes.size(); });
    ConvertText(text, converter, false);
    return out;
}

// Dictionary-like lines of 64 bytes. Arguments: kind, kernel set.
void Text(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 1, label)) return;
    const auto kind = static_cast<Kind>(state.range(0));
    std::string text;
    for (const std::string& line : Lines(kind, 64, 20000)) text += line + "\n";
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(ConvertText(text, conv));
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(std::string(kKindNames[kind]) + ", " + label);
}
BENCHMARK(Text)->Apply([](benchmark::internal::Benchmark* b) {
    KernelSetArguments(b, {kAscii, kJis, kEuc, kSjis});
});

// The corpus files of bench/run, read into memory once.
std::filesystem::path corpusDir = std::filesystem::path(__FILE__).parent_path() / "corpus";
const char* const kCorpusFiles[] = {"euc", "jis", "sjis", "ascii", "mix"};

const std::string& CorpusText(int file) {
    static std::string texts[std::size(kCorpusFiles)];
    static bool read[std::size(kCorpusFiles)] = {};
    if (!read[file]) {
        std::ifstream in(corpusDir / (std::string(kCorpusFiles[file]) + ".txt"), std::ios::binary);
        texts[file].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        read[file] = true;
    }
    return texts[file];
}

// Arguments: corpus file, kernel set.
void Corpus(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 1, label)) return;
    const std::string& text = CorpusText(static_cast<int>(state.range(0)));
    sjisconv::TAutoSjisConv conv(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(ConvertText(text, conv));
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(std::string(kCorpusFiles[state.range(0)]) + ", " + label);
}

// One piece of 256 KiB of a corpus file (whole lines), converted again and
// again by one text converter while it stays in the cache: the text road
// without the memory traffic. Arguments: corpus file, kernel set, road (0 line by line, 1 in
// bulk).
void Slice(benchmark::State& state) {
    std::string label;
    if (!UseKernelSet(state, 1, label)) return;
    const std::string& whole = CorpusText(static_cast<int>(state.range(0)));
    const std::string_view text =
        std::string_view(whole).substr(0, whole.rfind('\n', std::size_t{1} << 18) + 1);
    const bool lineByLine = state.range(2) == 0;
    sjisconv::ForceLinesInBulk(!lineByLine);  // each set's bulk kernel, where it pays or not
    sjisconv::TAutoSjisConv conv(nullptr);
    std::size_t out = 0;
    velloran::TextConverter converter(conv.State(),
                                      [&out](std::string_view bytes) { out += bytes.size(); });
    for (auto _ : state) {
        ConvertText(text, converter, lineByLine);
        benchmark::DoNotOptimize(out);
    }
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    sjisconv::ForceLinesInBulk(false);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(std::string(kCorpusFiles[state.range(0)]) + ", " + label +
                   (lineByLine ? ", line by line" : ", bulk"));
}

// A corpus file in memory fed in pieces of 256 KiB, as sjisconv reads it:
// through the stream converter that sjisconv runs (road 0), or through
// libvelloran, its output taken after each piece into a buffer of 512 KiB
// (road 1) or looked at where it waits (road 2), as a program that uses
// the library would. The difference is the library's own cost: its waiting
// output and the copy out of it. Arguments: corpus file, road.
void Stream(benchmark::State& state) {
    const std::string_view text = CorpusText(static_cast<int>(state.range(0)));
    constexpr std::size_t kPiece = std::size_t{1} << 17;
    const bool library = state.range(1) != 0;
    const bool peek = state.range(1) == 2;
    std::vector<char> out(2 * kPiece);
    std::size_t written = 0;
    for (auto _ : state) {
        if (library) {
            velloran_converter* converter = nullptr;
            velloran_converter_new(nullptr, &converter);
            for (std::size_t at = 0; at < text.size(); at += kPiece) {
                const std::string_view piece = text.substr(at, kPiece);
                velloran_converter_feed(converter, piece.data(), piece.size());
                if (peek) {
                    std::size_t n = 0;
                    benchmark::DoNotOptimize(velloran_converter_peek(converter, &n));
                    written += velloran_converter_skip(converter, n);
                } else {
                    while (const std::size_t n =
                               velloran_converter_take(converter, out.data(), out.size()))
                        written += n;
                }
            }
            velloran_converter_finish(converter);
            written += velloran_converter_take(converter, out.data(), out.size());
            velloran_converter_free(converter);
        } else {
            sjisconv::ShiftState shift;
            velloran::StreamConverter converter(
                shift, [&written](std::string_view bytes) { written += bytes.size(); });
            for (std::size_t at = 0; at < text.size(); at += kPiece)
                converter.Feed(text.substr(at, kPiece));
            converter.Finish();
        }
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(std::string(kCorpusFiles[state.range(0)]) +
                   (!library ? ", stream converter" : peek ? ", libvelloran peek" : ", libvelloran take"));
}

}  // namespace

int main(int argc, char** argv) {
    // --corpus=DIR is ours; the rest is Google Benchmark's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--corpus=")) {
            corpusDir = std::string(arg.substr(9));
        } else {
            args.push_back(argv[i]);
        }
    }
    if (std::filesystem::exists(corpusDir / "mix.txt")) {
        benchmark::RegisterBenchmark("Corpus", Corpus)
            ->Apply([](benchmark::internal::Benchmark* b) {
                KernelSetArguments(b, {0, 1, 2, 3, 4});
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Stream", Stream)
            ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Slice", Slice)->Apply([](benchmark::internal::Benchmark* b) {
            for (int file = 0; file < 5; ++file) {
                for (sjisconv::KernelSet set : sjisconv::AvailableKernelSets())
                    for (int road : {0, 1}) b->Args({file, static_cast<int>(set), road});
            }
        });
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
