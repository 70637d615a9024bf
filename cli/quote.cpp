#include "cli/quote.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace velloran::cli {

namespace {

// What a character asks of the quoting.
enum class Need {
    kNothing,        // a shell reads it as it stands
    kNoDoubleQuote,  // reads as it stands, but not inside double quotes
    kQuotes,         // single or double quotes: ' ', ':', '\''
    kSingleQuotes,   // single quotes: what a shell would act on
    kEscape,         // $'...': a control byte, no printable character
};

struct Char {
    std::size_t at;
    std::size_t size;
    Need need;
};

Need NeedOfAscii(char c, std::size_t at, std::size_t nameSize) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return Need::kEscape;
    if (std::isalnum(u) != 0 || std::strchr("%+,-./]_@", c) != nullptr) return Need::kNothing;
    switch (c) {
        case ' ':
        case ':':
        case '\'':
            return Need::kQuotes;
        case '{':
        case '}':  // a word of its own in a shell
            return nameSize == 1 ? Need::kQuotes : Need::kNoDoubleQuote;
        case '#':
        case '~':  // special at the start of a word
            return at == 0 ? Need::kQuotes : Need::kNoDoubleQuote;
        default:
            return Need::kSingleQuotes;
    }
}

// The name cut into characters of the locale; a byte that starts no valid
// character is one of its own, to be escaped.
std::vector<Char> Characters(std::string_view name) {
    std::vector<Char> chars;
    const bool multibyte = MB_CUR_MAX > 1;
    for (std::size_t at = 0; at < name.size();) {
        const auto c = static_cast<unsigned char>(name[at]);
        if (c < 0x80) {
            chars.push_back({at, 1, NeedOfAscii(name[at], at, name.size())});
            ++at;
            continue;
        }
        if (!multibyte) {
            chars.push_back({at, 1, std::isprint(c) != 0 ? Need::kNothing : Need::kEscape});
            ++at;
            continue;
        }
        std::mbstate_t state{};
        wchar_t wide = 0;
        const std::size_t n = std::mbrtowc(&wide, name.data() + at, name.size() - at, &state);
        if (n == static_cast<std::size_t>(-2)) {  // cut short by the name's end
            chars.push_back({at, name.size() - at, Need::kEscape});
            break;
        }
        if (n == static_cast<std::size_t>(-1) || n == 0) {
            chars.push_back({at, 1, Need::kEscape});
            ++at;
            continue;
        }
        chars.push_back(
            {at, n,
             std::iswprint(static_cast<wint_t>(wide)) != 0 ? Need::kNothing : Need::kEscape});
        at += n;
    }
    return chars;
}

// A byte as it is written between $'...'.
std::string Escaped(unsigned char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\v':
            return "\\v";
        default: {
            const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                   static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            return std::string(digits, sizeof digits);
        }
    }
}

}  // namespace

std::string QuoteFileName(std::string_view name) {
    if (name.empty()) return "''";
    const std::vector<Char> chars = Characters(name);
    bool quote = false;
    bool doubleQuotes = true;
    bool singleQuote = false;
    for (const Char& c : chars) {
        if (name[c.at] == '\'') singleQuote = true;
        if (c.need != Need::kNothing && c.need != Need::kNoDoubleQuote) quote = true;
        if (c.need != Need::kNothing && c.need != Need::kQuotes) doubleQuotes = false;
    }
    if (!quote) return std::string(name);
    if (singleQuote && doubleQuotes) return "\"" + std::string(name) + "\"";

    std::string out = "'";
    bool escaping = false;  // inside a $'...' part
    for (const Char& c : chars) {
        if (c.need == Need::kEscape) {
            if (!escaping) out += "'$'";
            escaping = true;
            for (std::size_t i = 0; i < c.size; ++i) {
                out += Escaped(static_cast<unsigned char>(name[c.at + i]));
            }
        } else if (name[c.at] == '\'') {
            out += "'\\''";
            escaping = false;
        } else {
            if (escaping) out += "''";
            escaping = false;
            out.append(name.substr(c.at, c.size));
        }
    }
    out += "'";
    return out;
}

}  // namespace velloran::cli
