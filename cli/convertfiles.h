// sjisconv's work once its arguments are read: every FILE converted in
// turn, to standard output, to the -o file or in place, with the report.
#pragma once

#include "cli/options.h"

namespace velloran::cli {

// Exit status of a run with these options.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWarnings = 3;

// Converts as the options say; every failure is reported on standard error
// as "sjisconv: NAME: REASON". Returns the exit status.
int ConvertFiles(const Options& options);

}  // namespace velloran::cli
