// The memo's document against a plain std::string: its bytes, its pieces
// and its line index after every edit, with the CR LF pairs that edits
// split, form and break at their ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/bytedoc.h"
#include "tests/support/bytes.h"

namespace velloran {

// The seam to the size limit: a small limit stands in for 4 GiB.
struct ByteDocumentTestAccess {
    static void SetMaxBytes(ByteDocument& doc, std::size_t n) { doc.max_bytes_ = n; }
};

}  // namespace velloran

namespace {

using velloran::ByteDocument;

// Line starts of a text, read off byte by byte: 0, then the offset behind
// each CR LF pair.
std::vector<std::size_t> ModelStarts(const std::string& s) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\r' && s[i + 1] == '\n') starts.push_back(i + 2);
    }
    return starts;
}

std::string Show(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Everything the document tells about its bytes and lines, against model.
::testing::AssertionResult Matches(const ByteDocument& doc, const std::string& model) {
    auto fail = [&]() {
        return ::testing::AssertionFailure()
               << "model \"" << Show(model) << "\", document \"" << Show(doc.Text()) << "\": ";
    };
    if (doc.Size() != model.size()) return fail() << "Size " << doc.Size();
    if (doc.Text() != model) return fail() << "Text differs";
    const std::vector<std::size_t> starts = ModelStarts(model);
    if (doc.LineCount() != starts.size()) return fail() << "LineCount " << doc.LineCount();
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 2 : model.size();
        if (doc.LineStart(i) != starts[i])
            return fail() << "LineStart(" << i << ") " << doc.LineStart(i);
        if (doc.LineEnd(i) != end) return fail() << "LineEnd(" << i << ") " << doc.LineEnd(i);
        if (doc.Line(i) != model.substr(starts[i], end - starts[i])) {
            return fail() << "Line(" << i << ") \"" << Show(doc.Line(i)) << "\"";
        }
    }
    // Every position, walked in order: the line changes where a start is.
    std::size_t line = 0;
    for (std::size_t pos = 0; pos <= model.size(); ++pos) {
        if (line + 1 < starts.size() && starts[line + 1] == pos) ++line;
        if (doc.LineOf(pos) != line) return fail() << "LineOf(" << pos << ") " << doc.LineOf(pos);
    }
    return ::testing::AssertionSuccess();
}

// Bytes that make and break pairs: CR, LF, a plain byte, a double-byte
// character (0x88 0x9F), now and then any byte at all.
std::string RandomBytes(std::mt19937& random, std::size_t tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens; ++i) {
        switch (random() % 9) {
            case 0:
            case 1:
                out += '\r';
                break;
            case 2:
            case 3:
                out += '\n';
                break;
            case 4:
            case 5:
                out += 'a';
                break;
            case 6:
                out += "\x88\x9F";
                break;
            case 7:
                out += "\r\n";
                break;
            default:
                out += static_cast<char>(random() % 256);
        }
    }
    return out;
}

TEST(ByteDocument, EmptyDocumentHasOneEmptyLine) {
    ByteDocument doc;
    EXPECT_TRUE(Matches(doc, ""));
    doc.Assign("x\r\n");
    doc.Assign("");
    EXPECT_TRUE(Matches(doc, ""));
    doc.Insert(0, "a");
    doc.Erase(0, 1);
    EXPECT_TRUE(Matches(doc, ""));
}

// Random inserts and erases, now and then a burst of typing at a caret or a
// new text, checked against the model after every edit.
TEST(ByteDocument, RandomEditsAgreeWithModel) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        ByteDocument doc;
        std::string model;
        for (int step = 0; step < 2500; ++step) {
            const unsigned what = random() % 100;
            const std::size_t pos = random() % (model.size() + 1);
            std::string edit;
            if (what < 2) {
                model = RandomBytes(random, random() % 200);
                doc.Assign(std::string(model));
                edit = "Assign";
            } else if (what < 12) {
                // Typing: one byte after another at a caret.
                std::size_t caret = pos;
                for (std::size_t k = random() % 8; k > 0; --k) {
                    const std::string b = RandomBytes(random, 1).substr(0, 1);
                    doc.Insert(caret, b);
                    model.insert(caret, b);
                    ++caret;
                }
                edit = "typing at " + std::to_string(pos);
            } else if (what < (model.size() > 600 ? 40u : 60u)) {
                const std::string bytes =
                    RandomBytes(random, random() % 5 == 0 ? 40 : 1 + random() % 4);
                doc.Insert(pos, bytes);
                model.insert(pos, bytes);
                edit = "Insert(" + std::to_string(pos) + ", \"" + Show(bytes) + "\")";
            } else {
                // Now and then past the end: the erase is clipped.
                const std::size_t n = random() % 10 == 0 ? random() % 300 : random() % 6;
                doc.Erase(pos, n);
                model.erase(pos, n);
                edit = "Erase(" + std::to_string(pos) + ", " + std::to_string(n) + ")";
            }
            ASSERT_TRUE(Matches(doc, model)) << "seed " << seed << " step " << step << ": " << edit;
        }
    }
}

// A long text whose line starts are mostly behind the pending shift: edits
// far apart and close together, forwards and backwards, so that the shift is
// applied, taken back and restarted, and the gap of the index moves and
// grows. The lines near each edit are checked every time, all lines now
// and then.
TEST(ByteDocument, EditsAllOverALongText) {
    std::mt19937 random(42);
    std::string model;
    for (int i = 0; i < 4000; ++i) model += "line " + std::to_string(i) + "\r\n";
    ByteDocument doc;
    doc.Assign(std::string(model));
    for (int step = 0; step < 1500; ++step) {
        const std::size_t pos = random() % (model.size() + 1);
        if (random() % 2 == 0) {
            const std::string bytes = RandomBytes(random, 1 + random() % 12);
            doc.Insert(pos, bytes);
            model.insert(pos, bytes);
        } else {
            const std::size_t n = random() % 20;
            doc.Erase(pos, n);
            model.erase(pos, n);
        }
        const std::vector<std::size_t> starts = ModelStarts(model);
        ASSERT_EQ(doc.LineCount(), starts.size()) << "step " << step;
        const std::size_t near = doc.LineOf(std::min(pos, model.size()));
        for (std::size_t i = near > 3 ? near - 3 : 0; i < std::min(near + 4, starts.size()); ++i) {
            ASSERT_EQ(doc.LineStart(i), starts[i]) << "step " << step << " line " << i;
        }
        for (int k = 0; k < 8; ++k) {
            const std::size_t i = random() % starts.size();
            ASSERT_EQ(doc.LineStart(i), starts[i]) << "step " << step << " line " << i;
            ASSERT_EQ(doc.LineOf(starts[i]), i) << "step " << step;
        }
        if (step % 100 == 0) {
            ASSERT_TRUE(Matches(doc, model)) << "step " << step;
        }
    }
    EXPECT_TRUE(Matches(doc, model));
}

struct PairCase {
    const char* what;
    std::string text;
    std::size_t pos;
    std::size_t erase;  // bytes to erase at pos; when 0, insert is inserted
    std::string insert;
    std::string result;
    std::vector<std::size_t> starts;
};

// The pairs at the ends of an edit. Each case runs on three documents that
// hold the same text: assigned in one piece, typed byte by byte into the
// add buffer, and assigned behind a run of pairs that are then erased, so
// that every line start holds a pending shift when the edit comes.
TEST(ByteDocument, PairsAtTheEndsOfAnEdit) {
    const PairCase cases[] = {
        {"insert between CR and LF splits the pair", "a\r\nb", 2, 0, "x", "a\rx\nb", {0}},
        {"insert LF after a lone CR forms a pair", "a\rb", 2, 0, "\n", "a\r\nb", {0, 3}},
        {"insert CR before a lone LF forms a pair", "a\nb", 1, 0, "\r", "a\r\nb", {0, 3}},
        {"insert CR LF between CR and LF: one pair inside",
         "\r\n",
         1,
         0,
         "\r\n",
         "\r\r\n\n",
         {0, 3}},
        {"insert LF CR between CR and LF: two pairs at the ends",
         "\r\n",
         1,
         0,
         "\n\r",
         "\r\n\r\n",
         {0, 2, 4}},
        {"insert LF at the end after a final CR", "ab\r", 3, 0, "\n", "ab\r\n", {0, 4}},
        {"insert CR at the start before a first LF", "\nab", 0, 0, "\r", "\r\nab", {0, 2}},
        {"insert before a pair keeps it", "a\r\nb", 1, 0, "xy", "axy\r\nb", {0, 5}},
        {"insert behind a pair keeps it", "a\r\nb", 3, 0, "xy", "a\r\nxyb", {0, 3}},
        {"insert CR behind a CR before a LF moves the pair",
         "a\r\nb",
         2,
         0,
         "\r",
         "a\r\r\nb",
         {0, 4}},
        {"insert a lone LF between CR and LF", "a\r\nb", 2, 0, "\n", "a\r\n\nb", {0, 3}},
        {"erase the bytes between CR and LF forms a pair", "a\rxy\nb", 2, 2, "", "a\r\nb", {0, 3}},
        {"erase the CR of a pair breaks it", "a\r\nb", 1, 1, "", "a\nb", {0}},
        {"erase the LF of a pair breaks it", "a\r\nb", 2, 1, "", "a\rb", {0}},
        {"erase a whole pair", "a\r\nb\r\nc", 1, 2, "", "ab\r\nc", {0, 4}},
        {"erase a pair between CR and LF forms a pair", "\r\r\n\n", 1, 2, "", "\r\n", {0, 2}},
        {"erase across two pairs", "a\r\nb\r\nc", 2, 3, "", "a\r\nc", {0, 3}},
        {"erase LF and CR between a CR and a LF: one pair", "\r\n\r\n", 1, 2, "", "\r\n", {0, 2}},
        {"erase a byte before a pair", "ab\r\n", 0, 1, "", "b\r\n", {0, 3}},
        {"erase a byte behind a pair", "\r\nab", 2, 1, "", "\r\nb", {0, 2}},
        {"erase the final LF", "ab\r\n", 3, 1, "", "ab\r", {0}},
        {"erase past the end is clipped", "ab\r\ncd", 4, 99, "", "ab\r\n", {0, 4}},
        {"erase everything", "\r\n\r\n", 0, 4, "", "", {0}},
    };
    const std::string prefix = "\r\n\r\n\r\n\r\n\r\n\r\n";
    for (const PairCase& c : cases) {
        for (int form = 0; form < 3; ++form) {
            ByteDocument doc;
            if (form == 0) {
                doc.Assign(std::string(c.text));
            } else if (form == 1) {
                for (std::size_t i = 0; i < c.text.size(); ++i) doc.Insert(i, c.text.substr(i, 1));
            } else {
                doc.Assign(prefix + c.text);
                doc.Erase(0, prefix.size());
            }
            ASSERT_TRUE(Matches(doc, c.text)) << c.what << ", form " << form;
            if (c.erase > 0) {
                doc.Erase(c.pos, c.erase);
            } else {
                doc.Insert(c.pos, c.insert);
            }
            EXPECT_EQ(Show(doc.Text()), Show(c.result)) << c.what << ", form " << form;
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i < doc.LineCount(); ++i) starts.push_back(doc.LineStart(i));
            EXPECT_EQ(starts, c.starts) << c.what << ", form " << form;
            EXPECT_TRUE(Matches(doc, c.result)) << c.what << ", form " << form;
        }
    }
}

// A document of several pieces from both buffers: every range, clipped or
// not, comes back whole and in order, with no empty piece and no call for
// an empty range.
TEST(ByteDocument, ForEachPieceYieldsExactlyTheRange) {
    std::string model = "0123456789\r\nabcdefghij\r\nABCDEFGHIJ";
    ByteDocument doc;
    doc.Assign(std::string(model));
    const struct {
        std::size_t pos;
        std::string bytes;
    } inserts[] = {{5, "<ins>"}, {0, "[["}, {20, "\r\n"}, {42, "!"}};
    for (const auto& ins : inserts) {
        doc.Insert(ins.pos, ins.bytes);
        model.insert(ins.pos, ins.bytes);
    }
    doc.Erase(8, 3);
    model.erase(8, 3);
    ASSERT_TRUE(Matches(doc, model));

    for (std::size_t pos = 0; pos <= model.size() + 1; ++pos) {
        for (std::size_t n = 0; pos + n <= model.size() + 2; ++n) {
            const std::string expected = pos < model.size() ? model.substr(pos, n) : "";
            std::string got;
            int empty = 0;
            doc.ForEachPiece(pos, n, [&](std::string_view run) {
                if (run.empty()) ++empty;
                got.append(run);
            });
            ASSERT_EQ(got, expected) << "ForEachPiece(" << pos << ", " << n << ")";
            ASSERT_EQ(empty, 0) << "ForEachPiece(" << pos << ", " << n << ")";
            ASSERT_EQ(doc.Bytes(pos, n), expected) << "Bytes(" << pos << ", " << n << ")";
            // Matches: the range's own bytes, across pieces, and no others.
            if (pos + n > model.size()) {
                ASSERT_FALSE(doc.Matches(pos, std::string(n, 'a'))) << pos << ", " << n;
                continue;
            }
            ASSERT_TRUE(doc.Matches(pos, expected)) << "Matches(" << pos << ", " << n << ")";
            for (std::size_t k = 0; k < n; ++k) {
                std::string other = expected;
                other[k] ^= 0x20;
                ASSERT_FALSE(doc.Matches(pos, other)) << pos << ", " << n << " at " << k;
            }
            ASSERT_FALSE(doc.Matches(pos, expected + model.substr(pos + n) + "!"));
        }
    }
    for (std::size_t pos = 0; pos < model.size(); ++pos) ASSERT_EQ(doc.At(pos), model[pos]);
}

// The bytes given to Assign are the document: ForEachPiece hands out the
// very buffer moved in, and edits leave those bytes where they are.
TEST(ByteDocument, AssignKeepsTheMovedBufferAndEditsNeverMoveIt) {
    // Longer than any short-string buffer, so that the move hands over the
    // heap buffer.
    std::string text(4096, 'x');
    text[100] = '\r';
    text[101] = '\n';
    const char* data = text.data();
    ByteDocument doc;
    doc.Assign(std::move(text));

    std::vector<std::string_view> runs;
    auto collect = [&runs](std::string_view run) { runs.push_back(run); };
    doc.ForEachPiece(0, doc.Size(), collect);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].data(), data);
    EXPECT_EQ(runs[0].size(), 4096u);

    doc.Insert(1000, "abc");  // original [0, 1000), "abc", original [1000, 4096)
    doc.Erase(3000, 10);      // drops original [2997, 3007)
    runs.clear();
    doc.ForEachPiece(0, doc.Size(), collect);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].data(), data);
    EXPECT_EQ(runs[1], "abc");
    EXPECT_EQ(runs[2].data(), data + 1000);
    EXPECT_EQ(runs[2].size(), 1997u);
    EXPECT_EQ(runs[3].data(), data + 3007);
    EXPECT_EQ(runs[3].size(), 4096u - 3007u);
}

// Typing with corrections, as at a keyboard: each byte typed behind the
// last one, a Backspace now and then. The typed bytes stay one piece
// between the two halves of the original.
TEST(ByteDocument, TypingWithBackspacesStaysOnePiece) {
    ByteDocument doc;
    std::string model(64, '.');
    doc.Assign(std::string(model));
    std::size_t caret = 10;
    for (char c : std::string("ab\b\bcd\r\b\r\nef\b")) {
        if (c == '\b') {
            doc.Erase(--caret, 1);
            model.erase(caret, 1);
        } else {
            doc.Insert(caret, std::string(1, c));
            model.insert(caret++, 1, c);
        }
        ASSERT_TRUE(Matches(doc, model));
    }
    std::vector<std::string> runs;
    doc.ForEachPiece(0, doc.Size(), [&runs](std::string_view run) { runs.emplace_back(run); });
    EXPECT_EQ(runs,
              (std::vector<std::string>{std::string(10, '.'), "cd\r\ne", std::string(54, '.')}));
}

// Bytes handed out by ForEachPiece inserted into the same document: the add
// buffer they lie in grows under them.
TEST(ByteDocument, InsertOfItsOwnBytes) {
    ByteDocument doc;
    std::string model = "ab\r";
    doc.Assign(std::string(model));
    doc.Insert(3, "\ncd");
    model.insert(3, "\ncd");
    for (int round = 0; round < 12; ++round) {
        std::string_view last;
        doc.ForEachPiece(0, doc.Size(), [&last](std::string_view run) { last = run; });
        const std::string copy(last);
        doc.Insert(1, last);
        model.insert(1, copy);
        ASSERT_TRUE(Matches(doc, model)) << "round " << round;
    }
}

// At the size limit, an edit that would pass it throws and changes nothing;
// one that reaches it exactly is made. Assign of too many bytes leaves both
// the document and the bytes offered as they were.
TEST(ByteDocument, SizeLimit) {
    ByteDocument doc;
    velloran::ByteDocumentTestAccess::SetMaxBytes(doc, 16);
    const std::string text = "ab\r\ncd\r";
    doc.Assign(std::string(text));

    EXPECT_THROW(doc.Insert(3, std::string(10, '\n')), std::length_error);
    EXPECT_TRUE(Matches(doc, text));
    doc.Insert(7, "\n");
    EXPECT_THROW(doc.Insert(0, std::string(9, 'x')), std::length_error);
    EXPECT_TRUE(Matches(doc, text + "\n"));
    doc.Insert(0, std::string(8, 'x'));
    EXPECT_TRUE(Matches(doc, std::string(8, 'x') + text + "\n"));
    EXPECT_THROW(doc.Insert(16, "y"), std::length_error);
    doc.Insert(16, "");
    EXPECT_TRUE(Matches(doc, std::string(8, 'x') + text + "\n"));

    std::string big(17, '\n');
    EXPECT_THROW(doc.Assign(std::move(big)), std::length_error);
    EXPECT_EQ(big, std::string(17, '\n'));
    EXPECT_TRUE(Matches(doc, std::string(8, 'x') + text + "\n"));
}

// Positions and lines past the end: a clear error and no change, or for a
// range, nothing.
TEST(ByteDocument, PositionsPastTheEnd) {
    ByteDocument doc;
    const std::string text = "ab\r\ncd";
    doc.Assign(std::string(text));
    EXPECT_THROW(doc.Insert(7, "x"), std::out_of_range);
    EXPECT_THROW(doc.At(6), std::out_of_range);
    EXPECT_THROW(doc.LineStart(2), std::out_of_range);
    EXPECT_THROW(doc.LineEnd(2), std::out_of_range);
    EXPECT_THROW(doc.Line(2), std::out_of_range);
    EXPECT_THROW(doc.LineOf(7), std::out_of_range);
    doc.Erase(6, 3);
    doc.Erase(9, 3);
    EXPECT_EQ(doc.Bytes(6, 2), "");
    EXPECT_EQ(doc.Bytes(9, 2), "");
    EXPECT_TRUE(Matches(doc, text));
}

// Line starts found by whoever formed the bytes are taken as they are; starts
// that cannot belong to the bytes are refused and change nothing.
TEST(ByteDocument, AssignWithLineStarts) {
    ByteDocument doc;
    const std::string text = "ab\r\n\r\ncd";
    std::vector<std::uint32_t> starts{0, 4, 6};
    doc.Assign(std::string(text), std::move(starts));
    EXPECT_TRUE(Matches(doc, text));
    EXPECT_TRUE(doc.Unedited());
    const std::vector<std::uint32_t> bad[] = {{}, {1, 4}, {0, 9}};
    for (const auto& b : bad) {
        EXPECT_THROW(doc.Assign("xy\r\nz", std::vector<std::uint32_t>(b)), std::invalid_argument);
        EXPECT_TRUE(Matches(doc, text));
    }
    // Edits go on from the index taken over.
    doc.Insert(2, "\r\n");
    EXPECT_TRUE(Matches(doc, "ab\r\n\r\n\r\ncd"));
}

// Unedited means the buffer Assign took, whole: any edit that leaves other
// pieces, or cuts the original short, ends it; only typing at the end taken
// back by Backspace leaves it as it was.
TEST(ByteDocument, UneditedUntilAnEditCutsTheText) {
    ByteDocument doc;
    EXPECT_TRUE(doc.Unedited());
    doc.Assign("abc\r\ndef");
    EXPECT_TRUE(doc.Unedited());
    doc.Insert(8, "x");
    EXPECT_FALSE(doc.Unedited());
    doc.Erase(8, 1);
    EXPECT_TRUE(doc.Unedited());
    doc.Erase(7, 1);
    EXPECT_FALSE(doc.Unedited());
    doc.Assign("abc");
    doc.Insert(1, "x");
    doc.Erase(1, 1);
    EXPECT_FALSE(doc.Unedited());  // two pieces of the original now
    EXPECT_THROW(doc.RewriteLines([](const ByteDocument::RewriteRun& run) {
        return ByteDocument::Rewritten{run.size, {}};
    }),
                 std::logic_error);
    EXPECT_TRUE(Matches(doc, "abc"));
}

// The model's lines of text, an empty last one left out.
std::vector<std::string> ModelLines(const std::string& text) {
    const std::vector<std::size_t> starts = ModelStarts(text);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 2 : text.size();
        if (i + 1 == starts.size() && end == starts[i]) break;
        lines.push_back(text.substr(starts[i], end - starts[i]));
    }
    return lines;
}

// Whether every CR and LF of text is half of a CR LF pair.
bool Paired(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pairCr = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        const bool pairLf = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
        if ((text[i] == '\r' && !pairCr) || (text[i] == '\n' && !pairLf)) return false;
    }
    return true;
}

// RewriteLines against the model. Each step takes the first line, found by
// the index, or, where the text's breaks are all pairs, a run of whole lines
// (the rest included); the bytes given for them shrink them by any count,
// grow a last line by its CR LF at most, hold CR LF pairs, lone CRs and LFs
// of their own, and may end in a CR that pairs with an LF at the start of
// the next step's bytes; or, for a run, are the same lines with other
// bytes, said to keep their starts; or are the lines taken, each shrunk,
// now and then given a CR or LF of its own, and followed by a CR LF, said
// to be ended so. They land over the line breaks of the old text,
// which must not confuse the walk; the index afterwards is that of the new
// text. Texts come from Assign's scan, with pairs and lone breaks, and with
// the index given, as a text file's reader forms one (pairs only).
TEST(ByteDocument, RewriteLinesAgreesWithModel) {
    std::mt19937 random(17);
    for (int round = 0; round < 4000; ++round) {
        std::string text = RandomBytes(random, random() % 60);
        ByteDocument doc;
        if (round % 2 == 0) {
            doc.Assign(std::string(text));
        } else {
            text = velloran::testutil::PairBreaks(text);
            const std::vector<std::size_t> model = ModelStarts(text);
            doc.Assign(std::string(text), std::vector<std::uint32_t>(model.begin(), model.end()),
                       ByteDocument::Breaks::kPaired);
        }
        const std::vector<std::string> lines = ModelLines(text);
        const std::vector<std::size_t> starts = ModelStarts(text);
        std::string expected;
        std::string given;  // what the last step gave, in a buffer of its own
        std::size_t seen = 0;
        doc.RewriteLines([&](const ByteDocument::RewriteRun& run) {
            EXPECT_LT(seen, lines.size());
            if (seen >= lines.size()) return ByteDocument::Rewritten{run.size, {}};
            // The old text's rest, untouched, from the line's start.
            EXPECT_EQ(std::string(run.text, run.size), text.substr(starts[seen]))
                << "line " << seen;
            EXPECT_EQ(std::string(run.text, run.line), lines[seen]) << "line " << seen;
            EXPECT_EQ(run.paired, Paired(text));
            // One line, or, with pairs only, a run of them.
            std::size_t taken = 1;
            if (run.paired && random() % 2 == 0) {
                taken += random() % (lines.size() - seen);
            }
            const std::size_t last = seen + taken;
            const std::size_t read =
                last < starts.size() ? starts[last] - starts[seen] : text.size() - starts[seen];
            if (run.paired && random() % 3 == 0) {
                // The same lines with other bytes: their starts are kept.
                std::string bytes(run.text, read);
                for (char& c : bytes) {
                    if (c != '\r' && c != '\n') c = 'k';
                }
                seen = last;
                expected += bytes;
                given = bytes;
                return ByteDocument::Rewritten{read, given, true};
            }
            if (random() % 3 == 0) {
                // Each line shrunk (and, where it lost a byte, maybe given a
                // CR or LF of its own) and followed by a CR LF.
                std::string bytes;
                for (std::size_t k = seen; k < last; ++k) {
                    std::string line = lines[k];
                    const std::size_t cut = random() % (line.size() + 1);
                    line.erase(0, cut);
                    if (cut > 0 && random() % 4 == 0) {
                        line.insert(random() % (line.size() + 1), random() % 2 ? "\n" : "\r");
                    }
                    bytes += line + "\r\n";
                }
                seen = last;
                expected += bytes;
                given = bytes;
                return ByteDocument::Rewritten{read, given, false, true};
            }
            std::string bytes(run.text, std::min(read, run.line + 2));
            bytes.erase(0, random() % (bytes.size() + 1));  // shrink by any count
            if (random() % 4 == 0 && bytes.size() >= 2) bytes.replace(0, 2, "\r\n");
            const char* kEnds[] = {"\r\n", "\r", "\n", "", "\r\n"};
            bytes += kEnds[random() % std::size(kEnds)];
            if (random() % 5 == 0) bytes.insert(0, "\n");
            // No longer than the lines taken, a last line's CR LF aside.
            const std::size_t most = last >= lines.size() ? read + 2 : read;
            if (bytes.size() > most) bytes.resize(most);
            seen = last;
            expected += bytes;
            given = bytes;
            return ByteDocument::Rewritten{read, given};
        });
        EXPECT_EQ(seen, lines.size());
        ASSERT_TRUE(Matches(doc, expected))
            << "round " << round << ", text \"" << Show(text) << "\"";
        EXPECT_TRUE(doc.Unedited());
        // The new index serves edits as one from Assign does.
        doc.Insert(doc.Size() / 2, "\r\nx\r");
        expected.insert(expected.size() / 2, "\r\nx\r");
        ASSERT_TRUE(Matches(doc, expected)) << "round " << round;
    }
}

}  // namespace
