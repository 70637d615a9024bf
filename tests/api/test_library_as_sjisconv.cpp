// The library's output for a text is byte for byte sjisconv's with the same
// options, and its warnings are the lines of sjisconv --report: every
// source code, both targets, both line ends, with and without a byte order
// mark and the report, on every code of code page 932 alone on a line, on
// words in each code and on random texts.
#include <gtest/gtest.h>
#include <velloran/velloran.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/sjisconvrun.h"
#include "tests/support/sjislines.h"

using namespace velloran::testutil;

namespace {

struct Choice {
    velloran_source source;
    const char* from;  // sjisconv's --from, or null for none
};
constexpr Choice kSources[] = {
    {VELLORAN_SOURCE_AUTO, nullptr},          {VELLORAN_SOURCE_JIS, "jis"},
    {VELLORAN_SOURCE_EUC_JP, "euc-jp"},       {VELLORAN_SOURCE_SHIFT_JIS, "shift_jis"},
    {VELLORAN_SOURCE_UTF_8, "utf-8"},
};

// Lines of every kind cut into one another: JIS with its shifts left on,
// EUC-JP, Shift_JIS, UTF-8, bytes that are no character, escapes of no
// known set, every line break, now and then a 0 byte.
std::string RandomText(std::mt19937& random) {
    static const char* const kPieces[] = {
        "\r\n",     "\n",           "\r",       "\xB4\xC1", "\xA4\xF3",     "\x8E\xB1",
        "\x8A\xBF", "\x95\x5C",     "\x1B$B",   "\x1B(B",   "\x1B(I",       "\x0E",
        "\x0F",     "4A",           "abc ",     "\xFD",     "\xE6\xBC\xA2", "\xC3\xA9",
        "\x1B(Z",   "\xEF\xBB\xBF", "\x8F\xB0\xA1", "\x85\x40", "\xF0\x9F\x98\x80", "\x80",
    };
    std::string text;
    const std::size_t pieces = random() % 400;
    for (std::size_t i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
    if (random() % 6 == 0) text.insert(random() % (text.size() + 1), 1, '\0');
    return text;
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        Text(EveryCodeAlone()).line, Text(ShiftJisWords()).line, Text(EucJpWords()).line,
        Iconv(Text(ShiftJisWords()).line, "UTF-8"),
        "",  // an empty text
        "\xEF\xBB\xBF" "a",  // a byte order mark
    };
    std::mt19937 random(31);
    for (int i = 0; i < 24; ++i) texts.push_back(RandomText(random));
    return texts;
}

struct Converted {
    std::string out;
    std::string warnings;  // "NAME:LINE: warning: TEXT\n" each
};

Converted ByLibrary(const velloran_options& options, const std::string& text,
                    const std::string& name) {
    velloran_converter* converter = nullptr;
    EXPECT_EQ(velloran_converter_new(&options, &converter), VELLORAN_OK);
    Converted result;
    // Each warning printed as sjisconv prints it, after the file's name.
    std::pair<Converted*, const std::string*> context(&result, &name);
    velloran_converter_set_warning_handler(
        converter,
        [](void* c, const velloran_warning* w) {
            auto* r = static_cast<std::pair<Converted*, const std::string*>*>(c);
            r->first->warnings += *r->second + ":" + std::to_string(w->line) +
                                  ": warning: " + w->message + "\n";
        },
        &context);
    // Fed in pieces of a size that cuts characters and escapes.
    for (std::size_t at = 0; at < text.size(); at += 1009) {
        EXPECT_EQ(velloran_converter_feed(converter, text.data() + at,
                                          std::min<std::size_t>(1009, text.size() - at)),
                  VELLORAN_OK);
    }
    EXPECT_EQ(velloran_converter_finish(converter), VELLORAN_OK);
    result.out.resize(velloran_converter_pending(converter));
    EXPECT_EQ(velloran_converter_take(converter, result.out.data(), result.out.size()),
              result.out.size());
    velloran_converter_free(converter);
    return result;
}

class LibraryAsSjisconv : public SjisconvTest {};

}  // namespace

TEST_F(LibraryAsSjisconv, SameBytesAndWarningsForEveryOption) {
    const std::string path = dir_ / "in.txt";
    int compared = 0;
    int warned = 0;  // comparisons in which sjisconv gave warnings
    for (const std::string& text : Texts()) {
        WriteFile(path, text);
        for (const Choice& source : kSources) {
            for (const bool utf8 : {false, true}) {
                for (const bool lf : {false, true}) {
                    for (const bool bom : {false, true}) {
                        if (bom && !utf8) continue;
                        for (const bool report : {false, true}) {
                            std::vector<std::string> args;
                            if (source.from) args.push_back(std::string("--from=") + source.from);
                            if (utf8) args.push_back("--to=utf-8");
                            if (lf) args.push_back("--eol=lf");
                            if (bom) args.push_back("--bom");
                            if (report) args.push_back("--report");
                            args.push_back(path);
                            const Result want = Run(args);
                            velloran_options options;
                            velloran_options_init(&options);
                            options.source = source.source;
                            options.target = utf8 ? VELLORAN_TARGET_UTF_8 : VELLORAN_TARGET_SHIFT_JIS;
                            options.eol = lf ? VELLORAN_EOL_LF : VELLORAN_EOL_CRLF;
                            options.bom = bom;
                            options.report = report;
                            const Converted got = ByLibrary(options, text, path);
                            // sjisconv's own lines (the summary, the note of
                            // a 0 byte) are no warnings of the text's lines.
                            std::string wantWarnings;
                            const std::string mark = path + ":";
                            for (std::size_t at = 0; at < want.err.size();) {
                                const std::size_t end = want.err.find('\n', at) + 1;
                                const std::string line = want.err.substr(at, end - at);
                                if (line.starts_with(mark) &&
                                    line.find(": warning: ") != std::string::npos) {
                                    wantWarnings += line;
                                }
                                at = end;
                            }
                            const std::string what = ::testing::PrintToString(args) +
                                                     " on text " + std::to_string(compared / (5 * 12));
                            ASSERT_EQ(got.out, want.out) << what;
                            ASSERT_EQ(got.warnings, wantWarnings) << what;
                            ++compared;
                            warned += !wantWarnings.empty();
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 30 * 5 * 12);
    EXPECT_GT(warned, compared / 4);
}
