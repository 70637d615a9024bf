#include "cli/report.h"

#include <cstdio>
#include <vector>

#include "cli/i18n.h"
#include "cli/utf8rule.h"
#include "codepage/cp932codec.h"
#include "conv/sjisconv.h"

namespace velloran::report {

using cli::Format;

namespace {

constexpr std::uint8_t kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F, kSs2 = 0x8E, kSs3 = 0x8F;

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

// The bytes of an escape sequence as people write them: "ESC $ ( B".
std::string EscapeText(std::string_view bytes) {
    std::string text = "ESC";
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        text += ' ';
        text += bytes[i];
    }
    return text;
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

std::string NoCharacter(std::uint8_t byte) {
    return Format(_("byte %s that is no character of code page 932"), Hex(byte).c_str());
}

LineKind KindOf(std::string_view line, std::int32_t code, bool modeOn) {
    if (line.empty()) return LineKind::kEmpty;
    if (code == sjisconv::kCodeEuc) return LineKind::kEuc;
    if (code == sjisconv::kCodeSjis) return LineKind::kSjis;
    if (modeOn) return LineKind::kJis;
    for (char b : line) {
        const auto c = static_cast<std::uint8_t>(b);
        if (c == kEsc || c == kSo || c == kSi) return LineKind::kJis;
    }
    return LineKind::kAscii;
}

std::string CodeNote(std::int32_t code) {
    if (code == sjisconv::kCodeEuc) return _(", converted as EUC-JP");
    if (code == sjisconv::kCodeJis) return _(", converted as JIS");
    return _(", left as it is");
}

}  // namespace

LineFacts Examine(std::string_view line, std::string_view converted, std::int32_t code,
                  bool modeOn) {
    LineFacts facts{KindOf(line, code, modeOn), std::nullopt};
    if (line.empty()) return facts;

    // Facts of the line as read: a UTF-8 line is UTF-8 whatever it was
    // taken for.
    if (line.starts_with("\xEF\xBB\xBF")) {
        facts.warning = Warning{1, _("UTF-8 byte order mark"), CodeNote(code)};
        return facts;
    }
    if (const std::size_t column = Utf8Column(line)) {
        // Converted (as EUC-JP, or as JIS when the UTF-8 stands behind a
        // byte that ends the classified part, such as 0x1A), the line no
        // longer holds the character where it stood: the warning is about
        // the whole line.
        facts.warning =
            Warning{code == sjisconv::kCodeSjis ? column : 1, _("UTF-8 text"), CodeNote(code)};
        return facts;
    }

    // What the converted bytes still hold, in the order of the line.
    const std::size_t ss3 =
        code == sjisconv::kCodeSjis ? Ss3Position(converted) : std::string_view::npos;
    for (std::size_t i = 0; i < converted.size();) {
        const std::uint8_t c = At(converted, i);
        // The walk by characters of code page 932 may step over the SS3
        // (FA 8F is one character there): it is reported all the same.
        if (i >= ss3) {
            facts.warning = Warning{
                ss3 + 1,
                Format(_("JIS X 0212 character (SS3 8F %s %s)"),
                       Hex(At(converted, ss3 + 1)).c_str(), Hex(At(converted, ss3 + 2)).c_str()),
                _("; the line is left unconverted")};
            return facts;
        }
        if (c == kEsc) {
            const std::string_view sequence = converted.substr(i, 4);
            if (sequence == "\x1B$(D") {
                facts.warning =
                    Warning{i + 1, _("JIS X 0212 text (ESC $ ( D)"), _(", left as it is")};
            } else {
                const std::string_view whole = converted.substr(i, EscapeLength(converted, i));
                facts.warning = Warning{
                    i + 1, Format(_("unknown escape sequence (%s)"), EscapeText(whole).c_str()),
                    _(", left as it is")};
            }
            return facts;
        }
        const cp932::Cell cell = cp932::CellAt(converted, i);
        if (cp932::KindOf(cell.shown) == cp932::CellKind::kByte) {
            facts.warning = Warning{i + 1, NoCharacter(c), "", true};
            return facts;
        }
        i += cell.length;
    }
    return facts;
}

std::string Describe(const Warning& warning) {
    return Format(_("%s at column %zu%s"), warning.what.c_str(), warning.column,
                  warning.note.c_str());
}

std::size_t Summary::Total() const {
    std::size_t total = 0;
    for (std::size_t n : lines) total += n;
    return total;
}

std::string FormatWarning(std::string_view name, std::size_t line, const Warning& warning) {
    return std::string(name) + ":" + std::to_string(line) + ": warning: " + Describe(warning) +
           "\n";
}

std::string FormatSummary(std::string_view name, const Summary& summary) {
    const auto count = [&](LineKind kind) { return summary.lines[static_cast<std::size_t>(kind)]; };
    const std::size_t total = summary.Total();
    const std::string lines = Format(ngettext("%zu line", "%zu lines", total), total);
    const std::string warnings =
        Format(ngettext("%zu warning", "%zu warnings", summary.warnings), summary.warnings);
    return Format(_("%s: %s: %zu JIS, %zu EUC-JP, %zu Shift_JIS, %zu ASCII, %zu empty; %s\n"),
                  std::string(name).c_str(), lines.c_str(), count(LineKind::kJis),
                  count(LineKind::kEuc), count(LineKind::kSjis), count(LineKind::kAscii),
                  count(LineKind::kEmpty), warnings.c_str());
}

void FileReport::Line(std::string_view line, std::string_view converted, std::int32_t code,
                      bool modeOn) {
    ++lineNumber_;
    lineWarned_ = false;
    if (!examine_) return;
    LineFacts facts = Examine(line, converted, code, modeOn);
    ++summary_.lines[static_cast<std::size_t>(facts.kind)];
    // In UTF-8 output a UTF-8 line is written as it is, as wanted; and
    // which bytes become U+FFFD the writing itself finds (Replaced).
    if (facts.warning && utf8Out_ && (IsUtf8Line(line) || facts.warning->noCharacter)) {
        facts.warning.reset();
    }
    if (facts.warning) {
        ++summary_.warnings;
        lineWarned_ = true;
        out_(FormatWarning(name_, lineNumber_, *facts.warning));
    }
}

void FileReport::Replaced(std::size_t column, std::uint8_t byte) {
    if (lineWarned_) return;
    lineWarned_ = true;
    ++summary_.warnings;
    out_(FormatWarning(name_, lineNumber_,
                       Warning{column, NoCharacter(byte), _("; written as U+FFFD"), true}));
}

void FileReport::NoCode(std::size_t column, char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    ++summary_.warnings;
    out_(FormatWarning(name_, lineNumber_,
                       Warning{column, Format(_("%s has no code in code page 932"), text),
                               _(", written as \"?\"")}));
}

void FileReport::NotUtf8(std::size_t column, std::uint8_t byte) {
    ++summary_.warnings;
    out_(FormatWarning(name_, lineNumber_,
                       Warning{column, Format(_("invalid UTF-8 byte %s"), Hex(byte).c_str()),
                               utf8Out_ ? _(", written as U+FFFD") : _(", written as \"?\""),
                               true}));
}

void FileReport::TextEnded(bool inLastLine, std::size_t column, std::uint64_t offset) {
    if (!examine_) return;
    ++summary_.warnings;
    out_(FormatWarning(
        name_, inLastLine ? lineNumber_ : lineNumber_ + 1,
        Warning{column, _("0 byte"),
                Format(_("; the text ends there (offset %s)"), std::to_string(offset).c_str())}));
}

void FileReport::Finish() {
    if (examine_) out_(FormatSummary(name_, summary_));
}

}  // namespace velloran::report
