// The line report: what each line was taken for and what its converted
// bytes still hold, for lines converted by the real converter.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "conv/sjisconv.h"
#include "textfile/linereport.h"

using namespace velloran::report;

namespace {

// Converts line as sjisconv does (the mode before it given) and examines it.
LineFacts ConvertAndExamine(const std::string& line, bool kanjiModeBefore) {
    sjisconv::KanjiMode = kanjiModeBefore ? 0x80 : 0;
    sjisconv::KanaMode = 0;
    sjisconv::TAutoSjisConv conv(nullptr);
    const std::string converted = conv.ConvertToSjis(line);
    return Examine(line, converted, sjisconv::DetectedCode, kanjiModeBefore);
}

const char* NameOf(LineKind kind) {
    static const char* const kNames[] = {"JIS", "EUC-JP", "Shift_JIS", "ASCII", "empty"};
    return kNames[static_cast<int>(kind)];
}

}  // namespace

TEST(Report, EachKindOfLine) {
    struct Case {
        const char* what;
        std::string line;
        bool kanjiModeBefore;
        LineKind kind;
        std::string warning;  // Describe() of the warning, "" for none
    };
    const Case cases[] = {
        {"JIS", "\x1B$B4A\x1B(B", false, LineKind::kJis, ""},
        {"EUC-JP", "\xB4\xC1\xBB\xFA", false, LineKind::kEuc, ""},
        {"EUC-JP katakana", "\x8E\xB1", false, LineKind::kEuc, ""},
        {"Shift_JIS", "\x8A\xBF\x8E\x9A", false, LineKind::kSjis, ""},
        {"ASCII", "hello", false, LineKind::kAscii, ""},
        {"ASCII under a kanji mode left on", "4A", true, LineKind::kJis, ""},
        {"empty", "", true, LineKind::kEmpty, ""},
        {"JIS X 0212 in JIS", "ab\x1B$(D0!\x1B(B", false, LineKind::kJis,
         "JIS X 0212 text (ESC $ ( D) at column 3, left as it is"},
        {"JIS X 0212 in EUC-JP", "\xB4\xC1\x8F\xB0\xA1\xBB\xFA", false, LineKind::kSjis,
         "JIS X 0212 character (SS3 8F B0 A1) at column 3; the line is left unconverted"},
        {"JIS X 0212 in EUC-JP after FA, which pairs with 8F", "\xB4\xC1\xBB\xFA\x8F\xB0\xA1",
         false, LineKind::kSjis,
         "JIS X 0212 character (SS3 8F B0 A1) at column 5; the line is left unconverted"},
        {"SS3 in a line that reads as Shift_JIS without it", "\x8A\xBF\x8F\xB0\xA1", false,
         LineKind::kSjis, ""},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF\xE3\x82\xA2", false, LineKind::kSjis,
         "UTF-8 byte order mark at column 1, left as it is"},
        // EF BB BF reads as a Shift_JIS kanji and a katakana, and EUC-JP
        // cannot hold BF 61: the line is left as it is.
        {"UTF-8 byte order mark that reads as Shift_JIS",
         "\xEF\xBB\xBF"
         "abc",
         false, LineKind::kSjis, "UTF-8 byte order mark at column 1, left as it is"},
        {"UTF-8 byte order mark taken for EUC-JP",
         "\xEF\xBB\xBF"
         "\xA1 abc",
         false, LineKind::kEuc, "UTF-8 byte order mark at column 1, converted as EUC-JP"},
        {"UTF-8 text", "x \xE6\xBC\xA2\xE5\xAD\x97", false, LineKind::kSjis,
         "UTF-8 text at column 3, left as it is"},
        {"UTF-8 Cyrillic", "\xD0\x94\xD0\xB0", false, LineKind::kSjis,
         "UTF-8 text at column 1, left as it is"},
        // Bytes that pair up as EUC-JP: the line is converted, and the
        // warning is about all of it.
        {"UTF-8 taken for EUC-JP", "ab \xE3\xA1\xA2\xE3\xA1\xA2", false, LineKind::kEuc,
         "UTF-8 text at column 1, converted as EUC-JP"},
        // E3 A0 is no EUC-JP pair, but a Shift_JIS one: left as it is.
        {"UTF-8 that reads as Shift_JIS", "ab \xE3\xA0\xA1\xE3\xA1\xA2", false, LineKind::kSjis,
         "UTF-8 text at column 4, left as it is"},
        // Found by fuzz_report: UTF-8 behind a 0x1A, which ends the part of
        // the line that decides its code, is converted with the JIS line;
        // its column in the line as read is no column of the result.
        {"UTF-8 behind 0x1A, taken for JIS", "ab\x0E\x0E \x1A\xE3\x82\xA2", false, LineKind::kJis,
         "UTF-8 text at column 1, converted as JIS"},
        // Two-byte UTF-8 characters whose bytes are an EUC-JP kanji as well
        // are taken for EUC-JP where nothing marks them as UTF-8 text: real
        // dictionary lines hold them. Beside an ASCII letter they are UTF-8.
        {"EUC-JP 名 that is UTF-8 too", "#mei /#1\xCC\xBE/", false, LineKind::kEuc, ""},
        {"UTF-8 e-acute, which is EUC-JP too", "caf\xC3\xA9", false, LineKind::kEuc,
         "UTF-8 text at column 1, converted as EUC-JP"},
        {"not UTF-8: a sequence cut short", "\xE3\x82\x41", false, LineKind::kSjis, ""},
        {"unknown escape in JIS", "a\x1B(Zb", false, LineKind::kJis,
         "unknown escape sequence (ESC ( Z) at column 2, left as it is"},
        // The whole sequence is named: intermediate bytes and the final
        // byte, or after ESC [ the parameters as well.
        {"unknown escape in Shift_JIS", "\x8A\xBF\x1B[0m", false, LineKind::kSjis,
         "unknown escape sequence (ESC [ 0 m) at column 3, left as it is"},
        {"four-byte designation the converter lacks", "\x1B$(B$\"\x1B(B", false, LineKind::kJis,
         "unknown escape sequence (ESC $ ( B) at column 1, left as it is"},
        {"control sequence with two parameters", "a\x1B[1;31mb", false, LineKind::kJis,
         "unknown escape sequence (ESC [ 1 ; 3 1 m) at column 2, left as it is"},
        {"escape cut by the line's end", "\x8A\xBF\x1B", false, LineKind::kSjis,
         "unknown escape sequence (ESC) at column 3, left as it is"},
        {"escape sequence cut by the line's end", "\x8A\xBF\x1B$(", false, LineKind::kSjis,
         "unknown escape sequence (ESC $ () at column 3, left as it is"},
        {"escape broken by a byte of no kind", "\x8A\xBF\x1B(\x01", false, LineKind::kSjis,
         "unknown escape sequence (ESC () at column 3, left as it is"},
        {"byte that is no character", "\x8A\xBF\xFD", false, LineKind::kSjis,
         "byte FD that is no character of code page 932 at column 3"},
        {"EUC-JP row 9, which code page 932 leaves empty", "a\xA9\xA1", false, LineKind::kEuc,
         "byte 85 that is no character of code page 932 at column 2"},
        // Codes that share their character with another code are characters.
        {"NEC row 13 twins of row 2 symbols", "\x82\xa0\x87\x90\x87\x9b", false, LineKind::kSjis,
         ""},
        {"NEC-selected and IBM twins", "\x82\xa0\xed\x40\xee\xec\xfa\x4a\xfa\x5b", false,
         LineKind::kSjis, ""},
        {"EUC-JP rows 89-92 convert to NEC-selected codes", "\xF9\xA1\xFC\xFE", false,
         LineKind::kEuc, ""},
    };
    for (const Case& c : cases) {
        const LineFacts facts = ConvertAndExamine(c.line, c.kanjiModeBefore);
        EXPECT_STREQ(NameOf(facts.kind), NameOf(c.kind)) << c.what;
        EXPECT_EQ(facts.warning ? Describe(*facts.warning) : "", c.warning) << c.what;
    }
}

// The first thing found in a line is named, by column.
TEST(Report, FirstFindingOfALine) {
    const LineFacts facts = ConvertAndExamine("\x8A\xBF\xFD\x1B(Z", false);
    ASSERT_TRUE(facts.warning);
    EXPECT_EQ(facts.warning->column, 3u);
    EXPECT_EQ(facts.warning->what, Finding::kNoCharacter);
    EXPECT_EQ(facts.warning->bytes[0], 0xFD);
}

TEST(Report, FileReportHandsOnWarningsWithTheirLinesAndCounts) {
    std::vector<std::pair<std::uint64_t, std::string>> warnings;
    FileReport report([&warnings](std::uint64_t line, const Warning& warning) {
        warnings.emplace_back(line, Describe(warning));
    });
    const std::vector<std::string> lines = {"a", "\x1B$B4A", "4A\x1B(B", "", "\xB4\xC1", "\xFD"};
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    sjisconv::TAutoSjisConv conv(nullptr);
    for (const std::string& line : lines) {
        const bool modeOn = sjisconv::KanjiMode != 0 || sjisconv::KanaMode != 0;
        const std::string converted = conv.ConvertToSjis(line);
        report.Line(line, converted, sjisconv::DetectedCode, modeOn);
    }
    report.NotUtf8(4, 0xC0);
    report.NoCode(2, U'\U0001F600');
    report.TextEnded(false, 77);
    const std::vector<std::pair<std::uint64_t, std::string>> want = {
        {6, "byte FD that is no character of code page 932 at column 1"},
        {6, "invalid UTF-8 byte C0 at column 4, written as \"?\""},
        {6, "U+1F600 has no code in code page 932 at column 2, written as \"?\""},
        {7, "0 byte at column 1; the text ends there (offset 77)"},
    };
    EXPECT_EQ(warnings, want);
    const Summary& counts = report.Counts();
    EXPECT_EQ(counts.warnings, 4u);
    EXPECT_EQ(counts.lines, (std::array<std::size_t, kLineKinds>{2, 1, 1, 1, 1}));
}

// Describe makes the text through the translation it is given, message by
// message: the finding, what became of it and the frame around them, which
// may take its parts in another order.
TEST(Report, DescribeTranslatesEachPart) {
    const auto translate = [](const char* message) -> const char* {
        const std::string_view text(message);
        if (text == "JIS X 0212 character (SS3 8F %s %s)") return "JIS X 0212 char %s-%s";
        if (text == "; the line is left unconverted") return " (line kept)";
        if (text == "%s at column %zu%s") return "column %2$zu: %1$s%3$s";
        return "untranslated";
    };
    const Warning warning{Finding::kSs3Character, Fate::kLineLeft, 3, {0xB0, 0xA1}};
    EXPECT_EQ(Describe(warning, translate), "column 3: JIS X 0212 char B0-A1 (line kept)");
    EXPECT_EQ(Describe(warning),
              "JIS X 0212 character (SS3 8F B0 A1) at column 3; the line is left unconverted");
}
