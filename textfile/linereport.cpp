#include "textfile/linereport.h"

#include <algorithm>
#include <cstdio>

#include "codepage/cp932codec.h"
#include "conv/sjisconv.h"
#include "textfile/format.h"
#include "textfile/utf8rule.h"

// Marks a message for xgettext, which gathers sjisconv's catalog from this
// file too; Describe translates it where it is used.
#define N_(text) text

namespace velloran::report {

namespace {

using sjisconv::kEsc;
using sjisconv::kSi;
using sjisconv::kSo;
using sjisconv::kSs2;
constexpr std::uint8_t kSs3 = 0x8F;  // EUC-JP's shift to JIS X 0212, which the converter leaves alone

std::uint8_t At(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }
bool InRange(std::uint8_t c, std::uint8_t lo, std::uint8_t hi) { return c >= lo && c <= hi; }

std::string Hex(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// The length of the escape sequence at line[i] (ESC), as ISO 2022 and
// ECMA-48 build them: ESC, intermediate bytes 0x20-0x2F, a final byte
// 0x30-0x7E; after ESC [ (CSI), parameter bytes 0x30-0x3F, intermediate
// bytes and a final byte 0x40-0x7E. A sequence that the line cuts short, or
// that a byte of no such kind breaks, ends before that byte.
std::size_t EscapeLength(std::string_view line, std::size_t i) {
    std::size_t j = i + 1;
    const auto take = [&](std::uint8_t lo, std::uint8_t hi) {
        while (j < line.size() && InRange(At(line, j), lo, hi)) ++j;
    };
    const auto takeOne = [&](std::uint8_t lo, std::uint8_t hi) {
        if (j < line.size() && InRange(At(line, j), lo, hi)) ++j;
    };
    if (j < line.size() && At(line, j) == '[') {
        ++j;
        take(0x30, 0x3F);
        take(0x20, 0x2F);
        takeOne(0x40, 0x7E);
    } else {
        take(0x20, 0x2F);
        takeOne(0x30, 0x7E);
    }
    return j - i;
}

// Where a JIS X 0212 character written with SS3 (0x8F and two bytes in
// 0xA1-0xFE) begins in a line that, without such characters, reads as
// EUC-JP: the line is then taken for Shift_JIS (0x8F is a Shift_JIS lead
// byte) and left unconverted. npos when there is none.
std::size_t Ss3Position(std::string_view line) {
    std::size_t first = std::string_view::npos;
    std::string rest;
    for (std::size_t i = 0; i < line.size();) {
        const std::uint8_t c = At(line, i);
        if (c == kSs3 && i + 2 < line.size() && InRange(At(line, i + 1), 0xA1, 0xFE) &&
            InRange(At(line, i + 2), 0xA1, 0xFE)) {
            if (first == std::string_view::npos) first = i;
            i += 3;
            continue;
        }
        // As EUC-JP reads: a high byte takes the next byte along.
        const std::size_t length = (c >= 0x80 && i + 1 < line.size()) ? 2 : 1;
        rest.append(line.substr(i, length));
        i += length;
    }
    if (first == std::string_view::npos) return first;
    return sjisconv::LineCode(rest) == sjisconv::kCodeEuc ? first : std::string_view::npos;
}

LineKind KindOf(std::string_view line, std::int32_t code, bool modeOn) {
    if (line.empty()) return LineKind::kEmpty;
    if (code == sjisconv::kCodeEuc) return LineKind::kEuc;
    if (code == sjisconv::kCodeSjis) return LineKind::kSjis;
    if (modeOn) return LineKind::kJis;
    for (char b : line) {
        const auto c = static_cast<std::uint8_t>(b);
        if (c == kEsc || c == kSo || c == kSi || c >= 0x80) return LineKind::kJis;
    }
    return LineKind::kAscii;
}

Fate CodeFate(std::int32_t code) {
    if (code == sjisconv::kCodeEuc) return Fate::kConvertedAsEuc;
    if (code == sjisconv::kCodeJis) return Fate::kConvertedAsJis;
    return Fate::kLeft;
}

// The texts of the findings and of their fates, in the order of the enums:
// the messages of the report, in English, as the catalogs know them.
constexpr const char* kFindingTexts[] = {
    N_("UTF-8 byte order mark"),
    N_("UTF-8 text"),
    N_("JIS X 0212 character (SS3 8F %s %s)"),
    N_("JIS X 0212 text (ESC $ ( D)"),
    N_("unknown escape sequence (%s)"),
    N_("byte %s that is no character of code page 932"),
    N_("%s has no code in code page 932"),
    N_("invalid UTF-8 byte %s"),
    N_("0 byte"),
    N_("byte %s in a line taken for JIS"),
    N_("byte %s in a line taken for EUC-JP"),
};
constexpr const char* kFateTexts[] = {
    "",
    N_(", left as it is"),
    N_(", converted as EUC-JP"),
    N_(", converted as JIS"),
    N_("; the line is left unconverted"),
    N_("; written as U+FFFD"),
    N_(", written as U+FFFD"),
    N_(", written as \"?\""),
    N_("; the text ends there (offset %s)"),
    N_(", written without its high bit"),
};

// The bytes of an escape sequence as people write them: "ESC $ ( B".
std::string EscapeText(std::string_view bytes) {
    std::string text = "ESC";
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        text += ' ';
        text += bytes[i];
    }
    return text;
}

std::string CodePoint(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// What the warning found, as a message that Format fills in.
std::string FindingText(const Warning& w, const char* text) {
    switch (w.what) {
        case Finding::kSs3Character:
            return Format(text, Hex(w.bytes[0]).c_str(), Hex(w.bytes[1]).c_str());
        case Finding::kUnknownEscape:
            return Format(text, EscapeText(w.escape).c_str());
        case Finding::kNoCharacter:
        case Finding::kInvalidUtf8:
        case Finding::kNotJis:
        case Finding::kNotEuc:
            return Format(text, Hex(w.bytes[0]).c_str());
        case Finding::kNoCode:
            return Format(text, CodePoint(w.code).c_str());
        default:
            return text;
    }
}

// Where the line, taken for code as told, holds its first byte that code
// cannot hold, read as that code's step reads it up to the line's first 0;
// npos when there is none.
std::size_t MisfitPosition(std::string_view line, std::int32_t code) {
    const std::size_t end = std::min(line.find('\0'), line.size());
    for (std::size_t i = 0; i < end;) {
        const std::uint8_t c = At(line, i);
        if (c < 0x80) {
            ++i;
        } else if (code == sjisconv::kCodeJis) {
            return i;
        } else if (InRange(c, 0xA1, 0xFE)) {
            i += 2;  // a pair, or a lead byte that the line's end leaves as it is
        } else if (c == kSs2 && i + 1 < end && InRange(At(line, i + 1), 0xA1, 0xDF)) {
            i += 2;
        } else {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

LineFacts Examine(std::string_view line, std::string_view converted, std::int32_t code, bool modeOn,
                  bool given) {
    LineFacts facts{KindOf(line, code, modeOn), std::nullopt};
    if (line.empty()) return facts;

    // Facts of the line as read: a UTF-8 line is UTF-8 whatever it was
    // taken for.
    if (line.starts_with("\xEF\xBB\xBF")) {
        facts.warning = Warning{Finding::kBom, CodeFate(code), 1};
        return facts;
    }
    if (const std::size_t column = Utf8Column(line)) {
        // Converted (as EUC-JP, or as JIS when the UTF-8 stands behind a
        // byte that ends the classified part, such as 0x1A), the line no
        // longer holds the character where it stood: the warning is about
        // the whole line.
        facts.warning =
            Warning{Finding::kUtf8Text, CodeFate(code), code == sjisconv::kCodeSjis ? column : 1};
        return facts;
    }

    // A code given that the line's bytes do not fit.
    if (given && (code == sjisconv::kCodeJis || code == sjisconv::kCodeEuc)) {
        const std::size_t at = MisfitPosition(line, code);
        if (at != std::string_view::npos) {
            facts.warning =
                Warning{code == sjisconv::kCodeJis ? Finding::kNotJis : Finding::kNotEuc,
                        Fate::kHighBitCleared,
                        at + 1,
                        {At(line, at), 0}};
            return facts;
        }
    }

    // What the converted bytes still hold, in the order of the line.
    const std::size_t ss3 =
        code == sjisconv::kCodeSjis ? Ss3Position(converted) : std::string_view::npos;
    for (std::size_t i = 0; i < converted.size();) {
        const std::uint8_t c = At(converted, i);
        // The walk by characters of code page 932 may step over the SS3
        // (FA 8F is one character there): it is reported all the same.
        if (i >= ss3) {
            facts.warning = Warning{Finding::kSs3Character,
                                    Fate::kLineLeft,
                                    ss3 + 1,
                                    {At(converted, ss3 + 1), At(converted, ss3 + 2)}};
            return facts;
        }
        if (c == kEsc) {
            if (converted.substr(i, 4) == "\x1B$(D") {
                facts.warning = Warning{Finding::kJisX0212Text, Fate::kLeft, i + 1};
            } else {
                facts.warning = Warning{Finding::kUnknownEscape, Fate::kLeft, i + 1};
                facts.warning->escape = converted.substr(i, EscapeLength(converted, i));
            }
            return facts;
        }
        const cp932::Cell cell = cp932::CellAt(converted, i);
        if (cp932::KindOf(cell.shown) == cp932::CellKind::kByte) {
            facts.warning = Warning{Finding::kNoCharacter, Fate::kNone, i + 1, {c, 0}};
            return facts;
        }
        i += cell.length;
    }
    return facts;
}

std::string Describe(const Warning& warning, Translate translate) {
    const auto tr = [translate](const char* text) { return translate ? translate(text) : text; };
    const std::string what =
        FindingText(warning, tr(kFindingTexts[static_cast<std::size_t>(warning.what)]));
    const char* fate = kFateTexts[static_cast<std::size_t>(warning.fate)];
    const std::string note = warning.fate == Fate::kNone ? std::string()
                             : warning.fate == Fate::kTextEnds
                                 ? Format(tr(fate), std::to_string(warning.offset).c_str())
                                 : std::string(tr(fate));
    return Format(tr(N_("%s at column %zu%s")), what.c_str(), warning.column, note.c_str());
}

std::size_t Summary::Total() const {
    std::size_t total = 0;
    for (std::size_t n : lines) total += n;
    return total;
}

void FileReport::Warn(std::uint64_t line, const Warning& warning) {
    ++summary_.warnings;
    out_(line, warning);
}

void FileReport::Line(std::string_view line, std::string_view converted, std::int32_t code,
                      bool modeOn, bool given) {
    ++lineNumber_;
    lineWarned_ = false;
    lastEnd_ = converted.size() + 1;
    if (!examine_) return;
    LineFacts facts = Examine(line, converted, code, modeOn, given);
    ++summary_.lines[static_cast<std::size_t>(facts.kind)];
    // In UTF-8 output a UTF-8 line is written as it is, as wanted; and
    // which bytes become U+FFFD the writing itself finds (Replaced).
    if (facts.warning && utf8Out_ && (IsUtf8Line(line) || facts.warning->NoCharacter())) {
        facts.warning.reset();
    }
    if (facts.warning) {
        lineWarned_ = true;
        Warn(lineNumber_, *facts.warning);
    }
}

void FileReport::Unwritten(const Unwritable& what) {
    switch (what.kind) {
        case Unwritable::Kind::kNoCharacter:
            return Replaced(what.column, static_cast<std::uint8_t>(what.value));
        case Unwritable::Kind::kNoCode: return NoCode(what.column, what.value);
        case Unwritable::Kind::kNotUtf8:
            return NotUtf8(what.column, static_cast<std::uint8_t>(what.value));
    }
}

void FileReport::Replaced(std::size_t column, std::uint8_t byte) {
    if (lineWarned_) return;
    lineWarned_ = true;
    Warn(lineNumber_, Warning{Finding::kNoCharacter, Fate::kReplaced, column, {byte, 0}});
}

void FileReport::NoCode(std::size_t column, char32_t code) {
    Warning warning{Finding::kNoCode, Fate::kWrittenAsQuestion, column};
    warning.code = code;
    Warn(lineNumber_, warning);
}

void FileReport::NotUtf8(std::size_t column, std::uint8_t byte) {
    Warn(lineNumber_, Warning{Finding::kInvalidUtf8,
                              utf8Out_ ? Fate::kWrittenAsFffd : Fate::kWrittenAsQuestion,
                              column,
                              {byte, 0}});
}

void FileReport::TextEnded(bool inLastLine, std::uint64_t offset) {
    if (!examine_) return;
    Warning warning{Finding::kZeroByte, Fate::kTextEnds, inLastLine ? lastEnd_ : 1};
    warning.offset = offset;
    Warn(inLastLine ? lineNumber_ : lineNumber_ + 1, warning);
}

}  // namespace velloran::report
