// sjisconv's command line: options in the GNU manner (getopt_long: unique
// prefixes of long options, bundled short options, "--" ends the options,
// options and files in any order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::cli {

struct Options {
    std::optional<std::string> output;  // -o FILE; none for standard output
    bool inPlace = false;
    std::string suffix;  // -iSUFFIX: keep the original as FILE+SUFFIX
    bool report = false;
    bool strict = false;
    // --from: the code every line that is not plain ASCII is taken for
    // (sjisconv::kCodeJis, kCodeEuc, kCodeSjis); none: each line's own.
    std::optional<std::int32_t> from;
    bool fromUtf8 = false;           // --from=utf-8: every line is UTF-8 text
    bool check = false;              // write nothing; name the FILEs that would change
    bool null = false;               // --check's names each ended by a 0 byte, not a line break
    bool recursive = false;          // a FILE that is a folder is walked
    bool utf8 = false;               // --to=utf-8
    bool lf = false;                 // --eol=lf: lines end in LF instead of CR LF
    bool bom = false;                // a UTF-8 byte order mark at the start of each output
    std::vector<std::string> files;  // none: standard input
};

enum class Action { kConvert, kHelp, kVersion, kUsageError };

struct Parsed {
    Action action = Action::kConvert;
    Options options;
    // For kUsageError: what is wrong.
    std::string problem;
};

// Reads the arguments; what is wrong with them is said in Parsed::problem.
Parsed ParseArguments(int argc, char** argv);

// The texts of --help and --version, and the hint after a usage error, in
// the user's language.
std::string HelpText();
std::string VersionText();
std::string TryHelpText();

}  // namespace velloran::cli
