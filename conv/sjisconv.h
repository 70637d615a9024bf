// Unit sjisconv: converts one line of Japanese text at a time from JIS
// (7-bit ISO-2022-JP) or EUC-JP into Shift_JIS (code page 932).
//
// Each line's code is decided on its own (ClassifyLine); the JIS shift state
// (KanjiMode, KanaMode) carries from one line to the next. The converter's
// functions take that state as a parameter (ShiftState), so that every
// stream of text can keep its own; the component TAutoSjisConv passes the
// unit-wide one, which carries across conversions for the life of the
// process.
//
// This header is the unit's whole public face: the component and its line
// conversions, the classifier, the step routines, the state and its reset.
// How the fast driver and its kernels do the work is internal to conv/
// (conv/internal/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conv/component.h"

namespace sjisconv {

// The state that a conversion carries from line to line. The two modes are
// 0 (off) or 0x80 (on) and are only tested for nonzero.
struct ShiftState {
    std::uint8_t kanjiMode = 0;     // two-byte kanji set (JIS X 0208) in force
    std::uint8_t kanaMode = 0;      // one-byte katakana (JIS X 0201) in force
    std::int32_t detectedCode = 0;  // 0 = JIS or ASCII, 1 = EUC-JP, 2 = Shift_JIS
};

// The unit-wide conversion state, one copy per process, zero at start: the
// members of the state that TAutoSjisConv::State gives.
extern std::uint8_t& KanjiMode;
extern std::uint8_t& KanaMode;
extern std::int32_t& DetectedCode;

enum : std::int32_t { kCodeJis = 0, kCodeEuc = 1, kCodeSjis = 2 };

// Both JIS shift modes of the unit-wide state off, as at the start of the
// process: the next line starts in ASCII. DetectedCode is left as it is.
void ResetShiftState();

// The converter component. Every instance shares the unit-wide state above.
class TAutoSjisConv : public TComponent {
public:
    explicit TAutoSjisConv(TComponent* owner) : TComponent(owner) {}

    // One line in (without its line break), the converted line out: the
    // working copy up to its first 0 byte. The argument is never changed.
    // The line is converted in its own copy, in the unit-wide state.
    std::string ConvertToSjis(std::string line);

    // The unit-wide state, for a conversion of a text that is to carry it
    // as ConvertToSjis does (the window's convert).
    static ShiftState& State();
};

// Byte values of the controls that the converter reacts to.
inline constexpr std::uint8_t kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F, kLf = 0x0A, kCr = 0x0D,
                              kSs2 = 0x8E, kEof = 0x1A;

struct SjisPair {
    std::uint8_t lead;
    std::uint8_t trail;
};

// JIS X 0208 row/cell bytes to the Shift_JIS lead/trail pair. Unchecked
// arithmetic outside 0x21-0x7E; the low 8 bits of each result are kept.
constexpr SjisPair JisRowCellToSjis(std::uint8_t c1, std::uint8_t c2) {
    const int d = (c1 - 0x21) * 94 + (c2 - 0x21);
    const int q = d / 188;  // truncates toward zero, as the arithmetic requires
    const int r = d % 188;
    int lead = q + 0x81;
    if (lead > 0x9F) lead += 0x40;
    int trail = r + 0x40;
    if (trail > 0x7E) trail += 1;  // Shift_JIS trail bytes skip 0x7F
    return {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
}

// Sets the state's detectedCode (the unit-wide DetectedCode unless another
// state is given) for the line; reads the bytes before the first 0x00,
// 0x1A, CR or LF only. Changes nothing else. A line whose high bytes read as
// EUC-JP but that EUC-JP cannot hold, while all its bytes read as Shift_JIS
// (察 8E 40), is Shift_JIS; one that is valid in both codes is EUC-JP.
void ClassifyLine(std::string_view line, ShiftState& state = TAutoSjisConv::State());

// The code that ClassifyLine decides for the line (kCodeJis, kCodeEuc or
// kCodeSjis), without touching DetectedCode.
std::int32_t LineCode(std::string_view line);

// The working copy is the line's bytes followed by a terminating 0. A 0
// written into it ends the line there.
//
// Removes n bytes at pos by moving the bytes behind them (up to the first 0,
// or the first LF when stopAtLf is set) n places towards the start, then
// writes a 0 behind the last moved byte.
void RemoveBytes(std::uint8_t* copy, std::size_t pos, std::size_t n, bool stopAtLf);

// One step of the walk over the working copy at pos (copy[pos] != 0), in
// the modes of state (the unit-wide ones unless another state is given).
// Returns how far the walk moves on: 0 (bytes were removed at pos), 1 or 2.
int JisToSjisStep(std::uint8_t* copy, std::size_t pos, ShiftState& state = TAutoSjisConv::State());
int EucToSjisStep(std::uint8_t* copy, std::size_t pos, ShiftState& state = TAutoSjisConv::State());

// Bytes behind a line that ConvertLine reads, and behind its result that it
// writes, a block at a time, when the caller has them to give.
inline constexpr std::size_t kLinePadding = 64;

// ConvertToSjis in the given state, written to out; returns the result's
// length, at most line.size(). Allocates nothing.
//  - readable: how many bytes behind the line may be read (of any value);
//    from kLinePadding on, the line's end is converted a block at a time
//    like the rest.
//  - out does not overlap the line and has room for line.size() bytes
//    and as many behind them as readable, up to kLinePadding.
//  - plain: the caller has found every byte of the line in 0x20-0x7F.
std::size_t ConvertLine(ShiftState& state, std::string_view line, char* out,
                        std::size_t readable = 0, bool plain = false);

// The line break written behind each converted line.
enum class Eol : unsigned char { kCrLf, kLf };

// How far ConvertLines got: bytes read from the text and written to out;
// full: it stopped only because out had too little room left for the next
// line (call again with more room); eof: a line read may hold a 0x1A, true
// whenever one does (behind a 0x1A, the JIS step can turn 0x8A and 0x8D
// into an LF and a CR of the line's own).
struct TextProgress {
    std::size_t read;
    std::size_t written;
    bool full;
    bool eof;
};

// Converts from the start of text[0, len) every whole line that it can take
// in bulk, and writes each followed by eol: the same bytes, and the same
// effect on the state, as converting those lines one by one with
// ConvertLine. A line ends at CR LF, at a lone CR or at a
// lone LF; text starts at the start of a line. It stops
//  - before the first line that it leaves to the line road: one whose
//    conversion needs the step routines' rarer rules (SO, SI, SS2 and SS3,
//    katakana mode, escape sequences other than ESC $ B and ESC ( B, a lead
//    byte without its partner, ...), or one longer than room allows;
//  - before a line that the end of text cuts, a CR as its last byte among
//    them (an LF may follow it), and at a 0 byte.
// With an instruction set on which converting line by line is the faster
// (any but AVX-512), it takes no line at all. read is always just behind a
// line break. text[0, readable) may be loaded,
// readable >= len; out[0, room) does not overlap the text and may be
// overwritten with anything.
TextProgress ConvertLines(ShiftState& state, const char* text, std::size_t len,
                          std::size_t readable, char* out, std::size_t room, Eol eol);

// ConvertLine with the code of a line that holds a byte of 0x80 or above
// given (kCodeJis, kCodeEuc or kCodeSjis) instead of decided by
// ClassifyLine: sets the state's detectedCode to code, and the modes change
// as that code's step routine changes them. A line of 7-bit bytes only is
// decided as ConvertLine decides it. For a user who knows what code a text
// is in. The same terms for out and readable as ConvertLine's.
std::size_t ConvertLineAs(ShiftState& state, std::int32_t code, std::string_view line, char* out,
                          std::size_t readable = 0);

}  // namespace sjisconv
