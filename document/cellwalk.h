// Walks over the cells of the memo's document: where the caret may stand,
// one character at a time or a word at a time. The character offsets that a
// screen reader counts are charoffsets.h's.
//
// The caret stands on the cell boundaries of its line (cp932::CellAt walked
// from the line's start) and at the line's end in front of its CR LF: never
// inside a double-byte character, never between the CR and the LF. A byte
// that is no character, a control byte and the CR LF break are each one step.
#pragma once

#include <cstddef>

#include "document/bytedoc.h"

namespace velloran::cells {

// The caret position nearest to pos (pos <= doc.Size()): pos itself when the
// caret may stand there, else the start of the cell (or line break) that pos
// falls inside, or with forward its end.
std::size_t Snap(const ByteDocument& doc, std::size_t pos, bool forward);

// The first caret position in [pos, limit) that a byte there tells without
// a walk from anywhere: in front of a byte that is never the second byte of
// a character, or behind one that is never the first (and behind the LF of
// a CR LF); limit when the bytes before it tell none. Where a text may be
// cut into parts that are walked apart.
std::size_t SureBoundary(const ByteDocument& doc, std::size_t pos, std::size_t limit);

// One character to the right of, or to the left of, a caret position; the
// end and the start of the document stay where they are.
std::size_t Next(const ByteDocument& doc, std::size_t pos);
std::size_t Prev(const ByteDocument& doc, std::size_t pos);

// What a double-click and Ctrl+Left/Right treat as one word: a run of cells
// of the same class.
enum class WordClass { kSpace, kWord, kHiragana, kKatakana, kKanji, kOther };
WordClass ClassOf(char16_t shown);

// How far the word walks below look from pos, in bytes to either side: a
// word, or a run of spaces, that reaches further is taken as ending there
// (at the first cell boundary at or behind kWordReach bytes away), so that
// a word question costs the same on a line of any length.
inline constexpr std::size_t kWordReach = 4096;

// Ctrl+Right: past the rest of the word at pos and the spaces after it, or
// to the next line at a line's end. Ctrl+Left: back over spaces and then to
// the start of the word before pos, or to the previous line at its start.
std::size_t NextWord(const ByteDocument& doc, std::size_t pos);
std::size_t PrevWord(const ByteDocument& doc, std::size_t pos);

// The word at a caret position: the run of same-class cells holding the
// cell at pos (the one before it at a line's end), within kWordReach of
// pos. Empty on an empty line.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};
Range WordAt(const ByteDocument& doc, std::size_t pos);

}  // namespace velloran::cells
