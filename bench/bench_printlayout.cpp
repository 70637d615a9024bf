// The print layout of a listing: a numbered line per memo line through the
// printer text channel, over a device that measures in fixed steps and
// draws nothing. The time per line must not grow with the number of lines.
//
//   build/bench/bench/bench_printlayout
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "printing/printchannel.h"

namespace {

// A page of 80 columns and 60 lines; every byte is one column wide.
class FixedPitchDevice : public velloran::PrintDevice {
public:
    void BeginDocument() override {}
    void NewPage() override { ++pages_; }
    void EndDocument() override {}
    void AbortDocument() noexcept override {}
    velloran::TextExtent MeasureText(std::string_view bytes) override {
        return {static_cast<int>(bytes.size()) * kWidth, kHeight};
    }
    void DrawText(int, int, std::string_view bytes) override { drawn_ += bytes.size(); }
    int AverageCharWidth() override { return kWidth; }
    int CharHeight() override { return kHeight; }
    int PageWidth() override { return 80 * kWidth; }
    int PageHeight() override { return 60 * kHeight; }

    std::size_t drawn_ = 0;
    int pages_ = 0;

private:
    static constexpr int kWidth = 10;
    static constexpr int kHeight = 20;
};

// Memo lines of varied length; every seventh is wider than the page, with
// double-byte characters, so that it is broken.
std::vector<std::string> MemoLines(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line(20 + i % 50, 'a');
        if (i % 7 == 0) {
            for (int k = 0; k < 60; ++k) line += "\x8A\xBF";
        }
        lines.push_back(line);
    }
    return lines;
}

// The listing as the print command writes it: a header of four lines, then
// each line behind its number right-aligned in seven characters.
void Listing(benchmark::State& state) {
    const auto lines = MemoLines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        FixedPitchDevice device;
        velloran::PrinterTextChannel channel(device);
        channel.Open();
        channel.Write(" \r\n");
        channel.Write(std::string(15, ' ') + "dictionary.txt\r\n");
        channel.Write(" \r\n");
        channel.Write(" \r\n");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            channel.Write("  " + velloran::RightAlignNumber(7, static_cast<int>(i)) + "   " +
                          lines[i] + "\r\n");
        }
        channel.Close();
        benchmark::DoNotOptimize(device.drawn_);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Listing)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
