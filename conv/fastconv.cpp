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

Block Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
unsigned Lanes(Block v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
unsigned Equal(Block v, int b) { return Lanes(_mm_cmpeq_epi8(v, Splat(b))); }
// Lanes whose byte lies in lo..hi.
unsigned Within(Block v, int lo, int hi) {
    const Block x = _mm_sub_epi8(v, Splat(lo));
    return Lanes(_mm_cmpeq_epi8(_mm_min_epu8(x, Splat(hi - lo)), x));
}

// The lanes of a 16-bit mask as bytes 0xFF or 0x00.
Block Expand(unsigned bits) {
    Block x = _mm_cvtsi32_si128(static_cast<int>(bits));
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);  // low mask byte in lanes 0-7, high in 8-15
    const Block bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
}

// SquarePair on the 7-bit values of whole lanes: the lanes in leads become
// lead bytes, those in trails (each right behind its lead) trail bytes; all
// other lanes keep their byte.
Block ConvertPairs(Block v, unsigned leads, unsigned trails) {
    const Block c = _mm_and_si128(v, Splat(0x7F));
    const Block q = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(c, Splat(0x21)), 1), Splat(0x7F));
    const Block lead = _mm_add_epi8(_mm_add_epi8(q, Splat(0x81)),
                                    _mm_and_si128(_mm_cmpgt_epi8(q, Splat(30)), Splat(0x40)));
    const Block oddRow = _mm_cmpeq_epi8(_mm_and_si128(_mm_slli_si128(c, 1), Splat(1)), Splat(1));
    const Block trailOdd = _mm_add_epi8(_mm_add_epi8(c, Splat(0x1F)),
                                        _mm_and_si128(_mm_cmpgt_epi8(c, Splat(0x5F)), Splat(1)));
    const Block trailEven = _mm_add_epi8(c, Splat(0x7E));
    const Block trail =
        _mm_or_si128(_mm_and_si128(oddRow, trailOdd), _mm_andnot_si128(oddRow, trailEven));
    const Block l = Expand(leads);
    const Block t = Expand(trails);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(l, lead), _mm_and_si128(t, trail)),
                        _mm_andnot_si128(_mm_or_si128(l, t), v));
}

// 16 bytes from p + at; those at or past readable come as 0.
Block LoadAt(const Byte* p, std::size_t at, std::size_t readable) {
    if (at + kBlock <= readable) return _mm_loadu_si128(reinterpret_cast<const Block*>(p + at));
    alignas(16) Byte tail[kBlock] = {};
    std::memcpy(tail, p + at, readable - at);
    return _mm_load_si128(reinterpret_cast<const Block*>(tail));
}

#endif

// ClassifyLine's decision over the bytes p[0, n), n being at most readable.
//  - Any byte in 0x80-0x9F other than SS2 decides Shift_JIS for good.
//  - The pairing walk lands on the first byte of the last run of high bytes
//    (a low byte before it is either stepped on or taken as a partner), so a
//    high byte is left without partner exactly when the run that ends the
//    scanned part has an odd length.
//  - After the last SS2 the watch is decided by the next high byte alone.
std::int32_t Classify(const Byte* p, std::size_t n, [[maybe_unused]] std::size_t readable) {
    std::size_t end = n;  // the scanned part ends at the first 0, 0x1A, CR or LF
    bool anyHigh = false;
    std::size_t lastSs2 = kUnknown;
#if defined(__SSE2__)
    for (std::size_t i = 0; i < n; i += kBlock) {
        const Block v = LoadAt(p, i, readable);
        const auto valid = static_cast<unsigned>(std::min(kBlock, n - i));
        const unsigned stops =
            Equal(v, 0) | Equal(v, kEof) | Equal(v, kCr) | Equal(v, kLf) | (1u << valid);
        const auto limit = static_cast<unsigned>(std::countr_zero(stops));
        const unsigned scanned = (1u << limit) - 1;
        if (Lanes(v) & scanned) {
            anyHigh = true;
            const unsigned ss2 = Equal(v, kSs2) & scanned;
            if (Within(v, 0x80, 0x9F) & ~ss2 & scanned) return kCodeSjis;
            if (ss2) lastSs2 = i + 31 - static_cast<std::size_t>(std::countl_zero(ss2));
        }
        if (limit < kBlock) {
            end = i + limit;
            break;
        }
    }
#else
    for (std::size_t i = 0; i < n; ++i) {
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
            return kCodeSjis;
        }
    }
#endif
    if (!anyHigh) return kCodeJis;
    if (p[end - 1] >= 0x80) {
        std::size_t start = end - 1;
        while (start > 0 && p[start - 1] >= 0x80) --start;
        if ((end - start) % 2 != 0) return kCodeSjis;
    }
    if (lastSs2 != kUnknown) {
        for (std::size_t i = lastSs2 + 1; i < end; ++i) {
            if (p[i] < 0x80) continue;
            if (!InRange(p[i], 0xA1, 0xDF)) return kCodeSjis;
            break;
        }
    }
    return kCodeEuc;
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
class Walker {
public:
    Walker(const Buffers& b, std::size_t n)
        : in_(b.in),
          out_(b.out),
          readable_(b.readable),
          writable_(b.writable),
          inPlace_(b.inPlace),
          n_(n),
          end_(n) {}

    std::size_t WalkJis() {
        while (r_ < end_) {
            if (KanjiMode) {
                KanjiRuns();
            } else if (!KanaMode) {
                PlainRuns();
            }
            if (r_ < end_) JisStep();
        }
        return Result();
    }

    std::size_t WalkEuc() {
        while (r_ < end_) {
            if (!KanaMode) EucRuns();
            if (r_ < end_) EucStep();
        }
        return Result();
    }

private:
    std::size_t Result() const { return zeroAt_ != kUnknown ? zeroAt_ : w_; }

    void Emit(Byte c) {
        if (c == 0 && zeroAt_ == kUnknown) zeroAt_ = w_;
        out_[w_++] = c;
    }

    void EmitPair(SjisPair p) {
        out_[w_] = p.lead;
        out_[w_ + 1] = p.trail;
        w_ += 2;
    }

    // RemoveBytes' LF rule: the line now ends at the first LF from r_ on.
    void CutAtLf() {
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

    void JisStep() {
        const Byte c = in_[r_] & 0x7F;  // every examined byte loses its high bit
        if (c == kSo || c == kSi) {
            KanaMode = (c == kSo) ? kOn : 0;
            KanjiMode = 0;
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
                KanjiMode = kOn;
                KanaMode = 0;
            } else if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'H')) {
                KanjiMode = 0;
                KanaMode = 0;
            } else if (b1 == '(' && b2 == 'I') {
                KanjiMode = 0;
                KanaMode = kOn;
            } else {
                known = false;
            }
            if (known) {
                r_ += 3;  // no LF rule for an escape sequence
                return;
            }
        }
        if (KanjiMode) {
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
        Emit(KanaMode && InRange(c, 0x21, 0x5F) ? static_cast<Byte>(c | 0x80) : c);
        r_ += 1;
    }

    void EucStep() {
        const Byte c = in_[r_];
        const Byte d = r_ + 1 < end_ ? in_[r_ + 1] : 0;
        if (c == kEsc && d == '(') {
            const Byte e = r_ + 2 < end_ ? in_[r_ + 2] : 0;
            if (e == 'I' || e == 'J') {
                KanaMode = (e == 'I') ? kOn : 0;
                r_ += 3;
                CutAtLf();
                return;
            }
        }
        if (c == kSo || c == kSi) {
            KanaMode = (c == kSo) ? kOn : 0;
            r_ += 1;
            CutAtLf();
            return;
        }
        if (KanaMode) {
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
    Block Load() const { return LoadAt(in_, r_, readable_); }

    // Writes the first k lanes of v at w_ and moves both cursors on by k.
    // The lanes from k on hold the line's own bytes, so a whole-block store
    // in place, with w_ == r_, leaves them as they were.
    void Put(Block v, std::size_t k) {
        if (w_ + kBlock <= writable_ && (!inPlace_ || w_ == r_)) {
            _mm_storeu_si128(reinterpret_cast<Block*>(out_ + w_), v);
        } else {
            alignas(16) Byte lanes[kBlock];
            _mm_store_si128(reinterpret_cast<Block*>(lanes), v);
            std::memcpy(out_ + w_, lanes, k);
        }
        w_ += k;
        r_ += k;
    }

    // Both modes off: bytes below 0x80 other than ESC, SO and SI pass as
    // they are.
    void PlainRuns() {
        while (r_ < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned stop =
                Lanes(v) | Equal(v, kEsc) | Equal(v, kSo) | Equal(v, kSi) | (1u << valid);
            const auto k = static_cast<std::size_t>(std::countr_zero(stop));
            if (k > 0) Put(v, k);
            if (k < kBlock) return;
        }
    }

    // Kanji mode: pairs of bytes in 0x21-0x7E.
    void KanjiRuns() {
        while (r_ + 1 < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned square = Within(v, 0x21, 0x7E);
            const unsigned k =
                static_cast<unsigned>(std::countr_zero(~square | (1u << valid))) & ~1u;
            if (k == 0) return;
            const unsigned taken = (1u << k) - 1;
            Put(ConvertPairs(v, 0x5555u & taken, 0xAAAAu & taken), k);
            if (k < kBlock) return;
        }
    }

    // EUC-JP outside katakana mode: bytes below 0x80 other than ESC, SO and
    // SI pass as they are; bytes in 0xA1-0xFE pair up from the start of
    // each run of them.
    void EucRuns() {
        while (r_ < end_) {
            const auto valid = static_cast<unsigned>(std::min(kBlock, end_ - r_));
            const Block v = Load();
            const unsigned high = Lanes(v);
            const unsigned square = Within(v, 0xA1, 0xFE);
            const unsigned stop =
                Equal(v, kEsc) | Equal(v, kSo) | Equal(v, kSi) | (high & ~square) | (1u << valid);
            auto k = static_cast<unsigned>(std::countr_zero(stop));
            const unsigned h = high & ((1u << k) - 1);
            // A run that starts on an even lane has its leads on even lanes.
            const unsigned starts = h & ~(h << 1);
            const unsigned evenRuns = ((h + (starts & 0x5555u)) ^ h) & h;
            unsigned leads = (evenRuns & 0x5555u) | (h & ~evenRuns & 0xAAAAu);
            // A lead byte whose partner is not in the run is left to the step.
            const unsigned alone = leads & ~(h >> 1);
            if (alone) k = static_cast<unsigned>(std::countr_zero(alone));
            if (k == 0) return;
            const unsigned taken = (1u << k) - 1;
            leads &= taken;
            Put(ConvertPairs(v, leads, h & taken & ~leads), k);
            if (k < kBlock) return;
        }
    }
#else
    void PlainRuns() {}
    void KanjiRuns() {}
    void EucRuns() {}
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
};

std::size_t Convert(const Buffers& b, std::size_t size) {
    if (size == 0) return 0;
    const void* zero = std::memchr(b.in, 0, size);
    const std::size_t n =
        zero ? static_cast<std::size_t>(static_cast<const Byte*>(zero) - b.in) : size;
    DetectedCode = Classify(b.in, n, b.readable);
    if (DetectedCode == kCodeSjis) {
        if (!b.inPlace && n > 0) std::memcpy(b.out, b.in, n);
        return n;
    }
    Walker walker(b, n);
    return DetectedCode == kCodeJis ? walker.WalkJis() : walker.WalkEuc();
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
    return Convert({in, to, line.size() + kLinePadding, line.size() + kLinePadding, false},
                   line.size());
}

std::int32_t LineCode(std::string_view line) {
    const auto* p = reinterpret_cast<const Byte*>(line.data());
    return Classify(p, line.size(), line.size());
}

}  // namespace sjisconv
