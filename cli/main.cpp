// sjisconv: converts text files into Shift_JIS exactly as the desktop
// program's load, convert and save would, without a window.
#include <limits.h>
#include <unistd.h>

#include <clocale>
#include <new>
#include <string>
#include <string_view>

#include "cli/convertfiles.h"
#include "cli/i18n.h"
#include "cli/options.h"
#include "textfile/fileio.h"
#include "textfile/process.h"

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
        ToStderr("sjisconv: " + std::string(_("write error")) + ": " +
                 cli::LocalReason(e.Reason()) + "\n");
        return cli::kExitFailure;
    }
    return cli::kExitOk;
}

// The folder of the message catalogs: the install's locale folder, found
// from the folder that holds the program as the install lays them out, so
// that a tree that was moved (a package unpacked elsewhere, the build
// folder, which lays them out alike) finds its own catalogs, as the GNU
// tools built relocatable do. Where the program cannot be located, the
// folder it was installed for.
std::string LocaleDir() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self) return SJISCONV_LOCALEDIR;
    const std::string_view path(self, static_cast<std::size_t>(n));
    return std::string(path.substr(0, path.rfind('/') + 1)) + SJISCONV_LOCALEDIR_FROM_BINDIR;
}

int Run(int argc, char** argv) {
    const cli::Parsed parsed = cli::ParseArguments(argc, argv);
    switch (parsed.action) {
        case cli::Action::kHelp:
            return Print(cli::HelpText());
        case cli::Action::kVersion:
            return Print(cli::VersionText());
        case cli::Action::kUsageError:
            if (!parsed.problem.empty()) ToStderr("sjisconv: " + parsed.problem + "\n");
            ToStderr(cli::TryHelpText());
            return cli::kExitUsage;
        case cli::Action::kConvert:
            break;
    }
    return cli::ConvertFiles(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
    if (!PrepareProcessForFiles()) return cli::kExitFailure;
    // Messages in the user's language (LC_MESSAGES, and LC_CTYPE for the
    // characters they are written in), file names in them as the user's
    // terminal shows them (LC_CTYPE). The other categories stay "C", so no
    // number, order or time depends on the locale; the conversion itself
    // reads none.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    ::bindtextdomain(cli::kTextDomain, LocaleDir().c_str());
    ::textdomain(cli::kTextDomain);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        ToStderr("sjisconv: " + std::string(_("memory exhausted")) + "\n");
        return cli::kExitFailure;
    }
}
