// The run arithmetic of the vector kernels, on 64-lane windows: bit i of a
// mask stands for the window's byte i. Plain integer code, shared by every
// instruction set; each set only finds the masks and moves the bytes.
#pragma once

#ifndef VELLORAN_CONV_INTERNAL
#error "conv/internal/ is private to the conversion unit and its tests (velloran::conv_internal)"
#endif

#include <bit>
#include <cstdint>
#include <cstring>

#include "conv/internal/kernels.h"

namespace sjisconv::kernels {

inline constexpr std::uint64_t kEvenLanes = 0x5555555555555555u;

// The lanes below n.
constexpr std::uint64_t LanesBelow(unsigned n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// The lanes of `runs` that lead a pair when each run of set lanes is cut
// into pairs from its start: adding a run's first bit carries through the
// run exactly when the run starts on an even lane.
constexpr std::uint64_t PairLeads(std::uint64_t runs) {
    const std::uint64_t starts = runs & ~(runs << 1);
    const std::uint64_t evenRuns = ((runs + (starts & kEvenLanes)) ^ runs) & runs;
    return (evenRuns & kEvenLanes) | (runs & ~evenRuns & ~kEvenLanes);
}

// The mask form of FitsEuc and FitsSjis (kernels.h), a window at a time:
// the lanes that the code has no place for, in bytes read in order from
// window to window. A pair that a window's last lane begins is carried into
// the next window, whose lane 0 ends it; at the end of the bytes a pair
// still carried lacks its second byte. The masks of a window are those of
// its first n lanes; what lies above them counts for nothing.

// The pair that the lanes read so far leave open (bit 0 of each, for the
// next window's lane 0).
struct EucCarry {
    std::uint64_t trail = 0;  // lane 0 ends a pair
    std::uint64_t wide = 0;   // and must be 0xA1-0xFE (a two-byte character's second byte)
    std::uint64_t kana = 0;   // or 0xA1-0xDF (the katakana byte after SS2)
};

// The window read as EUC-JP: leads, the lanes that begin a pair (each run of
// high bytes paired from its start, the last of an odd run taking the low
// byte behind it); misfits, what EUC-JP has no place for: a high byte that
// is neither 0xA1-0xFE nor SS2, and the first lane of a pair whose second
// byte is outside its lead's range (lane 0 for the pair of a window before).
struct EucReading {
    std::uint64_t leads;
    std::uint64_t misfits;
};

// high: 0x80 and above; pair: 0xA1-0xFE; kana: 0xA1-0xDF (only needed
// behind SS2); ss2: 0x8E.
constexpr EucReading ReadEuc(std::uint64_t high, std::uint64_t pair, std::uint64_t kana,
                             std::uint64_t ss2, unsigned n, EucCarry& carry) {
    if (n == 0) return {0, 0};
    const std::uint64_t lanes = LanesBelow(n);
    const std::uint64_t h = high & lanes;
    const std::uint64_t leads = PairLeads(h & ~carry.trail);
    // A high byte that is neither fits no pair, as its first byte or its
    // second; a lead's second byte stands on the next lane, or in the next
    // window for a lead on the last one.
    const std::uint64_t strays = h & ~(pair | ss2);
    const std::uint64_t badPairs =
        ((leads & pair & ~(pair >> 1)) | (leads & ss2 & ~(kana >> 1))) & (lanes >> 1);
    const std::uint64_t badFirst = ((carry.wide & ~pair) | (carry.kana & ~kana)) & 1;
    carry = {(leads >> (n - 1)) & 1, ((leads & pair) >> (n - 1)) & 1,
             ((leads & ss2) >> (n - 1)) & 1};
    return {leads, strays | badPairs | badFirst};
}

// The window read as Shift_JIS, its misfits: a byte that is neither a
// single byte nor a lead, both lanes of a pair whose trail is no trail
// byte. high: 0x80 and above; kana: 0xA1-0xDF; lead: 0x81-0x9F, 0xE0-0xFC;
// trail: 0x40-0x7E, 0x80-0xFC. carry: bit 0, lane 0 ends a pair. A run of
// lead bytes pairs from its start: the byte before it is no lead, so it is
// a single byte or ends a pair.
constexpr std::uint64_t SjisMisfits(std::uint64_t high, std::uint64_t kana, std::uint64_t lead,
                                    std::uint64_t trail, unsigned n, std::uint64_t& carry) {
    if (n == 0) return 0;
    const std::uint64_t lanes = LanesBelow(n);
    const std::uint64_t leads = PairLeads(lead & lanes & ~carry);
    const std::uint64_t trails = ((leads << 1) | carry) & lanes;
    const std::uint64_t badEnds = trails & ~trail;
    const std::uint64_t singles = lanes & ~leads & ~trails;
    carry = (leads >> (n - 1)) & 1;
    return badEnds | (badEnds >> 1) | (singles & high & ~kana);
}

// Bytes that PackRuns may read and write behind the 64 lanes of its
// buffers.
inline constexpr unsigned kPackSlack = 16;

// Copies the lanes of keep from lanes[0, 64) to the front of packed, in
// order, a run at a time in pieces of 16 bytes; returns how many it kept.
// Both buffers have kPackSlack bytes behind their 64 lanes; the bytes of
// packed from the count on are left as any value.
inline unsigned PackRuns(const Byte* lanes, std::uint64_t keep, Byte* packed) {
    unsigned count = 0;
    while (keep != 0) {
        const auto at = static_cast<unsigned>(std::countr_zero(keep));
        const auto run = static_cast<unsigned>(std::countr_one(keep >> at));
        for (unsigned i = 0; i < run; i += 16) std::memcpy(packed + count + i, lanes + at + i, 16);
        count += run;
        keep &= ~(LanesBelow(run) << at);
    }
    return count;
}

// What an EUC-JP window converts.
struct EucPlan {
    unsigned take;         // lanes converted, from lane 0
    bool more;             // the window was whole and nothing but its end stopped it
    std::uint64_t leads;   // lanes taken that lead a pair
    std::uint64_t trails;  // lanes taken that end a pair
};

// high: the lanes of 0x80 and above; fits: the lanes that a run may hold
// (0x20-0x7F, 0xA1-0xFE), none past the line's end or the loaded bytes;
// whole: all 64 lanes were loaded and lie in the line. Lane 0 is no trail.
constexpr EucPlan PlanEuc(std::uint64_t high, std::uint64_t fits, bool whole) {
    const auto limit = static_cast<unsigned>(std::countr_zero(~fits));
    const std::uint64_t h = high & LanesBelow(limit);
    const std::uint64_t leads = PairLeads(h);
    // A lead whose partner is not in the run, or not in the window, is left
    // for the next call or the step.
    const std::uint64_t alone = leads & ~(h >> 1);
    const unsigned take = alone ? static_cast<unsigned>(std::countr_zero(alone)) : limit;
    const std::uint64_t taken = LanesBelow(take);
    // A lead on lane 63 goes on in the next window.
    return {take, whole && take >= 63, leads & taken, h & ~leads & taken};
}

// What a JIS window converts.
struct JisPlan {
    unsigned take;         // lanes consumed, from lane 0
    bool more;             // the window was whole and is consumed up to its last lanes
    std::uint64_t keep;    // lanes consumed that give a byte of the result
    std::uint64_t leads;   // of those, the lanes that lead a kanji pair
    std::uint64_t trails;  // and those that end one
    bool kanji;            // kanji mode after the lanes consumed
    bool escaped;          // an escape sequence was among them: katakana mode is off
};

// The masks of the bytes 0x21-0x7E (square), 0x20-0x7F (plain), ESC, '$',
// '(' and 'B', none past the line's end or the loaded bytes; kanji: the mode
// at lane 0, which is no trail. ESC $ B turns kanji mode on and ESC ( B
// off; in kanji mode the bytes pair up from the end of the sequence, and
// with both modes off plain bytes pass. The first lane that fits none of
// this stops the window: a control byte, a high byte, another sequence, a
// kanji lead without its partner, the line's end.
constexpr JisPlan PlanJis(std::uint64_t square, std::uint64_t plain, std::uint64_t esc,
                          std::uint64_t dollar, std::uint64_t paren, std::uint64_t bee, bool kanji,
                          bool whole) {
    const std::uint64_t b = esc & (bee >> 2);
    const std::uint64_t on = b & (dollar >> 1);  // ESC $ B
    const std::uint64_t off = b & (paren >> 1);  // ESC ( B
    const std::uint64_t events = on | off;
    const std::uint64_t dropped = events | (events << 1) | (events << 2);
    // Kanji mode holds from an ESC $ B, or from lane 0 when it is on there,
    // up to the next ESC ( B. Between two ESC ( B (a chain) the lanes before
    // the first switch-on are the ones in ASCII: a carry from the chain's
    // start runs through them and stops at that switch.
    const std::uint64_t chains = ~off;
    const std::uint64_t switchOn = on | (kanji ? 1ull & ~off : 0);
    const std::uint64_t waiting = chains & ~switchOn;
    const std::uint64_t chainStarts = chains & ~(chains << 1);
    const std::uint64_t ascii = ((waiting + chainStarts) ^ waiting) & waiting;
    const std::uint64_t kanjiLanes = chains & ~ascii;

    const std::uint64_t pairs = kanjiLanes & ~dropped & square;
    const std::uint64_t leads = PairLeads(pairs);
    const std::uint64_t stops = (kanjiLanes & ~dropped & ~square) |
                                (~kanjiLanes & ~dropped & ~plain) | (leads & ~(pairs >> 1));
    const auto take = static_cast<unsigned>(std::countr_zero(stops));
    const std::uint64_t taken = LanesBelow(take);
    return {take,
            // A lead on lane 63, or an ESC on lane 62 or 63 whose sequence
            // the window cuts, goes on in the next window.
            whole && take >= 62, taken & ~dropped, leads & taken, pairs & ~leads & taken,
            take == 0 ? kanji : ((kanjiLanes >> (take - 1)) & 1) != 0, (events & taken) != 0};
}

}  // namespace sjisconv::kernels
