// The names of the codes that sjisconv's --from and --to take, and that the
// Python module's functions take: the canonical ones and those that users of
// iconv (iconv -l) and nkf type for them, compared with ASCII letters' case
// aside and '-' and '_' alike. Header-only, so that a caller outside the
// C++ libraries (the Python module) reads the same table.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velloran {

// Whether a and b are the same words with ASCII letters' case aside. Not
// strcasecmp, which follows the locale: in a Turkish one "JIS" and "jis"
// differ (the capital of i is İ there).
inline bool SameAsciiCaseless(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

enum class Code { kJis, kEuc, kSjis, kUtf8 };

struct CodeAlias {
    const char* name;  // as it compares: lower case, '-' for '_'
    Code code;
};

inline constexpr CodeAlias kCodeAliases[] = {
    {"jis", Code::kJis},          {"jis7", Code::kJis},          {"iso-2022-jp", Code::kJis},
    {"iso2022jp", Code::kJis},    {"csiso2022jp", Code::kJis},   {"euc-jp", Code::kEuc},
    {"eucjp", Code::kEuc},        {"euc", Code::kEuc},           {"ujis", Code::kEuc},
    {"cseucpkdfmtjapanese", Code::kEuc},
    {"shift-jis", Code::kSjis},   {"shiftjis", Code::kSjis},     {"sjis", Code::kSjis},
    {"ms-kanji", Code::kSjis},    {"csshiftjis", Code::kSjis},   {"cp932", Code::kSjis},
    {"windows-31j", Code::kSjis}, {"cswindows31j", Code::kSjis}, {"ms932", Code::kSjis},
    {"ibm-932", Code::kSjis},     {"ibm932", Code::kSjis},       {"windows-932", Code::kSjis},
    {"utf-8", Code::kUtf8},       {"utf8", Code::kUtf8},
};

// The code that word names; false when it names none.
inline bool CodeNamed(std::string_view word, Code& code) {
    std::string key(word);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    for (const CodeAlias& alias : kCodeAliases) {
        if (key == alias.name) {
            code = alias.code;
            return true;
        }
    }
    return false;
}

}  // namespace velloran
