/*
 * Table-driven checks of two text helpers, one turning a program path into a title, the other
 * finishing an error message; a failing row prints its input.
 */
#include <gtest/gtest.h>

#include "platform/apptext.h"

using velloran::ApplicationTitle;
using velloran::ErrorBoxText;

TEST(ApplicationTitle, NameUpToFirstDotWithLaterLettersLowered) {
    // For "/a.b/Test_Mainform.bin.old" the folder's dot does not count; the base name ends at its
    // first dot, giving "Test_mainform".
    struct Case {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/velloran", "velloran"},
        {"/opt/x/VELLORAN.EXE", "Velloran"},
        {"/a.b/Test_Mainform.bin.old", "Test_mainform"},
        {"Velloran", "Velloran"},
        {"/x/.hidden", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.path), c.title) << c.path;
}

TEST(ErrorBoxText, PeriodAddedWhenLastCharacterSortsAfterPeriod) {
    // "a-" stays as it is because '-' (0x2D) sorts before '.' (0x2E).
    struct Case {
        const char* message;
        const char* text;
    } cases[] = {
        {"ﾌｧｲﾙ /tmp/a は開けません", "ﾌｧｲﾙ /tmp/a は開けません."},
        {"ｽﾄﾘｰﾑへの書き込みｴﾗｰ", "ｽﾄﾘｰﾑへの書き込みｴﾗｰ."},
        {"Disk full", "Disk full."},
        {"Done.", "Done."},
        {"Why?", "Why?."},  // '?' (0x3F) sorts after '.' (0x2E)
        {"a-", "a-"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.text) << c.message;
}
