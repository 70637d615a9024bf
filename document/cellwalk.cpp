#include "document/cellwalk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "codepage/cp932codec.h"

namespace velloran::cells {

namespace {

// Bytes read from the document at a time by the walks below.
constexpr std::size_t kBlock = 4096;

// A cell boundary in [lineStart, pos], found by looking back from pos for a
// byte that tells it without knowing what came before: one that is never
// the second byte of a character begins a cell, one that is never the first
// ends one. In a line of only such ambiguous bytes, the line's start.
std::size_t SyncPoint(const ByteDocument& doc, std::size_t lineStart, std::size_t pos) {
    std::size_t end = pos;
    while (end > lineStart) {
        const std::size_t begin = end - std::min(kBlock, end - lineStart);
        const std::string block = doc.Bytes(begin, end - begin);
        for (std::size_t j = block.size(); j-- > 0;) {
            if (!cp932::CanLead(block[j])) return begin + j + 1;
            if (!cp932::CanTrail(block[j])) return begin + j;
        }
        end = begin;
    }
    return lineStart;
}

// Calls visit(pos, cell) for the cells that begin in [from, to), walking
// from from, a cell boundary, until visit returns false. Returns where the
// walk stopped: the position of the cell visit refused, or the end.
template <class Visit>
std::size_t Walk(const ByteDocument& doc, std::size_t from, std::size_t to, Visit visit) {
    std::size_t pos = from;
    while (pos < to) {
        const std::size_t n = std::min(kBlock, to - pos);
        // One byte more: the second byte of a character at the block's end.
        const std::string block = doc.Bytes(pos, n + 1);
        std::size_t i = 0;
        while (i < n) {
            const cp932::Cell cell = cp932::CellAt(block, i);
            if (!visit(pos + i, cell)) return pos + i;
            i += cell.length;
        }
        pos += i;
    }
    return pos;
}

struct ClassedCell {
    std::size_t pos;
    WordClass cls;
};

// The cells that begin in [from, to), from a cell boundary of one line,
// and where the last of them ends.
struct ClassedCells {
    std::vector<ClassedCell> cells;
    std::size_t end = 0;
};
ClassedCells CellsOf(const ByteDocument& doc, std::size_t from, std::size_t to) {
    ClassedCells walked;
    walked.end = Walk(doc, from, to, [&](std::size_t pos, cp932::Cell cell) {
        walked.cells.push_back({pos, ClassOf(cell.shown)});
        return true;
    });
    return walked;
}

// A cell boundary of the line that starts at lineStart, kWordReach bytes in
// front of pos or a little more (the line's start when it is nearer).
std::size_t ReachBack(const ByteDocument& doc, std::size_t lineStart, std::size_t pos) {
    return SyncPoint(doc, lineStart, pos - std::min(pos - lineStart, kWordReach));
}

}  // namespace

std::size_t Snap(const ByteDocument& doc, std::size_t pos, bool forward) {
    pos = std::min(pos, doc.Size());
    const std::size_t line = doc.LineOf(pos);
    const std::size_t end = doc.LineEnd(line);
    if (pos >= end) {
        // Between the CR and the LF of the line's break.
        if (pos == end) return pos;
        return forward ? doc.LineStart(line + 1) : end;
    }
    const std::size_t from = SyncPoint(doc, doc.LineStart(line), pos);
    std::size_t snapped = pos;
    Walk(doc, from, pos, [&](std::size_t at, cp932::Cell cell) {
        if (at + cell.length <= pos) return true;
        snapped = forward ? at + cell.length : at;
        return false;
    });
    return snapped;
}

std::size_t SureBoundary(const ByteDocument& doc, std::size_t pos, std::size_t limit) {
    limit = std::min(limit, doc.Size());
    for (std::size_t begin = pos; begin < limit; begin += kBlock) {
        // One byte more: the LF behind a CR at the block's end.
        const std::string block = doc.Bytes(begin, std::min(kBlock, limit - begin) + 1);
        for (std::size_t j = 0; j < block.size() && begin + j < limit; ++j) {
            std::size_t at = begin + j;
            if (cp932::CanTrail(block[j])) {
                if (cp932::CanLead(block[j])) continue;
                ++at;  // it ends its cell
            }
            // Never between the CR and the LF of a line break.
            if (at > 0 && doc.At(at - 1) == '\r' && at < doc.Size() && doc.At(at) == '\n') ++at;
            return std::min(at, limit);
        }
    }
    return limit;
}

std::size_t Next(const ByteDocument& doc, std::size_t pos) {
    const std::size_t line = doc.LineOf(pos);
    const std::size_t end = doc.LineEnd(line);
    if (pos >= end) return line + 1 < doc.LineCount() ? doc.LineStart(line + 1) : doc.Size();
    return pos + cp932::CellAt(doc.Bytes(pos, 2), 0).length;
}

std::size_t Prev(const ByteDocument& doc, std::size_t pos) {
    if (pos == 0) return 0;
    const std::size_t line = doc.LineOf(pos);
    if (pos == doc.LineStart(line)) return doc.LineEnd(line - 1);
    return Snap(doc, pos - 1, false);
}

WordClass ClassOf(char16_t c) {
    if (c == u' ' || c == u'\t' || c == 0x3000) return WordClass::kSpace;
    if (c < 0x80) {
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'a' && c <= u'z') || c == u'_';
        return alnum ? WordClass::kWord : WordClass::kOther;
    }
    if (c >= 0x3041 && c <= 0x309F) return WordClass::kHiragana;
    // Katakana with the prolonged sound mark, and the half-width forms.
    if ((c >= 0x30A1 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F)) return WordClass::kKatakana;
    // Ideographs, with the iteration mark and the closing mark 々 〆 〇.
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3005 && c <= 0x3007))
        return WordClass::kKanji;
    // Full-width digits and Latin letters, and Latin, Greek and Cyrillic letters.
    if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
        (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0x00C0 && c <= 0x024F && c != 0xD7 && c != 0xF7) ||
        (c >= 0x0391 && c <= 0x03C9) || (c >= 0x0401 && c <= 0x0451))
        return WordClass::kWord;
    return WordClass::kOther;
}

std::size_t NextWord(const ByteDocument& doc, std::size_t pos) {
    const std::size_t end = doc.LineEnd(doc.LineOf(pos));
    if (pos >= end) return Next(doc, pos);
    bool first = true;
    WordClass word = WordClass::kSpace;
    return Walk(doc, pos, std::min(end, pos + kWordReach), [&](std::size_t, cp932::Cell cell) {
        const WordClass cls = ClassOf(cell.shown);
        if (first) {
            first = false;
            word = cls;
            return true;
        }
        if (cls == word) return true;
        word = WordClass::kSpace;  // past the word: the spaces after it
        return cls == WordClass::kSpace;
    });
}

std::size_t PrevWord(const ByteDocument& doc, std::size_t pos) {
    const std::size_t start = doc.LineStart(doc.LineOf(pos));
    if (pos <= start) return Prev(doc, pos);
    const std::size_t from = ReachBack(doc, start, pos);
    const std::vector<ClassedCell> cells = CellsOf(doc, from, pos).cells;
    std::size_t k = cells.size();
    while (k > 0 && cells[k - 1].cls == WordClass::kSpace) --k;
    if (k == 0) return from;
    const WordClass word = cells[k - 1].cls;
    while (k > 0 && cells[k - 1].cls == word) --k;
    return k < cells.size() ? cells[k].pos : pos;
}

Range WordAt(const ByteDocument& doc, std::size_t pos) {
    const std::size_t line = doc.LineOf(pos);
    const std::size_t start = doc.LineStart(line);
    const std::size_t end = doc.LineEnd(line);
    if (start == end) return {start, start};
    const ClassedCells walked =
        CellsOf(doc, ReachBack(doc, start, std::min(pos, end)), std::min(end, pos + kWordReach));
    const std::vector<ClassedCell>& cells = walked.cells;
    // The cell at pos, or the last one at the line's end.
    std::size_t k = 0;
    while (k + 1 < cells.size() && cells[k + 1].pos <= pos) ++k;
    const WordClass word = cells[k].cls;
    std::size_t first = k;
    std::size_t last = k + 1;
    while (first > 0 && cells[first - 1].cls == word) --first;
    while (last < cells.size() && cells[last].cls == word) ++last;
    return {cells[first].pos, last < cells.size() ? cells[last].pos : walked.end};
}

}  // namespace velloran::cells
