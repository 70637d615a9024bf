// Whole lines, written once for every vector set (ConvertLines). The text
// goes by in windows of 64 bytes, each starting where the last one stopped;
// one set of masks finds the line breaks in a window and shows what kind of
// text it holds, and that decides who takes it. Windows of EUC-JP or
// Shift_JIS lines (and, on the sets where that wins, of JIS lines and of
// plain ones) go to the planners, in runs: every piece of a line is planned
// by what the line's bytes have shown so far, copied (plain bytes, or a
// Shift_JIS line), its EUC-JP pairs converted, or walked as JIS from the
// modes it starts in, and the window is converted and stored at once, line
// breaks included. Mixed windows (JIS lines among EUC-JP or Shift_JIS ones)
// and the other kinds go to the line road: each line taken whole by the
// run kernels or by ConvertLine, its break found by the masks. Each kind
// goes where it was measured to be faster (bench_convert's Slice, per set:
// kJisInBulk and kPlainInBulk in the set's kernels.cpp). Anything rarer (a
// lone CR, a 0, a 0x1A, the text's end) is planned line by line; a line
// that turns out to be Shift_JIS after a part of it was converted has that
// part copied again, and one that the planners do not take ends the call
// at its start. Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/generic/whole_line.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

// Masks moved down or up by n lanes, n up to 64 (a piece may start just
// behind the window's last lane): a shift by 64 or more is undefined in C++.
constexpr std::uint64_t Down(std::uint64_t x, unsigned n) { return n < 64 ? x >> n : 0; }
constexpr std::uint64_t Up(std::uint64_t x, unsigned n) { return n < 64 ? x << n : 0; }

// The room that a window's lines need at most: its 64 bytes, and a byte put
// in for each line.
inline constexpr std::size_t kWindowRoom = 128;

// A byte put in between the kept lanes: before the kept lane number `at`.
struct LineBreakByte {
    unsigned at;
    Byte ch;
};

// What a window's lines give.
struct WindowLines {
    std::uint64_t keep = 0;   // the lanes that go out, in order
    std::uint64_t leads = 0;  // of those, the pairs to convert
    std::uint64_t trails = 0;
    unsigned added = 0;  // bytes put in, in order
    LineBreakByte add[64];

    void Add(unsigned lane, Byte ch) {
        add[added++] = {static_cast<unsigned>(std::popcount(keep & LanesBelow(lane))), ch};
    }
};

// The masks of a window, each found on first use.
struct WindowMasks {
    const Window& w;
    std::uint64_t high;
    std::uint64_t plain;  // 0x20-0x7F

    bool classed = false;
    std::uint64_t sjis = 0, euc = 0, eof = 0, esc = 0, shifts = 0;
    bool paired = false;
    EucReading eucPairs{0, 0};
    bool eucOpen = false;  // lane 63 leads a pair whose second byte is in the next window
    bool jis = false;
    std::uint64_t square = 0, dollar = 0, paren = 0, bee = 0;

    VELLORAN_TARGET void Class() {
        if (classed) return;
        classed = true;
        if (high) {
            sjis = w.InRange(0x80, 0x9F) & ~w.Eq(kSs2);
            euc = w.InRange(0xA1, 0xFE);
        }
        eof = w.Eq(kEof);
        esc = w.Eq(kEsc);
        shifts = w.EqAny(kSo, kSi);
    }
    // The window read as EUC-JP without SS2, which no bulk line holds: each
    // run of high bytes paired from its start (no run crosses a line break,
    // and a lead before one has the break for its partner, a misfit).
    const EucReading& EucPairs() {
        if (!paired) {
            EucCarry carry;
            eucPairs = ReadEuc(high, euc, 0, 0, 64, carry);
            eucOpen = carry.trail != 0;
        }
        paired = true;
        return eucPairs;
    }
    VELLORAN_TARGET void Jis() {
        if (jis) return;
        jis = true;
        square = w.InRange(0x21, 0x7E);
        dollar = w.Eq('$');
        paren = w.Eq('(');
        bee = w.Eq('B');
    }
};

// The line break that ends a line on lane e: a CR (with its LF behind it
// when pair) or a lone LF. What goes out is CR LF, or LF when lf is set.
inline void PlanBreak(unsigned e, bool cr, bool pair, bool lf, WindowLines& out) {
    const std::uint64_t at = std::uint64_t{1} << e;
    if (lf) {
        if (cr) {
            out.Add(e, kLf);  // the CR, and an LF behind it, give way to one LF
        } else {
            out.keep |= at;
        }
    } else if (!cr) {
        out.Add(e, kCr);
        out.keep |= at;
    } else {
        out.keep |= at;
        if (!pair) {
            out.Add(e + 1, kLf);
        } else if (e < 63) {
            out.keep |= at << 1;
        } else {
            out.Add(64, kLf);  // the pair's LF lies in the next window
        }
    }
}

// Stores what the window's lines give at out; returns how many bytes.
VELLORAN_TARGET inline std::size_t StoreLines(const Window& w, const WindowLines& lines, Byte* out,
                                              std::size_t room) {
    if (lines.keep == 0 && lines.added == 0) return 0;
    Bytes64 packed =
        (lines.leads | lines.trails) ? ConvertPairs(w, lines.leads, lines.trails) : w.bytes;
    const auto count = static_cast<unsigned>(std::popcount(lines.keep));
    if ((lines.keep & (lines.keep + 1)) != 0) packed = Compress(packed, lines.keep);
    if (lines.added == 0) {
        StoreLanes(out, packed, count, room);
        return count;
    }
    // The kept lanes in spans, each followed by the byte put in behind it.
    unsigned from = 0;
    for (unsigned i = 0; i < lines.added; ++i) {
        const unsigned to = lines.add[i].at;
        StoreSpan(out + from + i, packed, from, to, RoomFrom(room, from + i));
        out[to + i] = lines.add[i].ch;
        from = to;
    }
    StoreSpan(out + from + lines.added, packed, from, count, RoomFrom(room, from + lines.added));
    return count + lines.added;
}

// How the bytes of the open line are converted.
enum class Road : unsigned char {
    kCopy,  // as they are: plain bytes, or a Shift_JIS line
    kEuc,   // EUC-JP pairs converted
    kJis,   // the JIS walk: escape sequences dropped, kanji pairs converted
};

// The line that the windows are in: where it started, the state there, and
// what its bytes so far have shown.
struct OpenLine {
    std::size_t r0, w0;  // its first byte in the text, its first in the result
    bool kanji0, kana0;  // the modes at its start
    Road road;
    bool high = false;      // a byte of 0x80 or above
    bool sjis = false;      // one in 0x80-0x9F other than SS2
    bool eof = false;       // a 0x1A
    bool controls = false;  // an ESC, SO or SI
    bool badEuc = false;    // a high byte outside 0xA1-0xFE, or a lead without its partner

    OpenLine(std::size_t r, std::size_t w, bool kanji, bool kana)
        : r0(r), w0(w), kanji0(kanji), kana0(kana), road(kanji ? Road::kJis : Road::kCopy) {}
};

// The text of one call and how far it is converted: the bytes read (r) and
// written (w), the modes where the windows stand, the state that the lines
// closed leave, and the open line. A local of ConvertLines that no call
// outside this file sees, so the compiler keeps it in registers across
// the stores to out.
struct Buffers {
    const Byte* in;
    std::size_t len, readable;  // in[0, len) is the text, in[0, readable) may be loaded
    Byte* out;
    std::size_t room;
    bool lf;  // lines end in LF, not CR LF
};

struct Text : Buffers {
    std::size_t r = 0, w = 0;
    bool eof = false;  // a line taken, or the open line, has shown a 0x1A
    Modes modes;
    LineState state;
    OpenLine line;

    Text(const Byte* text, std::size_t size, std::size_t loadable, Byte* to, std::size_t space,
         bool lfOnly, const LineState& start)
        : Buffers{text, size, loadable, to, space, lfOnly},
          modes{start.kanji, start.kana},
          state(start),
          line(0, 0, start.kanji, start.kana) {}

    // The next line starts at in[r0], out[w0], in the modes where the
    // windows stand.
    void StartLine(std::size_t r0, std::size_t w0) { line = OpenLine(r0, w0, modes.kanji, modes.kana); }
};

// The line from the start of the current window on is no longer walked as
// JIS or converted as EUC-JP but copied: its part in the windows before,
// out[w0, w), is copied again from the text, in[r0, r). Undoes what the
// JIS walk did to the modes. False when out has no room for it and a window
// behind it.
inline bool CopyAgain(Text& t) {
    OpenLine& line = t.line;
    if (t.r > line.r0) {  // else the line starts in this window: nothing of it is out yet
        const std::size_t size = t.r - line.r0;
        if (t.room - line.w0 < size + kWindowRoom) return false;
        std::memcpy(t.out + line.w0, t.in + line.r0, size);
        t.w = line.w0 + size;
    }
    t.modes = {line.kanji0, line.kana0};
    line.road = Road::kCopy;
    return true;
}

// The lanes [a, e) of the window, piece: what the bytes show, added to the
// open line.
inline void NoteBytes(OpenLine& line, const WindowMasks& m, std::uint64_t piece) {
    line.high = line.high || (m.high & piece) != 0;
    line.sjis = line.sjis || (piece & m.sjis) != 0;
    line.eof = line.eof || (piece & m.eof) != 0;
    line.controls = line.controls || (piece & (m.esc | m.shifts)) != 0;
}

// PlanPiece for an open line with a high byte: Shift_JIS, copied (its part
// before copied again if it was walked or converted), or EUC-JP, its pairs
// converted. A lead on the window's last lane whose line goes on (open)
// waits for its partner in the next window: e moves back to it.
[[gnu::always_inline]] VELLORAN_TARGET inline bool PlanHighPiece(Text& t, WindowMasks& m,
                                                                 unsigned a, unsigned& e, bool open,
                                                                 std::uint64_t piece,
                                                                 WindowLines& out) {
    OpenLine& line = t.line;
    if ((line.road == Road::kJis || (line.sjis && line.road == Road::kEuc)) && !CopyAgain(t))
        return false;
    if (line.road == Road::kCopy && !line.sjis && !line.controls) line.road = Road::kEuc;
    if (line.road == Road::kCopy) {
        out.keep |= piece;
        return true;
    }
    const EucReading& pairs = m.EucPairs();
    line.badEuc = line.badEuc || (pairs.misfits & piece) != 0;
    if (m.eucOpen && (piece >> 63) != 0) {
        if (open && e == 64) {
            e = 63;  // the lead's partner is in the next window
        } else {
            line.badEuc = true;
        }
    }
    const std::uint64_t taken = LanesBelow(e) & ~LanesBelow(a);
    out.keep |= taken;
    out.leads |= pairs.leads & piece & taken;
    out.trails |= m.high & piece & ~pairs.leads & taken;
    return true;
}

// PlanPiece for an open line of bytes below 0x80 that holds a control
// byte or started in kanji mode: the JIS walk from the modes where the
// windows stand. A kanji lead on the last lane, or an ESC on one of the
// last two, of a line that goes on (open) waits for the next window: e
// moves back to it.
[[gnu::always_inline]] VELLORAN_TARGET inline bool PlanJisPiece(Text& t, WindowMasks& m,
                                                                unsigned a, unsigned& e, bool open,
                                                                std::uint64_t piece,
                                                                WindowLines& out) {
    m.Jis();
    const unsigned size = e - a;
    const std::uint64_t lanes = LanesBelow(size);
    const JisPlan plan =
        PlanJis(Down(m.square, a) & lanes, Down(piece & ~(m.esc | m.shifts), a),
                Down(m.esc, a) & lanes, Down(m.dollar, a) & lanes, Down(m.paren, a) & lanes,
                Down(m.bee, a) & lanes, t.modes.kanji, false);
    if (plan.take < size) {
        if (!(open && e == 64 && plan.take + 2 >= size)) return false;
        e = a + plan.take;
    }
    out.keep |= Up(plan.keep, a);
    out.leads |= Up(plan.leads, a);
    out.trails |= Up(plan.trails, a);
    t.modes.kanji = plan.kanji;
    if (plan.escaped) t.modes.kana = false;
    return true;
}

// Plans the open line's lanes [a, e) of the window into out; `open`: the
// line goes on behind them. Returns false when the line cannot be the bulk
// road's. A pair or an escape sequence that the window's end cuts moves e
// back to its start, for the next window.
[[gnu::always_inline]] VELLORAN_TARGET inline bool PlanPiece(Text& t, WindowMasks& m, unsigned a,
                                                             unsigned& e, bool open,
                                                             WindowLines& out) {
    OpenLine& line = t.line;
    const std::uint64_t piece = LanesBelow(e) & ~LanesBelow(a);
    if (piece == 0) return true;
    if ((piece & ~m.plain) == 0 && line.road != Road::kJis) {
        out.keep |= piece;  // plain bytes: copied, and the same as EUC-JP
        return true;
    }
    m.Class();
    NoteBytes(line, m, piece);
    // Shift_JIS (copied) or EUC-JP: a JIS line no more.
    if (line.high) return PlanHighPiece(t, m, a, e, open, piece, out);
    if (line.road == Road::kCopy && line.controls && !(t.modes.kana && !t.modes.kanji))
        line.road = Road::kJis;  // the bytes before were plain: the JIS walk copies them
    if (line.road == Road::kCopy) {
        out.keep |= piece;
        return true;
    }
    return PlanJisPiece(t, m, a, e, open, piece, out);
}

// The open line has ended: decides its code by the rules of TakeWholeLine
// (scalar/convert_lines.cpp), but for EUC-JP and ASCII JIS lines, where
// every byte less than 0x80 but ESC, SO, SI (and 0x1A, for EUC-JP) passes.
// False when the bulk road does not take the line.
inline bool CloseLine(Text& t, bool empty) {
    const OpenLine& line = t.line;
    std::int32_t code = t.state.code;  // an empty line leaves it
    if (empty) {
    } else if (line.sjis && !line.eof) {
        code = kCodeSjis;
    } else if (line.high) {
        if (line.road != Road::kEuc || line.kana0 || line.badEuc || line.eof || line.controls)
            return false;
        code = kCodeEuc;
    } else {
        if (line.road == Road::kCopy ? (line.kanji0 || line.kana0) : line.road != Road::kJis)
            return false;
        code = kCodeJis;
    }
    t.state = {t.modes.kanji, t.modes.kana, code};
    t.eof = t.eof || line.eof;
    return true;
}

// Stores the first count lanes of bytes (the lanes of keep, packed to the
// front) at out, with a CR before the lane that each LF of ends became:
// the lanes in spans, each followed by a CR. Returns the CRs written.
VELLORAN_TARGET inline unsigned StoreWithCrs(Byte* out, const Bytes64& bytes, std::uint64_t keep,
                                             std::uint64_t ends, unsigned count, std::size_t room) {
    unsigned from = 0, crs = 0;
    for (; ends != 0; ends &= ends - 1, ++crs) {
        const auto to =
            static_cast<unsigned>(std::popcount(keep & LanesBelow(std::countr_zero(ends))));
        StoreSpan(out + from + crs, bytes, from, to, room - from - crs);
        out[to + crs] = kCr;
        from = to;
    }
    StoreSpan(out + from + crs, bytes, from, count, room - from - crs);
    return crs;
}

// Stores the first count lanes of bytes (the lanes of keep, packed to the
// front) at out: as they are where lines end in LF (lf), else with a CR
// before each LF of ends. Returns the CRs written.
VELLORAN_TARGET inline unsigned StoreKept(Byte* out, const Bytes64& bytes, std::uint64_t keep,
                                          std::uint64_t ends, unsigned count, bool lf,
                                          std::size_t room) {
    if (lf) {
        StoreLanes(out, bytes, count, room);
        return 0;
    }
    return StoreWithCrs(out, bytes, keep, ends, count, room);
}

// The last of the lines that the LFs of lfs close that is not empty: an
// empty line leaves the code as it was, so the code after a window is that
// of this line. Only windows whose lines end at a lone LF or a CR LF pair
// come here; breaks holds the first lane of each break (the CR of a pair,
// else the LF). A line is empty when its break follows an LF, or stands on
// lane 0 of a line that has no bytes before the window (openHasBytes
// false).
struct LastFullLine {
    bool found;           // some line closed is not empty
    bool open;            // it is the open line, whose bytes before the window count too
    std::uint64_t lanes;  // its lanes in the window
};

inline LastFullLine FindLastFullLine(std::uint64_t lfs, std::uint64_t breaks, bool openHasBytes) {
    const std::uint64_t full = breaks & ~(lfs << 1) & ~std::uint64_t{openHasBytes ? 0u : 1u};
    if (full == 0) return {false, false, 0};
    const auto e = static_cast<unsigned>(63 - std::countl_zero(full));
    const std::uint64_t before = lfs & LanesBelow(e);
    const unsigned start = before ? 64 - static_cast<unsigned>(std::countl_zero(before)) : 0;
    return {true, before == 0, LanesBelow(e) & ~LanesBelow(start)};
}

// A run of the commonest windows (TakePlainWindow), carried in locals: where
// the text and the result stand, the open line's start and what its bytes
// have shown, and the code of the last line closed that is not empty.
struct PlainRun {
    std::size_t r, w;
    std::size_t r0, w0;  // the open line's first byte in the text and in the result
    bool high, sjis;     // the open line's bytes so far
    std::int32_t code;

    // The run that the open line, the modes and state start, none when
    // they cannot (a mode on, a line walked as JIS, or one that these
    // windows do not take on).
    static bool From(const Text& t, PlainRun& run) {
        const OpenLine& line = t.line;
        if (t.modes.kanji || t.modes.kana || line.road == Road::kJis || line.badEuc ||
            line.controls || line.eof || (line.high && !line.sjis && line.road != Road::kEuc))
            return false;
        run = {t.r, t.w, line.r0, line.w0, line.high, line.sjis, t.state.code};
        return true;
    }
    void Into(Text& t) const {
        if (r0 != t.line.r0) t.line = OpenLine(r0, w0, false, false);  // a line break was taken
        t.line.high = high;
        t.line.sjis = sjis;
        t.line.road = high && !sjis ? Road::kEuc : Road::kCopy;
        t.state.code = code;
        t.r = r;
        t.w = w;
    }
};

// The commonest window, planned at once: one of plain bytes and high bytes
// only (high), broken by LF (lfs) or by CR LF pairs within it (pairCrs:
// their CRs) or by nothing, with both modes off, whose lines are all EUC-JP
// or plain (their pairs converted), or all Shift_JIS or plain (copied). The
// CR of a pair gives way to the break written, unless every line the window
// closes ends in CR LF and CR LF goes out: then the window is stored as it
// is. A window with no pairs (kPairs false) keeps every lane, which the
// store plans at once. Converts and stores the window and moves the run on;
// false, with nothing changed, for any other window.
template <bool kPairs>
[[gnu::always_inline]] VELLORAN_TARGET inline bool TakePlainWindow(
    const Window& win, std::uint64_t high, std::uint64_t lfs, std::uint64_t pairCrs, bool lf,
    Byte* out, std::size_t room, PlainRun& run, unsigned lanes = 64) {
    if (!kPairs) pairCrs = 0;
    // The lanes up to the last LF, and those behind it.
    const unsigned end = lfs ? 64 - static_cast<unsigned>(std::countl_zero(lfs)) : 0;
    const std::uint64_t rest = ~LanesBelow(end);

    std::uint64_t sjis = 0, leads = 0, trails = 0;
    unsigned take = lanes;
    // A high byte outside 0xA1-0xFE: one that decides Shift_JIS, SS2, 0xA0
    // or 0xFF.
    const std::uint64_t pairBytes = high ? win.InRange(0xA1, 0xFE) : 0;
    const std::uint64_t notEuc = high & ~pairBytes;
    if (notEuc == 0 && !run.sjis) {
        // EUC-JP pairs and plain bytes: each run of high bytes paired up
        // (there is no SS2), but for a lead on the last lane, which goes on
        // in the next window.
        if (high) {
            EucCarry open;
            const EucReading euc = ReadEuc(high, high, 0, 0, 64, open);  // all pair bytes
            if (euc.misfits != 0) return false;  // a lead with a low byte for partner
            if (open.trail) take = 63;
            trails = high & ~euc.leads & LanesBelow(take);
            leads = euc.leads & LanesBelow(take);
        }
    } else {
        // Shift_JIS lines: each one with a high byte holds a byte that
        // decides Shift_JIS. An open line's part before the window was
        // copied, unless it held EUC-JP pairs, which were converted.
        sjis = notEuc & win.InRange(0x80, 0x9F) & ~win.Eq(kSs2);
        if ((sjis == 0 && !run.sjis) || (run.high && !run.sjis)) return false;
        unsigned a = 0;
        for (std::uint64_t ends = lfs; ends != 0; ends &= ends - 1) {
            const auto e = static_cast<unsigned>(std::countr_zero(ends));
            const std::uint64_t piece = LanesBelow(e) & ~LanesBelow(a);
            const bool pieceHigh = (high & piece) != 0 || (a == 0 && run.high);
            const bool decided = (sjis & piece) != 0 || (a == 0 && run.sjis);
            if (pieceHigh && !decided) return false;
            a = e + 1;
        }
        const bool goesOn = lfs == 0 && run.sjis;  // a Shift_JIS line that goes on
        if ((high & rest) != 0 && (sjis & rest) == 0 && !goesOn) return false;
    }
    // The code of the last line closed that is not empty.
    const LastFullLine last =
        FindLastFullLine(lfs, (lfs & ~(pairCrs << 1)) | pairCrs, run.r0 < run.r);
    if (last.found) {
        if ((sjis & last.lanes) != 0 || (last.open && run.sjis)) {
            run.code = kCodeSjis;
        } else if ((high & last.lanes) != 0 || (last.open && run.high)) {
            run.code = kCodeEuc;
        } else {
            run.code = kCodeJis;
        }
    }

    const Bytes64 bytes = (leads | trails) ? ConvertPairs(win, leads, trails) : win.bytes;
    // The CRs of pairs all lie before the last LF, so within take.
    unsigned dropped = 0, crs = 0;
    if (pairCrs == 0) {
        crs = StoreKept(out + run.w, bytes, ~0ull, lfs, take, lf, room - run.w);
    } else if (!lf && lfs == pairCrs << 1) {
        StoreLanes(out + run.w, bytes, take, room - run.w);
    } else {
        dropped = static_cast<unsigned>(std::popcount(pairCrs));
        crs = StoreKept(out + run.w, Compress(bytes, ~pairCrs), ~pairCrs, lfs, take - dropped, lf,
                        room - run.w);
    }
    if (lfs != 0) {
        run.r0 = run.r + end;
        run.w0 = run.w + end - dropped + crs;
        run.high = run.sjis = false;
    }
    run.high = run.high || (high & rest & LanesBelow(take)) != 0;
    run.sjis = run.sjis || (sjis & rest) != 0;
    run.r += take;
    run.w += take - dropped + crs;
    return true;
}

// TakePlainWindow over the windows that follow, as long as they are such
// and lie whole in the text and the room. Text in plain, EUC-JP or
// Shift_JIS lines is mostly such windows: this loop keeps the run in
// registers, and stays out of line so that the general loop's registers
// are not spent on it.
template <bool kPairs>
[[gnu::noinline]] VELLORAN_TARGET void TakePlainWindows(const Byte* in, std::size_t len, Byte* out,
                                                        std::size_t room, bool lf, PlainRun& into) {
    PlainRun run = into;
    while (len - run.r >= 64 && room - run.w >= kWindowRoom) {
        const Window win = LoadWindow(in + run.r, 64, 64);
        const std::uint64_t high = win.High();
        const std::uint64_t lfs = win.Eq(kLf);
        const std::uint64_t other = ~(win.SignedGt(0x1F) | high | lfs);
        const std::uint64_t pairCrs = kPairs && other ? win.Eq(kCr) & (lfs >> 1) : 0;
        // A CR on the last lane whose LF begins the next window (one CR LF
        // in 64, in a text of CR LF lines) is left to that window, where
        // the pair is whole: this one takes 63 lanes. Each call has its
        // count of lanes a constant, so the common one compiles as for 64
        // lanes alone.
        if (other != pairCrs) {
            if (!kPairs || (other & ~pairCrs) != std::uint64_t{1} << 63 || in[run.r + 63] != kCr ||
                len - run.r == 64 || in[run.r + 64] != kLf ||
                !TakePlainWindow<kPairs>(win, high, lfs, pairCrs, lf, out, room, run, 63))
                break;
            continue;
        }
        if (!TakePlainWindow<kPairs>(win, high, lfs, pairCrs, lf, out, room, run, 64)) break;
    }
    into = run;
}

// A run of JIS windows (TakeJisWindow), carried in locals: where the text
// and the result stand, the open line's start and whether it holds an
// escape sequence, SO or SI, kanji mode, and the code.
struct JisRun {
    std::size_t r, w;
    std::size_t r0, w0;  // the open line's first byte in the text and in the result
    bool controls;
    bool kanji;
    std::int32_t code;

    // The run that the open line, the modes and state start, none when
    // they cannot (katakana mode on, a high byte in the open line, or a
    // line that started in a mode on and is not walked as JIS).
    static bool From(const Text& t, JisRun& run) {
        const OpenLine& line = t.line;
        if (t.modes.kana || line.high || (line.road != Road::kJis && (line.kanji0 || line.kana0)))
            return false;
        run = {t.r, t.w, line.r0, line.w0, line.controls, t.modes.kanji, t.state.code};
        return true;
    }
    void Into(Text& t) const {
        if (r0 != t.line.r0) {  // a line break was taken: the lines closed end in ASCII
            t.line = OpenLine(r0, w0, false, false);
            t.state.kanji = false;
            t.state.kana = false;
        }
        t.line.controls = controls;
        t.line.road = Road::kJis;
        t.modes.kanji = kanji;
        t.state.code = code;
        t.r = r;
        t.w = w;
    }
};

// A window of JIS lines (no high byte) broken by LF or by CR LF pairs
// within it (pairCrs: their CRs), or within one long line, with katakana
// mode off: the JIS walk over the whole window, where a line break passes
// like plain bytes as long as kanji mode is off at it (each line then ends
// in ASCII, and the next starts so). The CR of a pair then gives way to the
// break written. Converts and stores the window and moves the run on;
// false, with nothing changed, for any other window.
[[gnu::always_inline]] VELLORAN_TARGET inline bool TakeJisWindow(WindowMasks& m, std::uint64_t lfs,
                                                                 std::uint64_t pairCrs, bool lf,
                                                                 Byte* out, std::size_t room,
                                                                 JisRun& run) {
    m.esc = m.w.Eq(kEsc);
    m.Jis();
    const JisPlan plan = PlanJis(m.square, (m.plain & ~m.esc) | lfs | pairCrs, m.esc, m.dollar,
                                 m.paren, m.bee, run.kanji, true);
    // A window with an LF closes a line in what it takes; one without is
    // within a long line, which goes on. An escape sequence or pair that
    // the window's end cuts goes on in the next window.
    const std::uint64_t closed = lfs & LanesBelow(plan.take);
    if ((lfs != 0 && closed == 0) || (plan.take < 64 && !plan.more)) return false;
    const auto last = closed ? static_cast<unsigned>(63 - std::countl_zero(closed)) : 0;
    // The CRs taken, those of the pairs closed, give way to the breaks
    // written; the lines' bytes end at them.
    // Where every line closed ends in CR LF and CR LF goes out, they are
    // stored as they are.
    std::uint64_t keep = plan.keep, breaks = closed, putCrs = closed;
    if (pairCrs != 0) {
        const std::uint64_t crsTaken = pairCrs & (closed >> 1);
        breaks = (closed & ~(crsTaken << 1)) | crsTaken;
        if (!lf && closed == crsTaken << 1) {
            putCrs = 0;
        } else {
            keep &= ~crsTaken;
        }
    }
    // The code of the lines closed: JIS, unless they are all empty.
    if (FindLastFullLine(closed, breaks, run.r0 < run.r).found) run.code = kCodeJis;

    const Bytes64 bytes = Compress(ConvertPairs(m.w, plan.leads, plan.trails), keep);
    const auto count = static_cast<unsigned>(std::popcount(keep));
    const unsigned crs = StoreKept(out + run.w, bytes, keep, putCrs, count, lf, room - run.w);
    const std::uint64_t escapes = m.esc & LanesBelow(plan.take);
    if (closed != 0) {
        run.r0 = run.r + last + 1;
        run.w0 = run.w + static_cast<unsigned>(std::popcount(keep & LanesBelow(last + 1))) + crs;
        run.controls = (escapes & ~LanesBelow(last + 1)) != 0;
    } else {
        run.controls = run.controls || escapes != 0;
    }
    run.kanji = plan.kanji;
    run.r += plan.take;
    run.w += count + crs;
    return true;
}

// TakeJisWindow over the windows that follow, as long as they are such and
// lie whole in the text and the room: JIS text is mostly such windows. Out
// of line, as TakePlainWindows.
[[gnu::noinline]] VELLORAN_TARGET void TakeJisWindows(const Byte* in, std::size_t len, Byte* out,
                                                      std::size_t room, bool lf, JisRun& into) {
    JisRun run = into;
    while (len - run.r >= 64 && room - run.w >= kWindowRoom) {
        const Window win = LoadWindow(in + run.r, 64, 64);
        WindowMasks masks{win, win.High(), win.SignedGt(0x1F)};
        const std::uint64_t lfs = win.Eq(kLf);
        const std::uint64_t other = ~(masks.plain | masks.high | lfs);
        const std::uint64_t pairCrs = other ? win.Eq(kCr) & (lfs >> 1) : 0;
        if (masks.high != 0 || (other & ~(win.Eq(kEsc) | pairCrs)) != 0 ||
            !TakeJisWindow(masks, lfs, pairCrs, lf, out, room, run))
            break;
    }
    into = run;
}


// The line road over the windows that ForLineRoad sends to it (mixed text:
// lines of different codes in turn, JIS lines with their escape sequences
// among EUC-JP or Shift_JIS ones, in the same windows), where it beats the
// planners. The windows' masks find each line's break and show what its
// bytes are; the line is taken whole by the set's run kernels where they
// take it (TakeWholeLine), else converted by ConvertLine, from its first
// byte in the state that it starts in, and followed by its break. The run
// starts with the open line at run.r (begun in the windows before, it is
// converted again from its start over what was planned of it) and scans
// from the window at `from` on; it goes on while windows for the line road
// come within kQuietWindows of each other, and stops at the start of a
// line that it leaves: one that a 0, a lone CR or the text's end may cut,
// one in a window with a 0x1A (behind which a line decided by its bytes
// before may hold bytes that the walk turns into CR or LF, which the
// planners leave to the caller), or one that the room left cannot hold
// with the padding behind it. So every line that it gives is as the
// planners' are: no CR or LF in it but its break, and no longer than it
// went in. quiet: how many windows it has gone without one for the line
// road, at the start. Out of line, as TakePlainWindows.
struct LineRun {
    std::size_t r, w;  // the next line's first byte in the text and in the result
    LineState state;   // the state that the lines taken leave
};

inline constexpr unsigned kQuietWindows = 128;

// Whether a window of 64 bytes with these high bytes and ESCs goes to the
// line road: a mixed one, and one of JIS or of plain lines on a set whose
// planner for them loses to the line road (kJisInBulk, kPlainInBulk, in
// the set's kernels.cpp). Windows of EUC-JP and Shift_JIS lines go to the
// planners.
constexpr bool ForLineRoad(std::uint64_t high, std::uint64_t esc) {
    if (high != 0) return esc != 0;
    return esc != 0 ? !kJisInBulk : !kPlainInBulk;
}

// ConvertLine for a line that TakeWholeLine leaves, in the run's state, and
// its break.
inline std::size_t ConvertLineAndBreak(const Buffers& io, std::size_t start, std::size_t size,
                                       std::size_t w, LineState& state) {
    constexpr std::uint8_t kOn = 0x80;
    ShiftState shift{state.kanji ? kOn : std::uint8_t{0}, state.kana ? kOn : std::uint8_t{0},
                     state.code};
    // The bytes behind the line (and as many behind its result) let it take
    // the line's end a block at a time.
    std::size_t n = ConvertLine(
        shift, std::string_view(reinterpret_cast<const char*>(io.in + start), size),
        reinterpret_cast<char*>(io.out + w), io.readable - (start + size));
    state = {shift.kanjiMode != 0, shift.kanaMode != 0, shift.detectedCode};
    if (!io.lf) io.out[w + n++] = kCr;
    io.out[w + n++] = kLf;
    return n;
}

[[gnu::noinline]] VELLORAN_TARGET LineRun TakeLinesOneByOne(Buffers io, std::size_t from,
                                                            LineRun run, unsigned quiet) {
    // What the open line's bytes before the window have shown; not known
    // for the line that the run starts with when it began before it.
    LineFlags open;
    bool known = run.r >= from;
    for (std::size_t p = from; io.len - p >= 64 && quiet < kQuietWindows; p += 64) {
        const Window win = LoadWindow(io.in + p, 64, 64);
        const std::uint64_t lfs = win.Eq(kLf), high = win.High();
        const std::uint64_t controls = ~(win.SignedGt(0x1F) | high | lfs);
        std::uint64_t shifts = 0, esc = 0, pairCrs = 0;
        if (controls != 0) {
            pairCrs = win.Eq(kCr) & (lfs >> 1);
            if ((win.EqAny(0, kEof) | (win.Eq(kCr) & ~pairCrs)) != 0) break;
            esc = win.Eq(kEsc);
            shifts = esc | win.EqAny(kSo, kSi);
        }
        const std::uint64_t sjis = high ? win.InRange(0x80, 0x9F) & ~win.Eq(kSs2) : 0;
        quiet = ForLineRoad(high, esc) ? 0 : quiet + 1;
        unsigned first = run.r >= p ? static_cast<unsigned>(run.r - p) : 0;
        for (std::uint64_t ends = lfs; ends != 0; ends &= ends - 1) {
            const auto e = static_cast<unsigned>(std::countr_zero(ends));
            const unsigned stop = e > 0 && ((pairCrs >> (e - 1)) & 1) ? e - 1 : e;
            const std::size_t size = p + stop - run.r;
            if (io.room - run.w < size + kLinePadding + 2) return run;
            const std::uint64_t lanes = LanesBelow(stop) & ~LanesBelow(first);
            const LineFlags flags{open.sjis || (sjis & lanes) != 0, false,
                                  open.high || (high & lanes) != 0,
                                  open.controls || (shifts & lanes) != 0};
            const std::size_t n =
                known ? TakeWholeLine(io.in + run.r, size, io.readable - run.r, io.out + run.w,
                                      io.room - run.w, io.lf, flags, run.state)
                      : kNone;
            run.w += n != kNone ? n : ConvertLineAndBreak(io, run.r, size, run.w, run.state);
            run.r = p + e + 1;
            first = e + 1;
            open = {};
            known = true;
        }
        const std::uint64_t rest = ~LanesBelow(first);
        open = {open.sjis || (sjis & rest) != 0, false, open.high || (high & rest) != 0,
                open.controls || (shifts & rest) != 0};
    }
    return run;
}

// TakeLinesOneByOne from the open line, on from a window that ForLineRoad
// sends to it (forLineRoad), or for this window alone (one that the
// planners leave); false, with nothing changed, when it took no line.
inline bool TakeLinesOneByOne(Text& t, bool forLineRoad) {
    const OpenLine& line = t.line;
    LineRun run{line.r0, line.w0, {line.kanji0, line.kana0, t.state.code}};
    run = TakeLinesOneByOne(static_cast<const Buffers&>(t), t.r, run,
                            forLineRoad ? 0 : kQuietWindows - 1);
    if (run.r == line.r0) return false;
    t.r = run.r;
    t.w = run.w;
    t.state = run.state;
    t.modes = {t.state.kanji, t.state.kana};
    t.StartLine(t.r, t.w);
    return true;
}

// Offers a window of 64 bytes of text that holds no lone CR (pairCrs: the
// CRs of CR LF pairs within it, other: its bytes that are neither plain,
// high nor LF) to the runs of windows that the planners take whole: plain,
// EUC-JP and Shift_JIS windows, then JIS ones, each kind where this set's
// bulk planners beat the line road (kBulkWindows). False, with nothing
// changed, when none takes it.
[[gnu::always_inline]] VELLORAN_TARGET inline bool TakeRunOfWindows(Text& t, WindowMasks& m,
                                                                    std::uint64_t lfs,
                                                                    std::uint64_t pairCrs,
                                                                    std::uint64_t other) {
    const Window& win = m.w;
    if (other == pairCrs) {
        PlainRun run;
        if (PlainRun::From(t, run) &&
            (other == 0 ? TakePlainWindow<false>(win, m.high, lfs, 0, t.lf, t.out, t.room, run)
                        : TakePlainWindow<true>(win, m.high, lfs, pairCrs, t.lf, t.out, t.room,
                                                run))) {
            if (other == 0) {
                TakePlainWindows<false>(t.in, t.len, t.out, t.room, t.lf, run);
            } else {
                TakePlainWindows<true>(t.in, t.len, t.out, t.room, t.lf, run);
            }
            run.Into(t);
            return true;
        }
    }
    if (m.high == 0 && (other & ~(win.Eq(kEsc) | pairCrs)) == 0) {
        JisRun jis;
        if (JisRun::From(t, jis) && TakeJisWindow(m, lfs, pairCrs, t.lf, t.out, t.room, jis)) {
            TakeJisWindows(t.in, t.len, t.out, t.room, t.lf, jis);
            jis.Into(t);
            return true;
        }
    }
    return false;
}

// Takes a whole window of 64 bytes of text and the runs of windows behind
// it where it can: one that ForLineRoad sends to the line road there (a
// mixed one, say), any other first by the runs of the planners, and by the
// line road where they leave it; each only where its line breaks are known
// (an LF, no 0, no lone CR; and no 0x1A, see TakeLinesOneByOne). False,
// with nothing changed, for a window to plan line by line.
[[gnu::always_inline]] VELLORAN_TARGET inline bool TakeWholeWindow(Text& t, WindowMasks& m,
                                                                   std::uint64_t lfs) {
    const Window& win = m.w;
    // The runs below may take the open line on: what it has shown goes with it.
    t.eof = t.eof || t.line.eof;
    const std::uint64_t other = ~(m.plain | m.high | lfs);
    const std::uint64_t pairCrs = other ? win.Eq(kCr) & (lfs >> 1) : 0;
    const bool lineRoad = ForLineRoad(m.high, other & win.Eq(kEsc));
    if (!lineRoad && TakeRunOfWindows(t, m, lfs, pairCrs, other)) return true;
    if (lfs == 0 || (other & (win.EqAny(0, kEof) | win.Eq(kCr)) & ~pairCrs) != 0) return false;
    return TakeLinesOneByOne(t, lineRoad);
}

// The line break on lane e of the window, a CR or an LF: whether it is a CR
// with its LF behind it (pair), and whether that is known (a CR on the
// text's last byte may have its LF in the text that follows).
struct BreakAt {
    bool cr;
    bool pair;
    bool known;
};

inline BreakAt ReadBreak(const Text& t, const Window& win, std::uint64_t cr, std::uint64_t lfs,
                         unsigned e) {
    if (((cr >> e) & 1) == 0) return {false, false, true};
    if (e + 1 < win.valid) return {true, ((lfs >> (e + 1)) & 1) != 0, true};
    if (t.r + e + 1 < t.len) return {true, t.in[t.r + e + 1] == kLf, true};
    return {true, false, false};
}

// A window planned line by line: each piece of a line by what its bytes
// show (PlanPiece), each line closed at its break, then the window stored.
// Moves t on; false, once the window's lines before are stored, when a
// line in it is not the bulk road's or its end is not known: the call
// ends at that line's start.
VELLORAN_TARGET inline bool PlanWindow(Text& t, WindowMasks& m, std::uint64_t lfs) {
    const Window& win = m.w;
    const std::uint64_t cr = win.Eq(kCr), zero = win.Eq(0);
    // Line ends before the text's 0 only.
    const std::uint64_t ends = (cr | lfs) & (zero ? LanesBelow(std::countr_zero(zero)) : ~0ull);
    WindowLines lines;
    unsigned a = 0;  // the open line's first lane in the window
    bool more = true;
    while (a < win.valid) {
        const std::uint64_t after = ends & ~LanesBelow(a);
        if (after == 0) {
            // The line goes on behind the window, unless the text or its 0
            // ends it.
            unsigned e = 64;
            more = win.valid == 64 && zero == 0 && PlanPiece(t, m, a, e, true, lines);
            a = e;
            break;
        }
        unsigned e = static_cast<unsigned>(std::countr_zero(after));
        const BreakAt brk = ReadBreak(t, win, cr, lfs, e);
        const bool empty = t.line.r0 == t.r + a && a == e;
        if (!brk.known || !PlanPiece(t, m, a, e, false, lines) || !CloseLine(t, empty)) {
            more = false;
            break;
        }
        PlanBreak(e, brk.cr, brk.pair, t.lf, lines);
        a = e + 1 + (brk.pair ? 1 : 0);
        t.StartLine(t.r + a, t.w + std::popcount(lines.keep) + lines.added);
    }
    const std::size_t written = StoreLines(win, lines, t.out + t.w, t.room - t.w);
    if (!more) return false;
    t.w += written;
    // Most windows are consumed whole: the next one is loaded without
    // waiting for the count.
    if (a == 64) [[likely]] {
        t.r += 64;
    } else {
        t.r += a;
    }
    return true;
}

VELLORAN_TARGET LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable,
                                           Byte* __restrict out, std::size_t room, bool lf,
                                           LineState& lineState) {
    // The state in a local of its own: the compiler must take any store to
    // out for one that may change what a reference points to.
    Text t(in, len, readable, out, room, lf, lineState);
    bool full = false;
    while (t.r < t.len) {
        if (t.room - t.w < kWindowRoom) {
            full = true;
            break;
        }
        const Window win = LoadWindow(t.in + t.r, t.len - t.r, t.readable - t.r);
        WindowMasks masks{win, win.High(), win.SignedGt(0x1F)};
        const std::uint64_t lfs = win.Eq(kLf);
        if (win.valid == 64 && TakeWholeWindow(t, masks, lfs)) continue;
        if (!PlanWindow(t, masks, lfs)) break;
    }
    lineState = t.state;
    return {t.line.r0, t.line.w0, full, t.eof};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
