// sjisconv: converts text files into Shift_JIS exactly as the desktop
// program's load, convert and save would, without a window.
#include <unistd.h>

#include <clocale>
#include <new>
#include <string>
#include <string_view>

#include "cli/convertfiles.h"
#include "cli/options.h"
#include "textfile/atomicfile.h"

namespace {

using namespace velloran;

void ToStderr(std::string_view text) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// Help and version text to standard output; a failed write is an error.
int Print(std::string_view text) {
    try {
        WriteAll(STDOUT_FILENO, text);
    } catch (const FileError& e) {
        ToStderr("sjisconv: write error: " + e.Reason() + "\n");
        return cli::kExitFailure;
    }
    return cli::kExitOk;
}

int Run(int argc, char** argv) {
    const cli::Parsed parsed = cli::ParseArguments(argc, argv);
    switch (parsed.action) {
        case cli::Action::kHelp:
            return Print(cli::kHelp);
        case cli::Action::kVersion:
            return Print(cli::kVersion);
        case cli::Action::kUsageError:
            if (!parsed.problem.empty()) ToStderr("sjisconv: " + parsed.problem + "\n");
            ToStderr(cli::kTryHelp);
            return cli::kExitUsage;
        case cli::Action::kConvert:
            break;
    }
    return cli::ConvertFiles(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
    if (!PrepareProcessForFiles()) return cli::kExitFailure;
    // File names in messages are shown as the user's terminal shows them.
    std::setlocale(LC_CTYPE, "");
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        ToStderr("sjisconv: memory exhausted\n");
        return cli::kExitFailure;
    }
}
