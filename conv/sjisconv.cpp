#include "conv/sjisconv.h"

#include <cstring>

#include "conv/internal/kernels.h"
#include "conv/internal/reference.h"

namespace sjisconv {

namespace {
ShiftState unitState;  // zero at start, as every state
}  // namespace

std::uint8_t& KanjiMode = unitState.kanjiMode;
std::uint8_t& KanaMode = unitState.kanaMode;
std::int32_t& DetectedCode = unitState.detectedCode;

ShiftState& TAutoSjisConv::State() { return unitState; }

void ResetShiftState() {
    unitState.kanjiMode = 0;
    unitState.kanaMode = 0;
}

namespace {

constexpr std::uint8_t kOn = 0x80;

bool InRange(std::uint8_t c, std::uint8_t lo, std::uint8_t hi) { return c >= lo && c <= hi; }

enum class Ss2Watch { kNone, kAfterSs2, kConfirmed };

}  // namespace

void ClassifyLine(std::string_view line, ShiftState& state) {
    std::int32_t& code = state.detectedCode;
    // The scanned part ends at the first 0x00, 0x1A, CR or LF.
    std::size_t end = 0;
    while (end < line.size()) {
        const auto c = static_cast<std::uint8_t>(line[end]);
        if (c == 0x00 || c == kEof || c == kCr || c == kLf) break;
        ++end;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());

    code = kCodeJis;
    Ss2Watch watch = Ss2Watch::kNone;
    bool ss2Seen = false;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) continue;  // ASCII changes neither the code nor the watch
        if (watch != Ss2Watch::kConfirmed) {
            watch = (watch == Ss2Watch::kAfterSs2 && InRange(c, 0xA1, 0xDF)) ? Ss2Watch::kConfirmed
                                                                             : Ss2Watch::kNone;
        }
        if (c == kSs2) {
            watch = Ss2Watch::kAfterSs2;
            ss2Seen = true;
        }
        if (code == kCodeJis) code = kCodeEuc;
        if (c < 0xA0 && c != kSs2) code = kCodeSjis;
    }

    if (code == kCodeEuc) {
        // Pairing check: a high byte takes the next byte along, whatever it is.
        std::size_t i = 0;
        while (i < end) {
            if (bytes[i] < 0x80) {
                ++i;
            } else if (i + 1 == end) {
                code = kCodeSjis;  // a high byte without a partner
                break;
            } else {
                i += 2;
            }
        }
    }
    if (code == kCodeEuc && ss2Seen && watch == Ss2Watch::kNone) code = kCodeSjis;
    // Shift_JIS whose high bytes alone read as EUC-JP (察 8E 40) stays as it is.
    if (code == kCodeEuc && kernels::scalar::ShiftJisOnly(bytes, end)) code = kCodeSjis;
}

void RemoveBytes(std::uint8_t* copy, std::size_t pos, std::size_t n, bool stopAtLf) {
    std::size_t from = pos + n;
    std::size_t to = pos;
    while (copy[from] != 0 && !(stopAtLf && copy[from] == kLf)) copy[to++] = copy[from++];
    copy[to] = 0;
}

int JisToSjisStep(std::uint8_t* copy, std::size_t pos, ShiftState& state) {
    std::uint8_t c = copy[pos] & 0x7F;  // every examined byte loses its high bit
    copy[pos] = c;

    if (c == kSo || c == kSi) {
        state.kanaMode = (c == kSo) ? kOn : 0;
        state.kanjiMode = 0;
        RemoveBytes(copy, pos, 1, true);
        return 0;
    }

    if (c == kEsc) {
        // The two bytes after ESC lose their high bit too, as far as they
        // belong to the line.
        std::uint8_t b1 = copy[pos + 1];
        std::uint8_t b2 = 0;
        if (b1 != 0) {
            b1 &= 0x7F;
            copy[pos + 1] = b1;
            b2 = copy[pos + 2];
            if (b2 != 0) {
                b2 &= 0x7F;
                copy[pos + 2] = b2;
            }
        }
        bool known = true;
        if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
            state.kanjiMode = kOn;
            state.kanaMode = 0;
        } else if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'H')) {
            state.kanjiMode = 0;
            state.kanaMode = 0;
        } else if (b1 == '(' && b2 == 'I') {
            state.kanjiMode = 0;
            state.kanaMode = kOn;
        } else {
            known = false;  // not a sequence: ESC goes on as an ordinary byte
        }
        if (known) {
            RemoveBytes(copy, pos, 3, false);  // an LF behind moves like any byte
            return 0;
        }
    }

    if (state.kanjiMode) {
        if (!InRange(c, 0x21, 0x7E)) return 1;
        const std::uint8_t d = copy[pos + 1];  // taken as it is, even an ESC
        if (d == 0) return 1;  // a lead byte cut off by the line's end stays as it is
        const SjisPair p = JisRowCellToSjis(c, d);
        copy[pos] = p.lead;
        copy[pos + 1] = p.trail;
        return 2;
    }

    if (state.kanaMode && InRange(c, 0x21, 0x5F)) copy[pos] = c | 0x80;
    return 1;
}

int EucToSjisStep(std::uint8_t* copy, std::size_t pos, ShiftState& state) {
    const std::uint8_t c = copy[pos];
    const std::uint8_t d = copy[pos + 1];

    if (c == kEsc && d == '(' && (copy[pos + 2] == 'I' || copy[pos + 2] == 'J')) {
        state.kanaMode = (copy[pos + 2] == 'I') ? kOn : 0;
        RemoveBytes(copy, pos, 3, true);
        return 0;
    }

    if (c == kSo || c == kSi) {
        state.kanaMode = (c == kSo) ? kOn : 0;
        RemoveBytes(copy, pos, 1, true);
        return 0;
    }

    if (state.kanaMode) {
        // In katakana mode nothing else is converted.
        if (InRange(c, 0x21, 0x5F)) copy[pos] = c | 0x80;
        return 1;
    }

    if (c == kSs2 && InRange(d, 0xA1, 0xDF)) {
        RemoveBytes(copy, pos, 1, true);  // the katakana byte is its own Shift_JIS form
        return 1;
    }

    if (InRange(c, 0xA1, 0xFE)) {
        if (d == 0) return 1;  // a lead byte cut off by the line's end stays as it is
        const SjisPair p = JisRowCellToSjis(c & 0x7F, d & 0x7F);
        copy[pos] = p.lead;
        copy[pos + 1] = p.trail;
        return 2;
    }

    copy[pos] = c & 0x7F;
    return 1;
}

std::string ReferenceConvertToSjis(std::string line, ShiftState& state) {
    if (line.empty()) return {};

    state.detectedCode = kCodeJis;
    ClassifyLine(line, state);
    return ReferenceConvertToSjisAs(state, std::move(line), state.detectedCode);
}

std::string ReferenceConvertToSjisAs(ShiftState& state, std::string line, std::int32_t code) {
    if (line.empty()) return {};
    state.detectedCode = code;

    int (*step)(std::uint8_t*, std::size_t, ShiftState&) = nullptr;
    if (code == kCodeJis) step = JisToSjisStep;
    if (code == kCodeEuc) step = EucToSjisStep;

    // `line` is our own copy; its buffer always holds a terminating 0.
    auto* copy = reinterpret_cast<std::uint8_t*>(line.data());
    if (step) {
        std::size_t pos = 0;
        while (copy[pos] != 0) pos += static_cast<std::size_t>(step(copy, pos, state));
    }
    line.resize(std::strlen(line.c_str()));
    return line;
}

}  // namespace sjisconv
