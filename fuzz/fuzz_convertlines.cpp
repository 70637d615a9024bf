// The bulk road of the text converter (whole lines of each chunk by
// ConvertLines, the rest line by line) with each kernel set that the machine
// runs, each set's bulk kernel forced into use, against the line road: the splitter's lines, each
// converted by the plain walk of the step routines and written with its line break.
//
// Input: the first byte sets the modes to start with (bit 0 kanji, bit 1
// katakana) and the line break written (bit 2: LF, else CR LF); the second
// picks the chunk size; the rest is the text. After every chunk both roads
// must have written the same bytes and left the same modes and DetectedCode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"
#include "textfile/linesplit.h"
#include "textfile/textconvert.h"

namespace {

using velloran::fuzz::Check;

struct State {
    std::uint8_t kanji, kana;
    std::int32_t code;
    bool operator==(const State&) const = default;
    static State Now() { return {sjisconv::KanjiMode, sjisconv::KanaMode, sjisconv::DetectedCode}; }
    void Load() const {
        sjisconv::KanjiMode = kanji;
        sjisconv::KanaMode = kana;
        sjisconv::DetectedCode = code;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::vector<sjisconv::KernelSet> sets = sjisconv::AvailableKernelSets();
    static const std::size_t kChunks[] = {1, 2, 3, 7, 63, 64, 65, 129, 4096};
    const State start{static_cast<std::uint8_t>((data[0] & 1) ? 0x80 : 0),
                      static_cast<std::uint8_t>((data[0] & 2) ? 0x80 : 0), 0};
    const bool lf = (data[0] & 4) != 0;
    const std::size_t chunk = kChunks[data[1] % std::size(kChunks)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sets) {
        sjisconv::ForceKernelSet(set);
        sjisconv::TAutoSjisConv conv(nullptr);
        std::string want, got;
        velloran::LineSplitter lineSplitter, bulkSplitter;
        const auto line = [&](const velloran::SplitLine& l) {
            want += sjisconv::ReferenceConvertToSjis(std::string(l.bytes)) + (lf ? "\n" : "\r\n");
        };
        velloran::TextConverter converter(
            conv.State(), [&got](std::string_view bytes) { got += bytes; },
            velloran::TextForm{.lf = lf});
        const auto bulk = [&converter](std::string_view rest) { return converter.Lines(rest); };
        const auto bulkLine = [&converter](const velloran::SplitLine& l) {
            converter.Line(l.bytes, l.readable, l.plain);
        };
        State lineRoad = start, bulkRoad = start;
        // Feeds the next piece of the text to both roads, or finishes both
        // when there is none.
        const auto step = [&](std::string_view piece, bool finish) {
            lineRoad.Load();
            if (finish) {
                lineSplitter.Finish(line);
            } else {
                lineSplitter.Feed(piece, line);
            }
            lineRoad = State::Now();
            bulkRoad.Load();
            if (finish) {
                bulkSplitter.Finish(bulkLine);
            } else {
                bulkSplitter.Feed(piece, bulk, bulkLine);
            }
            converter.Flush();
            bulkRoad = State::Now();
            Check(got == want, "the bulk road wrote other bytes than the line road", text);
            Check(bulkRoad == lineRoad, "the bulk road left another state than the line road",
                  text);
            want.clear();  // compared: the next step compares what comes next
            got.clear();
        };
        for (std::size_t at = 0; at < text.size(); at += chunk) step(text.substr(at, chunk), false);
        step({}, true);
    }
    return 0;
}
