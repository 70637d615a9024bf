/*
 * Turns file URIs into local file names. FileNamesFromUriList cuts a list into lines and passes
 * each candidate to FileNameFromUri, which strips scheme and host, cuts the query or fragment, and
 * then decodes the percent escapes. A nullopt drops that line alone; the rest of the list goes on.
 */
#include "textfile/fileuri.h"

namespace velloran {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> FileNameFromUri(std::string_view uri) {
    if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
    std::string_view rest = uri.substr(5);
    // "//" starts an authority: empty or localhost means this machine; any
    // other host is a file elsewhere, which cannot be opened here.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // The length test turns the prefix match into a whole match: "localhost.x" is refused.
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Cut before decoding, so an escaped %23 stays in the name as # instead of ending the path.
    rest = rest.substr(0, rest.find_first_of("?#"));

    std::string name;
    name.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            name += rest[i];
            continue;
        }
        // Both digits must lie inside rest: for "/a%4", i is 2 and the size 4, so it is refused.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = HexValue(rest[i + 1]);
        const int low = HexValue(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const int byte = high * 16 + low;
        if (byte == 0) return std::nullopt;
        name += static_cast<char>(byte);
        i += 2;
    }
    return name;
}

std::vector<std::string> FileNamesFromUriList(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // Without a further LF, line has taken all that was left, and the empty list ends the
        // loop.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto name = FileNameFromUri(line)) names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace velloran
