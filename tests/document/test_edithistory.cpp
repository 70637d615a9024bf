// Undo and redo of the memo's edits: which edits make one step, the exact
// bytes they put back, and where they leave the caret.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/bytedoc.h"
#include "document/edithistory.h"

namespace {

using velloran::ByteDocument;
using velloran::EditHistory;

// A document and its history, edited the way the memo's keys edit them.
struct Memo {
    ByteDocument doc;
    EditHistory history;

    explicit Memo(std::string text = "") { doc.Assign(std::move(text)); }

    // Replaces n bytes at pos by bytes and records it.
    void Edit(std::size_t pos, std::size_t n, const std::string& bytes, bool typing) {
        std::string removed = doc.Bytes(pos, n);
        doc.Erase(pos, n);
        doc.Insert(pos, bytes);
        history.Record({pos, std::move(removed), bytes}, typing);
    }
    void Type(std::size_t pos, const std::string& bytes) { Edit(pos, 0, bytes, true); }
    void Paste(std::size_t pos, const std::string& bytes) { Edit(pos, 0, bytes, false); }
    void Backspace(std::size_t caret) { Edit(caret - 1, 1, "", true); }
    void Delete(std::size_t pos) { Edit(pos, 1, "", true); }
};

// The CR LF pairs of a text plus one: what LineCount must say.
std::size_t Lines(const std::string& s) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) lines += s[i] == '\r' && s[i + 1] == '\n';
    return lines;
}

struct RunCase {
    const char* what;
    std::string text;
    std::function<void(Memo&)> edits;
    std::string undone;  // the text after one Undo
    std::size_t undo_caret;
    bool more_to_undo;  // CanUndo after that Undo
    std::size_t redo_caret;
};

// One Undo takes back the latest step; Redo makes it again.
TEST(EditHistory, WhatOneStepHolds) {
    const RunCase cases[] = {
        {"typed run undoes at once", "",
         [](Memo& m) {
             m.Type(0, "a");
             m.Type(1, "b");
             m.Type(2, "c");
         },
         "", 0, false, 3},
        {"typed double-byte characters and line breaks", "xy",
         [](Memo& m) {
             m.Type(1, "\x88\x9F");
             m.Type(3, "\r\n");
             m.Type(5, "\x88\xA0");
         },
         "xy", 1, false, 7},
        {"Backspace run", "abcdef",
         [](Memo& m) {
             m.Backspace(6);
             m.Backspace(5);
             m.Backspace(4);
         },
         "abcdef", 6, false, 3},
        {"Delete run", "abcdef",
         [](Memo& m) {
             m.Delete(2);
             m.Delete(2);
             m.Delete(2);
         },
         "abcdef", 5, false, 2},
        {"Backspace then Delete at the same place", "abcdef",
         [](Memo& m) {
             m.Backspace(3);
             m.Delete(2);
         },
         "abcdef", 4, false, 2},
        {"Backspace, Backspace, Delete: the caret ends behind all three", "abcdef",
         [](Memo& m) {
             m.Backspace(4);
             m.Backspace(3);
             m.Delete(2);
         },
         "abcdef", 5, false, 2},
        {"Delete, Backspace", "abcdef",
         [](Memo& m) {
             m.Delete(2);
             m.Backspace(2);
         },
         "abcdef", 3, false, 1},
        {"typing over a selection, then on", "abcdef",
         [](Memo& m) {
             m.Edit(1, 3, "X", true);
             m.Type(2, "Y");
         },
         "abcdef", 4, false, 3},
        {"CloseRun splits a run", "",
         [](Memo& m) {
             m.Type(0, "ab");
             m.history.CloseRun();
             m.Type(2, "cd");
         },
         "ab", 2, true, 4},
        {"typing elsewhere starts a step", "",
         [](Memo& m) {
             m.Type(0, "ab");
             m.Type(0, "c");
         },
         "ab", 0, true, 1},
        {"typing after a paste is a step of its own", "",
         [](Memo& m) {
             m.Paste(0, "xy");
             m.Type(2, "z");
         },
         "xy", 2, true, 3},
        {"a paste after typing is a step of its own", "",
         [](Memo& m) {
             m.Type(0, "a");
             m.Paste(1, "bc");
         },
         "a", 1, true, 3},
        {"Backspace after typing is a step of its own", "",
         [](Memo& m) {
             m.Type(0, "a");
             m.Type(1, "b");
             m.Backspace(2);
         },
         "ab", 2, true, 1},
        {"typing after Backspace is a step of its own", "abc",
         [](Memo& m) {
             m.Backspace(3);
             m.Type(2, "x");
         },
         "ab", 2, true, 3},
        {"a Delete away from the last removal is a step of its own", "abcdef",
         [](Memo& m) {
             m.Delete(3);
             m.Delete(1);
         },
         "abcef", 2, true, 1},
        {"typing after an Undo does not join the step before", "",
         [](Memo& m) {
             m.Type(0, "ab");
             m.history.CloseRun();
             m.Type(2, "cd");
             m.history.Undo(m.doc);
             m.Type(2, "x");
         },
         "ab", 2, true, 3},
        {"an edit that changes nothing is no step", "ab",
         [](Memo& m) {
             m.Type(2, "c");
             m.history.Record({1, "", ""}, false);
             m.Type(3, "d");
         },
         "ab", 2, false, 4},
    };
    for (const RunCase& c : cases) {
        Memo memo(c.text);
        c.edits(memo);
        const std::string edited = memo.doc.Text();
        ASSERT_TRUE(memo.history.CanUndo()) << c.what;
        EXPECT_EQ(memo.history.Undo(memo.doc), c.undo_caret) << c.what;
        EXPECT_EQ(memo.doc.Text(), c.undone) << c.what;
        EXPECT_EQ(memo.doc.LineCount(), Lines(c.undone)) << c.what;
        EXPECT_EQ(memo.history.CanUndo(), c.more_to_undo) << c.what;
        ASSERT_TRUE(memo.history.CanRedo()) << c.what;
        EXPECT_EQ(memo.history.Redo(memo.doc), c.redo_caret) << c.what;
        EXPECT_EQ(memo.doc.Text(), edited) << c.what;
        EXPECT_FALSE(memo.history.CanRedo()) << c.what;
    }
}

// Undo all the way back and redo all the way forward: every text on the
// way, each caret, and nothing beyond either end.
TEST(EditHistory, UndoAndRedoWalkTheSteps) {
    Memo memo("line one\r\nline two");
    std::vector<std::string> texts{memo.doc.Text()};
    std::vector<std::size_t> undo_carets;
    std::vector<std::size_t> redo_carets;
    auto step = [&](std::size_t undo_caret, std::size_t redo_caret) {
        texts.push_back(memo.doc.Text());
        undo_carets.push_back(undo_caret);
        redo_carets.push_back(redo_caret);
    };
    memo.Type(8, "!");
    memo.Type(9, "?");
    step(8, 10);
    memo.Paste(0, "\r\n\r\n");
    step(0, 4);
    memo.Edit(6, 12, "X", false);  // "\r\n\r\nliXne two"
    step(18, 7);
    memo.Backspace(4);
    memo.Backspace(3);
    step(4, 2);

    for (std::size_t k = texts.size() - 1; k > 0; --k) {
        EXPECT_EQ(memo.history.Undo(memo.doc), undo_carets[k - 1]) << "undo to " << k - 1;
        EXPECT_EQ(memo.doc.Text(), texts[k - 1]);
        EXPECT_EQ(memo.doc.LineCount(), Lines(texts[k - 1]));
    }
    EXPECT_FALSE(memo.history.CanUndo());
    EXPECT_EQ(memo.history.Undo(memo.doc), std::nullopt);
    EXPECT_EQ(memo.doc.Text(), texts[0]);
    for (std::size_t k = 1; k < texts.size(); ++k) {
        EXPECT_EQ(memo.history.Redo(memo.doc), redo_carets[k - 1]) << "redo to " << k;
        EXPECT_EQ(memo.doc.Text(), texts[k]);
        EXPECT_EQ(memo.doc.LineCount(), Lines(texts[k]));
    }
    EXPECT_FALSE(memo.history.CanRedo());
    EXPECT_EQ(memo.history.Redo(memo.doc), std::nullopt);
    EXPECT_EQ(memo.doc.Text(), texts.back());
}

// A new edit after an Undo drops what could have been redone; Undo then
// goes back over the new edit and on to the older steps.
TEST(EditHistory, NewEditDropsRedo) {
    Memo memo("abc");
    memo.Paste(3, "1");
    memo.Paste(4, "2");
    memo.Paste(5, "3");
    memo.history.Undo(memo.doc);
    memo.history.Undo(memo.doc);
    ASSERT_TRUE(memo.history.CanRedo());
    memo.Type(0, "x");
    EXPECT_FALSE(memo.history.CanRedo());
    EXPECT_EQ(memo.history.Redo(memo.doc), std::nullopt);
    EXPECT_EQ(memo.doc.Text(), "xabc1");
    EXPECT_EQ(memo.history.Undo(memo.doc), 0u);
    EXPECT_EQ(memo.doc.Text(), "abc1");
    EXPECT_EQ(memo.history.Undo(memo.doc), 3u);
    EXPECT_EQ(memo.doc.Text(), "abc");
    EXPECT_FALSE(memo.history.CanUndo());
}

// Every byte value, typed one at a time and replaced in one edit, comes back
// exactly, with the lines its CR and LF bytes make.
TEST(EditHistory, EveryByteValueComesBackExactly) {
    std::string all;  // every byte value, LF first, so that it pairs with the CR before it
    for (int b = 0; b < 256; ++b) all += static_cast<char>((b + '\n') % 256);
    const std::string reversed(all.rbegin(), all.rend());

    Memo memo("\r");
    std::string model = "\r";
    std::vector<std::string> states{model};
    for (std::size_t i = 0; i < all.size(); ++i) memo.Type(1 + i, all.substr(i, 1));
    memo.Type(257, "\r");
    model += all + "\r";
    states.push_back(model);
    memo.history.CloseRun();
    memo.Edit(2, 250, "\r\n" + reversed + "\r\n", false);
    model.replace(2, 250, "\r\n" + reversed + "\r\n");
    states.push_back(model);
    memo.Edit(0, 3, "", false);
    model.erase(0, 3);
    states.push_back(model);
    ASSERT_EQ(memo.doc.Text(), model);

    for (std::size_t k = states.size() - 1; k > 0; --k) {
        memo.history.Undo(memo.doc);
        ASSERT_EQ(memo.doc.Text(), states[k - 1]) << "undo to " << k - 1;
        EXPECT_EQ(memo.doc.LineCount(), Lines(states[k - 1]));
    }
    for (std::size_t k = 1; k < states.size(); ++k) {
        memo.history.Redo(memo.doc);
        ASSERT_EQ(memo.doc.Text(), states[k]) << "redo to " << k;
        EXPECT_EQ(memo.doc.LineCount(), Lines(states[k]));
    }
}

// A document changed behind the history's back: Undo and Redo refuse with
// an error and change neither the document nor the history, even when a
// step of several edits fails halfway.
TEST(EditHistory, DocumentThatDoesNotHoldTheStep) {
    Memo memo("abcdef");
    memo.Type(6, "gh");
    memo.doc.Erase(6, 2);  // behind the history's back
    EXPECT_THROW(memo.history.Undo(memo.doc), std::logic_error);
    EXPECT_EQ(memo.doc.Text(), "abcdef");
    EXPECT_TRUE(memo.history.CanUndo());
    memo.doc.Insert(6, "gh");
    EXPECT_EQ(memo.history.Undo(memo.doc), 6u);
    EXPECT_EQ(memo.doc.Text(), "abcdef");

    // Backspace run: removes f, e, d; its Redo checks each byte in turn.
    memo.Backspace(6);
    memo.Backspace(5);
    memo.Backspace(4);
    memo.history.Undo(memo.doc);
    memo.doc.Erase(4, 1);
    memo.doc.Insert(4, "E");  // "abcdEf": the second edit of the step fails
    EXPECT_THROW(memo.history.Redo(memo.doc), std::logic_error);
    EXPECT_EQ(memo.doc.Text(), "abcdEf");
    EXPECT_TRUE(memo.history.CanRedo());
    EXPECT_FALSE(memo.history.CanUndo());
    memo.doc.Erase(4, 1);
    memo.doc.Insert(4, "e");
    EXPECT_EQ(memo.history.Redo(memo.doc), 3u);
    EXPECT_EQ(memo.doc.Text(), "abc");
}

// Clear forgets both directions.
TEST(EditHistory, ClearForgetsEverything) {
    Memo memo("ab");
    memo.Paste(2, "c");
    memo.Paste(3, "d");
    memo.history.Undo(memo.doc);
    memo.history.Clear();
    EXPECT_FALSE(memo.history.CanUndo());
    EXPECT_FALSE(memo.history.CanRedo());
    EXPECT_EQ(memo.history.Undo(memo.doc), std::nullopt);
    EXPECT_EQ(memo.history.Redo(memo.doc), std::nullopt);
    EXPECT_EQ(memo.doc.Text(), "abc");
}

}  // namespace
