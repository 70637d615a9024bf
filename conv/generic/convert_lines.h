// Whole lines, written once for every vector set (ConvertLines). The text
// goes by in windows of 64 bytes, each starting where the last one stopped;
// one set of masks finds the line breaks in a window, and every piece of a
// line in it is planned by what the line's bytes have shown so far: copied
// (plain bytes, or a Shift_JIS line), its EUC-JP pairs converted, or walked
// as JIS from the modes it starts in. The window is then converted and
// stored at once, line breaks included: kept as they are where they are the
// break written, dropped or put in between the kept lanes where not. A line
// is taken at its break, when its code is known; a line that turns out to
// be Shift_JIS after a part of it was converted otherwise has that part
// copied again, and one that the bulk road does not take ends the call at
// its start. Included by each set's kernels.cpp (see copy_plain.h).
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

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

// The line from the start of the current window on is no longer walked as
// JIS or converted as EUC-JP but copied: its part in the windows before,
// out[w0, w), is copied again from the text, in[r0, r). Undoes what the
// JIS walk did to the modes. False when out[0, room) has no room for it and
// a window behind it.
inline bool CopyAgain(OpenLine& line, const Byte* in, std::size_t r, Byte* out, std::size_t room,
                      std::size_t& w, Modes& modes) {
    if (r > line.r0) {  // else the line starts in this window: nothing of it is out yet
        const std::size_t size = r - line.r0;
        if (room - line.w0 < size + kWindowRoom) return false;
        std::memcpy(out + line.w0, in + line.r0, size);
        w = line.w0 + size;
    }
    modes = {line.kanji0, line.kana0};
    line.road = Road::kCopy;
    return true;
}

// Plans the open line's lanes [a, e) of the window into out; `open`: the
// line goes on behind them. Returns false when the line cannot be the bulk
// road's. A pair or an escape sequence that the window's end cuts moves e
// back to its start, for the next window.
[[gnu::always_inline]] VELLORAN_TARGET inline bool PlanPiece(
    WindowMasks& m, unsigned a, unsigned& e, bool open, OpenLine& line, Modes& modes,
    WindowLines& out, const Byte* in, std::size_t r, Byte* to, std::size_t room, std::size_t& w) {
    const std::uint64_t piece = LanesBelow(e) & ~LanesBelow(a);
    if (piece == 0) return true;
    if ((piece & ~m.plain) == 0 && line.road != Road::kJis) {
        out.keep |= piece;  // plain bytes: copied, and the same as EUC-JP
        return true;
    }
    m.Class();
    const std::uint64_t high = m.high & piece;
    line.high = line.high || high != 0;
    line.sjis = line.sjis || (piece & m.sjis) != 0;
    line.eof = line.eof || (piece & m.eof) != 0;
    line.controls = line.controls || (piece & (m.esc | m.shifts)) != 0;
    if (line.high) {
        // Shift_JIS (copied) or EUC-JP: a JIS line no more.
        if ((line.road == Road::kJis || (line.sjis && line.road == Road::kEuc)) &&
            !CopyAgain(line, in, r, to, room, w, modes))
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
        const std::uint64_t leads = pairs.leads & piece;
        const std::uint64_t taken = LanesBelow(e) & ~LanesBelow(a);
        out.keep |= taken;
        out.leads |= leads & taken;
        out.trails |= high & ~leads & taken;
        return true;
    }
    if (line.road == Road::kCopy && line.controls && !(modes.kana && !modes.kanji))
        line.road = Road::kJis;  // the bytes before were plain: the JIS walk copies them
    if (line.road == Road::kCopy) {
        out.keep |= piece;
        return true;
    }
    m.Jis();
    const unsigned size = e - a;
    const std::uint64_t lanes = LanesBelow(size);
    const JisPlan plan =
        PlanJis(Down(m.square, a) & lanes, Down(piece & ~(m.esc | m.shifts), a),
                Down(m.esc, a) & lanes, Down(m.dollar, a) & lanes, Down(m.paren, a) & lanes,
                Down(m.bee, a) & lanes, modes.kanji, false);
    if (plan.take < size) {
        // A kanji lead on the last lane, or an ESC on one of the last two,
        // goes on in the next window.
        if (!(open && e == 64 && plan.take + 2 >= size)) return false;
        e = a + plan.take;
    }
    out.keep |= Up(plan.keep, a);
    out.leads |= Up(plan.leads, a);
    out.trails |= Up(plan.trails, a);
    modes.kanji = plan.kanji;
    if (plan.escaped) modes.kana = false;
    return true;
}

// The open line has ended: decides its code by the rules of TakeWholeLine
// (scalar/convert_lines.cpp), but for EUC-JP and ASCII JIS lines, where
// every byte less than 0x80 but ESC, SO, SI (and 0x1A, for EUC-JP) passes.
// False when the bulk road does not take the line.
inline bool CloseLine(const OpenLine& line, bool empty, Modes& modes, LineState& state) {
    std::int32_t code = state.code;  // an empty line leaves it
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
    state = {modes.kanji, modes.kana, code};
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
    static bool From(const OpenLine& line, const Modes& modes, const LineState& state,
                     std::size_t r, std::size_t w, PlainRun& run) {
        if (modes.kanji || modes.kana || line.road == Road::kJis || line.badEuc ||
            line.controls || line.eof || (line.high && !line.sjis && line.road != Road::kEuc))
            return false;
        run = {r, w, line.r0, line.w0, line.high, line.sjis, state.code};
        return true;
    }
    void Into(OpenLine& line, LineState& state, std::size_t& rAt, std::size_t& wAt) const {
        if (r0 != line.r0) line = OpenLine(r0, w0, false, false);  // a line break was taken
        line.high = high;
        line.sjis = sjis;
        line.road = high && !sjis ? Road::kEuc : Road::kCopy;
        state.code = code;
        rAt = r;
        wAt = w;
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
    Byte* out, std::size_t room, PlainRun& run) {
    if (!kPairs) pairCrs = 0;
    // The lanes up to the last LF, and those behind it.
    const unsigned end = lfs ? 64 - static_cast<unsigned>(std::countl_zero(lfs)) : 0;
    const std::uint64_t rest = ~LanesBelow(end);

    std::uint64_t sjis = 0, leads = 0, trails = 0;
    unsigned take = 64;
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
        if (other != pairCrs ||
            !TakePlainWindow<kPairs>(win, high, lfs, pairCrs, lf, out, room, run))
            break;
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
    static bool From(const OpenLine& line, const Modes& modes, const LineState& state,
                     std::size_t r, std::size_t w, JisRun& run) {
        if (modes.kana || line.high || (line.road != Road::kJis && (line.kanji0 || line.kana0)))
            return false;
        run = {r, w, line.r0, line.w0, line.controls, modes.kanji, state.code};
        return true;
    }
    void Into(OpenLine& line, Modes& modes, LineState& state, std::size_t& rAt,
              std::size_t& wAt) const {
        if (r0 != line.r0) {  // a line break was taken: the lines closed end in ASCII
            line = OpenLine(r0, w0, false, false);
            state.kanji = false;
            state.kana = false;
        }
        line.controls = controls;
        line.road = Road::kJis;
        modes.kanji = kanji;
        state.code = code;
        rAt = r;
        wAt = w;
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

// The next commonest window, planned line by line: one of plain bytes, ESC
// and high bytes only, broken by LF or by CR LF pairs within it (pairCrs:
// their CRs, which give way to the break written), with katakana mode off;
// its lines in any code the bulk road takes (JIS ones walked from the kanji
// mode they start in). Converts and stores it and moves r, w, the open
// line, the modes and state on; false, with nothing changed, when a line in
// it needs more.
VELLORAN_TARGET inline bool TakeMixedWindow(WindowMasks& m, std::uint64_t lfs,
                                            std::uint64_t pairCrs, bool lf, OpenLine& line,
                                            Modes& modes, LineState& state, std::size_t& r,
                                            Byte* out, std::size_t room, std::size_t& w) {
    if (modes.kana || line.badEuc || line.eof || line.kana0) return false;
    m.esc = m.w.Eq(kEsc);
    // The window read as EUC-JP without SS2, which no bulk line holds: a
    // high byte outside 0xA1-0xFE is a misfit, so is a lead whose partner
    // is a low byte or a line's break.
    std::uint64_t sjis = 0;
    EucReading pairs{0, 0};
    EucCarry open;
    if (m.high) {
        sjis = m.w.InRange(0x80, 0x9F) & ~m.w.Eq(kSs2);
        pairs = ReadEuc(m.high, m.w.InRange(0xA1, 0xFE), 0, 0, 64, open);
    }
    if (m.esc) m.Jis();
    std::uint64_t keep = 0, leads = 0, trails = 0;
    unsigned take = 64;
    bool kanji = modes.kanji;
    LineState after = state;
    unsigned a = 0;
    bool high = false, decided = false, escaped = false;
    Road road = line.road;
    for (std::uint64_t ends = lfs;; ends &= ends - 1) {
        const bool closes = ends != 0;
        const unsigned e = closes ? static_cast<unsigned>(std::countr_zero(ends)) : 64;
        // The line's bytes end at its break: the CR of a pair, or the LF.
        const unsigned stop = closes && e > a && ((pairCrs >> (e - 1)) & 1) ? e - 1 : e;
        const std::uint64_t piece = LanesBelow(stop) & ~LanesBelow(a);
        const bool first = a == 0;
        high = (m.high & piece) != 0 || (first && line.high);
        decided = (sjis & piece) != 0 || (first && line.sjis);
        escaped = (m.esc & piece) != 0 || (first && line.controls);
        if (!first) road = kanji ? Road::kJis : Road::kCopy;
        std::int32_t code;
        if (decided) {
            // Shift_JIS: copied, and so far too.
            if (first && (road == Road::kJis || (road == Road::kEuc && line.high))) return false;
            keep |= piece;
            road = Road::kCopy;
            code = kCodeSjis;
        } else if (high) {
            if (escaped || road == Road::kJis || (pairs.misfits & piece) != 0) return false;
            if (!closes && open.trail) take = 63;  // the lead's partner is in the next window
            keep |= piece;
            leads |= pairs.leads & piece;
            trails |= m.high & ~pairs.leads & piece;
            road = Road::kEuc;
            code = kCodeEuc;
        } else if (escaped || road == Road::kJis) {
            const unsigned size = stop - a;
            const std::uint64_t lanes = LanesBelow(size);
            const JisPlan plan =
                PlanJis(Down(m.square, a) & lanes, Down(piece & m.plain & ~m.esc, a),
                        Down(m.esc, a) & lanes, Down(m.dollar, a) & lanes, Down(m.paren, a) & lanes,
                        Down(m.bee, a) & lanes, kanji, false);
            if (plan.take < size) {
                if (closes || plan.take + 2 < size) return false;
                take = a + plan.take;  // the cut sequence or pair goes on in the next window
            }
            keep |= Up(plan.keep, a);
            leads |= Up(plan.leads, a);
            trails |= Up(plan.trails, a);
            kanji = plan.kanji;
            road = Road::kJis;
            code = kCodeJis;
        } else {
            keep |= piece;  // plain bytes with both modes off
            code = kCodeJis;
        }
        if (!closes) break;
        if (piece != 0 || (first && line.r0 < r)) after.code = code;
        after.kanji = kanji;
        keep |= std::uint64_t{1} << e;  // the LF
        a = e + 1;
    }
    // Where every line of the window ends in CR LF and CR LF goes out, the
    // CRs are stored as they are.
    std::uint64_t putCrs = lfs;
    if (pairCrs != 0 && !lf && lfs == pairCrs << 1) {
        keep |= pairCrs;
        putCrs = 0;
    }
    keep &= LanesBelow(take);
    leads &= LanesBelow(take);
    trails &= LanesBelow(take);

    Bytes64 bytes = (leads | trails) ? ConvertPairs(m.w, leads, trails) : m.w.bytes;
    const auto count = static_cast<unsigned>(std::popcount(keep));
    if ((keep & (keep + 1)) != 0) bytes = Compress(bytes, keep);
    const unsigned crs = StoreKept(out + w, bytes, keep, putCrs, count, lf, room - w);
    const std::size_t written = count + crs;
    if (lfs != 0) {
        line = OpenLine(r + a, w + std::popcount(keep & LanesBelow(a)) + crs, after.kanji, false);
        after.kana = false;
        state = after;
    }
    line.high = high;
    line.sjis = decided;
    line.controls = escaped;
    line.road = road;
    modes.kanji = kanji;
    r += take;
    w += written;
    return true;
}

VELLORAN_TARGET LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable,
                                           Byte* __restrict out, std::size_t room, bool lf,
                                           LineState& lineState) {
    // The state in a local of its own: the compiler must take any store to
    // out for one that may change what a reference points to.
    LineState state = lineState;
    const auto done = [&](std::size_t read, std::size_t written, bool full) {
        lineState = state;
        return LinesProgress{read, written, full};
    };
    std::size_t r = 0, w = 0;
    Modes modes{state.kanji, state.kana};
    OpenLine line(0, 0, state.kanji, state.kana);
    while (r < len) {
        if (room - w < kWindowRoom) return done(line.r0, line.w0, true);
        const Window win = LoadWindow(in + r, len - r, readable - r);
        WindowMasks masks{win, win.High(), win.SignedGt(0x1F)};
        const std::uint64_t lfs = win.Eq(kLf);
        if (win.valid == 64) {
            // No byte but plain ones, high ones, LF and the CRs of CR LF
            // pairs within the window; or, with no high byte or planned
            // line by line, ESC too (no lone CR, no 0, no other control).
            const std::uint64_t other = ~(masks.plain | masks.high | lfs);
            const std::uint64_t pairCrs = other ? win.Eq(kCr) & (lfs >> 1) : 0;
            PlainRun run;
            if (other == pairCrs && PlainRun::From(line, modes, state, r, w, run) &&
                (other == 0
                     ? TakePlainWindow<false>(win, masks.high, lfs, 0, lf, out, room, run)
                     : TakePlainWindow<true>(win, masks.high, lfs, pairCrs, lf, out, room, run))) {
                if (other == 0) {
                    TakePlainWindows<false>(in, len, out, room, lf, run);
                } else {
                    TakePlainWindows<true>(in, len, out, room, lf, run);
                }
                run.Into(line, state, r, w);
                continue;
            }
            if ((other & ~(win.Eq(kEsc) | pairCrs)) == 0) {
                JisRun jis;
                if (masks.high == 0 && JisRun::From(line, modes, state, r, w, jis) &&
                    TakeJisWindow(masks, lfs, pairCrs, lf, out, room, jis)) {
                    TakeJisWindows(in, len, out, room, lf, jis);
                    jis.Into(line, modes, state, r, w);
                    continue;
                }
                if (lfs != 0 &&
                    TakeMixedWindow(masks, lfs, pairCrs, lf, line, modes, state, r, out, room, w))
                    continue;
            }
        }
        const std::uint64_t cr = win.Eq(kCr), zero = win.Eq(0);
        // Line ends before the text's 0 only.
        const std::uint64_t ends = (cr | lfs) & (zero ? LanesBelow(std::countr_zero(zero)) : ~0ull);
        WindowLines lines;
        unsigned a = 0;  // the open line's first lane in the window
        unsigned take;   // the lanes that the window consumes
        bool stop = false;
        for (;;) {
            if (a >= win.valid) {
                take = a;
                break;
            }
            const std::uint64_t after = ends & ~LanesBelow(a);
            if (after == 0) {
                // The line goes on behind the window, unless the text or
                // its 0 ends it.
                unsigned e = 64;
                stop = win.valid < 64 || zero != 0 ||
                       !PlanPiece(masks, a, e, true, line, modes, lines, in, r, out, room, w);
                take = e;
                break;
            }
            unsigned e = static_cast<unsigned>(std::countr_zero(after));
            const bool isCr = (cr >> e) & 1;
            bool pair = false;
            if (isCr) {
                if (e + 1 < win.valid) {
                    pair = (lfs >> (e + 1)) & 1;
                } else if (r + e + 1 < len) {
                    pair = in[r + e + 1] == kLf;
                } else {
                    stop = true;  // a CR at the text's end: its LF may follow
                    break;
                }
            }
            const bool empty = line.r0 == r + a && a == e;
            if (!PlanPiece(masks, a, e, false, line, modes, lines, in, r, out, room, w) ||
                !CloseLine(line, empty, modes, state)) {
                stop = true;
                break;
            }
            PlanBreak(e, isCr, pair, lf, lines);
            a = e + 1 + (pair ? 1 : 0);
            line = OpenLine(r + a, w + std::popcount(lines.keep) + lines.added, modes.kanji,
                            modes.kana);
        }
        if (stop) {
            StoreLines(win, lines, out + w, room - w);
            return done(line.r0, line.w0, false);
        }
        w += StoreLines(win, lines, out + w, room - w);
        // Most windows are consumed whole: the next one is loaded without
        // waiting for the count.
        if (take == 64) [[likely]] {
            r += 64;
        } else {
            r += take;
        }
    }
    return done(line.r0, line.w0, false);
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
