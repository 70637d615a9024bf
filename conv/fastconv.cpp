#include "fastconv.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sjisconv.h"

namespace sjisconv {

namespace {

using Byte = std::uint8_t;

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
constexpr Byte kOn = 0x80;

constexpr bool InRange(Byte c, Byte lo, Byte hi) {
    return static_cast<Byte>(c - lo) <= static_cast<Byte>(hi - lo);
}

// JisRowCellToSjis for a row and a cell both in 0x21-0x7E: two rows share a
// lead byte, an odd row takes the trail bytes 0x40-0x9E (skipping 0x7F), an
// even row 0x9F-0xFC.
constexpr SjisPair SquarePair(Byte row, Byte cell) {
    const int q = (row - 0x21) >> 1;
    const int lead = q + (q > 30 ? 0xC1 : 0x81);
    const int trail = (row & 1) ? cell + 0x1F + (cell > 0x5F ? 1 : 0) : cell + 0x7E;
    return {static_cast<Byte>(lead), static_cast<Byte>(trail)};
}

// A row in 0x21-0x7E with any cell byte: the plain arithmetic outside the
// square.
SjisPair RowCellPair(Byte row, Byte cell) {
    return InRange(cell, 0x21, 0x7E) ? SquarePair(row, cell) : JisRowCellToSjis(row, cell);
}

#if defined(__SSE2__)

using Block = __m128i;
constexpr std::size_t kBlock = 16;

[[gnu::always_inline]] inline Block Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
[[gnu::always_inline]] inline unsigned Lanes(Block v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
[[gnu::always_inline]] inline unsigned Equal(Block v, int b) {
    return Lanes(_mm_cmpeq_epi8(v, Splat(b)));
}
// Lanes whose byte lies in lo..hi.
[[gnu::always_inline]] inline unsigned Within(Block v, int lo, int hi) {
    const Block x = _mm_sub_epi8(v, Splat(lo));
    return Lanes(_mm_cmpeq_epi8(_mm_min_epu8(x, Splat(hi - lo)), x));
}

// The lanes of a 16-bit mask as bytes 0xFF or 0x00.
[[gnu::always_inline]] inline Block Expand(unsigned bits) {
    Block x = _mm_cvtsi32_si128(static_cast<int>(bits));
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);  // low mask byte in lanes 0-7, high in 8-15
    const Block bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
}

[[gnu::always_inline]] inline Block Blend(Block mask, Block a, Block b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// SquarePair on the 7-bit values of whole lanes, each lane taken as a lead
// byte and as a trail byte behind the lane before it.
struct PairLanes {
    Block lead;
    Block trail;
};

// `before` holds for each lane the byte of the lane before it.
[[gnu::always_inline]] inline PairLanes PairCandidates(Block v, Block before) {
    const Block c = _mm_and_si128(v, Splat(0x7F));
    // (c - 0x21) / 2 + 0x81 is the rounded-up half of c plus 0x70; the rows
    // from 0x5F on go on at lead byte 0xE0.
    const Block lead = _mm_add_epi8(_mm_add_epi8(_mm_avg_epu8(c, _mm_setzero_si128()), Splat(0x70)),
                                    _mm_and_si128(_mm_cmpgt_epi8(c, Splat(0x5E)), Splat(0x40)));
    // An even row: c + 0x7E. An odd row: c + 0x1F, and one more from 0x60 on.
    const Block oddRow = _mm_cmpeq_epi8(_mm_and_si128(before, Splat(1)), Splat(1));
    const Block oddShift = _mm_add_epi8(Splat(0x5F), _mm_cmpgt_epi8(c, Splat(0x5F)));
    const Block trail = _mm_sub_epi8(_mm_add_epi8(c, Splat(0x7E)), _mm_and_si128(oddRow, oddShift));
    return {lead, trail};
}

// 16 bytes from p + at; those at or past readable come as 0.
[[gnu::always_inline]] inline Block LoadAt(const Byte* p, std::size_t at, std::size_t readable) {
    if (at + kBlock <= readable) return _mm_loadu_si128(reinterpret_cast<const Block*>(p + at));
    alignas(16) Byte tail[kBlock] = {};
    std::memcpy(tail, p + at, readable - at);
    return _mm_load_si128(reinterpret_cast<const Block*>(tail));
}

#endif

// What the driver needs to know of a line before it walks it.
struct Shape {
    std::int32_t code;   // ClassifyLine's decision
    std::size_t length;  // the bytes before the first 0
};

// ClassifyLine's decision over p[0, size), size being at most readable,
// where p[0, from) holds only bytes 0x20-0x7F, which change nothing.
//  - Any byte in 0x80-0x9F other than SS2 decides Shift_JIS for good.
//  - The pairing walk lands on the first byte of the last run of high bytes
//    (a low byte before it is either stepped on or taken as a partner), so a
//    high byte is left without partner exactly when the run that ends the
//    scanned part has an odd length.
//  - After the last SS2 the watch is decided by the next high byte alone.
Shape Classify(const Byte* p, std::size_t from, std::size_t size,
               [[maybe_unused]] std::size_t readable) {
    std::size_t end = size;  // the scanned part ends at the first 0, 0x1A, CR or LF
    bool anyHigh = false;
    std::size_t lastSs2 = kUnknown;
#if defined(__SSE2__)
    for (std::size_t i = from; i < size; i += kBlock) {
        const Block v = LoadAt(p, i, readable);
        const auto valid = static_cast<unsigned>(std::min(kBlock, size - i));
        const unsigned stops =
            Equal(v, 0) | Equal(v, kEof) | Equal(v, kCr) | Equal(v, kLf) | (1u << valid);
        const auto limit = static_cast<unsigned>(std::countr_zero(stops));
        const unsigned scanned = (1u << limit) - 1;
        if (Lanes(v) & scanned) {
            anyHigh = true;
            const unsigned ss2 = Equal(v, kSs2) & scanned;
            if (Within(v, 0x80, 0x9F) & ~ss2 & scanned) {
                end = kUnknown;  // Shift_JIS; the length is still to be found
                break;
            }
            if (ss2) lastSs2 = i + 31 - static_cast<std::size_t>(std::countl_zero(ss2));
        }
        if (limit < valid) {
            end = i + limit;
            break;
        }
    }
#else
    for (std::size_t i = from; i < size; ++i) {
        const Byte c = p[i];
        if (c == 0 || c == kEof || c == kCr || c == kLf) {
            end = i;
            break;
        }
        if (c < 0x80) continue;
        anyHigh = true;
        if (c == kSs2) {
            lastSs2 = i;
        } else if (c <= 0x9F) {
            end = kUnknown;
            break;
        }
    }
#endif
    const auto lengthFrom = [&](std::size_t at) {
        const void* zero = std::memchr(p + at, 0, size - at);
        return zero ? static_cast<std::size_t>(static_cast<const Byte*>(zero) - p) : size;
    };
    if (end == kUnknown) return {kCodeSjis, lengthFrom(from)};
    const std::size_t length = end == size ? size : lengthFrom(end);
    if (!anyHigh) return {kCodeJis, length};
    if (p[end - 1] >= 0x80) {
        std::size_t start = end - 1;
        while (start > 0 && p[start - 1] >= 0x80) --start;
        if ((end - start) % 2 != 0) return {kCodeSjis, length};
    }
    if (lastSs2 != kUnknown) {
        for (std::size_t i = lastSs2 + 1; i < end; ++i) {
            if (p[i] < 0x80) continue;
            if (!InRange(p[i], 0xA1, 0xDF)) return {kCodeSjis, length};
            break;
        }
    }
    return {kCodeEuc, length};
}

struct Buffers {
    const Byte* in;
    Byte* out;
    std::size_t readable;  // in[0, readable) may be read
    std::size_t writable;  // out[0, writable) may be written
    bool inPlace;          // out == in
};

// The walk of one line, with a read cursor r_ over the line and a write
// cursor w_ over the result, w_ <= r_. In the step routines' terms the
// working copy is out_[0, w_) followed by the line's bytes from r_ on up to
// end_, then a 0; the position of the walk is w_.
//  - A removal only moves r_ on; with stopAtLf it also cuts the line at the
//    first LF behind the removed bytes.
//  - The JIS step's clearing of the two bytes after an ESC is not written
//    ahead: the bytes before clr_ are read with their high bit cleared. A
//    byte that becomes 0 this way ends the line there.
//  - A 0 written at the position ends the result (zeroAt_), while the walk
//    goes on over the rest, for the modes, as the step routines' walk does.
// kPadded: the line is followed by kLinePadding readable bytes and the
// result buffer, of its own, has kLinePadding bytes to spare, so that every
// block of the line can be loaded and stored whole without a check.
template <bool kPadded>
class Walker {
public:
    // Starts the walk at `from`, the bytes before it being done. A
    // speculative walk takes the line for JIS without knowing its code: it
    // gives up (Bailed) at the first high byte or 0 that it meets.
    Walker(const Buffers& b, std::size_t n, std::size_t from, bool speculative = false)
        : in_(b.in),
          out_(b.out),
          readable_(b.readable),
          writable_(b.writable),
          inPlace_(b.inPlace),
          n_(n),
          end_(n),
          r_(from),
          w_(from),
          speculative_(speculative) {}

    // Hands the modes that the walk has left to the unit-wide state.
    void Commit() const {
        KanjiMode = kanji_;
        KanaMode = kana_;
    }

    [[gnu::always_inline]] std::size_t WalkJis() {
        while (r_ < end_ && !bailed_) {
            if (kPadded && (kanji_ || !kana_)) {
                JisRunsWide();
            } else if (kanji_) {
                KanjiRuns();
            } else if (!kana_) {
                PlainRuns();
            }
            if (r_ >= end_) break;
            if (!TakeCommonEscape()) JisStep();
        }
        return Result();
    }

    [[gnu::always_inline]] std::size_t WalkEuc() {
        while (r_ < end_) {
            if (!kana_) EucRuns();
            if (r_ < end_) EucStep();
        }
        return Result();
    }

    // Converts the line as EUC-JP as far as it holds only bytes 0x20-0x7F
    // and whole two-byte characters of 0xA1-0xFE, and tells whether a high
    // byte was among them; Position() is then where it stopped. A whole line
    // of that form with a high byte is decided EUC-JP; without one, it is
    // plain. Needs katakana mode off.
    [[gnu::always_inline]] bool TryEuc() {
        EucRuns();
        return sawHigh_;
    }

    [[gnu::always_inline]] std::size_t Position() const { return r_; }
    [[gnu::always_inline]] bool Bailed() const { return bailed_; }

private:
    [[gnu::always_inline]] std::size_t Result() const { return zeroAt_ != kUnknown ? zeroAt_ : w_; }

    [[gnu::always_inline]] void Emit(Byte c) {
        if (c == 0 && zeroAt_ == kUnknown) zeroAt_ = w_;
        out_[w_++] = c;
    }

    [[gnu::always_inline]] void EmitPair(SjisPair p) {
        out_[w_] = p.lead;
        out_[w_ + 1] = p.trail;
        w_ += 2;
    }

    // RemoveBytes' LF rule: the line now ends at the first LF from r_ on.
    [[gnu::always_inline]] void CutAtLf() {
        const std::size_t cleared = std::min(clr_, end_);
        for (std::size_t i = r_; i < cleared; ++i) {
            if ((in_[i] & 0x7F) == kLf) {
                end_ = i;
                return;
            }
        }
        // The bytes from `from` on are unchanged; the first LF among them is
        // looked for once and kept while the walk has not passed it.
        const std::size_t from = std::max(r_, clr_);
        if (lf_ == kUnknown || lf_ < from) {
            const void* hit = std::memchr(in_ + from, kLf, n_ - from);
            lf_ = hit ? static_cast<std::size_t>(static_cast<const Byte*>(hit) - in_) : n_;
        }
        end_ = std::min(end_, lf_);
    }

    // ESC $ B and ESC ( B, the sequences of nearly every JIS text, without
    // the general step.
    [[gnu::always_inline]] bool TakeCommonEscape() {
        if (in_[r_] != kEsc || r_ + 2 >= end_ || in_[r_ + 2] != 'B') return false;
        if (in_[r_ + 1] == '$') {
            kanji_ = kOn;
            kana_ = 0;
        } else if (in_[r_ + 1] == '(') {
            kanji_ = 0;
            kana_ = 0;
        } else {
            return false;
        }
        r_ += 3;
        return true;
    }

    [[gnu::always_inline]] void JisStep() {
        if (speculative_) {
            // The step looks at most two bytes ahead.
            for (std::size_t i = r_; i < std::min(end_, r_ + 3); ++i) {
                if (in_[i] == 0 || in_[i] >= 0x80) {
                    bailed_ = true;
                    return;
                }
            }
        }
        const Byte c = in_[r_] & 0x7F;  // every examined byte loses its high bit
        if (c == kSo || c == kSi) {
            kana_ = (c == kSo) ? kOn : 0;
            kanji_ = 0;
            r_ += 1;
            CutAtLf();
            return;
        }
        if (c == kEsc && r_ + 1 < end_) {
            const Byte b1 = in_[r_ + 1] & 0x7F;
            Byte b2 = 0;
            if (b1 == 0) {
                end_ = r_ + 1;
            } else if (r_ + 2 < end_) {
                b2 = in_[r_ + 2] & 0x7F;
                if (b2 == 0) end_ = r_ + 2;
            }
            clr_ = std::max(clr_, std::min(r_ + 3, end_));
            bool known = true;
            if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
                kanji_ = kOn;
                kana_ = 0;
            } else if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'H')) {
                kanji_ = 0;
                kana_ = 0;
            } else if (b1 == '(' && b2 == 'I') {
                kanji_ = 0;
                kana_ = kOn;
            } else {
                known = false;
            }
            if (known) {
                r_ += 3;  // no LF rule for an escape sequence
                return;
            }
        }
        if (kanji_) {
            if (InRange(c, 0x21, 0x7E) && r_ + 1 < end_) {
                Byte d = in_[r_ + 1];  // taken as it is, unless an ESC cleared it
                if (r_ + 1 < clr_) d &= 0x7F;
                EmitPair(RowCellPair(c, d));
                r_ += 2;
                return;
            }
            Emit(c);
            r_ += 1;
            return;
        }
        Emit(kana_ && InRange(c, 0x21, 0x5F) ? static_cast<Byte>(c | 0x80) : c);
        r_ += 1;
    }

    [[gnu::always_inline]] void EucStep() {
        const Byte c = in_[r_];
        const Byte d = r_ + 1 < end_ ? in_[r_ + 1] : 0;
        if (c == kEsc && d == '(') {
            const Byte e = r_ + 2 < end_ ? in_[r_ + 2] : 0;
            if (e == 'I' || e == 'J') {
                kana_ = (e == 'I') ? kOn : 0;
                r_ += 3;
                CutAtLf();
                return;
            }
        }
        if (c == kSo || c == kSi) {
            kana_ = (c == kSo) ? kOn : 0;
            r_ += 1;
            CutAtLf();
            return;
        }
        if (kana_) {
            Emit(InRange(c, 0x21, 0x5F) ? static_cast<Byte>(c | 0x80) : c);
            r_ += 1;
            return;
        }
        if (c == kSs2 && InRange(d, 0xA1, 0xDF)) {
            r_ += 1;  // the SS2 goes; the katakana byte is its own Shift_JIS form
            CutAtLf();
            Emit(d);
            r_ += 1;
            return;
        }
        if (InRange(c, 0xA1, 0xFE)) {
            if (d != 0) {
                EmitPair(RowCellPair(c & 0x7F, d & 0x7F));
                r_ += 2;
                return;
            }
            Emit(c);  // a lead byte cut off by the line's end stays as it is
            r_ += 1;
            return;
        }
        Emit(c & 0x7F);
        r_ += 1;
    }

#if defined(__SSE2__)
    [[gnu::always_inline]] Block LoadFrom(std::size_t at) const {
        if constexpr (kPadded) return _mm_loadu_si128(reinterpret_cast<const Block*>(in_ + at));
        return LoadAt(in_, at, readable_);
    }
    [[gnu::always_inline]] Block Load() const { return LoadFrom(r_); }

    // Writes the first k lanes of `converted` at w_ and moves both cursors
    // on by k. Where there is room the whole block is stored: the lanes from
    // k on are written over later. In place they must not change a byte not
    // yet read: fine when they land before r_ + k, the new read cursor, and
    // with w_ == r_ when they hold the bytes as loaded (raw).
    [[gnu::always_inline]] void Put(Block converted, Block raw, std::size_t k) {
        if (kPadded ||
            (w_ + kBlock <= writable_ && (!inPlace_ || w_ + kBlock <= r_ + k || w_ == r_))) {
            if (inPlace_ && w_ + kBlock > r_ + k)
                converted = Blend(Expand((1u << k) - 1), converted, raw);
            _mm_storeu_si128(reinterpret_cast<Block*>(out_ + w_), converted);
        } else {
            alignas(16) Byte lanes[kBlock];
            _mm_store_si128(reinterpret_cast<Block*>(lanes), converted);
            for (std::size_t i = 0; i < k; ++i) out_[w_ + i] = lanes[i];
        }
        w_ += k;
        r_ += k;
    }

    // Both modes off: the bytes 0x20-0x7F pass as they are.
    [[gnu::always_inline]] void PlainRuns() {
        const Block space = Splat(0x1F);
        while (r_ < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned stop = ~Lanes(_mm_cmpgt_epi8(v, space)) | (1u << valid);
            const auto k = static_cast<std::size_t>(std::countr_zero(stop));
            if (k > 0) Put(v, v, k);
            if (k < kBlock) return;
        }
    }

    // Kanji mode: pairs of bytes in 0x21-0x7E.
    // Kanji runs, plain runs and the escape sequences ESC $ B and ESC ( B
    // between them, found for 64 bytes at a time; stops at any other byte
    // that acts. Padded lines only: every run is stored 16 bytes at a time.
    [[gnu::always_inline]] void JisRunsWide() {
        constexpr unsigned kBlocks = 4;
        constexpr unsigned kLanes = kBlocks * kBlock;
        const Block evenLanes = _mm_set1_epi16(0x00FF);
        while (r_ < end_) {
            // The window's masks serve again after a step, unless the line
            // has been cut since or the window is nearly used up.
            if (window_ == kUnknown || r_ < window_ || r_ + 2 >= window_ + windowValid_ ||
                windowEnd_ != end_) {
                window_ = r_;
                windowEnd_ = end_;
                windowValid_ = static_cast<unsigned>(std::min<std::size_t>(kLanes, end_ - r_));
                std::uint64_t square = 0, plain = 0, esc = 0;
                for (unsigned j = 0; j < kBlocks && kBlock * j < windowValid_; ++j) {
                    const Block v = LoadFrom(r_ + kBlock * j);
                    const unsigned shift = kBlock * j;
                    square |= std::uint64_t{Within(v, 0x21, 0x7E)} << shift;
                    plain |= std::uint64_t{Lanes(_mm_cmpgt_epi8(v, Splat(0x1F)))} << shift;
                    esc |= std::uint64_t{Equal(v, kEsc)} << shift;
                }
                // Nothing past the line's end counts, padding included.
                const std::uint64_t inLine =
                    windowValid_ == kLanes ? ~0ull : (1ull << windowValid_) - 1;
                square_ = square & inLine;
                plain_ = plain & inLine;
                esc_ = esc;
            }
            const std::size_t base = window_;
            const unsigned valid = windowValid_;
            const std::uint64_t square = square_;
            const std::uint64_t plain = plain_;
            const std::uint64_t esc = esc_;
            auto pos = static_cast<unsigned>(r_ - base);
            for (;;) {
                unsigned k;
                if (kanji_) {
                    k = static_cast<unsigned>(std::countr_zero(~square >> pos));
                    k = std::min(k, valid - pos) & ~1u;
                    for (unsigned i = 0; i < k; i += kBlock) {
                        const Block v = LoadFrom(base + pos + i);
                        const PairLanes pair = PairCandidates(v, _mm_slli_si128(v, 1));
                        _mm_storeu_si128(reinterpret_cast<Block*>(out_ + w_ + i),
                                         Blend(evenLanes, pair.lead, pair.trail));
                    }
                } else {
                    k = static_cast<unsigned>(std::countr_zero(~plain >> pos));
                    k = std::min(k, valid - pos);
                    for (unsigned i = 0; i < k; i += kBlock) {
                        _mm_storeu_si128(reinterpret_cast<Block*>(out_ + w_ + i),
                                         LoadFrom(base + pos + i));
                    }
                }
                pos += k;
                w_ += k;
                if (pos + 1 >= valid) break;  // the rest, if any, goes with the next bytes
                const Byte* const at = in_ + base + pos;
                if (pos + 2 >= valid || !((esc >> pos) & 1) || at[2] != 'B') {
                    r_ = base + pos;  // a byte for the step
                    return;
                }
                if (at[1] == '$') {
                    kanji_ = kOn;
                    kana_ = 0;
                } else if (at[1] == '(') {
                    kanji_ = 0;
                    kana_ = 0;
                } else {
                    r_ = base + pos;
                    return;
                }
                pos += 3;
                if (pos >= valid) break;
            }
            r_ = base + pos;
            if (valid < kLanes && r_ < end_) return;
        }
    }

    [[gnu::always_inline]] void KanjiRuns() {
        const Block evenLanes = _mm_set1_epi16(0x00FF);
        while (r_ + 1 < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned square = Within(v, 0x21, 0x7E);
            const unsigned k =
                static_cast<unsigned>(std::countr_zero(~square | (1u << valid))) & ~1u;
            if (k == 0) return;
            const PairLanes pair = PairCandidates(v, _mm_slli_si128(v, 1));
            Put(Blend(evenLanes, pair.lead, pair.trail), v, k);
            if (k < kBlock) return;
        }
    }

    // EUC-JP outside katakana mode: the bytes 0x20-0x7F pass as they are;
    // bytes in 0xA1-0xFE pair up from the start of each run of them.
    [[gnu::always_inline]] void EucRuns() {
        if (inPlace_) {
            EucRunsInPlace();
        } else {
            EucRunsWide();
        }
    }

    // The bytes that stop the runs: those below 0x20 and the high bytes
    // outside 0xA1-0xFE. A signed comparison takes in all high bytes.
    [[gnu::always_inline]] static unsigned RunStops(Block v) {
        const Block belowSpace = _mm_cmpgt_epi8(Splat(0x20), v);
        const Block x = _mm_sub_epi8(v, Splat(0xA1));
        const Block square = _mm_cmpeq_epi8(_mm_min_epu8(x, Splat(0xFE - 0xA1)), x);
        return Lanes(_mm_andnot_si128(square, belowSpace));
    }

    // One block at a time, as the stores in place require.
    [[gnu::always_inline]] void EucRunsInPlace() {
        while (r_ < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned high = Lanes(v);
            const auto limit = static_cast<unsigned>(std::countr_zero(RunStops(v) | (1u << valid)));
            unsigned k = limit;
            const unsigned h = high & ((1u << k) - 1);
            sawHigh_ = sawHigh_ || h != 0;
            // A run that starts on an even lane has its leads on even lanes.
            const unsigned starts = h & ~(h << 1);
            const unsigned evenRuns = ((h + (starts & 0x5555u)) ^ h) & h;
            const unsigned leads = (evenRuns & 0x5555u) | (h & ~evenRuns & 0xAAAAu);
            // A lead byte whose partner is not in the run is left to the step.
            const unsigned alone = leads & ~(h >> 1);
            if (alone) k = static_cast<unsigned>(std::countr_zero(alone));
            if (k == 0) return;
            const PairLanes pair = PairCandidates(v, _mm_slli_si128(v, 1));
            const Block trails = Expand(h & ~leads & ((1u << k) - 1));
            const Block highLanes = _mm_cmplt_epi8(v, _mm_setzero_si128());
            Put(Blend(trails, pair.trail, Blend(highLanes, pair.lead, v)), v, k);
            // A lead byte on the last lane starts the next block.
            if (limit < kBlock || k < kBlock - 1) return;
        }
    }

    // The same, four blocks at a time: the runs and their pairs are worked
    // out once for 64 bytes. Needs a result buffer of its own.
    [[gnu::always_inline]] void EucRunsWide() {
        constexpr unsigned kBlocks = 4;
        constexpr unsigned kLanes = kBlocks * kBlock;
        constexpr std::uint64_t kEven = 0x5555555555555555u;
        while (r_ < end_) {
            const auto valid = static_cast<unsigned>(std::min<std::size_t>(kLanes, end_ - r_));
            Block v[kBlocks];
            std::uint64_t high = 0;
            std::uint64_t stops = 0;
            for (unsigned j = 0; j < kBlocks; ++j) {
                v[j] = kBlock * j < valid ? LoadFrom(r_ + kBlock * j) : _mm_setzero_si128();
                high |= std::uint64_t{Lanes(v[j])} << (kBlock * j);
                stops |= std::uint64_t{RunStops(v[j])} << (kBlock * j);
            }
            const std::uint64_t inLine = valid == kLanes ? ~0ull : (1ull << valid) - 1;
            const auto limit = static_cast<unsigned>(std::countr_zero(stops | ~inLine));
            unsigned k = limit;
            const std::uint64_t h = high & (k == kLanes ? ~0ull : (1ull << k) - 1);
            sawHigh_ = sawHigh_ || h != 0;
            const std::uint64_t starts = h & ~(h << 1);
            const std::uint64_t evenRuns = ((h + (starts & kEven)) ^ h) & h;
            const std::uint64_t leads = (evenRuns & kEven) | (h & ~evenRuns & ~kEven);
            const std::uint64_t alone = leads & ~(h >> 1);
            if (alone) k = static_cast<unsigned>(std::countr_zero(alone));
            if (k == 0) return;
            const std::uint64_t trails = h & ~leads & (k == kLanes ? ~0ull : (1ull << k) - 1);
            for (unsigned j = 0; j < kBlocks && kBlock * j < k; ++j) {
                // A trail byte on lane 0 has its lead on the last lane before.
                const Block before =
                    j == 0 ? _mm_slli_si128(v[0], 1)
                           : _mm_or_si128(_mm_slli_si128(v[j], 1), _mm_srli_si128(v[j - 1], 15));
                const PairLanes pair = PairCandidates(v[j], before);
                const Block trailLanes =
                    Expand(static_cast<unsigned>(trails >> (kBlock * j)) & 0xFFFF);
                const Block highLanes = _mm_cmplt_epi8(v[j], _mm_setzero_si128());
                const Block converted =
                    Blend(trailLanes, pair.trail, Blend(highLanes, pair.lead, v[j]));
                const std::size_t at = w_ + kBlock * j;
                if (kPadded || at + kBlock <= writable_) {
                    _mm_storeu_si128(reinterpret_cast<Block*>(out_ + at), converted);
                } else {
                    alignas(16) Byte lanes[kBlock];
                    _mm_store_si128(reinterpret_cast<Block*>(lanes), converted);
                    std::memcpy(out_ + at, lanes, std::min<std::size_t>(kBlock, k - kBlock * j));
                }
            }
            w_ += k;
            r_ += k;
            // A lead byte on the last lane starts the next group.
            if (limit < kLanes || k < kLanes - 1) return;
        }
    }
#else
    [[gnu::always_inline]] void PlainRuns() {}
    [[gnu::always_inline]] void KanjiRuns() {}
    [[gnu::always_inline]] void EucRuns() {}
#endif

    const Byte* in_;
    Byte* out_;
    [[maybe_unused]] std::size_t readable_;
    [[maybe_unused]] std::size_t writable_;
    [[maybe_unused]] bool inPlace_;
    std::size_t n_;                  // the line's bytes before its first 0
    std::size_t end_;                // the line ends here now
    std::size_t r_ = 0;              // read cursor
    std::size_t w_ = 0;              // write cursor, the walk's position
    std::size_t clr_ = 0;            // bytes before this have lost their high bit
    std::size_t lf_ = kUnknown;      // first LF from the last search on
    std::size_t zeroAt_ = kUnknown;  // where a 0 was written
    // The modes, kept here during the walk: the compiler cannot keep a
    // global in a register across the byte stores, which may alias it.
    Byte kanji_ = KanjiMode;
    Byte kana_ = KanaMode;
    bool speculative_;
    bool bailed_ = false;
    bool sawHigh_ = false;  // the runs have met a high byte
    // JisRunsWide's window: where it starts, how many bytes of the line it
    // holds, the line's end when it was read, and its masks.
    std::size_t window_ = kUnknown;
    std::size_t windowEnd_ = 0;
    unsigned windowValid_ = 0;
    std::uint64_t square_ = 0;
    std::uint64_t plain_ = 0;
    std::uint64_t esc_ = 0;
};

// Copies the run of bytes 0x20-0x7F that starts the line and returns its
// length. With both modes off such bytes pass unchanged whatever the line's
// code, and they neither end the line nor count for its code.
template <bool kPadded>
std::size_t CopyPlainStart(const Buffers& b, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const Block space = Splat(0x1F);
    for (; i < size; i += kBlock) {
        const Block v = kPadded ? _mm_loadu_si128(reinterpret_cast<const Block*>(b.in + i))
                                : LoadAt(b.in, i, b.readable);
        const auto valid = static_cast<unsigned>(std::min(kBlock, size - i));
        const unsigned plain = Lanes(_mm_cmpgt_epi8(v, space));
        const auto k = static_cast<std::size_t>(std::countr_zero(~plain | (1u << valid)));
        if (!b.inPlace) {
            if (kPadded || i + kBlock <= b.writable) {
                _mm_storeu_si128(reinterpret_cast<Block*>(b.out + i), v);
            } else {
                std::memcpy(b.out + i, b.in + i, k);
            }
        }
        if (k < kBlock) return i + k;
    }
    return size;
#else
    while (i < size && InRange(b.in[i], 0x20, 0x7F)) {
        if (!b.inPlace) b.out[i] = b.in[i];
        ++i;
    }
    return i;
#endif
}

// The driver's way: decide the code, then walk the line by it. `from` is
// the length of the plain start when it is known already.
template <bool kPadded>
std::size_t ClassifyAndWalk(const Buffers& b, std::size_t size, std::size_t from) {
    if (from == kUnknown)
        from = (KanjiMode == 0 && KanaMode == 0) ? CopyPlainStart<kPadded>(b, size) : 0;
    if (from == size) {
        DetectedCode = kCodeJis;
        return size;
    }
    const Shape shape = Classify(b.in, from, size, b.readable);
    DetectedCode = shape.code;
    if (shape.code == kCodeSjis) {
        if (!b.inPlace && shape.length > from)
            std::memcpy(b.out + from, b.in + from, shape.length - from);
        return shape.length;
    }
    Walker<kPadded> walker(b, shape.length, from);
    const std::size_t length = shape.code == kCodeJis ? walker.WalkJis() : walker.WalkEuc();
    walker.Commit();
    return length;
}

// With the result in a buffer of its own, a line can be converted in one
// pass on a guess of its code, and done again the driver's way when the
// guess turns out wrong: the guess is EUC-JP when the first byte that is not
// plain is a high byte, JIS otherwise.
template <bool kPadded>
std::size_t GuessAndWalk(const Buffers& b, std::size_t size) {
    const Byte kanji = KanjiMode;
    const Byte kana = KanaMode;
    const bool plainStart = kanji == 0 && kana == 0;
    const std::size_t from = plainStart ? CopyPlainStart<kPadded>(b, size) : 0;
    if (from == size) {
        DetectedCode = kCodeJis;
        return size;
    }
    const std::size_t known = plainStart ? from : kUnknown;
    if (b.in[from] >= 0x80) {
        if (kana == 0) {
            Walker<kPadded> euc(b, size, from);
            euc.TryEuc();
            if (euc.Position() == size) {
                DetectedCode = kCodeEuc;
                return size;
            }
        }
        return ClassifyAndWalk<kPadded>(b, size, known);
    }
    Walker<kPadded> jis(b, size, from, true);
    const std::size_t length = jis.WalkJis();
    if (jis.Bailed()) return ClassifyAndWalk<kPadded>(b, size, known);
    jis.Commit();
    DetectedCode = kCodeJis;
    return length;
}

std::size_t Convert(const Buffers& b, std::size_t size) {
    if (size == 0) return 0;
    return b.inPlace ? ClassifyAndWalk<false>(b, size, kUnknown) : GuessAndWalk<false>(b, size);
}

}  // namespace

std::size_t ConvertLine(std::string_view line, char* out) {
    const auto* in = reinterpret_cast<const Byte*>(line.data());
    auto* to = reinterpret_cast<Byte*>(out);
    return Convert({in, to, line.size(), line.size(), in == to}, line.size());
}

std::size_t ConvertLinePadded(std::string_view line, char* out) {
    const auto* in = reinterpret_cast<const Byte*>(line.data());
    auto* to = reinterpret_cast<Byte*>(out);
    if (line.empty()) return 0;
    return GuessAndWalk<true>(
        {in, to, line.size() + kLinePadding, line.size() + kLinePadding, false}, line.size());
}

std::int32_t LineCode(std::string_view line) {
    const auto* p = reinterpret_cast<const Byte*>(line.data());
    return Classify(p, 0, line.size(), line.size()).code;
}

}  // namespace sjisconv
