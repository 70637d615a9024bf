// Whole lines, written once for every vector set (ConvertLines). A window of
// 64 bytes is loaded at the start of a line; one set of masks finds the
// line breaks in it, tells each line's code and plans its conversion, and
// every line that ends in the window is converted and stored at once, line
// breaks included: kept as they are where they are the break written,
// dropped or put in between the kept lanes where not. The next window
// starts at the first line that the window does not hold whole. A line
// longer than a window is scanned to its end and then converted by the run
// kernels (wholeline.h). Included by each set's kernels.cpp (see
// copy_plain.h), after euc_runs.h and jis_runs.h.
#ifndef VELLORAN_KERNEL_SET
#error "a set's kernels.cpp defines VELLORAN_KERNEL_SET before it includes this"
#endif

#include "conv/internal/wholeline.h"
#include "conv/sjisconv.h"

namespace sjisconv::kernels::VELLORAN_KERNEL_SET {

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
    std::uint64_t eucLeads = 0;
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
    // The EUC-JP lead bytes: each run of high bytes paired from its start
    // (no run crosses a line break).
    std::uint64_t EucLeads() {
        if (!paired) eucLeads = PairLeads(high);
        paired = true;
        return eucLeads;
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

// Plans the line on lanes [a, e) of the window into out and moves state on;
// false, with neither changed, when the line is the line road's. The rules
// are those of TakeWholeLine, but for EUC-JP and JIS in ASCII, where every
// byte other than ESC, SO, SI and 0x1A passes (EUC-JP) and every byte other
// than ESC, SO and SI (JIS).
VELLORAN_TARGET inline bool PlanLine(WindowMasks& m, unsigned a, unsigned e, WindowLines& out,
                                     LineState& state) {
    const std::uint64_t line = LanesBelow(e) & ~LanesBelow(a);
    if (line == 0) return true;
    if ((line & ~m.plain) == 0 && !state.kanji && !state.kana) {
        out.keep |= line;  // plain ASCII
        state.code = kCodeJis;
        return true;
    }
    m.Class();
    const std::uint64_t high = m.high & line;
    if (high) {
        if ((line & m.sjis) && !(line & m.eof)) {
            out.keep |= line;
            state.code = kCodeSjis;
            return true;
        }
        if (state.kana || (high & ~m.euc) || (line & (m.eof | m.esc | m.shifts))) return false;
        const std::uint64_t leads = m.EucLeads() & line;
        if (leads & ~(m.high >> 1)) return false;  // a lead byte without its partner
        out.keep |= line;
        out.leads |= leads;
        out.trails |= high & ~leads;
        state.code = kCodeEuc;
        return true;
    }
    if ((state.kana && !state.kanji) || (line & m.shifts)) return false;
    if (!state.kanji && !(line & m.esc)) {
        out.keep |= line;
        state.code = kCodeJis;
        return true;
    }
    m.Jis();
    const unsigned size = e - a;
    const std::uint64_t in = LanesBelow(size);
    const JisPlan plan =
        PlanJis((m.square >> a) & in, (line & ~m.esc) >> a, (m.esc >> a) & in, (m.dollar >> a) & in,
                (m.paren >> a) & in, (m.bee >> a) & in, state.kanji, false);
    if (plan.take < size) return false;
    out.keep |= plan.keep << a;
    out.leads |= plan.leads << a;
    out.trails |= plan.trails << a;
    state.kanji = plan.kanji;
    if (plan.escaped) state.kana = false;
    state.code = kCodeJis;
    return true;
}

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

// The flags of the lanes `lanes` of a window.
VELLORAN_TARGET inline LineFlags FlagsOf(const Window& w, std::uint64_t lanes) {
    LineFlags flags;
    if ((lanes & ~w.SignedGt(0x1F)) == 0) return flags;  // 0x20-0x7F only
    const std::uint64_t high = w.High() & lanes;
    flags.high = high != 0;
    flags.sjis = high && (w.InRange(0x80, 0x9F) & ~w.Eq(kSs2) & lanes);
    flags.eof = (w.Eq(kEof) & lanes) != 0;
    flags.controls = (w.EqAny(kEsc, kSo, kSi) & lanes) != 0;
    return flags;
}

VELLORAN_TARGET LinesProgress ConvertLines(const Byte* in, std::size_t len, std::size_t readable,
                                           Byte* out, std::size_t room, bool lf, LineState& state) {
    std::size_t r = 0, w = 0;
    while (r < len) {
        if (room - w < kWindowRoom) return {r, w, true};
        const Window win = LoadWindow(in + r, len - r, readable - r);
        const std::uint64_t cr = win.Eq(kCr), lfs = win.Eq(kLf), zero = win.Eq(0);
        // Line ends before the text's 0 only.
        const std::uint64_t ends = (cr | lfs) & (zero ? LanesBelow(std::countr_zero(zero)) : ~0ull);
        WindowMasks masks{win, win.High(), win.SignedGt(0x1F)};
        WindowLines lines;
        unsigned a = 0;  // the next line's first lane
        bool stop = false;
        while (a < win.valid) {
            const std::uint64_t after = ends & ~LanesBelow(a);
            if (after == 0) break;
            const auto e = static_cast<unsigned>(std::countr_zero(after));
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
            if (!PlanLine(masks, a, e, lines, state)) {
                stop = true;
                break;
            }
            PlanBreak(e, isCr, pair, lf, lines);
            a = e + 1 + (pair ? 1 : 0);
        }
        w += StoreLines(win, lines, out + w, room - w);
        r += a;
        if (stop) break;
        if (a > 0) continue;

        // No line ends in the window: one cut by the text's end, one with
        // the text's 0 in it, or a long one, scanned to its end first.
        if (win.valid < 64 || zero) break;
        LineFlags flags = FlagsOf(win, ~0ull);
        std::size_t end = 64;
        for (;;) {
            if (end >= len - r) return {r, w, false};
            const Window next = LoadWindow(in + r + end, len - r - end, readable - r - end);
            const std::uint64_t stops = next.EqAny(kCr, kLf, 0);
            if (stops == 0) {
                flags |= FlagsOf(next, next.inLine);
                end += next.valid;
                continue;
            }
            const auto at = static_cast<unsigned>(std::countr_zero(stops));
            flags |= FlagsOf(next, LanesBelow(at));
            end += at;
            break;
        }
        if (in[r + end] == 0) break;
        std::size_t next = end + 1;
        if (in[r + end] == kCr) {
            if (r + next == len) break;
            if (in[r + next] == kLf) ++next;
        }
        if (room - w < end + 2) return {r, w, true};
        const std::size_t n = TakeWholeLine<EucRuns, JisRuns>(in + r, end, readable - r, out + w,
                                                              room - w, lf, flags, state);
        if (n == kNone) break;
        w += n;
        r += next;
    }
    return {r, w, false};
}

}  // namespace sjisconv::kernels::VELLORAN_KERNEL_SET
