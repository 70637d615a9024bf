// sjisconv's report over any text.
//
// Input: the file.
//
// Checked: the stream converter writes the same bytes with a report as
// without one, and in UTF-8 output with a report that examines the lines
// (each line on its own) as with one that only counts them (in bulk where
// it can); the report counts every line once; every warning names a
// column inside its converted line (or 1 on an empty one) and a line that
// exists, but the last one of a text that a 0 byte ends, which names the
// column just past the line that the 0 cuts short or the start of the line
// after the last break; the summary's warning count is the number of
// warnings written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/streamconvert.h"
#include "tests/support/printedreport.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"
#include "tests/support/textlines.h"
#include "textfile/textfile.h"

using velloran::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    sjisconv::TAutoSjisConv conv(nullptr);

    const auto convert = [&](velloran::report::FileReport* report,
                             velloran::LineForm form = {}) {
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        std::string out;
        velloran::StreamConverter converter(
            conv.State(), [&](std::string_view bytes) { out.append(bytes); }, report, form);
        converter.Feed(raw);
        converter.Finish();
        return out;
    };
    const std::string plain = convert(nullptr);

    std::string diagnostics;
    velloran::report::FileReport report(Printed("f",
                                        [&](std::string_view text) { diagnostics.append(text); }));
    const std::string reported = convert(&report);
    Check(reported == plain, "the report changed the converted bytes", raw);

    velloran::LineForm utf8;
    utf8.utf8 = true;
    velloran::report::FileReport counting(Printed("f", [&](std::string_view) {}));
    counting.SetForm(false, true);
    velloran::report::FileReport examining(Printed("f", [&](std::string_view) {}));
    examining.SetForm(true, true);
    Check(convert(&counting, utf8) == convert(&examining, utf8),
          "in UTF-8, examining the lines changed the bytes", raw);

    // The converted lines one by one: a converted line may itself hold CR LF
    // (the JIS step clears the high bit of 0x8D and 0x8A), so the output
    // cannot be split back into them.
    sjisconv::KanjiMode = sjisconv::KanaMode = 0;
    std::vector<std::string> lines =
        velloran::testutil::SplitLines(velloran::testutil::ReadText(raw));
    for (std::string& line : lines) line = conv.ConvertToSjis(line);
    Check(velloran::LinesToText(lines) == plain, "the lines convert to other bytes than the stream",
          raw);
    Check(report.Counts().Total() == lines.size(), "the report counted other lines", raw);

    const bool zero = raw.find('\0') != std::string::npos;
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = diagnostics.find(": warning: ", at)) != std::string::npos;
         ++at) {
        ++warnings;
        const std::size_t lineStart = diagnostics.rfind("f:", at) + 2;
        const std::size_t line = std::stoul(diagnostics.substr(lineStart, at - lineStart));
        const std::size_t columnAt = diagnostics.find(" at column ", at) + 11;
        const std::size_t column = std::stoul(diagnostics.substr(columnAt));
        if (diagnostics.compare(at, 18, ": warning: 0 byte ") == 0) {
            Check(zero, "a text without a 0 is said to end at one", raw);
            Check(diagnostics.find(": warning: ", at + 1) == std::string::npos,
                  "a warning follows the end of the text", raw);
            Check(line >= 1 && line <= lines.size() + 1, "the end of the text names no line", raw);
            Check(column >= 1 && column <= (line <= lines.size() ? lines[line - 1].size() + 1 : 1),
                  "the end of the text names a column past its line", raw);
            continue;
        }
        Check(line >= 1 && line <= lines.size(), "a warning names no line", raw);
        Check(column >= 1 && column <= std::max<std::size_t>(lines[line - 1].size(), 1),
              "a warning names a column outside its line", raw);
    }
    Check(zero == (diagnostics.find(": warning: 0 byte ") != std::string::npos),
          "a text that a 0 ends is not said to end there", raw);
    Check(warnings == report.Counts().warnings, "the summary counts other warnings", raw);
    return 0;
}
