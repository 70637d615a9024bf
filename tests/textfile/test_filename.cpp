#include <gtest/gtest.h>

#include <string>

#include "textfile/filename.h"

using namespace velloran;

namespace {

struct SplitCase {
    const char* name;
    const char* folder;
};

void ExpectSplits(const FileNameRule& rule, const SplitCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = cases[i].name;
        const std::string folder = cases[i].folder;
        EXPECT_EQ(FolderPart(name, rule), folder) << "row " << i << ": " << name;
        EXPECT_EQ(NamePart(name, rule), name.substr(folder.size())) << "row " << i << ": " << name;
    }
}

}  // namespace

TEST(FileName, PosixFolderAndNameParts) {
    const SplitCase cases[] = {
        {"/home/user/a.txt", "/home/user/"},
        {"/a.txt", "/"},
        {"/", "/"},
        {"a.txt", ""},
        {"", ""},
        {"dir/", "dir/"},
        {"dir//x", "dir//"},
        // No lead bytes here: 0x95 0x2F is a byte and a delimiter.
        {"\x95/x", "\x95/"},
        {"C:\\dir\\x", ""},
    };
    ExpectSplits(FileNameRule::Posix(), cases, std::size(cases));
}

TEST(FileName, WindowsFolderAndNameParts) {
    const SplitCase cases[] = {
        {"C:\\a\\x.txt", "C:\\a\\"},
        {"C:\\", "C:\\"},
        {"C:x.txt", "C:"},
        {"x.txt", ""},
        {"\\\\server\\share\\x", "\\\\server\\share\\"},
        // 表 is 0x95 0x5C: its second byte is no delimiter.
        {"C:\\\x95\x5C\\x.txt", "C:\\\x95\x5C\\"},
        {"C:\\dir\\\x95\x5C", "C:\\dir\\"},
        {"C:\\\x95\x5C", "C:\\"},
        {"\x95\x5C", ""},
        // A lead byte at the very end takes nothing along.
        {"C:\\a\x95", "C:\\"},
        // 0x81 0x81 is one character; the delimiter after it counts.
        {"\x81\x81\\x", "\x81\x81\\"},
        {"/unix/name", ""},
    };
    ExpectSplits(FileNameRule::Windows(), cases, std::size(cases));
}

// Every first byte before a backslash: only a lead byte of code page 932
// hides the delimiter.
TEST(FileName, WindowsDelimiterAfterEveryByte) {
    const FileNameRule rule = FileNameRule::Windows();
    for (int b = 1; b < 256; ++b) {
        const std::string name{static_cast<char>(b), '\\', 'x'};
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        const std::size_t expected = lead ? 0 : 2;
        EXPECT_EQ(FolderPartLength(name, rule), expected) << "byte 0x" << std::hex << b;
    }
}

TEST(FileName, ExecutablePathNamesThisTest) {
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(NamePart(path), "test_filename");
    EXPECT_EQ(FolderPart(path).back(), '/');
}
