/*
 * Turns the command line into a Parsed for main's Run to act on, and supplies the help, version
 * and hint texts. ParseArguments lets getopt_long walk a copy of argv, stores each option in
 * Options, and tests combinations only after the scan, because options may come in any order. A
 * rejected option ends the scan at once with wording from OptionProblem, while a bad option value
 * is held back until the scan is over. The scan and its messages share getopt's global variables
 * (optind, optarg, optopt), so two parses must not run at the same time. The locale and text
 * domain have to be set before any of this runs, or the messages stay in English.
 */
#include "cli/options.h"

#include <getopt.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/i18n.h"
#include "conv/sjisconv.h"
#include "textfile/codenames.h"

namespace velloran::cli {

// Each literal inside _() is the lookup key of its translation as well as the English text.
// Changing a single character, even a space of the layout, makes the lookup miss, and that block
// appears in English until the catalogs follow.
std::string HelpText() {
    std::string text = _("Usage: sjisconv [OPTION]... [FILE]...\n");
    text +=
        _("Convert each FILE from JIS (ISO-2022-JP) or EUC-JP into Shift_JIS (code page\n"
          "932) or UTF-8, deciding the code of every line on its own. Shift_JIS lines pass\n"
          "unchanged; ASCII lines pass unchanged while no JIS shift mode is on (a kanji\n"
          "or katakana mode that a JIS line leaves on converts the lines after it).\n"
          "Line breaks are read as CR LF, CR or LF, the text of a FILE ends at its first\n"
          "0 byte, and every line is written followed by CR LF (or LF with --eol=lf).\n"
          "Several FILEs are converted in turn, each as by a run of its own.\n");
    text += "\n";
    text += _("With no FILE, or when FILE is -, read standard input.\n");
    text += "\n";
    text +=
        _("  -o, --output=OUTPUT     write to OUTPUT instead of standard output; a file\n"
          "                            is replaced only once the whole result is written,\n"
          "                            a device or FIFO is written as the result comes\n"
          "  -i, --in-place[=SUFFIX] replace each FILE by its conversion (all or nothing\n"
          "                            per FILE); with SUFFIX keep the original as\n"
          "                            FILE+SUFFIX; a FILE holding a 0 byte is refused\n"
          "      --report            on standard error, a warning for each line whose\n"
          "                            converted bytes still hold something code page 932\n"
          "                            cannot show (FILE:LINE: warning: ...; the column\n"
          "                            counts bytes of the converted line), and a summary\n"
          "                            of the codes found in each FILE\n"
          "      --strict            as --report, and exit with status 3 on any warning\n");
    text +=
        _("      --from=CODE         take every line that is not plain ASCII for CODE:\n"
          "                            auto (the default: each line's own code), jis,\n"
          "                            euc-jp or shift_jis; JIS escapes still switch modes\n"
          "                            (the names that iconv and nkf take are taken too,\n"
          "                            in any case: iso-2022-jp, eucjp, ujis, sjis, cp932,\n"
          "                            windows-31j, ...); or utf-8 (utf8): every line is\n"
          "                            UTF-8 text, converted into code page 932 as iconv\n"
          "                            -f UTF-8 -t CP932 converts it, a byte order mark\n"
          "                            at the start dropped; a character code page 932\n"
          "                            cannot hold and a byte of no UTF-8 character\n"
          "                            become \"?\", each with a warning; with --to=utf-8\n"
          "                            the text passes, such a byte becoming U+FFFD\n"
          "      --to=ENCODING       shift_jis (the default; cp932 is the same) or\n"
          "                            utf-8: each line converted to Shift_JIS, then\n"
          "                            written in UTF-8 as code page 932 maps it; a UTF-8\n"
          "                            line passes unchanged; a byte that is no character\n"
          "                            of code page 932 becomes U+FFFD, with a warning\n"
          "      --eol=EOL           end every line with crlf (the default) or lf\n"
          "      --bom               with --to=utf-8, begin each output with a byte\n"
          "                            order mark\n");
    text +=
        _("      --check             write nothing; print the name of each FILE whose\n"
          "                            conversion would change it, as it is, one a line\n"
          "                            (with -i[SUFFIX]: as -i would convert it, still\n"
          "                            writing nothing)\n"
          "  -z, --null              with --check, end each name with a 0 byte instead\n"
          "                            of a line break (for xargs -0)\n"
          "  -r, --recursive         convert the files in each FILE that is a folder and\n"
          "                            in its subfolders (with -i or --check), never\n"
          "                            leaving it: each folder is opened from the one\n"
          "                            above, symbolic links inside are not followed, a\n"
          "                            folder swapped meanwhile is skipped; .git, .hg and\n"
          "                            .svn, names ending in the -i SUFFIX (backups) and\n"
          "                            hidden .NAME.*.tmp files left by a killed run are\n"
          "                            skipped, files holding a 0 byte are skipped with a\n"
          "                            note, files that would not change are left\n"
          "                            untouched\n"
          "  -h, --help              display this help and exit\n"
          "      --version           output version information and exit\n");
    text += "\n";
    text +=
        _("Exit status: 0 on success, 1 if a FILE could not be converted or written,\n"
          "2 on a usage error, 3 with --strict if any warning was given. With --check:\n"
          "0 if no FILE would change, 1 if one would, 2 on trouble (a usage error, a\n"
          "FILE that cannot be read), 3 with --strict if any warning was given.\n");
    return text;
}

// VELLORAN_VERSION must be a string literal, since it is joined to its neighbours at compile time.
// The std::string around the translated part is what makes the + possible: without it both
// operands would be plain character pointers.
std::string VersionText() {
    // The first line is the same in every language: scripts read it.
    return "sjisconv (Velloran) " VELLORAN_VERSION "\n" +
           std::string(_("Copyright (C) 2026 the Velloran developers.\n"
                         "License Expat: <https://spdx.org/licenses/MIT.html>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n"));
}

// Ends with its own line break, unlike Parsed::problem, to which Run adds one.
std::string TryHelpText() { return _("Try 'sjisconv --help' for more information.\n"); }

namespace {

// Values for options that have no short letter. They start at 256, above every character code, so
// none can be mistaken for a letter or for the ':' and '?' that getopt_long returns on an error.
enum : int { kReport = 256, kStrict, kVersionOption, kFrom, kTo, kEol, kBom, kCheck };

// The null flag pointers make getopt_long return the last field, so a long option and its short
// letter reach the same case of the switch. A letter used here must also stand in the short option
// string in ParseArguments, with the same kind of argument. The row of nulls ends the table for
// getopt_long and for the loops below.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"in-place", optional_argument, nullptr, 'i'},
    {"report", no_argument, nullptr, kReport},
    {"strict", no_argument, nullptr, kStrict},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"eol", required_argument, nullptr, kEol},
    {"bom", no_argument, nullptr, kBom},
    {"check", no_argument, nullptr, kCheck},
    {"null", no_argument, nullptr, 'z'},
    {"recursive", no_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// Which of names (case aside) word is: its index, or -1.
int Choose(const char* word, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* name : names) {
        if (SameAsciiCaseless(word, name)) return i;
        ++i;
    }
    return -1;
}

// The list of valid words is not translated, because those are the words to type. For example,
// --eol=cr gives: invalid argument 'cr' for '--eol' (valid: crlf, lf).
std::string BadArgument(const char* option, const char* word, const char* valid) {
    return Format(_("invalid argument '%s' for '--%s' (valid: %s)"), word, option, valid);
}

// Finds the table row for a value that getopt left in optopt. The closing row is never compared,
// so 0 yields null, as does a letter that names no option.
const option* LongOptionOf(int val) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (o->val == val) return o;
    }
    return nullptr;
}

// What is wrong with the option that getopt_long stopped at (it returned
// c, ':' for a missing argument, '?' for anything else), in the program's
// own words, so that they come in the user's language as every other
// message does; word is the argument that held the option. getopt's own
// messages are off (opterr is 0): glibc's catalog would give them in a
// language of its own.
std::string OptionProblem(int c, const char* word) {
    // The value alone cannot tell how the option was typed: -o and --output both leave 'o' in
    // optopt. The word decides which spelling the message shows.
    const bool isLong = word != nullptr && std::string_view(word).starts_with("--");
    const option* known = LongOptionOf(optopt);
    if (c == ':') {
        if (isLong && known != nullptr)
            return Format(_("option '--%s' requires an argument"), known->name);
        return Format(_("option requires an argument -- '%c'"), optopt);
    }
    // glibc leaves optopt at 0 for a long option that is unknown or ambiguous, and sets it in the
    // other cases.
    if (optopt != 0) {
        // An option that takes no argument, given one (--report=yes), or a
        // letter that names no option.
        if (isLong && known != nullptr)
            return Format(_("option '--%s' doesn't allow an argument"), known->name);
        // In a bundle such as -xz the scan has not yet moved past the argument when it stops at x,
        // so word may be the argument before it, even a long option. The test for a known row
        // above still leads here, since x has none.
        return Format(_("invalid option -- '%c'"), optopt);
    }
    // A long option that names none, or the beginning of several.
    const std::string_view given(word != nullptr ? word : "--");
    // Cuts the name out between the dashes and any '='. In --foo=bar the '=' is at 5, so 3
    // characters are taken: foo. Without a '=' the count is huge and substr stops at the end of
    // the word.
    const std::string_view name = given.substr(2, given.find('=') - 2);
    std::string possibilities;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        // A prefix of exactly one name never gets this far, as getopt_long accepts it. With --re
        // both report and recursive match and are listed.
        if (std::string_view(o->name).starts_with(name)) {
            possibilities += " '--" + std::string(o->name) + "'";
        }
    }
    // An empty name, as in --=x, is a prefix of every option, so it is reported as unrecognized
    // instead of ambiguous. Each possibility brings its own leading space, which is why the
    // message has none after the colon.
    if (!name.empty() && !possibilities.empty()) {
        return Format(_("option '--%s' is ambiguous; possibilities:%s"),
                      std::string(name).c_str(), possibilities.c_str());
    }
    return Format(_("unrecognized option '%s'"), std::string(given).c_str());
}

}  // namespace

// Help and version return as soon as they are met, so --eol=x --help still prints the help. An
// unknown option standing before --help ends the scan first and is a usage error.
Parsed ParseArguments(int argc, char** argv) {
    // getopt names the program by argv[0] in its messages; ours is always
    // "sjisconv", however it was started. It also reorders the array it is
    // given, so it gets a copy.
    std::vector<char*> args(argv, argv + argc);
    // A writable array, because the argument vector holds char* and a string literal is const.
    static char name[] = "sjisconv";
    if (!args.empty()) args[0] = name;
    args.push_back(nullptr);
    optind = 0;  // a full new scan, also for a second call
    opterr = 0;  // the complaints are ours: OptionProblem

    Parsed parsed;
    Options& o = parsed.options;
    bool haveOutput = false;  // -o may name standard output ("-")
    // Only the first is kept, and it is reported after the scan.
    std::string bad;          // the first bad argument of an option
    for (;;) {
        // The leading ':' tells a missing argument (':') from the rest ('?').
        const int c = ::getopt_long(argc, args.data(), ":o:i::hrz", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'o':
                o.output = optarg;
                haveOutput = true;
                break;
            case 'i':
                o.inPlace = true;
                // The suffix must be attached: -i.bak sets it, while in "-i .bak" the second word
                // becomes a FILE. Letters after i in a bundle are taken as the suffix too, so -ir
                // means the suffix "r", whereas -ri means both options. A later -i without a
                // suffix clears an earlier one.
                o.suffix = optarg != nullptr ? optarg : "";
                break;
            case kReport:
                o.report = true;
                break;
            case kStrict:
                o.report = o.strict = true;
                break;
            case kFrom: {
                Code code{};
                // The last --from counts.
                if (SameAsciiCaseless(optarg, "auto")) {
                    // Every accepted --from sets both fields, so from and fromUtf8 are never in
                    // force together.
                    o.from.reset();
                    o.fromUtf8 = false;
                } else if (CodeNamed(optarg, code)) {
                    o.fromUtf8 = code == Code::kUtf8;
                    if (o.fromUtf8) {
                        o.from.reset();
                    } else {
                        // Whatever is neither JIS, EUC-JP nor UTF-8 ends up as Shift_JIS, so a
                        // further Code value would need a branch of its own.
                        o.from = code == Code::kJis   ? sjisconv::kCodeJis
                                 : code == Code::kEuc ? sjisconv::kCodeEuc
                                                      : sjisconv::kCodeSjis;
                    }
                } else if (bad.empty()) {
                    bad = BadArgument("from", optarg, "auto, jis, euc-jp, shift_jis, utf-8");
                }
                break;
            }
            case kTo: {
                Code code{};
                // CodeNamed also knows the input-only codes, which are turned away here.
                const bool named = CodeNamed(optarg, code) && code != Code::kJis && code != Code::kEuc;
                if (!named && bad.empty()) bad = BadArgument("to", optarg, "shift_jis, cp932, utf-8");
                // Assigned on each --to, so the last one counts: --to=utf-8 --to=cp932 leaves it
                // false.
                o.utf8 = named && code == Code::kUtf8;
                break;
            }
            case kEol: {
                const int eol = Choose(optarg, {"crlf", "lf"});
                if (eol < 0 && bad.empty()) bad = BadArgument("eol", optarg, "crlf, lf");
                // Relies on the order of the list given to Choose: 0 is crlf, 1 is lf. A bad word
                // gives -1 and leaves lf false, but the run then ends as a usage error.
                o.lf = eol == 1;
                break;
            }
            case kBom:
                o.bom = true;
                break;
            case kCheck:
                o.check = true;
                break;
            case 'r':
                o.recursive = true;
                break;
            case 'z':
                o.null = true;
                break;
            case 'h':
                parsed.action = Action::kHelp;
                return parsed;
            case kVersionOption:
                parsed.action = Action::kVersion;
                return parsed;
            default:  // ':' or '?'
                parsed.action = Action::kUsageError;
                parsed.problem = OptionProblem(c, optind > 0 ? args[optind - 1] : nullptr);
                return parsed;
        }
    }
    // getopt_long has moved the FILEs behind the options in its copy, so they must be read from
    // args; in argv the same index may hold an option.
    for (int i = optind; i < argc; ++i) o.files.emplace_back(args[static_cast<std::size_t>(i)]);

    // Marks the result as a usage error and returns a copy of it. Each check below returns at
    // once, so only the first problem found is reported.
    const auto usage = [&](std::string problem) {
        parsed.action = Action::kUsageError;
        parsed.problem = std::move(problem);
        return parsed;
    };
    // Comes before the combination checks, which could otherwise mislead: --bom --to=x would be
    // told that --bom needs --to=utf-8 instead of that x is no valid argument.
    if (!bad.empty()) return usage(bad);
    // From here on "-" is the same as no output file, but haveOutput stays set, so "-o -" is still
    // refused together with -i or --check.
    if (o.output == "-") o.output.reset();
    if (o.bom && !o.utf8) return usage(_("option --bom needs --to=utf-8"));
    if (o.check && haveOutput) return usage(_("option --check cannot be used with -o"));
    if (o.null && !o.check) return usage(_("option -z needs --check"));
    if (o.recursive && !o.inPlace && !o.check) return usage(_("option -r needs -i or --check"));
    if (haveOutput && o.inPlace) return usage(_("options -o and -i cannot be used together"));
    if (haveOutput && o.files.size() > 1) return usage(_("option -o takes only one input FILE"));
    // Only an empty list is refused here; a FILE given as - passes this check.
    if (o.inPlace && o.files.empty()) return usage(_("option -i needs at least one FILE"));
    return parsed;
}

}  // namespace velloran::cli
