// sjisconv: converts a text file into Shift_JIS exactly as the desktop
// program's load, convert and save would, without a window.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "atomicfile.h"
#include "convertstream.h"
#include "error.h"
#include "sjisconv.h"

namespace {

constexpr std::string_view kUsage = "usage: sjisconv [-o OUTPUT] [FILE]\n";

constexpr std::string_view kHelp =
    "Converts every line of FILE (standard input when FILE is absent or \"-\")\n"
    "from JIS (ISO-2022-JP) or EUC-JP into Shift_JIS, deciding the code of each\n"
    "line on its own; Shift_JIS and ASCII lines pass unchanged. Line breaks are\n"
    "read as CR LF, CR or LF, the text ends at its first 0 byte, and every\n"
    "line is written followed by CR LF.\n"
    "\n"
    "  -o, --output OUTPUT  write to OUTPUT, which is replaced only once the\n"
    "                       whole result is written (\"-\": standard output)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n";

struct Options {
    std::string input = "-";
    std::string output = "-";
};

int UsageError(std::string_view problem) {
    std::fprintf(stderr, "sjisconv: %.*s\n%.*s", static_cast<int>(problem.size()), problem.data(),
                 static_cast<int>(kUsage.size()), kUsage.data());
    return 2;
}

int Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Returns the exit status when the arguments already decide it (help,
// version, a usage error), or nothing when there is work to do.
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
    bool haveInput = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnd = true;
            } else if (arg == "-h" || arg == "--help") {
                return Print(std::string(kUsage) + std::string(kHelp));
            } else if (arg == "--version") {
                return Print("sjisconv (Velloran) " VELLORAN_VERSION "\n");
            } else if (arg == "-o" || arg == "--output") {
                if (++i == argc)
                    return UsageError("option " + std::string(arg) + " needs a file name");
                options.output = argv[i];
            } else if (arg.starts_with("--output=")) {
                options.output = arg.substr(9);
            } else if (arg.starts_with("-o")) {
                options.output = arg.substr(2);
            } else {
                return UsageError("unknown option " + std::string(arg));
            }
            continue;
        }
        if (haveInput) return UsageError("more than one input file");
        options.input = arg;
        haveInput = true;
    }
    return std::nullopt;
}

void Run(const Options& options) {
    const bool fromStdin = options.input == "-";
    const int in = fromStdin ? STDIN_FILENO : velloran::OpenInput(options.input);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{in};

    sjisconv::TAutoSjisConv conv(nullptr);
    if (options.output == "-") {
        velloran::ConvertFd(in, options.input, conv, [](std::string_view bytes) {
            velloran::WriteAll(STDOUT_FILENO, bytes);
        });
        return;
    }
    velloran::AtomicFileWriter writer(options.output);
    velloran::ConvertFd(in, options.input, conv,
                        [&writer](std::string_view bytes) { writer.Write(bytes); });
    writer.Commit();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto status = ParseArguments(argc, argv, options)) return *status;
    try {
        Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sjisconv: %s\n", e.what());
        return 1;
    }
    return 0;
}
