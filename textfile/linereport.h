// The report of a converted text: what the converter took each line for,
// and the lines whose converted bytes still hold something that code page
// 932 cannot show.
//
// A warning names the first such thing in the line and its column: bytes
// counted from 1 in the converted line, which is the line as read wherever
// the line was left unconverted (Shift_JIS, ASCII). The report only looks:
// it never changes what is written. Its findings are facts (what, where,
// which bytes); their text is made in one place, Describe, in English or
// through a translation that the program gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/lineobserver.h"

namespace velloran::report {

// What a line was taken for. kAscii: decided JIS with no escape or shift
// byte and both shift modes off, so it passed as it was; kJis: any other
// line decided JIS or ASCII (escapes, shifts, or a mode left on before it).
enum class LineKind { kJis, kEuc, kSjis, kAscii, kEmpty };
inline constexpr std::size_t kLineKinds = 5;

// What a warning found.
enum class Finding {
    kBom,            // a UTF-8 byte order mark
    kUtf8Text,       // the line is UTF-8 text
    kSs3Character,   // a JIS X 0212 character written with SS3 (bytes: its two)
    kJisX0212Text,   // ESC $ ( D
    kUnknownEscape,  // an escape sequence of no known set (escape: its bytes)
    kNoCharacter,    // a byte that is no character of code page 932 (bytes[0])
    kNoCode,         // from UTF-8: a code point that code page 932 lacks (code)
    kInvalidUtf8,    // from UTF-8: a byte at which no character begins (bytes[0])
    kZeroByte,       // a 0 byte, which ends the text (offset)
    kNotJis,         // a line taken for JIS as told: a byte of 0x80 or above (bytes[0])
    kNotEuc,         // a line taken for EUC-JP as told: a high byte of no character (bytes[0])
};

// What became of it.
enum class Fate {
    kNone,
    kLeft,               // left as it is
    kConvertedAsEuc,     // the line was converted as EUC-JP all the same
    kConvertedAsJis,     // ... as JIS
    kLineLeft,           // the whole line is left unconverted
    kReplaced,           // written as U+FFFD in UTF-8 output
    kWrittenAsFffd,      // from UTF-8 into UTF-8: written as U+FFFD
    kWrittenAsQuestion,  // from UTF-8 into code page 932: written as "?"
    kTextEnds,           // the text ends there
    kHighBitCleared,     // written without its high bit
};

struct Warning {
    Warning(Finding what, Fate fate, std::size_t column, std::array<std::uint8_t, 2> bytes = {})
        : what(what), fate(fate), column(column), bytes(bytes) {}

    Finding what;
    Fate fate;
    std::size_t column;  // from 1
    std::array<std::uint8_t, 2> bytes;
    char32_t code = 0;
    std::string escape;
    std::uint64_t offset = 0;
    // Whether what was found is a byte that is no character.
    bool NoCharacter() const {
        return what == Finding::kNoCharacter || what == Finding::kInvalidUtf8;
    }
};

struct LineFacts {
    LineKind kind;
    std::optional<Warning> warning;
};

// Examines one line: line as read (without its break), converted as the
// converter gave it, code the converter decided (the state's detectedCode
// after the conversion: 0 JIS or ASCII, 1 EUC-JP, 2 Shift_JIS), modeOn
// whether a kanji or katakana mode was on before the line, given whether
// the code was given (--from) rather than decided. A line taken for JIS or
// EUC-JP as told that holds a byte that code cannot hold (any byte of 0x80
// or above for JIS; for EUC-JP one that is neither half of a pair nor the
// katakana byte behind SS2, such as a lone SS2 or SS3, which the step
// writes without its high bit, often as a control byte) is warned of at
// that byte's column in the line as read.
LineFacts Examine(std::string_view line, std::string_view converted, std::int32_t code, bool modeOn,
                  bool given = false);

// A translation of a message (its English text, the message id) into the
// user's language; null: the English text itself.
using Translate = const char* (*)(const char* message);

// "WHAT at column N" and what became of it: the text of a warning.
std::string Describe(const Warning& warning, Translate translate = nullptr);

// The counts of one text.
struct Summary {
    std::array<std::size_t, kLineKinds> lines{};  // indexed by LineKind
    std::size_t warnings = 0;
    std::size_t Total() const;
};

// The report of one text, line by line: the observer of its conversion,
// which hands each warning with its line (counted from 1) to out as its
// line is met.
class FileReport final : public LineObserver {
public:
    using Output = std::function<void(std::uint64_t line, const Warning& warning)>;
    explicit FileReport(Output out) : out_(std::move(out)) {}

    // For output in UTF-8 (utf8Out): a UTF-8 line is no longer worth a
    // warning, and a byte that is no character is said to become U+FFFD.
    // Without examine, lines are only counted, and only what was written
    // otherwise (Unwritten) warns.
    void SetForm(bool examine, bool utf8Out) {
        examine_ = examine;
        utf8Out_ = utf8Out;
    }

    bool Examines() const override { return examine_; }
    void Line(std::string_view line, std::string_view converted, std::int32_t code, bool modeOn,
              bool given = false) override;
    // Only for a report that examines nothing, which would only have
    // counted the lines.
    void Passed(std::size_t count) override {
        lineNumber_ += count;
        lineWarned_ = false;
    }
    void Unwritten(const Unwritable& what) override;
    // The line just handed to Line was written with U+FFFD for the byte at
    // column (from 1); a warning unless Line has given one for the line.
    void Replaced(std::size_t column, std::uint8_t byte);
    // For UTF-8 input (--from=utf-8), the line just counted by Passed was
    // written with "?" at column (from 1) for code point code, which code
    // page 932 cannot hold: a warning of its own for each such character.
    void NoCode(std::size_t column, char32_t code);
    // The same for a byte at which no valid UTF-8 character begins, written
    // as "?" or, in UTF-8 output, as U+FFFD.
    void NotUtf8(std::size_t column, std::uint8_t byte);
    // A 0 byte at offset of the input has ended the text: a warning at the
    // column just past the converted bytes of the last line handed to Line
    // when the 0 stood in it (inLastLine), else at the start of the line
    // after it.
    void TextEnded(bool inLastLine, std::uint64_t offset);
    const Summary& Counts() const { return summary_; }

private:
    void Warn(std::uint64_t line, const Warning& warning);

    Output out_;
    Summary summary_;
    std::uint64_t lineNumber_ = 0;
    bool examine_ = true;
    bool utf8Out_ = false;
    bool lineWarned_ = false;  // Line has warned of the latest line
    std::size_t lastEnd_ = 1;  // the column just past the latest line's converted bytes
};

}  // namespace velloran::report
