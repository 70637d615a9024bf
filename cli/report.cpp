/*
 * Builds the report's output lines as strings, each ending in a newline, with their message text
 * looked up in the translation catalogue.
 */
#include "cli/report.h"

#include "cli/i18n.h"

namespace velloran::cli {

namespace {

// Handed to report::Describe as its look-up; gettext returns the message itself where the
// catalogue has no translation.
const char* Translated(const char* message) { return ::gettext(message); }

}  // namespace

std::string FormatWarning(std::string_view name, std::uint64_t line,
                          const report::Warning& warning) {
    return std::string(name) + ":" + std::to_string(line) +
           ": warning: " + report::Describe(warning, Translated) + "\n";
}

std::string FormatSummary(std::string_view name, const report::Summary& summary) {
    using report::LineKind;
    const auto count = [&](LineKind kind) { return summary.lines[static_cast<std::size_t>(kind)]; };
    const std::size_t total = summary.Total();
    // One ngettext call picks the plural form for one number, so each counted phrase is built
    // before the summary joins them.
    const std::string lines = Format(ngettext("%zu line", "%zu lines", total), total);
    const std::string warnings =
        Format(ngettext("%zu warning", "%zu warnings", summary.warnings), summary.warnings);
    return Format(_("%s: %s: %zu JIS, %zu EUC-JP, %zu Shift_JIS, %zu ASCII, %zu empty; %s\n"),
                  std::string(name).c_str(), lines.c_str(), count(LineKind::kJis),
                  count(LineKind::kEuc), count(LineKind::kSjis), count(LineKind::kAscii),
                  count(LineKind::kEmpty), warnings.c_str());
}

}  // namespace velloran::cli
