#include "cli/options.h"

#include <getopt.h>

namespace velloran::cli {

const std::string_view kHelp =
    "Usage: sjisconv [OPTION]... [FILE]...\n"
    "Convert each FILE from JIS (ISO-2022-JP) or EUC-JP into Shift_JIS (code page\n"
    "932), deciding the code of every line on its own. Shift_JIS lines pass\n"
    "unchanged; ASCII lines pass unchanged while no JIS shift mode is on (a kanji\n"
    "or katakana mode that a JIS line leaves on converts the lines after it).\n"
    "Line breaks are read as CR LF, CR or LF, the text of a FILE ends at its first\n"
    "0 byte, and every line is written followed by CR LF. Several FILEs are\n"
    "converted in turn, each as by a run of its own.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -o, --output=OUTPUT     write to OUTPUT instead of standard output; a file\n"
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
    "      --strict            as --report, and exit with status 3 on any warning\n"
    "  -h, --help              display this help and exit\n"
    "      --version           output version information and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if a FILE could not be converted or written,\n"
    "2 on a usage error, 3 with --strict if any warning was given.\n";

const std::string_view kVersion =
    "sjisconv (Velloran) " VELLORAN_VERSION
    "\n"
    "Copyright (C) 2026 the Velloran developers.\n"
    "License Expat: <https://spdx.org/licenses/MIT.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

enum : int { kReport = 256, kStrict, kVersionOption };

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"in-place", optional_argument, nullptr, 'i'},
    {"report", no_argument, nullptr, kReport},
    {"strict", no_argument, nullptr, kStrict},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

Parsed ParseArguments(int argc, char** argv) {
    // getopt names the program by argv[0] in its messages; ours is always
    // "sjisconv", however it was started. It also reorders the array it is
    // given, so it gets a copy.
    std::vector<char*> args(argv, argv + argc);
    static char name[] = "sjisconv";
    if (!args.empty()) args[0] = name;
    args.push_back(nullptr);
    optind = 0;  // a full new scan, also for a second call
    opterr = 1;

    Parsed parsed;
    Options& o = parsed.options;
    bool haveOutput = false;  // -o may name standard output ("-")
    for (;;) {
        const int c = ::getopt_long(argc, args.data(), "o:i::h", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'o':
                o.output = optarg;
                haveOutput = true;
                break;
            case 'i':
                o.inPlace = true;
                o.suffix = optarg != nullptr ? optarg : "";
                break;
            case kReport:
                o.report = true;
                break;
            case kStrict:
                o.report = o.strict = true;
                break;
            case 'h':
                parsed.action = Action::kHelp;
                return parsed;
            case kVersionOption:
                parsed.action = Action::kVersion;
                return parsed;
            default:  // getopt has said what is wrong
                parsed.action = Action::kUsageError;
                return parsed;
        }
    }
    for (int i = optind; i < argc; ++i) o.files.emplace_back(args[static_cast<std::size_t>(i)]);

    const auto usage = [&](std::string problem) {
        parsed.action = Action::kUsageError;
        parsed.problem = std::move(problem);
        return parsed;
    };
    if (o.output == "-") o.output.reset();
    if (haveOutput && o.inPlace) return usage("options -o and -i cannot be used together");
    if (haveOutput && o.files.size() > 1) return usage("option -o takes only one input FILE");
    if (o.inPlace && o.files.empty()) return usage("option -i needs at least one FILE");
    return parsed;
}

}  // namespace velloran::cli
