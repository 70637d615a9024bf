// The memo's text as the tests look at it: the text that a whole file's
// bytes form, and its lines, split and joined as the memo's line list
// splits them (only CR LF separates lines; any other CR or LF belongs to
// its line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/textfile.h"

namespace velloran::testutil {

// The text formed from a whole file's bytes, through the reader that a load
// feeds in chunks.
inline std::string ReadText(std::string_view raw) {
    TextReader reader(raw.size());
    reader.Feed(raw);
    reader.Finish();
    return reader.Take().bytes;
}

inline bool EndsWithLineBreak(std::string_view text) { return text.ends_with("\r\n"); }

// Number of CR LF pairs, plus one when the text is not empty and does not
// end with CR LF: an empty last line is not counted.
inline std::size_t CountLines(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2)) {
        ++count;
    }
    if (!text.empty() && !EndsWithLineBreak(text)) ++count;
    return count;
}

// The lines without their CR LF; as many as CountLines says.
inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", start)) {
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Lines joined by CR LF, with a CR LF after the last one only when
// finalBreak is set: JoinLines(SplitLines(t), EndsWithLineBreak(t)) == t.
inline std::string JoinLines(const std::vector<std::string>& lines, bool finalBreak) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    if (finalBreak) text += "\r\n";
    return text;
}

}  // namespace velloran::testutil
