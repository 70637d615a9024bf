#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "codepage/leadbyte.h"
#include "platform/error.h"
#include "tests/support/tempdir.h"
#include "textfile/linesplit.h"
#include "tests/support/textlines.h"
#include "textfile/textfile.h"

using namespace velloran;
using velloran::testutil::ReadText;
using velloran::testutil::CountLines;
using velloran::testutil::SplitLines;
using velloran::testutil::EndsWithLineBreak;
using velloran::testutil::JoinLines;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

namespace {

// The reading rules in their plainest form, one byte at a time over the
// whole input: the reference that the reader is held to.
std::string ReferenceRead(std::string_view in, const LeadBytes& lead) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char b = in[i];
        if (b == '\0') break;
        if (b == '\r' || b == '\n') {
            out += "\r\n";
            if (b == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
            continue;
        }
        out += b;
        if (lead.IsLead(b) && i + 1 < in.size()) {
            const char t = in[i + 1];
            if (t != '\0' && t != '\r' && t != '\n') {
                out += t;
                ++i;
            }
        }
    }
    return out;
}

// 0 and the offset behind every CR LF pair: the line starts of a text as a
// plain scan finds them.
std::vector<std::uint32_t> ReferenceStarts(std::string_view text) {
    std::vector<std::uint32_t> starts{0};
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] == '\r' && text[i] == '\n')
            starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return starts;
}

// The text that a reader fed raw cut at cuts forms; its line starts must be
// those of the text.
std::string Feed(std::string_view raw, const std::vector<std::size_t>& cuts) {
    TextReader reader;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        reader.Feed(raw.substr(at, cut - at));
        at = cut;
    }
    reader.Feed(raw.substr(at));
    reader.Finish();
    LoadedText text = reader.Take();
    EXPECT_EQ(text.lineStarts, ReferenceStarts(text.bytes)) << ::testing::PrintToString(raw);
    return text.bytes;
}

// Bytes that matter to the reader, and some that do not.
std::string RandomRaw(std::mt19937& random, std::size_t size) {
    static const char kBytes[] = {'\r',   '\n',   '\r',   '\n',   '\0',   'A',
                                  'z',    '\x81', '\x95', '\x5C', '\xA4', '\xF3',
                                  '\xE0', '\xFC', '\xFD', '\x1B', '\x80', '\xA0'};
    std::string raw(size, ' ');
    for (char& b : raw) b = kBytes[random() % sizeof kBytes];
    // Keep most inputs free of 0 so that the text goes on long enough.
    if (random() % 4 != 0) {
        for (char& b : raw) {
            if (b == '\0') b = 'A';
        }
    }
    return raw;
}

}  // namespace

TEST(ReadText, Rules) {
    struct Case {
        const char* what;
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        {"empty input", "", ""},
        {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF only", "a\nb\n", "a\r\nb\r\n"},
        {"LF only, no final break", "a\nb", "a\r\nb"},
        {"lone CR", "a\rb\r", "a\r\nb\r\n"},
        {"CR CR LF gives an empty line", "a\r\r\nb", "a\r\n\r\nb"},
        {"LF CR gives two breaks", "a\n\rb", "a\r\n\r\nb"},
        {"LF LF", "\n\n", "\r\n\r\n"},
        {"text ends at a 0", "ab\0cd\ne", "ab"},
        {"0 first", std::string("\0abc", 4), ""},
        {"CR before the 0 is a break", std::string("a\r\0\n", 4), "a\r\n"},
        // 0xF3 is a lead byte of code page 932, but an LF is never its
        // partner: EUC-JP text with LF ends keeps its lines.
        {"EUC character before LF", "\xA4\xF3\n\x41", "\xA4\xF3\r\n\x41"},
        {"lead byte before CR LF", "\x81\r\nA", "\x81\r\nA"},
        {"lead byte before lone CR", "\x81\rA", "\x81\r\nA"},
        {"lead byte before 0 is kept", std::string("A\x81\0B", 4), "A\x81"},
        {"lead byte at the end", "A\x81", "A\x81"},
        {"lead byte takes a lead byte", "\x81\x81\n", "\x81\x81\r\n"},
        {"Shift_JIS 0x5C trail", "\x95\x5C\r\n", "\x95\x5C\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadText(c.raw), c.text) << c.what;
        EXPECT_EQ(ReferenceRead(c.raw, LeadBytes::Cp932()), c.text) << "reference: " << c.what;
    }
}

// Every input of up to 6 bytes from an alphabet of the bytes that matter.
TEST(ReadText, MatchesReferenceOnEveryShortInput) {
    const char alphabet[] = {'\0', '\r', '\n', 'A', '\x81', '\xA4', '\xF3'};
    constexpr std::size_t kLetters = sizeof alphabet;
    for (const LeadBytes& lead : {LeadBytes::Cp932(), LeadBytes::None()}) {
        std::size_t combinations = 1;
        for (std::size_t length = 0; length <= 6; ++length, combinations *= kLetters) {
            for (std::size_t code = 0; code < combinations; ++code) {
                std::string raw;
                for (std::size_t c = code, k = 0; k < length; ++k, c /= kLetters) {
                    raw += alphabet[c % kLetters];
                }
                ASSERT_EQ(ReadText(raw), ReferenceRead(raw, lead)) << ::testing::PrintToString(raw);
            }
        }
    }
}

// Since CR, LF and 0 are examined after a lead byte too, the lead bytes
// cannot change the text: the reader, which looks at CR, LF and 0 alone,
// gives what the rules give with and without them.
TEST(ReadText, LeadBytesChangeNothing) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const std::string raw = RandomRaw(random, random() % 40);
        const std::string text = ReadText(raw);
        ASSERT_EQ(text, ReferenceRead(raw, LeadBytes::Cp932())) << ::testing::PrintToString(raw);
        ASSERT_EQ(text, ReferenceRead(raw, LeadBytes::None())) << ::testing::PrintToString(raw);
    }
}

TEST(TextReader, EverySplitPointGivesTheWholeText) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const std::string raw = RandomRaw(random, 1 + random() % 24);
        const std::string whole = ReadText(raw);
        for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
            ASSERT_EQ(Feed(raw, {cut}), whole)
                << ::testing::PrintToString(raw) << " cut at " << cut;
            for (std::size_t second = cut; second <= raw.size(); ++second) {
                ASSERT_EQ(Feed(raw, {cut, second}), whole)
                    << ::testing::PrintToString(raw) << " cut at " << cut << " and " << second;
            }
        }
    }
}

TEST(TextReader, AnyChunkSizeGivesTheWholeText) {
    std::mt19937 random(13);
    for (int round = 0; round < 200; ++round) {
        const std::string raw = RandomRaw(random, random() % 300);
        const std::string whole = ReadText(raw);
        std::vector<std::size_t> sizes = {1, 2, 3, 4, 5, 6, 7, 8};
        sizes.push_back(1 + random() % 64);
        for (std::size_t size : sizes) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = size; at < raw.size(); at += size) cuts.push_back(at);
            ASSERT_EQ(Feed(raw, cuts), whole) << "chunk size " << size;
        }
        // Chunks of random sizes, some of them empty.
        std::vector<std::size_t> cuts;
        for (std::size_t at = random() % 5; at < raw.size(); at += random() % 9) cuts.push_back(at);
        ASSERT_EQ(Feed(raw, cuts), whole) << "random chunks";
    }
}

TEST(TextReader, IgnoresInputAfterTheZero) {
    TextReader reader;
    reader.Feed(std::string_view("ab\0c", 4));
    EXPECT_TRUE(reader.Ended());
    reader.Feed("\r\nmore");
    reader.Finish();
    const LoadedText text = reader.Take();
    EXPECT_EQ(text.bytes, "ab");
    EXPECT_EQ(text.lineStarts, std::vector<std::uint32_t>{0});
}

// The splitter hands out each line with its break, straight from the chunk
// where it can, and never claims readable bytes beyond the chunk.
TEST(LineSplitter, LinesBreaksAndReadableBytes) {
    struct Case {
        const char* what;
        std::string raw;
        std::vector<std::pair<std::string, bool>> lines;  // bytes, ended by a break
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one line, no break", "ab", {{"ab", false}}},
        {"CR LF, CR, LF", "a\r\nb\rc\nd", {{"a", true}, {"b", true}, {"c", true}, {"d", false}}},
        {"CR CR LF", "a\r\r\n", {{"a", true}, {"", true}}},
        {"LF CR", "\n\r", {{"", true}, {"", true}}},
        {"0 ends the text", std::string("a\r\nb\0c\r\n", 8), {{"a", true}, {"b", false}}},
        {"0 after a break", std::string("a\n\0b", 4), {{"a", true}}},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk = 1; chunk <= c.raw.size() + 1; ++chunk) {
            LineSplitter splitter;
            std::vector<std::pair<std::string, bool>> got;
            std::string_view piece;
            const auto onLine = [&](const SplitLine& line) {
                got.emplace_back(std::string(line.bytes), line.broken);
                if (line.readable == 0) return;
                // Readable bytes lie within the chunk that the line came from.
                const char* const end = line.bytes.data() + line.bytes.size() + line.readable;
                EXPECT_TRUE(line.bytes.data() >= piece.data() && end <= piece.data() + piece.size())
                    << c.what << ", chunks of " << chunk;
            };
            for (std::size_t at = 0; at < c.raw.size(); at += chunk) {
                piece = std::string_view(c.raw).substr(at, chunk);
                splitter.Feed(piece, onLine);
            }
            splitter.Finish(onLine);
            EXPECT_EQ(got, c.lines) << c.what << ", chunks of " << chunk;
        }
    }
}

TEST(LineList, CountSplitAndJoin) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"A", {"A"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\r\n\r\n", {"A", ""}},
        {"\r\n\r\nA", {"", "", "A"}},
        // A CR or LF that is not part of CR LF stays inside its line.
        {"A\r\r\nB\nC\r", {"A\r", "B\nC\r"}},
    };
    for (const Case& c : cases) {
        const std::string row = ::testing::PrintToString(c.text);
        EXPECT_EQ(CountLines(c.text), c.lines.size()) << row;
        EXPECT_EQ(SplitLines(c.text), c.lines) << row;
        EXPECT_EQ(JoinLines(c.lines, EndsWithLineBreak(c.text)), c.text) << row;
        std::string rebuilt;
        for (const auto& line : c.lines) rebuilt += line + "\r\n";
        EXPECT_EQ(LinesToText(c.lines), rebuilt) << row;
    }
}

TEST(LineList, SavingALoadedTextGivesItBack) {
    std::mt19937 random(17);
    for (int round = 0; round < 1000; ++round) {
        const std::string text = ReadText(RandomRaw(random, random() % 30));
        const auto lines = SplitLines(text);
        ASSERT_EQ(lines.size(), CountLines(text));
        ASSERT_EQ(JoinLines(lines, EndsWithLineBreak(text)), text)
            << ::testing::PrintToString(text);
    }
}

class LoadTextFileTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(LoadTextFileTest, ReadsByTheRules) {
    const std::string path = dir_ / "a.txt";
    const std::string raw = std::string("one\ntwo\r\rthree\0four", 19);
    WriteFile(path, raw);
    EXPECT_EQ(LoadTextFile(path, 1000).bytes, "one\r\ntwo\r\n\r\nthree");
    WriteFile(path, "");
    EXPECT_EQ(LoadTextFile(path, 0).bytes, "");
}

TEST_F(LoadTextFileTest, LargerThanOneReadChunk) {
    std::string raw;
    for (int i = 0; raw.size() < 3'000'000; ++i) raw += (i % 7 == 0) ? "\xA4\xA2\n" : "abc\r";
    const std::string path = dir_ / "big.txt";
    WriteFile(path, raw);
    const LoadedText text = LoadTextFile(path, 10'000'000);
    EXPECT_EQ(text.bytes, ReadText(raw));
    EXPECT_EQ(text.lineStarts, ReferenceStarts(text.bytes));
}

// From 16 MiB on, a thread makes the text's pages resident from the back
// while the file is read into them from the front; it must change none of
// the text, also when the text ends early at a 0 (the pages it made
// resident behind the text are given back then), is refused as too large
// half way, or outgrows its room.
TEST_F(LoadTextFileTest, LargeFilesLoadTheSameWithPagesMadeResidentAhead) {
    std::string lf;
    for (int i = 0; lf.size() < (std::size_t{24} << 20); ++i)
        lf += (i % 5 == 0) ? "\xA4\xA2\xA4\xA4 line\n" : "plain ascii words of a line\n";
    std::string crlf = ReadText(lf);
    crlf.resize(lf.size());
    std::string zeroEarly = lf;
    zeroEarly[std::size_t{1} << 20] = '\0';
    std::string zeroLate = lf;
    zeroLate[std::size_t{20} << 20] = '\0';
    const std::string path = dir_ / "big.txt";
    for (const std::string* raw : {&lf, &crlf, &zeroEarly, &zeroLate}) {
        WriteFile(path, *raw);
        const LoadedText text = LoadTextFile(path, std::size_t{64} << 20);
        EXPECT_TRUE(text.bytes == ReadText(*raw)) << "text of " << text.bytes.size() << " bytes";
        EXPECT_EQ(text.lineStarts, ReferenceStarts(text.bytes));
    }
    WriteFile(path, lf);
    EXPECT_THROW(LoadTextFile(path, lf.size() + 1000), Error);

    // A text that outgrows the room while the thread runs (a file that grew
    // as it was read): the text moves, whole.
    const std::string breaks(std::size_t{6} << 20, '\n');
    TextReader reader(std::size_t{8} << 20);
    reader.WarmAhead(std::size_t{8} << 20);
    for (std::size_t at = 0; at < breaks.size(); at += std::size_t{1} << 18)
        reader.Feed(std::string_view(breaks).substr(at, std::size_t{1} << 18));
    reader.Finish();
    EXPECT_TRUE(reader.Take().bytes == ReadText(breaks));
}

TEST_F(LoadTextFileTest, RefusesWhatIsNoRegularFile) {
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string names[] = {dir_ / "missing.txt", dir_.path().string(), fifo, "/dev/zero",
                                 "/dev/null"};
    for (const std::string& name : names) {
        try {
            LoadTextFile(name, 1000);
            ADD_FAILURE() << "loaded " << name;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), FormatMessage(msg::kCannotOpen, name)) << name;
        }
    }
}

TEST_F(LoadTextFileTest, RefusesATextOverTheLimit) {
    const std::string path = dir_ / "a.txt";
    struct Case {
        const char* what;
        std::string raw;
        std::size_t limit;
        bool fits;
    };
    const Case cases[] = {
        {"file at the limit", "0123456789", 10, true},
        {"file over the limit", "0123456789A", 10, false},
        // Every LF becomes CR LF: 6 bytes give a text of 12.
        {"text over the limit", "\n\n\n\n\n\n", 10, false},
        {"text at the limit", "\n\n\n\n\n", 10, true},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.raw);
        try {
            const std::string text = LoadTextFile(path, c.limit).bytes;
            EXPECT_TRUE(c.fits) << c.what;
            EXPECT_EQ(text, ReadText(c.raw)) << c.what;
        } catch (const Error& e) {
            EXPECT_FALSE(c.fits) << c.what;
            EXPECT_EQ(e.what(), std::string(msg::kMemoTooLarge)) << c.what;
        }
    }
}

// Files of /proc report a size of 0 and still hold bytes: the reader does
// not trust the size, in either direction.
TEST_F(LoadTextFileTest, ReadsToTheEndWhateverTheSizeSays) {
    const std::string raw = velloran::testutil::ReadFile("/proc/self/comm");
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(LoadTextFile("/proc/self/comm", 1000).bytes, ReadText(raw));
    EXPECT_THROW(LoadTextFile("/proc/self/comm", 4), Error);
}

// The pieces land in order, as one file; a source that fails half way
// leaves the old file whole, with nothing of the new text in it.
TEST(SaveTextFile, WritesThePiecesOrLeavesTheFile) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "old\r\n");
    SaveTextFile(path, [](const auto& write) {
        for (std::string_view piece : {"one\r", "\n", "", "\x93\xf1\r\n"}) write(piece);
    });
    EXPECT_EQ(velloran::testutil::ReadFile(path), "one\r\n\x93\xf1\r\n");

    EXPECT_THROW(SaveTextFile(path,
                              [](const auto& write) {
                                  write("new");
                                  throw Error("the source failed");
                              }),
                 Error);
    EXPECT_EQ(velloran::testutil::ReadFile(path), "one\r\n\x93\xf1\r\n");
    EXPECT_EQ(dir.Listing(), "a.txt ");
}
