#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"
#include "codepage/cp932utf8.h"
#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "tests/support/convstate.h"
#include "tests/support/kernelsets.h"
#include "tests/support/printedreport.h"
#include "tests/support/streamtexts.h"
#include "tests/support/textlines.h"
#include "textfile/streamconvert.h"
#include "textfile/textfile.h"
#include "textfile/utf8rule.h"

using namespace velloran;
using velloran::testutil::CorpusLikeText;
using velloran::testutil::DesktopRoad;
using velloran::testutil::RandomText;
using velloran::testutil::ReadText;
using velloran::testutil::SplitLines;
using velloran::testutil::TextWithUtf8Lines;

namespace {

using sjisconv::ResetShiftState;

// The stream road with the input cut at the given positions; with a report
// when withReport is set.
std::string Streamed(std::string_view raw, const std::vector<std::size_t>& cuts,
                     bool withReport = false) {
    ResetShiftState();
    sjisconv::TAutoSjisConv conv(nullptr);
    std::string out;
    report::FileReport report(Printed("in", [](std::string_view) {}));
    StreamConverter converter(
        conv.State(), [&out](std::string_view bytes) { out += bytes; },
        withReport ? &report : nullptr);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        converter.Feed(raw.substr(at, cut - at));
        at = cut;
    }
    converter.Feed(raw.substr(at));
    converter.Finish();
    return out;
}

std::vector<std::size_t> EveryChunk(std::size_t size, std::size_t total) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < total; at += size) cuts.push_back(at);
    return cuts;
}

}  // namespace

TEST(StreamConverter, MatchesTheDesktopRoadForAnyChunking) {
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        const std::string raw = RandomText(random, random() % 60);
        const std::string expected = DesktopRoad(raw);
        for (std::size_t size = 1; size <= 8; ++size) {
            ASSERT_EQ(Streamed(raw, EveryChunk(size, raw.size())), expected)
                << ::testing::PrintToString(raw) << " in chunks of " << size;
        }
        const std::size_t size = 9 + random() % 100;
        ASSERT_EQ(Streamed(raw, EveryChunk(size, raw.size())), expected)
            << ::testing::PrintToString(raw) << " in chunks of " << size;
        // The report only looks: the bytes are the same with it.
        ASSERT_EQ(Streamed(raw, EveryChunk(size, raw.size()), true), expected)
            << ::testing::PrintToString(raw) << " with a report, in chunks of " << size;
    }
}

// The bulk road of the text converter with every kernel set, against the
// line road (the splitter's lines, each by the plain walk), fed in chunks
// of many sizes so that lines, pairs, escape sequences and CR LF are cut at
// every position: after each chunk the same bytes out and the same state.
TEST(StreamConverter, BulkRoadMatchesTheLineRoadAfterEveryChunk) {
    std::mt19937 random(31);
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) texts.push_back(CorpusLikeText(random));
    // The unit's state, kept apart for each road between chunks.
    using testutil::ConvState;
    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        for (const std::string& raw : texts) {
            for (const std::size_t size :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                  std::size_t{65}, std::size_t{4096}, raw.size()}) {
                for (const bool lf : {false, true}) {
                    ResetShiftState();
                    std::string want;
                    LineSplitter splitter;
                    const auto line = [&](const SplitLine& l) {
                        want += sjisconv::ReferenceConvertToSjis(std::string(l.bytes)) +
                                (lf ? "\n" : "\r\n");
                    };
                    sjisconv::TAutoSjisConv conv(nullptr);
                    std::string got;
                    LineForm form;
                    form.lf = lf;
                    StreamConverter converter(
                        conv.State(), [&got](std::string_view bytes) { got += bytes; }, nullptr,
                        form);
                    ConvState lineRoad, bulkRoad;
                    for (std::size_t at = 0; at < raw.size(); at += size) {
                        const std::string_view chunk = std::string_view(raw).substr(at, size);
                        testutil::Set(lineRoad);
                        splitter.Feed(chunk, line);
                        lineRoad = testutil::Now();
                        testutil::Set(bulkRoad);
                        converter.Feed(chunk);
                        converter.Flush();
                        bulkRoad = testutil::Now();
                        ASSERT_EQ(got, want) << sjisconv::KernelSetName(set) << ", chunks of "
                                             << size << ", lf " << lf << ", after " << at;
                        ASSERT_TRUE(bulkRoad == lineRoad)
                            << sjisconv::KernelSetName(set) << ", chunks of " << size << ", lf "
                            << lf << ", after " << at;
                    }
                    testutil::Set(lineRoad);
                    splitter.Finish(line);
                    testutil::Set(bulkRoad);
                    converter.Finish();
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
    sjisconv::ForceLinesInBulk(false);
}

// UTF-8 output: whole lines through the bulk road, the lines that may be
// UTF-8 text one by one. The same bytes, and the same warnings of bytes
// written as U+FFFD (line and column), as the line walk, with every kernel
// set and for every chunking.
TEST(StreamConverter, Utf8RoadMatchesTheLineWalk) {
    std::mt19937 random(37);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) texts.push_back(TextWithUtf8Lines(random));
    sjisconv::ForceLinesInBulk(true);
    for (const sjisconv::KernelSet set : sjisconv::AvailableKernelSets()) {
        ASSERT_TRUE(sjisconv::ForceKernelSet(set));
        for (const std::string& raw : texts) {
            ResetShiftState();
            std::string want, wantWarnings;
            report::FileReport wantReport(Printed("in", [&wantWarnings](std::string_view w) { wantWarnings += w; }));
            wantReport.SetForm(false, true);
            LineSplitter splitter;
            const auto line = [&](const SplitLine& l) {
                const bool modeOn = sjisconv::KanjiMode != 0 || sjisconv::KanaMode != 0;
                const std::string converted =
                    sjisconv::ReferenceConvertToSjis(std::string(l.bytes));
                wantReport.Line(l.bytes, converted, sjisconv::DetectedCode, modeOn);
                if (report::IsUtf8Line(l.bytes)) {
                    want += l.bytes;
                } else {
                    std::string utf8(cp932::Utf8Room(converted.size()), '\0');
                    std::size_t bad = 0;
                    utf8.resize(cp932::WriteUtf8(converted, utf8.data(), bad));
                    want += utf8;
                    if (bad)
                        wantReport.Replaced(bad, static_cast<std::uint8_t>(converted[bad - 1]));
                }
                want += "\r\n";
            };
            splitter.Feed(raw, line);
            splitter.Finish(line);
            ASSERT_NE(wantWarnings.find("in:"), std::string::npos);

            for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{64},
                                           std::size_t{65}, std::size_t{4096}, raw.size()}) {
                ResetShiftState();
                sjisconv::TAutoSjisConv conv(nullptr);
                std::string got, gotWarnings;
                report::FileReport gotReport(Printed("in", [&gotWarnings](std::string_view w) { gotWarnings += w; }));
                gotReport.SetForm(false, true);
                LineForm form;
                form.utf8 = true;
                StreamConverter converter(
                    conv.State(), [&got](std::string_view bytes) { got += bytes; }, &gotReport,
                    form);
                for (std::size_t at = 0; at < raw.size(); at += size)
                    converter.Feed(std::string_view(raw).substr(at, size));
                converter.Finish();
                ASSERT_EQ(got, want) << sjisconv::KernelSetName(set) << ", chunks of " << size;
                ASSERT_EQ(gotWarnings, wantWarnings)
                    << sjisconv::KernelSetName(set) << ", chunks of " << size;
            }
        }
    }
    sjisconv::ForceKernelSet(sjisconv::AvailableKernelSets().back());
    sjisconv::ForceLinesInBulk(false);
}

// UTF-8 text of lines in runs that code page 932 holds and lines with a
// character it does not (emoji), bytes of no UTF-8 character (a lone
// continuation byte, a cut sequence, an overlong form, a surrogate), and
// every line break.
std::string Utf8Text(std::mt19937& random) {
    static const char* const kPieces[] = {
        "\xE6\xBC\xA2", "\xE3\x80\x9C", "\xEF\xBD\x9E", "\xE7\xBA\x8A", "\xE2\x85\xA0",
        "\xC2\xA7",     "\xCE\xB1",     "ab cd efgh ",  "\t",           "\xF0\x9F\x98\x80",
        "\x80",         "\xE3\x81",     "\xC0\xAF",     "\xED\xA0\x80", "\xFF",
    };
    std::string text;
    for (int line = 0; line < 80; ++line) {
        const bool clean = random() % 3 != 0;
        const std::size_t pieces = random() % 30;
        for (std::size_t i = 0; i < pieces; ++i) text += kPieces[random() % (clean ? 9 : 15)];
        const unsigned brk = random() % 10;
        text += brk < 6 ? "\n" : brk < 9 ? "\r\n" : "\r";
    }
    return text;
}

// --from=utf-8, whole lines in bulk where code page 932 holds them, against
// each line of the splitter written by EncodeUtf8 alone: the same bytes and
// the same warnings, however the input is cut into chunks; with each kernel
// set.
void FromUtf8BulkMatchesLineByLine();

TEST(StreamConverter, FromUtf8BulkMatchesLineByLine) {
    testutil::EachKernelSet([](sjisconv::KernelSet) { FromUtf8BulkMatchesLineByLine(); });
}

void FromUtf8BulkMatchesLineByLine() {
    std::mt19937 random(30);
    for (int round = 0; round < 20; ++round) {
        const std::string raw = Utf8Text(random);
        for (const bool lf : {false, true}) {
            std::string want, wantWarnings;
            std::size_t number = 0;
            LineSplitter splitter;
            const auto line = [&](const SplitLine& l) {
                ++number;
                std::vector<cp932::Unwritten> unwritten;
                std::string out(l.bytes.size(), '\0');
                out.resize(cp932::EncodeUtf8(l.bytes, out.data(), unwritten));
                want += out + (lf ? "\n" : "\r\n");
                for (const cp932::Unwritten& u : unwritten) {
                    wantWarnings += std::to_string(number) + (u.invalid ? " byte" : " code") +
                                    std::to_string(u.at + 1) + "\n";
                }
            };
            splitter.Feed(raw, line);
            splitter.Finish(line);
            ASSERT_NE(wantWarnings, "");
            for (std::size_t size : {1, 2, 3, 5, 8, 13, 64, 1000, 100000}) {
                sjisconv::TAutoSjisConv conv(nullptr);
                std::string got, warnings;
                report::FileReport report(Printed("in", [&](std::string_view w) {
                    // "in:LINE: warning: WHAT at column N, written as "?""
                    const std::string text(w);
                    const std::size_t colon = text.find(':', 3);
                    const std::size_t column = text.find("at column ") + 10;
                    warnings +=
                        text.substr(3, colon - 3) +
                        (text.find("invalid UTF-8") != std::string::npos ? " byte" : " code") +
                        text.substr(column, text.find(',', column) - column) + "\n";
                }));
                report.SetForm(false, false);
                LineForm form;
                form.fromUtf8 = true;
                form.lf = lf;
                StreamConverter converter(
                    conv.State(), [&got](std::string_view bytes) { got += bytes; }, &report, form);
                for (std::size_t at = 0; at < raw.size(); at += size) {
                    converter.Feed(std::string_view(raw).substr(at, size));
                }
                converter.Finish();
                ASSERT_EQ(got, want) << "chunks of " << size << ", lf " << lf;
                ASSERT_EQ(warnings, wantWarnings) << "chunks of " << size << ", lf " << lf;
            }
        }
    }
}

TEST(StreamConverter, EverySplitPoint) {
    std::mt19937 random(29);
    for (int round = 0; round < 50; ++round) {
        const std::string raw = RandomText(random, 12);
        const std::string expected = DesktopRoad(raw);
        for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
            ASSERT_EQ(Streamed(raw, {cut}), expected)
                << ::testing::PrintToString(raw) << " cut at " << cut;
        }
    }
}

TEST(StreamConverter, LineCountRule) {
    struct Case {
        std::string raw;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"a", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\n\n", "a\r\n\r\n"},
        {std::string("\0a\n", 3), ""},
        {std::string("a\nb\0c\n", 6), "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Streamed(c.raw, {}), c.out) << ::testing::PrintToString(c.raw);
        EXPECT_EQ(DesktopRoad(c.raw), c.out) << ::testing::PrintToString(c.raw);
    }
}

// Where the text ends at a 0, the report says where: in the line that the
// 0 cuts short (the column just past its converted bytes), or at the start
// of the line after the last break; the offset is the 0's in the input,
// however it is cut into chunks.
TEST(StreamConverter, ReportSaysWhereTheTextEnds) {
    struct Case {
        std::string raw;
        std::string warning;  // "" when the text has no 0
    };
    const Case cases[] = {
        {std::string("ab\nc\0d\n", 7),
         "in:2: warning: 0 byte at column 2; the text ends there (offset 4)\n"},
        {std::string("ab\r\n\0", 5),
         "in:2: warning: 0 byte at column 1; the text ends there (offset 4)\n"},
        {std::string("\0", 1),
         "in:1: warning: 0 byte at column 1; the text ends there (offset 0)\n"},
        // A JIS line is shorter converted: the column counts the result.
        {std::string("\x1B$B4A\x1B(B\0", 9),
         "in:1: warning: 0 byte at column 3; the text ends there (offset 8)\n"},
        {"ab\n", ""},
    };
    for (const Case& c : cases) {
        for (std::size_t size : {1, 3, 64}) {
            ResetShiftState();
            sjisconv::TAutoSjisConv conv(nullptr);
            std::string diagnostics;
            report::FileReport report(Printed("in", [&](std::string_view text) { diagnostics += text; }));
            StreamConverter converter(
                conv.State(), [](std::string_view) {}, &report);
            std::size_t at = 0;
            for (std::size_t cut : EveryChunk(size, c.raw.size())) {
                converter.Feed(std::string_view(c.raw).substr(at, cut - at));
                at = cut;
            }
            converter.Feed(std::string_view(c.raw).substr(at));
            converter.Finish();
            EXPECT_EQ(diagnostics, c.warning) << ::testing::PrintToString(c.raw) << " by " << size;
            EXPECT_EQ(report.Counts().warnings, c.warning.empty() ? 0u : 1u);
        }
    }
}

// A line far longer than a chunk is still converted whole: a kanji mode
// set at its start reaches its end, and no pair is cut.
TEST(StreamConverter, LineLongerThanAChunkIsConvertedWhole) {
    std::string jis = "\x1B$B";
    std::string euc;
    std::string sjis;
    for (int i = 0; i < 5000; ++i) {
        jis += "4A";
        euc += "\xB4\xC1";
        sjis += "\x8A\xBF";
    }
    const std::string raw = jis + "\n" + euc;
    EXPECT_EQ(Streamed(raw, EveryChunk(7, raw.size())), sjis + "\r\n" + sjis + "\r\n");
}

// A line longer than the text converter's output buffer (half a MiB) is
// converted into a buffer of its own and goes out between its neighbours.
TEST(StreamConverter, LineLongerThanTheOutputBufferKeepsItsPlace) {
    std::string jis = "\x1B$B";
    while (jis.size() < (std::size_t{3} << 18)) jis += "4A";
    for (const std::string& raw : {"a\n" + jis + "\nb\n", "a\n" + jis}) {
        EXPECT_EQ(Streamed(raw, EveryChunk(1 << 16, raw.size())), DesktopRoad(raw));
    }
}
