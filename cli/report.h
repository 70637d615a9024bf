// sjisconv's report as it prints it: each warning of the line report
// (textfile/linereport) as "NAME:LINE: warning: TEXT", and the summary of
// a file, in the user's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textfile/linereport.h"

namespace velloran::cli {

// "NAME:LINE: warning: TEXT at column N\n"
std::string FormatWarning(std::string_view name, std::uint64_t line,
                          const report::Warning& warning);
// "NAME: 12 lines: 3 JIS, 4 EUC-JP, 2 Shift_JIS, 2 ASCII, 1 empty; 2 warnings\n"
std::string FormatSummary(std::string_view name, const report::Summary& summary);

}  // namespace velloran::cli
