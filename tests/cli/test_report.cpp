// sjisconv's report as printed: each warning after its file's name and line,
// and the summary of a file.
#include <gtest/gtest.h>

#include "cli/report.h"

using namespace velloran;
using namespace velloran::report;

TEST(PrintedReport, WarningAfterNameAndLine) {
    Warning warning{Finding::kNoCharacter, Fate::kReplaced, 7, {0x85, 0}};
    // The name arrives already quoted and is printed as given, so quoting is the caller's job.
    EXPECT_EQ(cli::FormatWarning("'a b.txt'", 12, warning),
              "'a b.txt':12: warning: byte 85 that is no character of code page 932 at column 7; "
              "written as U+FFFD\n");
}

TEST(PrintedReport, SummaryCountsEachKindAndThePlurals) {
    Summary one;
    one.lines[static_cast<std::size_t>(LineKind::kAscii)] = 1;
    // Only a count of 1 takes the singular: "1 line", but "0 warnings".
    EXPECT_EQ(cli::FormatSummary("-", one),
              "-: 1 line: 0 JIS, 0 EUC-JP, 0 Shift_JIS, 1 ASCII, 0 empty; 0 warnings\n");
    Summary many;
    // Listed in the order printed, JIS first and empty last; the total is their sum, 2+1+1+1+1 =
    // 6.
    many.lines = {2, 1, 1, 1, 1};
    many.warnings = 1;
    EXPECT_EQ(cli::FormatSummary("in.txt", many),
              "in.txt: 6 lines: 2 JIS, 1 EUC-JP, 1 Shift_JIS, 1 ASCII, 1 empty; 1 warning\n");
}
