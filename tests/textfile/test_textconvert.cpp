// The text converter's form and observer: whatever the form, the observer
// is told of every line once (by Line, or counted by Passed in bulk), and
// watching the lines one by one changes no byte of the output.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conv/sjisconv.h"
#include "tests/support/kernelsets.h"
#include "tests/support/streamtexts.h"
#include "textfile/linesplit.h"
#include "textfile/textconvert.h"

using namespace velloran;

namespace {

// Tells what it was told, and whether it looks at each line.
class Recorder final : public LineObserver {
public:
    explicit Recorder(bool examines) : examines_(examines) {}
    bool Examines() const override { return examines_; }
    void Line(std::string_view line, std::string_view converted, std::int32_t code, bool,
              bool given) override {
        ++lines;
        told += "L" + std::to_string(code) + (given ? "g" : "") + ":" + std::string(line) + ">" +
                std::string(converted) + "\n";
    }
    void Passed(std::size_t count) override { lines += count; }
    void Unwritten(const Unwritable& what) override {
        unwritten.push_back(std::to_string(lines) + ":" +
                            std::to_string(static_cast<int>(what.kind)) + "@" +
                            std::to_string(what.column) + "=" + std::to_string(what.value));
    }

    std::size_t lines = 0;
    std::string told;
    std::vector<std::string> unwritten;

private:
    bool examines_;
};

struct Converted {
    std::string out;
    std::size_t lines;
    std::vector<std::string> unwritten;
    std::string told;
};

// text through a converter of the given form, cut into lines by the
// splitter as sjisconv cuts them, fed in chunks of chunk bytes.
Converted Convert(const std::string& text, const TextForm& form, Recorder* observer,
                  std::size_t chunk) {
    sjisconv::ShiftState state;
    std::string out;
    TextConverter converter(
        state, [&out](std::string_view bytes) { out += bytes; }, form, observer);
    LineSplitter splitter;
    const auto line = [&converter](const SplitLine& l) {
        converter.Line(l.bytes, l.readable, l.plain);
    };
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        splitter.Feed(
            std::string_view(text).substr(at, chunk),
            [&converter](std::string_view rest) { return converter.Lines(rest); }, line);
    }
    splitter.Finish(line);
    converter.Flush();
    if (observer == nullptr) return {out, 0, {}, {}};
    return {out, observer->lines, observer->unwritten, observer->told};
}

std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    LineSplitter splitter;
    splitter.Feed(text, [&lines](const SplitLine&) { ++lines; });
    splitter.Finish([&lines](const SplitLine&) { ++lines; });
    return lines;
}

}  // namespace

TEST(TextConverter, WatchingEachLineChangesNothingInEveryForm) {
    std::mt19937 random(53);
    // Every line that the UTF-8 form treats apart, a code given that some
    // lines do not fit, UTF-8 input with bytes of no character, every break.
    const std::string text =
        testutil::TextWithUtf8Lines(random) + "\xF0\x9F\x98\x80 \xE6\xBC\xA2\xFF\r\n\xC0\xAF\n";
    const std::size_t lines = LineCount(text);
    struct Case {
        const char* what;
        TextForm form;
    };
    const Case cases[] = {
        {"decided", TextForm{}},
        {"decided, LF", {.lf = true}},
        {"into UTF-8", {.utf8 = true}},
        {"into UTF-8, LF", {.utf8 = true, .lf = true}},
        {"EUC-JP given", {.from = sjisconv::kCodeEuc}},
        {"JIS given, into UTF-8", {.from = sjisconv::kCodeJis, .utf8 = true}},
        {"from UTF-8", {.fromUtf8 = true}},
        {"from UTF-8 into UTF-8", {.fromUtf8 = true, .utf8 = true}},
    };
    testutil::EachKernelSet([&](sjisconv::KernelSet) {
        for (const Case& c : cases) {
            const Converted alone = Convert(text, c.form, nullptr, text.size());
            for (const std::size_t chunk : {std::size_t{7}, std::size_t{64}, text.size()}) {
                Recorder counting(false);
                const Converted counted = Convert(text, c.form, &counting, chunk);
                Recorder examining(true);
                const Converted examined = Convert(text, c.form, &examining, chunk);
                EXPECT_EQ(counted.out, alone.out) << c.what << ", chunks of " << chunk;
                EXPECT_EQ(examined.out, alone.out) << c.what << ", chunks of " << chunk;
                EXPECT_EQ(counted.lines, lines) << c.what << ", chunks of " << chunk;
                EXPECT_EQ(examined.lines, lines) << c.what << ", chunks of " << chunk;
                // What could not be written is told at the same line,
                // counted or examined.
                EXPECT_EQ(counted.unwritten, examined.unwritten)
                    << c.what << ", chunks of " << chunk;
                if (c.form.utf8 || c.form.fromUtf8) {
                    EXPECT_FALSE(examined.unwritten.empty()) << c.what;
                }
            }
        }
    });
}

// A line that the bulk road takes whole and whose conversion makes an LF
// of its own (0x8A behind a 0x1A, whose high bit the JIS step clears), in
// a block that also holds bytes of no character: in UTF-8 the block's LFs
// are not its line ends, so its lines go one by one, with the same bytes
// and lines whether they are examined, counted or neither.
TEST(TextConverter, ALineThatConvertsIntoTwoStaysOneInUtf8) {
    const std::string text(
        "\x1B(B\n\xB4\xC1\xBB\xFA\n\x8A\xBF\x8E\x9A\nascii\n\na1b\x1B\x1A\xFFone \x8Aindow of "
        "sixty-four bytes x: byte 97 t\xBE\xF5K4\xBB\xFA\n\x8A\x01\tib \xE3\xA0\xA1\xE3\xA1 ur "
        "bpa\x90t\n(B\xCA\r\n\x1B$B4A;z4A;z4A;z4A;z4\xBF\xFF$(D");
    const std::size_t lines = LineCount(text);
    const TextForm utf8{.utf8 = true};
    testutil::EachKernelSet([&](sjisconv::KernelSet) {
        const Converted alone = Convert(text, utf8, nullptr, text.size());
        EXPECT_NE(alone.out.find("one \nindow"), std::string::npos);
        for (const std::size_t chunk : {std::size_t{5}, text.size()}) {
            Recorder counting(false);
            const Converted counted = Convert(text, utf8, &counting, chunk);
            Recorder examining(true);
            const Converted examined = Convert(text, utf8, &examining, chunk);
            EXPECT_EQ(counted.out, alone.out) << "chunks of " << chunk;
            EXPECT_EQ(examined.out, alone.out) << "chunks of " << chunk;
            EXPECT_EQ(counted.lines, lines) << "chunks of " << chunk;
            EXPECT_EQ(counted.unwritten, examined.unwritten) << "chunks of " << chunk;
        }
    });
}

// The observer that examines sees each line as read, what it became and
// the code it was taken for, given or decided; one that does not is never
// handed a line it would have to look at.
TEST(TextConverter, ObserverSeesTheLineItsResultAndItsCode) {
    const std::string text = "\xB4\xC1\xBB\xFA\n\x1B$B4A\x1B(B\r\nabc\n\x88\x9F";
    Recorder examining(true);
    Convert(text, {}, &examining, text.size());
    EXPECT_EQ(examining.told,
              "L1:\xB4\xC1\xBB\xFA>\x8A\xBF\x8E\x9A\n"
              "L0:\x1B$B4A\x1B(B>\x8A\xBF\n"
              "L0:abc>abc\n"
              "L2:\x88\x9F>\x88\x9F\n");
    Recorder given(true);
    Convert("\xB4\xC1\nabc", {.from = sjisconv::kCodeEuc}, &given, 3);
    EXPECT_EQ(given.told, "L1g:\xB4\xC1>\x8A\xBF\nL0g:abc>abc\n");
    Recorder counting(false);
    Convert(text, {.utf8 = true}, &counting, text.size());
    EXPECT_EQ(counting.lines, 4u);
}
