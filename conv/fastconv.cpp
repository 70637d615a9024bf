// The fast line driver behind TAutoSjisConv::ConvertToSjis and ConvertLine:
// the same conversion as the walk of the step routines (ClassifyLine,
// JisToSjisStep, EucToSjisStep, RemoveBytes), with the same result and the
// same effect on the shift state, but without moving the rest of the line
// at each removal.
//
// It reads the line with one cursor and writes the result with another,
// which never runs ahead of the first; so a removal costs nothing and the
// conversion can be done in place. The runs of plain bytes, of EUC-JP pairs
// and of JIS pairs with the escape sequences between them are converted by
// the kernels of the best instruction set at hand (internal/kernels.h,
// internal/dispatch.h), every other byte by the step routines' rules.
//
// ConvertLines, the whole-line road, lives here too: it hands the text to
// the active set's bulk kernel (generic/convert_lines.h) and keeps the
// caller's state in step with it.
#include <algorithm>
#include <cstring>

#include "conv/internal/kernels.h"
#include "conv/sjisconv.h"

namespace sjisconv {

namespace {

using kernels::Byte;
using kernels::InRange;
using kernels::kNone;

constexpr Byte kOn = 0x80;

// JisRowCellToSjis for a row in 0x21-0x7E and any cell byte.
SjisPair RowCellPair(Byte row, Byte cell) {
    if (InRange(cell, 0x21, 0x7E))
        return {kernels::SquareLead(row), kernels::SquareTrail(row, cell)};
    return JisRowCellToSjis(row, cell);
}

// The walk of one line, with a read cursor r over the line and a write
// cursor w over the result, w <= r. In the step routines' terms the working
// copy is out[0, w) followed by the line's bytes from r on up to end, then a
// 0; the position of the walk is w.
//  - A removal only moves r on; with stopAtLf it also cuts the line at the
//    first LF behind the removed bytes.
//  - The JIS step's clearing of the two bytes after an ESC is not written
//    ahead: the bytes before clr are read with their high bit cleared. A
//    byte that becomes 0 this way ends the line there.
//  - A 0 written at the position ends the result (zeroAt), while the walk
//    goes on over the rest, for the modes, as the step routines' walk does.
struct Walk {
    const Byte* in;
    Byte* out;
    std::size_t n;               // the line's bytes before its first 0
    std::size_t readable;        // in[0, readable) may be loaded
    std::size_t capacity;        // out[0, capacity) may be written
    bool inPlace;                // out == in
    std::size_t end;             // the line ends here now
    std::size_t r;               // read cursor
    std::size_t w;               // write cursor
    Byte kanji;                  // the modes, kept here during the walk: the compiler
    Byte kana;                   // cannot keep a global in a register across stores
    std::size_t clr = 0;         // bytes before this have lost their high bit
    std::size_t lf = kNone;      // the first LF from the last search on
    std::size_t zeroAt = kNone;  // where a 0 was written

    // What a kernel may overwrite at out + w: in place the bytes already
    // read, else the rest of the buffer.
    std::size_t Room() const { return inPlace ? r - w : capacity - w; }
    std::size_t Result() const { return zeroAt != kNone ? zeroAt : w; }

    void Emit(Byte c) {
        if (c == 0 && zeroAt == kNone) zeroAt = w;
        out[w++] = c;
    }
    void EmitPair(SjisPair p) {
        out[w] = p.lead;
        out[w + 1] = p.trail;
        w += 2;
    }

    // RemoveBytes' LF rule: the line now ends at the first LF from r on.
    void CutAtLf() {
        const std::size_t cleared = std::min(clr, end);
        for (std::size_t i = r; i < cleared; ++i) {
            if ((in[i] & 0x7F) == kLf) {
                end = i;
                return;
            }
        }
        // The bytes from `from` on are unchanged; the first LF among them is
        // looked for once and kept while the walk has not passed it.
        const std::size_t from = std::max(r, clr);
        if (lf == kNone || lf < from) {
            const void* hit = std::memchr(in + from, kLf, n - from);
            lf = hit ? static_cast<std::size_t>(static_cast<const Byte*>(hit) - in) : n;
        }
        end = std::min(end, lf);
    }
};

// JisToSjisStep at the walk's position.
void JisStep(Walk& k) {
    const Byte c = k.in[k.r] & 0x7F;  // every examined byte loses its high bit
    if (c == kSo || c == kSi) {
        k.kana = (c == kSo) ? kOn : 0;
        k.kanji = 0;
        k.r += 1;
        k.CutAtLf();
        return;
    }
    if (c == kEsc && k.r + 1 < k.end) {
        // The two bytes after ESC lose their high bit too; one that becomes
        // 0 ends the line.
        const Byte b1 = k.in[k.r + 1] & 0x7F;
        Byte b2 = 0;
        if (b1 == 0) {
            k.end = k.r + 1;
        } else if (k.r + 2 < k.end) {
            b2 = k.in[k.r + 2] & 0x7F;
            if (b2 == 0) k.end = k.r + 2;
        }
        k.clr = std::max(k.clr, std::min(k.r + 3, k.end));
        bool known = true;
        if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
            k.kanji = kOn;
            k.kana = 0;
        } else if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'H')) {
            k.kanji = 0;
            k.kana = 0;
        } else if (b1 == '(' && b2 == 'I') {
            k.kanji = 0;
            k.kana = kOn;
        } else {
            known = false;
        }
        if (known) {
            k.r += 3;  // no LF rule for an escape sequence
            return;
        }
    }
    if (k.kanji) {
        if (InRange(c, 0x21, 0x7E) && k.r + 1 < k.end) {
            Byte d = k.in[k.r + 1];  // taken as it is, unless an ESC cleared it
            if (k.r + 1 < k.clr) d &= 0x7F;
            k.EmitPair(RowCellPair(c, d));
            k.r += 2;
            return;
        }
        k.Emit(c);  // a lead byte cut off by the line's end stays as it is
        k.r += 1;
        return;
    }
    k.Emit(k.kana && InRange(c, 0x21, 0x5F) ? static_cast<Byte>(c | 0x80) : c);
    k.r += 1;
}

// EucToSjisStep at the walk's position.
void EucStep(Walk& k) {
    const Byte c = k.in[k.r];
    const Byte d = k.r + 1 < k.end ? k.in[k.r + 1] : 0;
    if (c == kEsc && d == '(') {
        const Byte e = k.r + 2 < k.end ? k.in[k.r + 2] : 0;
        if (e == 'I' || e == 'J') {
            k.kana = (e == 'I') ? kOn : 0;
            k.r += 3;
            k.CutAtLf();
            return;
        }
    }
    if (c == kSo || c == kSi) {
        k.kana = (c == kSo) ? kOn : 0;
        k.r += 1;
        k.CutAtLf();
        return;
    }
    if (k.kana) {
        k.Emit(InRange(c, 0x21, 0x5F) ? static_cast<Byte>(c | 0x80) : c);  // nothing else converts
        k.r += 1;
        return;
    }
    if (c == kSs2 && InRange(d, 0xA1, 0xDF)) {
        k.r += 1;  // the SS2 goes; the katakana byte is its own Shift_JIS form
        k.CutAtLf();
        k.Emit(d);
        k.r += 1;
        return;
    }
    if (InRange(c, 0xA1, 0xFE)) {
        if (d != 0) {
            k.EmitPair(RowCellPair(c & 0x7F, d & 0x7F));
            k.r += 2;
            return;
        }
        k.Emit(c);  // a lead byte cut off by the line's end stays as it is
        k.r += 1;
        return;
    }
    k.Emit(c & 0x7F);
    k.r += 1;
}

// The JIS walk: the kernel takes the runs, the step every byte it stops at.
// The kernel needs kanji mode on or katakana mode off, and no byte ahead
// whose high bit an ESC has cleared.
void WalkJis(Walk& k, const kernels::KernelTable& kernels) {
    while (k.r < k.end) {
        if (k.r >= k.clr && (k.kanji || !k.kana)) {
            kernels::Modes modes{k.kanji != 0, k.kana != 0};
            const kernels::Progress done = kernels.jisRuns(
                k.in + k.r, k.end - k.r, k.readable - k.r, k.out + k.w, k.Room(), modes);
            k.r += done.read;
            k.w += done.written;
            k.kanji = modes.kanji ? kOn : 0;
            k.kana = modes.kana ? kOn : 0;
            if (k.r >= k.end) break;
        }
        JisStep(k);
    }
}

// The EUC-JP walk: the kernel takes the runs outside katakana mode.
void WalkEuc(Walk& k, const kernels::KernelTable& kernels) {
    while (k.r < k.end) {
        if (!k.kana) {
            const std::size_t done =
                kernels.eucRuns(k.in + k.r, k.end - k.r, k.readable - k.r, k.out + k.w, k.Room())
                    .done;
            k.r += done;
            k.w += done;
            if (k.r >= k.end) break;
        }
        EucStep(k);
    }
}

// ClassifyLine's code for a line by the active set's kernels, from their
// scan of it: the code of its high bytes, and a line whose bytes cannot be
// EUC-JP read again as Shift_JIS (kernels.h, ShiftJisOnly). line[0,
// readable) may be loaded.
std::int32_t Decide(const kernels::KernelTable& kernels, const Byte* line, std::size_t readable,
                    const kernels::Scan& scan) {
    const std::int32_t code = kernels::scalar::FinishClassify(line, scan);
    if (code == kCodeEuc && scan.notEuc && kernels.fitsSjis(line, scan.done, readable))
        return kCodeSjis;
    return code;
}

// The longest line converted in place that the EUC-JP runs may try whole
// apart from it, in a block on the stack.
constexpr std::size_t kRunsBlock = 4096;

// Converts line[0, len) (len <= kRunsBlock) where it lies when the EUC-JP
// runs take all of it, into a block of its own first; false, with the line
// as it was, when they stop short. Out of line, so that the block is on the
// stack only when it is used.
[[gnu::noinline]] bool EucRunsInPlace(const kernels::KernelTable& kernels, Byte* line,
                                      std::size_t len, std::size_t readable) {
    Byte block[kRunsBlock];
    if (kernels.eucRuns(line, len, readable, block, kRunsBlock).done != len) return false;
    std::memcpy(line, block, len);
    return true;
}

// The walk of in[0, n), the line's bytes before its first 0, by the step
// routines of code, from where the plain start `from` ends (it is already
// in place at out). Keeps the modes in state.
std::size_t WalkAs(ShiftState& state, std::int32_t code, const kernels::KernelTable& kernels,
                   const Byte* in, std::size_t n, std::size_t readable, Byte* out,
                   std::size_t capacity, std::size_t from) {
    const bool inPlace = in == out;
    if (code == kCodeSjis) {
        if (!inPlace && n > from) std::memcpy(out + from, in + from, n - from);
        return n;
    }
    Walk walk{in, out,  n,    readable,        capacity,      inPlace,
              n,  from, from, state.kanjiMode, state.kanaMode};
    if (code == kCodeJis) {
        WalkJis(walk, kernels);
    } else {
        WalkEuc(walk, kernels);
    }
    state.kanjiMode = walk.kanji;
    state.kanaMode = walk.kana;
    return walk.Result();
}

// ConvertToSjis for line in[0, size): decide the code, then walk the line by
// it. in[0, readable) may be loaded and out[0, capacity) written.
std::size_t Convert(ShiftState& state, const Byte* in, std::size_t size, std::size_t readable,
                    Byte* out, std::size_t capacity) {
    if (size == 0) return 0;
    const kernels::KernelTable& kernels = kernels::Active();
    const bool inPlace = in == out;

    // With a buffer of its own a line is first tried whole on the run
    // kernels, and done again the usual way when they stop short. A line
    // that the EUC-JP runs take to its end holds bytes 0x20-0x7F and whole
    // pairs of 0xA1-0xFE only: ClassifyLine decides it EUC-JP, or JIS when
    // there is no pair (then it passes unchanged only with both modes off).
    // A line that the JIS runs take to its end has no byte of 0x80 or above:
    // it is JIS.
    std::size_t from = 0;  // the plain start: it passes as it is with both modes off
    if (!inPlace) {
        bool tryJis = state.kanjiMode != 0 || state.kanaMode == 0;
        if (state.kanaMode == 0) {
            // A first byte that no run holds (a Shift_JIS lead byte, most
            // often) is met without a window.
            const bool runStart = InRange(in[0], 0x20, 0x7F) || InRange(in[0], 0xA1, 0xFE);
            const kernels::EucProgress euc =
                runStart ? kernels.eucRuns(in, size, readable, out, capacity)
                         : kernels::EucProgress{0, false};
            if (euc.done == size && (euc.pairs || state.kanjiMode == 0)) {
                state.detectedCode = euc.pairs ? kCodeEuc : kCodeJis;
                return size;
            }
            // The runs stop at no byte that ends the scanned part before a
            // byte in 0x80-0x9F: one other than SS2 decides Shift_JIS.
            if (euc.done < size && InRange(in[euc.done], 0x80, 0x9F) && in[euc.done] != kSs2) {
                const void* zero = std::memchr(in + euc.done, 0, size - euc.done);
                const std::size_t n =
                    zero ? static_cast<std::size_t>(static_cast<const Byte*>(zero) - in) : size;
                std::memcpy(out, in, n);
                state.detectedCode = kCodeSjis;
                return n;
            }
            if (!euc.pairs && state.kanjiMode == 0) from = euc.done;
            tryJis = !euc.pairs && euc.done < size && in[euc.done] < 0x80;
        }
        if (tryJis) {
            kernels::Modes modes{state.kanjiMode != 0, state.kanaMode != 0};
            const kernels::Progress done = kernels.jisRuns(in + from, size - from, readable - from,
                                                           out + from, capacity - from, modes);
            if (from + done.read == size) {
                state.detectedCode = kCodeJis;
                state.kanjiMode = modes.kanji ? kOn : 0;
                state.kanaMode = modes.kana ? kOn : 0;
                return from + done.written;
            }
        }
    } else if (state.kanjiMode == 0 && state.kanaMode == 0) {
        from = kernels.copyPlain(in, size, readable, out, 0);
        if (from == size) {
            state.detectedCode = kCodeJis;
            return size;
        }
        // In place, an EUC-JP line is tried whole on the runs apart from it:
        // such a line is EUC-JP, as above, and needs no scan.
        if (size - from <= kRunsBlock && InRange(in[from], 0xA1, 0xFE) &&
            EucRunsInPlace(kernels, out + from, size - from, readable - from)) {
            state.detectedCode = kCodeEuc;
            return size;
        }
    }

    // The plain start reads the same in every code: the rest decides.
    const Byte* rest = in + from;
    const kernels::Scan scan = kernels.scanLine(rest, size - from, readable - from);
    const std::int32_t code = Decide(kernels, rest, readable - from, scan);
    state.detectedCode = code;
    // The line's bytes before its first 0: a scan that ran to the end met none.
    std::size_t n = size;
    if (scan.stopped || scan.sjis || scan.done < size - from) {
        const void* zero = std::memchr(rest + scan.done, 0, size - from - scan.done);
        if (zero) n = static_cast<std::size_t>(static_cast<const Byte*>(zero) - in);
    }
    return WalkAs(state, code, kernels, in, n, readable, out, capacity, from);
}

// A line whose bytes all lie in 0x20-0x7F, with kLinePadding bytes readable
// behind it and as many writable behind its result: such a line is decided
// JIS and, with both modes off, passes as it is.
std::size_t ConvertPlain(ShiftState& state, const Byte* in, std::size_t size, Byte* out) {
    if (state.kanjiMode != 0 || state.kanaMode != 0)
        return Convert(state, in, size, size + kLinePadding, out, size + kLinePadding);
    if (size == 0) return 0;
    state.detectedCode = kCodeJis;
    // The padding lets the last piece be copied whole.
    for (std::size_t i = 0; i < size; i += kLinePadding) std::memcpy(out + i, in + i, kLinePadding);
    return size;
}

}  // namespace

std::string TAutoSjisConv::ConvertToSjis(std::string line) {
    // `line` is our own copy: the one working copy, converted in place.
    auto* bytes = reinterpret_cast<Byte*>(line.data());
    line.resize(Convert(State(), bytes, line.size(), line.size(), bytes, line.size()));
    return line;
}

std::size_t ConvertLine(ShiftState& state, std::string_view line, char* out, std::size_t readable,
                        bool plain) {
    const auto* in = reinterpret_cast<const Byte*>(line.data());
    auto* to = reinterpret_cast<Byte*>(out);
    const std::size_t size = line.size();
    if (readable < kLinePadding) return Convert(state, in, size, size, to, size);
    if (plain) return ConvertPlain(state, in, size, to);
    return Convert(state, in, size, size + kLinePadding, to, size + kLinePadding);
}

std::size_t ConvertLineAs(ShiftState& state, std::int32_t code, std::string_view line, char* out,
                          std::size_t readable) {
    if (std::none_of(line.begin(), line.end(), [](char b) { return static_cast<Byte>(b) >= 0x80; }))
        return ConvertLine(state, line, out, readable);
    const auto* in = reinterpret_cast<const Byte*>(line.data());
    const std::size_t size = line.size();
    state.detectedCode = code;
    const void* zero = std::memchr(in, 0, size);
    const std::size_t n =
        zero ? static_cast<std::size_t>(static_cast<const Byte*>(zero) - in) : size;
    const std::size_t extra = readable < kLinePadding ? 0 : kLinePadding;
    return WalkAs(state, code, kernels::Active(), in, n, size + extra, reinterpret_cast<Byte*>(out),
                  size + extra, 0);
}

TextProgress ConvertLines(ShiftState& state, const char* text, std::size_t len,
                          std::size_t readable, char* out, std::size_t room, Eol eol) {
    if (!kernels::LinesInBulk()) return {0, 0, false, false};
    kernels::LineState lines{state.kanjiMode != 0, state.kanaMode != 0, state.detectedCode};
    const kernels::LinesProgress done =
        kernels::Active().convertLines(reinterpret_cast<const Byte*>(text), len, readable,
                                       reinterpret_cast<Byte*>(out), room, eol == Eol::kLf, lines);
    state.kanjiMode = lines.kanji ? kOn : 0;
    state.kanaMode = lines.kana ? kOn : 0;
    state.detectedCode = lines.code;
    return {done.read, done.written, done.full, done.eof};
}

std::int32_t LineCode(std::string_view line) {
    const kernels::KernelTable& kernels = kernels::Active();
    const auto* bytes = reinterpret_cast<const Byte*>(line.data());
    return Decide(kernels, bytes, line.size(), kernels.scanLine(bytes, line.size(), line.size()));
}

}  // namespace sjisconv
