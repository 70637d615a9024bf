// What a text converter tells, besides the bytes it writes: each line it
// converted, with what it made of it, or only how many lines went by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloran {

// A character or byte of a line that the output could not hold, and so
// wrote otherwise.
struct Unwritable {
    enum class Kind : unsigned char {
        kNoCharacter,  // into UTF-8: a byte of no code page 932 character, written as U+FFFD
        kNoCode,       // from UTF-8: a code point that code page 932 lacks, written as "?"
        kNotUtf8,      // from UTF-8: a byte at which no character begins
    };
    Kind kind;
    // From 1: in the converted line for kNoCharacter; for the others in the
    // line as written into code page 932, or as read into UTF-8.
    std::size_t column;
    char32_t value;      // the byte, or for kNoCode the code point
};

class LineObserver {
public:
    virtual ~LineObserver() = default;

    // Whether it looks at every line. One that does not is told of lines
    // converted in bulk only how many went by (Passed), so that the
    // converter may take them so.
    virtual bool Examines() const = 0;
    // One line: as read (without its break), converted as the converter
    // gave it in code page 932, the code it was taken for (the state's
    // detectedCode after it), modeOn whether a kanji or katakana mode was
    // on before it, given whether the code was given rather than decided.
    virtual void Line(std::string_view line, std::string_view converted, std::int32_t code,
                      bool modeOn, bool given) = 0;
    // count lines went by without Line, all converted and written.
    virtual void Passed(std::size_t count) = 0;
    // The line just told (by Line or by Passed(1)) was written with what
    // stands for what the output could not hold.
    virtual void Unwritten(const Unwritable& what) = 0;
};

}  // namespace velloran
