// The module's option words, through the table that sjisconv's options use.
#include "python/names.h"

#include "textfile/codenames.h"

using velloran::Code;

// Turns option words into the library's enum values for read_options. Source and target words go
// through CodeNamed and are then mapped to the library's constants, while auto and the line ends
// are compared directly, ignoring ASCII case. A refused word leaves *out as it was.
int pyvelloran_source_named(const char* word, velloran_source* out) {
    if (velloran::SameAsciiCaseless(word, "auto")) {
        *out = VELLORAN_SOURCE_AUTO;
        return 1;
    }
    Code code{};
    if (!velloran::CodeNamed(word, code)) return 0;
    switch (code) {
        case Code::kJis: *out = VELLORAN_SOURCE_JIS; break;
        case Code::kEuc: *out = VELLORAN_SOURCE_EUC_JP; break;
        case Code::kSjis: *out = VELLORAN_SOURCE_SHIFT_JIS; break;
        case Code::kUtf8: *out = VELLORAN_SOURCE_UTF_8; break;
    }
    return 1;
}

int pyvelloran_target_named(const char* word, velloran_target* out) {
    Code code{};
    if (!velloran::CodeNamed(word, code)) return 0;
    // A word can pass CodeNamed and still be refused here, so the caller reports both cases with
    // the same ValueError.
    if (code == Code::kSjis) *out = VELLORAN_TARGET_SHIFT_JIS;
    else if (code == Code::kUtf8) *out = VELLORAN_TARGET_UTF_8;
    else return 0;  // JIS and EUC-JP are codes read, never written
    return 1;
}

int pyvelloran_eol_named(const char* word, velloran_eol* out) {
    if (velloran::SameAsciiCaseless(word, "crlf")) *out = VELLORAN_EOL_CRLF;
    else if (velloran::SameAsciiCaseless(word, "lf")) *out = VELLORAN_EOL_LF;
    else return 0;
    return 1;
}
