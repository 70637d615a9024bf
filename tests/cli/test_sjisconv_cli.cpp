// The built sjisconv program, run on files in a temporary folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fileflag.h"
#include "tests/support/glibccp932.h"
#include "tests/support/sharedfolder.h"
#include "tests/support/sjisconvrun.h"
#include "tests/support/sjislines.h"
#include "tests/support/tempdir.h"

namespace testutil = velloran::testutil;
using velloran::testutil::AsNobody;
using velloran::testutil::kEuc;
using velloran::testutil::kJis;
using velloran::testutil::kSjis;
using velloran::testutil::Listing;
using velloran::testutil::ReadFile;
using velloran::testutil::Result;
using velloran::testutil::SjisconvTest;
using velloran::testutil::Spawn;
using velloran::testutil::StatOf;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

namespace {

struct Conversion {
    const char* what;
    std::string in;
    std::string out;
};

const Conversion kConversions[] = {
    {"EUC-JP", kEuc + "\n", kSjis + "\r\n"},
    {"EUC-JP katakana", "\x8E\xB1\xA4\xAB\n", "\xB1\x82\xA9\r\n"},
    {"ISO-2022-JP", kJis + "\r\n", kSjis + "\r\n"},
    {"ISO-2022-JP katakana", "\x0E\x31\x0F\x1B(I1\x1B(B\n", "\xB1\xB1\r\n"},
    {"Shift_JIS unchanged", kSjis + "\r\n\x95\x5C\r\n", kSjis + "\r\n\x95\x5C\r\n"},
    {"mixed lines, LF and CR, no final break", kEuc + "\n" + kJis + "\r" + kSjis + "\r\nascii",
     kSjis + "\r\n" + kSjis + "\r\n" + kSjis + "\r\nascii\r\n"},
    // The kanji mode that one line leaves on carries to the next.
    {"JIS mode carries over", "\x1B$B4A\n4A\x1B(B\nA\n", "\x8A\xBF\r\n\x8A\xBF\r\nA\r\n"},
    {"empty file", "", ""},
    {"one empty line", "\n", "\r\n"},
    {"text ends at a 0", std::string("ab\nc\0d\n", 7), "ab\r\nc\r\n"},
};

}  // namespace

TEST_F(SjisconvTest, ConvertsFilesAndStandardInput) {
    for (const Conversion& c : kConversions) {
        const std::string in = dir_ / "in.txt";
        WriteFile(in, c.in);
        const std::vector<std::vector<std::string>> ways = {{in}, {}, {"-"}, {"--", in}};
        for (const auto& args : ways) {
            const Result r = Run(args, in);
            EXPECT_EQ(r.status, 0) << c.what << " " << r.err;
            EXPECT_EQ(r.out, c.out) << c.what << " with " << args.size() << " arguments";
            // A text that a 0 byte cuts short says so, even without --report.
            const std::size_t zero = c.in.find('\0');
            const std::string name = args.empty() || args[0] == "-" ? "-" : in;
            EXPECT_EQ(r.err, zero == std::string::npos
                                 ? ""
                                 : "sjisconv: " + name +
                                       ": warning: the text ends at a 0 byte (offset " +
                                       std::to_string(zero) + "); what follows is not converted\n")
                << c.what;
        }
    }
}

// Several files: each converted as by a run of its own (a kanji mode left
// on by one does not reach the next), the results one after the other.
TEST_F(SjisconvTest, SeveralFilesInTurn) {
    WriteFile(dir_ / "a", "\x1B$B4A\n");  // leaves the kanji mode on
    WriteFile(dir_ / "b", "4A\n");
    WriteFile(dir_ / "c", kEuc);
    const Result r = Run({dir_ / "a", dir_ / "b", "-", dir_ / "c"}, dir_ / "b");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\x8A\xBF\r\n4A\r\n4A\r\n" + kSjis + "\r\n");
    // A file that fails is reported; the others are converted.
    const Result failed = Run({dir_ / "a", dir_ / "missing", dir_ / "c"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "\x8A\xBF\r\n" + kSjis + "\r\n");
    EXPECT_EQ(failed.err, "sjisconv: " + (dir_ / "missing") + ": No such file or directory\n");
}

TEST_F(SjisconvTest, ReadsFromAPipe) {
    const std::string in = dir_ / "in.txt";
    WriteFile(in, kEuc + "\n" + kJis);
    EXPECT_EQ(Shell("cat in.txt | \"$S\""), kSjis + "\r\n" + kSjis + "\r\n");
}

// The text ends at its first 0 byte: input that never ends after it does
// not keep the program reading, and what came before is written.
TEST_F(SjisconvTest, EndlessInputAfterAZero) {
    const Result r = Run({}, "/dev/zero");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Shell("(printf 'abc\\0'; yes) | \"$S\""), "abc\r\n");
}

TEST_F(SjisconvTest, OutputReplacesAFileAndKeepsItsMode) {
    const std::string in = dir_ / "in.txt";
    const std::string out = dir_ / "out.txt";
    WriteFile(in, kEuc);
    WriteFile(out, "old content, longer than the new");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{{"-o", out, in},
                                                                  {in, "--output", out},
                                                                  {"-o" + out, in},
                                                                  {"--output=" + out, in},
                                                                  {"--out=" + out, in},
                                                                  {"--o", out, in}}) {
        WriteFile(out, "old");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(out), kSjis + "\r\n") << ::testing::PrintToString(args);
    }
    EXPECT_EQ(StatOf(out).st_mode & 07777, 0640u);
    EXPECT_EQ(dir_.Listing(), "in.txt out.txt ");
}

// The input may be the output: -o replaces it only once it is read. But
// output appended to a file that is still to be read would be read again
// and again; that is refused, as cat refuses it, and the file is untouched.
TEST_F(SjisconvTest, InputFileIsOutputFile) {
    const std::string file = dir_ / "a.txt";
    WriteFile(file, kJis + "\n" + kEuc);
    Result r = Run({"-o", file, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), kSjis + "\r\n" + kSjis + "\r\n");

    const std::string before = ReadFile(file);
    WriteFile(dir_ / "b.txt", "b\n");
    struct Case {
        std::vector<std::string> args;
        std::string stdinPath;
    };
    const Case cases[] = {
        {{file}, "/dev/null"},
        {{}, file},
        {{"-"}, file},
    };
    for (const Case& c : cases) {
        r = Run(c.args, c.stdinPath, file, O_WRONLY | O_APPEND);
        const std::string name = c.args.empty() ? "-" : c.args[0];
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "sjisconv: " + name + ": input file is output file\n");
        EXPECT_EQ(ReadFile(file), before) << name;
    }
    // The other files still go on.
    r = Run({dir_ / "b.txt", file}, "/dev/null", file, O_WRONLY | O_APPEND);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(file), before + "b\r\n");
}

TEST_F(SjisconvTest, FailuresReportAndKeepTheOutputFile) {
    const std::string in = dir_ / "in.txt";
    const std::string out = dir_ / "out.txt";
    const std::string readOnly = dir_ / "ro.txt";
    WriteFile(in, kEuc);
    WriteFile(readOnly, "read-only");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string missing = dir_ / "missing.txt";
    const std::string folder = dir_.path().string();
    const std::string socket = dir_ / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", out, missing}, missing + ": No such file or directory"},
        {{"-o", out, folder}, folder + ": Is a directory"},
        {{"-o", out, socket}, socket + ": No such device or address"},
        {{"-o", dir_ / "no/such.txt", in}, (dir_ / "no/such.txt") + ": No such file or directory"},
        {{"-o", folder, in}, folder + ": Is a directory"},
        {{"-o", readOnly, in}, readOnly + ": Permission denied"},
        {{"-o", "", in}, "'': No such file or directory"},
    };
    for (const Case& c : cases) {
        WriteFile(out, "old");
        const Result r = Run(c.args);
        const std::string row = c.args.back() + " -o " + c.args[1];
        EXPECT_EQ(r.status, 1) << row;
        EXPECT_EQ(r.err, "sjisconv: " + c.message + "\n") << row;
        EXPECT_EQ(r.out, "") << row;
        EXPECT_EQ(ReadFile(out), "old") << row;
        EXPECT_EQ(ReadFile(readOnly), "read-only") << row;
    }
    ::close(listener);
    EXPECT_EQ(dir_.Listing(), "in.txt out.txt ro.txt socket ");
}

TEST_F(SjisconvTest, WriteErrorsOnStandardOutput) {
    const std::string in = dir_ / "in.txt";
    WriteFile(in, kEuc);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{in}, {"--help"}, {"--version"}}) {
        const Result r = Run(args, "/dev/null", "/dev/full");
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "sjisconv: write error: No space left on device\n") << args[0];
    }
}

TEST_F(SjisconvTest, UsageErrors) {
    WriteFile(dir_ / "a", "");
    const std::string a = dir_ / "a";
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the line before "Try ..."
    };
    const Case cases[] = {
        {{"-x"}, "sjisconv: invalid option -- 'x'\n"},
        {{"-hx"}, ""},  // -h decides before x is seen: help, exit 0
        {{"--bogus"}, "sjisconv: unrecognized option '--bogus'\n"},
        {{"-o"}, "sjisconv: option requires an argument -- 'o'\n"},
        {{a, "--output"}, "sjisconv: option '--output' requires an argument\n"},
        {{"--report=yes"}, "sjisconv: option '--report' doesn't allow an argument\n"},
        {{"--re", a},
         "sjisconv: option '--re' is ambiguous; possibilities: '--report' '--recursive'\n"},
        {{"--bogus=1"}, "sjisconv: unrecognized option '--bogus=1'\n"},
        {{"-rx", a}, "sjisconv: invalid option -- 'x'\n"},
        {{"-o", "x", a, a}, "sjisconv: option -o takes only one input FILE\n"},
        {{"-i", "-o", "x", a}, "sjisconv: options -o and -i cannot be used together\n"},
        {{"-i"}, "sjisconv: option -i needs at least one FILE\n"},
        {{"--from=latin1", a},
         "sjisconv: invalid argument 'latin1' for '--from' (valid: auto, jis, euc-jp, shift_jis, "
         "utf-8)\n"},
        {{"--to=jis", a},
         "sjisconv: invalid argument 'jis' for '--to' (valid: shift_jis, cp932, utf-8)\n"},
        {{"--to=latin1", a},
         "sjisconv: invalid argument 'latin1' for '--to' (valid: shift_jis, cp932, utf-8)\n"},
        {{"--eol=cr", a}, "sjisconv: invalid argument 'cr' for '--eol' (valid: crlf, lf)\n"},
        {{"--bom", a}, "sjisconv: option --bom needs --to=utf-8\n"},
        {{"-r", a}, "sjisconv: option -r needs -i or --check\n"},
        {{"--check", "-o", a, a}, "sjisconv: option --check cannot be used with -o\n"},
        {{"-z", a}, "sjisconv: option -z needs --check\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        const std::string row = ::testing::PrintToString(c.args);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << row;
            continue;
        }
        EXPECT_EQ(r.status, 2) << row;
        EXPECT_EQ(r.err, c.message + "Try 'sjisconv --help' for more information.\n") << row;
        EXPECT_EQ(r.out, "") << row;
    }
    // "--" ends the options: a file may be named like one.
    WriteFile(dir_ / "-x", "x\n");
    EXPECT_EQ(Shell("\"$S\" -- -x"), "x\r\n");
}

TEST_F(SjisconvTest, HelpAndVersion) {
    for (const char* option : {"--help", "-h", "--he"}) {
        const Result r = Run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: sjisconv [OPTION]... [FILE]...\n")) << r.out;
        EXPECT_NE(r.out.find("\n  -i, --in-place[=SUFFIX] "), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    for (const char* option : {"--version", "--v"}) {
        const Result r = Run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("sjisconv (Velloran) " VELLORAN_VERSION "\nCopyright (C) "))
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// In place: each file replaced by its conversion, with its permission
// bits, through symbolic links; with a suffix the original stays beside
// it. A file that fails stays exactly as it was and the others go on.
TEST_F(SjisconvTest, InPlace) {
    const std::string a = dir_ / "a.txt";
    const std::string b = dir_ / "b.txt";
    const std::string link = dir_ / "link";
    const std::string missing = dir_ / "missing.txt";
    struct Case {
        std::vector<std::string> options;
        std::string backupSuffix;  // "" when no backup is made
    };
    const Case cases[] = {
        {{"-i"}, ""},   {{"--in-place"}, ""}, {{"-i.orig"}, ".orig"}, {{"--in-place=~"}, "~"},
        {{"--in"}, ""},
    };
    for (const Case& c : cases) {
        WriteFile(a, kEuc);
        WriteFile(b, kJis + "\nplain");
        ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(b.c_str(), 0644), 0);
        std::filesystem::remove(link);
        ASSERT_EQ(::symlink("b.txt", link.c_str()), 0);
        std::vector<std::string> args = c.options;
        for (const std::string& file : {a, missing, link}) args.push_back(file);
        const Result r = Run(args);
        const std::string row = c.options[0];
        EXPECT_EQ(r.status, 1) << row;
        EXPECT_EQ(r.err, "sjisconv: " + missing + ": No such file or directory\n") << row;
        EXPECT_EQ(r.out, "") << row;
        EXPECT_EQ(ReadFile(a), kSjis + "\r\n") << row;
        EXPECT_EQ(ReadFile(b), kSjis + "\r\nplain\r\n") << row;
        EXPECT_EQ(StatOf(a).st_mode & 07777, 0600u) << row;
        EXPECT_EQ(StatOf(b).st_mode & 07777, 0644u) << row;
        struct stat info {};
        EXPECT_EQ(::lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << row;
        if (c.backupSuffix.empty()) {
            EXPECT_EQ(dir_.Listing(), "a.txt b.txt link ") << row;
        } else {
            // The backup lies beside the file that the link leads to.
            EXPECT_EQ(ReadFile(a + c.backupSuffix), kEuc) << row;
            EXPECT_EQ(ReadFile(b + c.backupSuffix), kJis + "\nplain") << row;
            std::filesystem::remove(a + c.backupSuffix);
            std::filesystem::remove(b + c.backupSuffix);
        }
    }
    // What cannot be converted in place is reported and left alone.
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(a, kEuc);
    const Result r = Run({"-i", "-", a, fifo, dir_.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sjisconv: -: standard input cannot be converted in place\n"
              "sjisconv: " +
                  fifo +
                  ": not a regular file\n"
                  "sjisconv: " +
                  dir_.path().string() + ": Is a directory\n");
    EXPECT_EQ(ReadFile(a), kSjis + "\r\n");
}

// A conversion that fails part way (a read error) leaves the file as it
// was: a folder cannot be read, a file that cannot be written stays.
TEST_F(SjisconvTest, InPlaceFailureLeavesTheFile) {
    const std::string ro = dir_ / "ro.txt";
    WriteFile(ro, kEuc);
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    const Result r = Run({"-i.bak", ro});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: " + ro + ": Permission denied\n");
    EXPECT_EQ(ReadFile(ro), kEuc);
    EXPECT_EQ(dir_.Listing(), "ro.txt ");
}

// Saving keeps what the user expects of the file. As root: a file with a
// second name is written in place. As an ordinary user: a writable file
// in a folder that is not writable, and another user's file, are written
// in place and keep their owner.
TEST_F(SjisconvTest, FilesThatAreWrittenInPlace) {
    const std::vector<std::string> nobody = AsNobody();
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string ro = dir_ / "ro";
    const std::string open = dir_ / "open";
    std::filesystem::create_directory(ro);
    std::filesystem::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string in = dir_ / "in.txt";
    WriteFile(in, kEuc);
    ASSERT_EQ(::chmod(in.c_str(), 0644), 0);

    struct Case {
        const char* what;
        std::string file;
        bool asNobody;
    };
    const Case cases[] = {
        {"hard link", dir_ / "linked.txt", false},
        {"read-only folder", ro + "/file.txt", true},
        {"another user's file", open + "/file.txt", true},
    };
    for (const Case& c : cases) {
        for (const bool inPlaceOption : {false, true}) {
            if (c.asNobody && nobody.empty()) {
                GTEST_SKIP() << "cannot run as an ordinary user here (needs root and setpriv)";
            }
            const std::string other = dir_ / "other-name";
            ::chmod(ro.c_str(), 0755);
            std::filesystem::remove(other);
            WriteFile(c.file, inPlaceOption ? kEuc : "old");
            ASSERT_EQ(::chmod(c.file.c_str(), 0666), 0);
            if (!c.asNobody) {
                ASSERT_EQ(::link(c.file.c_str(), other.c_str()), 0);
            }
            ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
            const ino_t inode = StatOf(c.file).st_ino;
            const std::vector<std::string> args = inPlaceOption
                                                      ? std::vector<std::string>{"-i", c.file}
                                                      : std::vector<std::string>{"-o", c.file, in};
            const Result r = Run(args, "/dev/null", "", O_WRONLY | O_CREAT | O_TRUNC,
                                 c.asNobody ? nobody : std::vector<std::string>{});
            const std::string row = std::string(c.what) + (inPlaceOption ? " -i" : " -o");
            EXPECT_EQ(r.status, 0) << row << ": " << r.err;
            EXPECT_EQ(ReadFile(c.file), kSjis + "\r\n") << row;
            const struct stat info = StatOf(c.file);
            EXPECT_EQ(info.st_ino, inode) << row;
            EXPECT_EQ(info.st_uid, 0u) << row;
            EXPECT_EQ(info.st_mode & 07777, 0666u) << row;
            if (!c.asNobody) {
                EXPECT_EQ(ReadFile(other), kSjis + "\r\n") << row;
            }
        }
    }
    ::chmod(ro.c_str(), 0755);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ro), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(open), {}), 1);
}

// A long -o run ended by a signal leaves nothing new in the folder and the
// old output as it was. The input is a FIFO that the test feeds: once more
// has been written than the pipe holds, the program is reading, converting
// and writing its output.
TEST_F(SjisconvTest, SignalLeavesNothingBehind) {
    const std::string fifo = dir_ / "in.fifo";
    const std::string out = dir_ / "out.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(out, "old");
    ::signal(SIGPIPE, SIG_IGN);
    const std::string block = std::string(4096, 'x') + "\n" + kEuc + "\n";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        const pid_t pid = Spawn({SJISCONV_PATH, "-o", out, fifo}, "/dev/null", "/dev/null",
                                O_WRONLY, "/dev/null");
        ASSERT_GT(pid, 0);
        const int feed = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(::write(feed, block.data(), block.size()),
                      static_cast<ssize_t>(block.size()));
        }
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(feed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_EQ(ReadFile(out), "old") << sig;
        EXPECT_EQ(dir_.Listing(), "in.fifo out.txt ") << sig;
    }
}

// Every double-byte code that code page 932's table decodes, twins and the
// user-defined area included, is a character to the report: no warning, and
// --strict exits 0. Each line starts with あ, a code only Shift_JIS has.
TEST_F(SjisconvTest, ReportTakesEveryCharacterOfTheCodePage) {
    std::string text;
    std::size_t lines = 0;
    char lead = 0;
    for (const auto& code : velloran::testutil::DoubleByteCharacters()) {
        if (code.bytes[0] != lead) {
            if (lead != 0) text += "\r\n";
            text += "\x82\xa0";
            lead = code.bytes[0];
            ++lines;
        }
        text += code.bytes;
    }
    text += "\r\n";
    ASSERT_GT(text.size(), 18000u);
    const std::string file = dir_ / "all.txt";
    WriteFile(file, text);
    const Result r = Run({"--strict", file});
    EXPECT_EQ(r.status, 0);
    const std::string n = std::to_string(lines);
    EXPECT_EQ(r.err, file + ": " + n + " lines: 0 JIS, 0 EUC-JP, " + n +
                         " Shift_JIS, 0 ASCII, 0 empty; 0 warnings\n");
    EXPECT_EQ(r.out, text);
}

// Shift_JIS passes unchanged, whatever its high bytes alone suggest, and
// EUC-JP is still converted, on every road that decides a line's code: the
// default one, the report's, the UTF-8 writer's, in place. The lines: every
// code of code page 932 alone on a line (those that EUC-JP holds too are
// converted as EUC-JP) and real words in both codes. A second run converts
// only the lines of the first one's output that are EUC-JP too.
TEST_F(SjisconvTest, ShiftJisPassesUnchangedOnEveryRoad) {
    std::vector<testutil::LineAndResult> lines = testutil::EveryCodeAlone();
    for (const auto& words : {testutil::ShiftJisWords(), testutil::EucJpWords()})
        lines.insert(lines.end(), words.begin(), words.end());
    const testutil::LineAndResult text = testutil::Text(lines);
    std::size_t converted = 0;
    for (const auto& l : lines) converted += l.line != l.converted;
    const std::string file = dir_ / "codes.txt";
    WriteFile(file, text.line);

    const Result plain = Run({file});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(testutil::FirstDifference(plain.out, text.converted), "");
    const Result report = Run({"--report", file});
    EXPECT_EQ(testutil::FirstDifference(report.out, text.converted), "");
    EXPECT_NE(report.err.find(": " + std::to_string(lines.size()) + " lines: 0 JIS, " +
                              std::to_string(converted) + " EUC-JP, " +
                              std::to_string(lines.size() - converted) + " Shift_JIS,"),
              std::string::npos)
        << report.err.substr(report.err.rfind('\n', report.err.size() - 2) + 1);
    // In UTF-8: the same lines, as a run that leaves every line as it is
    // writes the Shift_JIS output in UTF-8.
    WriteFile(dir_ / "out.txt", plain.out);
    EXPECT_EQ(
        testutil::FirstDifference(Run({"--to=utf-8", file}).out,
                                  Run({"--from=shift_jis", "--to=utf-8", dir_ / "out.txt"}).out),
        "");

    // In place, twice: the second run converts again exactly the lines of
    // the first one's output that EUC-JP holds too.
    ASSERT_EQ(Run({"-i", file}).status, 0);
    const std::string first = ReadFile(file);
    EXPECT_EQ(testutil::FirstDifference(first, text.converted), "");
    ASSERT_EQ(Run({"-i", file}).status, 0);
    const std::string second = ReadFile(file);
    std::size_t at = 0, from = 0;
    for (std::size_t end; (end = first.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string_view line = std::string_view(first).substr(at, end - at);
        const std::size_t next = second.find("\r\n", from);
        ASSERT_NE(next, std::string::npos);
        const std::string_view again = std::string_view(second).substr(from, next - from);
        EXPECT_EQ(again != line, testutil::IsEucJpLine(line))
            << testutil::Hex(line) << " became " << testutil::Hex(again);
        from = next + 2;
    }
}

// The report on a file with one line of each kind: the exact diagnostics,
// the summary, the same converted bytes as without it; --strict makes the
// warnings exit 3.
TEST_F(SjisconvTest, Report) {
    const std::string file = dir_ / "mixed.txt";
    WriteFile(file, kJis + "\n" + kEuc + "\n" + kSjis + "\nascii\n\n" +
                        "ab\x1B$(D0!\x1B(B\n" +           // JIS X 0212 in JIS
                        kEuc + "\x8F\xB0\xA1\n" +         // JIS X 0212 in EUC-JP
                        "\xEF\xBB\xBF\xE3\x82\xA2\n" +    // UTF-8 with a BOM
                        "x \xE6\xBC\xA2\xE5\xAD\x97\n" +  // UTF-8
                        "a\x1B(Zb\n" +                    // an unknown escape
                        kSjis + "\xFD\n");                // no character
    const Result plain = Run({file});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string diagnostics =
        file + ":6: warning: JIS X 0212 text (ESC $ ( D) at column 3, left as it is\n" + file +
        ":7: warning: JIS X 0212 character (SS3 8F B0 A1) at column 5; the line is left "
        "unconverted\n" +
        file + ":8: warning: UTF-8 byte order mark at column 1, left as it is\n" + file +
        ":9: warning: UTF-8 text at column 3, left as it is\n" + file +
        ":10: warning: unknown escape sequence (ESC ( Z) at column 2, left as it is\n" + file +
        ":11: warning: byte FD that is no character of code page 932 at column 5\n" + file +
        ": 11 lines: 3 JIS, 1 EUC-JP, 5 Shift_JIS, 1 ASCII, 1 empty; 6 warnings\n";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {{{"--report", file}, 0}, {{"--strict", file}, 3}, {{"--rep", file}, 0}};
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, plain.out) << c.args[0];
        EXPECT_EQ(r.err, diagnostics) << c.args[0];
    }
    // A clean file passes --strict; standard input is named "-".
    WriteFile(dir_ / "clean.txt", kEuc + "\n");
    const Result clean = Run({"--strict"}, dir_ / "clean.txt");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "-: 1 line: 0 JIS, 1 EUC-JP, 0 Shift_JIS, 0 ASCII, 0 empty; 0 warnings\n");
}

// Messages in the user's language, from the build's own catalogs: the
// program finds them beside itself as an installed one finds the system's.
// What scripts read stays as it is: the converted bytes, the "FILE:LINE:
// warning:" form, the first line of --version. glibc reads LANGUAGE only
// when the locale is not C, so LC_ALL=C keeps English.
TEST_F(SjisconvTest, MessagesInTheUsersLanguage) {
    const std::string missing = dir_ / "missing.txt";
    const std::string bin = dir_ / "bin.txt";
    const std::string mixed = dir_ / "mixed.txt";
    WriteFile(bin, std::string("a\0b", 3));
    WriteFile(mixed, "ab\x1B$(D0!\x1B(B\n" + kEuc + "\n" + kSjis + "\xFD\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string english;
        std::string japanese;
    };
    const Case cases[] = {
        {{missing},
         1,
         "sjisconv: " + missing + ": No such file or directory\n",
         "sjisconv: " + missing + ": そのようなファイルやディレクトリはありません\n"},
        {{"-i"},
         2,
         "sjisconv: option -i needs at least one FILE\n"
         "Try 'sjisconv --help' for more information.\n",
         "sjisconv: オプション -i には少なくとも一つの FILE が必要です\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"--eol=cr", mixed},
         2,
         "sjisconv: invalid argument 'cr' for '--eol' (valid: crlf, lf)\n"
         "Try 'sjisconv --help' for more information.\n",
         "sjisconv: '--eol' の引数 'cr' は無効です (有効な値: crlf, lf)\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"-i", bin},
         1,
         "sjisconv: " + bin + ": binary file (0 byte at offset 1); left as it is\n",
         "sjisconv: " + bin + ": バイナリファイルです (オフセット 1 に値 0 のバイト)。" +
             "そのまま残しました\n"},
        // getopt's complaints too, in the program's own words.
        {{"--bogus"},
         2,
         "sjisconv: unrecognized option '--bogus'\nTry 'sjisconv --help' for more information.\n",
         "sjisconv: オプション '--bogus' を認識できません\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"--re", mixed},
         2,
         "sjisconv: option '--re' is ambiguous; possibilities: '--report' '--recursive'\n"
         "Try 'sjisconv --help' for more information.\n",
         "sjisconv: オプション '--re' はあいまいです。候補: '--report' '--recursive'\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"--help=x"},
         2,
         "sjisconv: option '--help' doesn't allow an argument\n"
         "Try 'sjisconv --help' for more information.\n",
         "sjisconv: オプション '--help' は引数を取りません\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{mixed, "--output"},
         2,
         "sjisconv: option '--output' requires an argument\n"
         "Try 'sjisconv --help' for more information.\n",
         "sjisconv: オプション '--output' には引数が必要です\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"-x"},
         2,
         "sjisconv: invalid option -- 'x'\nTry 'sjisconv --help' for more information.\n",
         "sjisconv: 無効なオプションです -- 'x'\n"
         "詳しくは 'sjisconv --help' を実行してください。\n"},
        {{"--report", mixed},
         0,
         mixed + ":1: warning: JIS X 0212 text (ESC $ ( D) at column 3, left as it is\n" + mixed +
             ":3: warning: byte FD that is no character of code page 932 at column 5\n" + mixed +
             ": 3 lines: 1 JIS, 1 EUC-JP, 1 Shift_JIS, 0 ASCII, 0 empty; 2 warnings\n",
         mixed + ":1: warning: 3 桁目: JIS X 0212 のテキスト (ESC $ ( D)。そのまま残しました\n" +
             mixed + ":3: warning: 5 桁目: コードページ 932 の文字ではないバイト FD\n" + mixed +
             ": 3 行: JIS 1、EUC-JP 1、Shift_JIS 1、ASCII 0、空行 0。警告 2 件\n"},
    };
    const std::vector<std::string> english = {"/usr/bin/env", "LANGUAGE=ja", "LC_ALL=C"};
    const std::vector<std::string> japanese = {"/usr/bin/env", "LANGUAGE=ja", "LC_ALL=C.UTF-8"};
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    for (const Case& c : cases) {
        const std::string row = ::testing::PrintToString(c.args);
        const Result en = Run(c.args, "/dev/null", "", flags, english);
        const Result ja = Run(c.args, "/dev/null", "", flags, japanese);
        EXPECT_EQ(en.status, c.status) << row;
        EXPECT_EQ(ja.status, c.status) << row;
        EXPECT_EQ(en.err, c.english) << row;
        EXPECT_EQ(ja.err, c.japanese) << row << " (glibc's own messages need libc-l10n)";
        EXPECT_EQ(ja.out, en.out) << row;
    }
    const Result help = Run({"--help"}, "/dev/null", "", flags, japanese);
    EXPECT_TRUE(help.out.starts_with("使い方: sjisconv [オプション]... [FILE]...\n")) << help.out;
    const Result version = Run({"--version"}, "/dev/null", "", flags, japanese);
    EXPECT_TRUE(version.out.starts_with("sjisconv (Velloran) " VELLORAN_VERSION "\nCopyright (C) "))
        << version.out;
}

// The names of codes and forms are matched with ASCII letters' case aside
// whatever the locale: in a Turkish one, the locale's rule makes "JIS" and
// "jis" differ (the capital of i is İ there).
TEST_F(SjisconvTest, CodeNamesIgnoreTheLocalesCaseRules) {
    if (std::system("command -v localedef >/dev/null && test -e /usr/share/i18n/locales/tr_TR") !=
        0)
        GTEST_SKIP() << "no localedef or tr_TR source here";
    const std::string locales = dir_ / "locales";
    ASSERT_EQ(std::system(("mkdir -p '" + locales + "' && localedef -i tr_TR -f UTF-8 '" + locales +
                           "/tr_TR.UTF-8' 2>/dev/null")
                              .c_str()),
              0);
    WriteFile(dir_ / "kana.txt", "\xB1\xB2\xB3\xB4\n");
    const std::vector<std::string> turkish = {"/usr/bin/env", "LOCPATH=" + locales,
                                              "LC_ALL=tr_TR.UTF-8"};
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    for (const std::string from : {"--from=SHIFT_JIS", "--from=shift_jis", "--from=Shift_JIS"}) {
        const Result r = Run({from, dir_ / "kana.txt"}, "/dev/null", "", flags, turkish);
        EXPECT_EQ(r.status, 0) << from << ": " << r.err;
        EXPECT_EQ(r.out, "\xB1\xB2\xB3\xB4\r\n") << from;
    }
    const Result utf8 =
        Run({"--to=UTF-8", "--eol=LF", dir_ / "kana.txt"}, "/dev/null", "", flags, turkish);
    EXPECT_EQ(utf8.status, 0) << utf8.err;
}

// The names that users of iconv and nkf type for the codes are taken, in
// any case, with '-' and '_' alike.
TEST_F(SjisconvTest, CodeNamesThatUsersType) {
    // 漢 in EUC-JP and in ISO-2022-JP, and the half-width katakana ｱｲ, which
    // the per-line decision takes for EUC-JP.
    WriteFile(dir_ / "euc.txt", "\xB4\xC1\n");
    WriteFile(dir_ / "jis.txt", "\x1B$B4A\x1B(B\n");
    WriteFile(dir_ / "kana.txt", "\xB1\xB2\n");
    const std::string sjis = "\x8A\xBF\r\n", utf8 = "\xE6\xBC\xA2\r\n";
    struct Case {
        std::string option;
        std::string file;
        std::string out;
    };
    std::vector<Case> cases;
    for (const char* name : {"shift_jis", "sjis", "SJIS", "shift-jis", "Shift_JIS", "cp932",
                             "CP932", "windows-31j", "Windows-31J", "ms932", "MS_KANJI"}) {
        cases.push_back({std::string("--to=") + name, "euc.txt", sjis});
        cases.push_back({std::string("--from=") + name, "kana.txt", "\xB1\xB2\r\n"});
    }
    for (const char* name : {"utf-8", "UTF-8", "utf8", "UTF_8"}) {
        cases.push_back({std::string("--to=") + name, "euc.txt", utf8});
    }
    WriteFile(dir_ / "utf8.txt", "\xE6\xBC\xA2\n");
    for (const char* name : {"utf-8", "UTF-8", "utf8", "UTF_8"}) {
        cases.push_back({std::string("--from=") + name, "utf8.txt", sjis});
    }
    for (const char* name : {"euc-jp", "EUC-JP", "eucjp", "euc_jp", "EUCJP", "ujis", "UJIS"}) {
        cases.push_back({std::string("--from=") + name, "euc.txt", sjis});
    }
    for (const char* name :
         {"jis", "JIS", "iso-2022-jp", "ISO-2022-JP", "iso_2022_jp", "jis7", "JIS7", "iso2022jp"}) {
        cases.push_back({std::string("--from=") + name, "jis.txt", sjis});
    }
    for (const Case& c : cases) {
        const Result r = Run({c.option, dir_ / c.file});
        EXPECT_EQ(r.status, 0) << c.option << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.option;
    }
}

// ---- files shared with other users, and the edges of the process ----

namespace {

// Starts sjisconv with args, standard input, output and error on in, out
// and err, and the terminating signals at their default action.
pid_t SpawnOn(std::vector<std::string> args, int in, int out, int err) {
    args.insert(args.begin(), SJISCONV_PATH);
    return testutil::SpawnWith(std::move(args), [&](posix_spawn_file_actions_t* actions) {
        posix_spawn_file_actions_adddup2(actions, in, 0);
        posix_spawn_file_actions_adddup2(actions, out, 1);
        posix_spawn_file_actions_adddup2(actions, err, 2);
    });
}

// Reads fd until text ends with a line break (or at the end of the input,
// with untilEnd), waiting at most timeoutMs for each piece.
std::string ReadLines(int fd, int timeoutMs, bool untilEnd = false) {
    std::string text;
    char buffer[4096];
    while (untilEnd || !text.ends_with('\n')) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

// Another user's links in a sticky folder that everyone may write: the
// kernel refuses to follow them (fs.protected_symlinks), so a link to
// root's file, or to a name where root would create one, is refused as
// cat > refuses it, for -o and -i alike, and nothing changes.
TEST_F(SjisconvTest, LinksOfAnotherUserInAStickyFolderAreRefused) {
    testutil::ProtectedSymlinks protect;
    if (!protect.Ok()) GTEST_SKIP() << "needs root to set fs.protected_symlinks";
    const std::string sticky = dir_ / "sticky";
    const std::string rootFile = dir_ / "root.txt";
    const std::string in = dir_ / "in.txt";
    ASSERT_TRUE(testutil::MakeStickyFolder(dir_.path(), sticky));
    WriteFile(rootFile, kEuc);
    WriteFile(in, kEuc);
    const std::string evil = sticky + "/evil";
    const std::string dangling = sticky + "/dangling";
    ASSERT_TRUE(testutil::PlantLink(rootFile, evil));
    ASSERT_TRUE(testutil::PlantLink(dir_ / "created.txt", dangling));
    const std::string listing = dir_.Listing() + "| " + Listing(sticky);
    const std::vector<std::vector<std::string>> runs = {
        {"-o", evil, in}, {"-o", dangling, in}, {"-i", evil}, {"-i.orig", evil}};
    for (const auto& args : runs) {
        const Result r = Run(args);
        const std::string row = ::testing::PrintToString(args);
        EXPECT_EQ(r.status, 1) << row;
        EXPECT_EQ(r.err, "sjisconv: " + args[1] + ": Permission denied\n") << row;
        EXPECT_EQ(ReadFile(rootFile), kEuc) << row;
        EXPECT_EQ(dir_.Listing() + "| " + Listing(sticky), listing) << row;
    }
}

// Another user keeps swapping a name between a file of theirs and a link
// to root's file while root converts it again and again: the file that is
// read is the only one ever written, and root's file never changes. On a
// tmpfs where the machine allows, so that runs are not held up by the
// disk's flushes and many fit in the time.
TEST_F(SjisconvTest, ASwappedNameNeverLeadsToAnotherFile) {
    testutil::ProtectedSymlinks protect;
    if (!protect.Ok()) GTEST_SKIP() << "needs root to set fs.protected_symlinks";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string shared = dir_ / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // The tmpfs and the other user's process go when the test ends, also
    // when an assertion ends it early.
    struct Cleanup {
        std::string mount;
        pid_t swapper = -1;
        ~Cleanup() {
            if (swapper > 0) {
                ::kill(swapper, SIGKILL);
                ::waitpid(swapper, nullptr, 0);
            }
            if (!mount.empty()) ::umount2(mount.c_str(), MNT_DETACH);
        }
    } cleanup;
    if (::mount("tmpfs", shared.c_str(), "tmpfs", 0, "size=16m") == 0) cleanup.mount = shared;
    const std::string sticky = shared + "/sticky";
    const std::string rootFile = shared + "/root.txt";
    ASSERT_TRUE(testutil::MakeStickyFolder(shared, sticky));
    WriteFile(rootFile, kEuc);
    const std::string x = sticky + "/x";
    const std::string y = sticky + "/y";
    WriteFile(x, kEuc + "\n");
    ASSERT_EQ(::chown(x.c_str(), testutil::kNobody, testutil::kNogroup), 0);
    ASSERT_TRUE(testutil::PlantLink(rootFile, y));

    cleanup.swapper = ::fork();
    if (cleanup.swapper == 0) {
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(testutil::kNogroup, testutil::kNogroup, testutil::kNogroup) != 0 ||
            ::setresuid(testutil::kNobody, testutil::kNobody, testutil::kNobody) != 0) {
            ::_exit(1);
        }
        for (;;) ::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE);
    }
    ASSERT_GT(cleanup.swapper, 0);
    int runs = 0;
    int converted = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        const Result r = Run({"-i", x});
        ++runs;
        if (r.status == 0) ++converted;
        ASSERT_EQ(ReadFile(rootFile), kEuc) << "after " << runs << " runs: " << r.err;
    }
    EXPECT_EQ(Listing(sticky), "x y ") << runs << " runs";
    std::cout << runs << " runs, " << converted << " converted the other user's file\n";
}

// The backup name is replaced, never followed: a link planted there, or
// another name of an unrelated file, stays untouched; another name of the
// file itself keeps the original, as sed -i.orig keeps it.
TEST_F(SjisconvTest, BackupNamesAreReplacedNeverFollowed) {
    const std::string f = dir_ / "f";
    const std::string victim = dir_ / "victim";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // {existing, new}
        bool symbolic;
    };
    const Case cases[] = {
        {"a link to another file", {{"f", "f2"}, {"victim", "f.orig"}}, true},
        {"another name of the file", {{"f", "f.orig"}}, false},
        {"another name of an unrelated file", {{"f", "f2"}, {"victim", "f.orig"}}, false},
    };
    for (const Case& c : cases) {
        for (const char* name : {"f", "f2", "f.orig", "victim"}) ::unlink((dir_ / name).c_str());
        WriteFile(f, kEuc);
        WriteFile(victim, "victim");
        for (const auto& [from, to] : c.links) {
            const bool symbolic = c.symbolic && from == "victim";
            ASSERT_EQ((symbolic ? ::symlink : ::link)((dir_ / from).c_str(), (dir_ / to).c_str()),
                      0);
        }
        const Result r = Run({"-i.orig", f});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(f), kSjis + "\r\n") << c.what;
        EXPECT_EQ(ReadFile(dir_ / "f.orig"), kEuc) << c.what;
        struct stat info {};
        EXPECT_EQ(::lstat((dir_ / "f.orig").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1) << c.what;
        EXPECT_EQ(ReadFile(victim), "victim") << c.what;
        if (std::filesystem::exists(dir_ / "f2")) {
            EXPECT_EQ(ReadFile(dir_ / "f2"), kSjis + "\r\n") << c.what;
        }
    }
}

// With standard error closed, the report must not land in the output
// file that takes its number; closed standard input and output do no harm
// either, and output to a closed standard output is a write error.
TEST_F(SjisconvTest, ClosedStandardDescriptors) {
    WriteFile(dir_ / "w.txt", "a\x1B(Zb\n");
    const std::string converted = "a\x1B(Zb\r\n";
    EXPECT_EQ(Shell("\"$S\" --report -o out w.txt 2>&-"), "");
    EXPECT_EQ(ReadFile(dir_ / "out"), converted);
    EXPECT_EQ(Shell("\"$S\" --report -o out2 < w.txt <&- >&- 2>&- w.txt"), "");
    EXPECT_EQ(ReadFile(dir_ / "out2"), converted);
    const Result r = ShellRun("\"$S\" w.txt >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: write error: Bad file descriptor\n");
    EXPECT_EQ(dir_.Listing(), "out out2 w.txt ");
}

// -i keeps a file's ACL and extended attributes.
TEST_F(SjisconvTest, InPlaceKeepsAclAndAttributes) {
    const std::string f = dir_ / "f";
    WriteFile(f, kEuc);
    const std::string acl = testutil::AclGivingNobodyWrite();
    if (::setxattr(f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(f.c_str(), "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
    }
    const mode_t mode = StatOf(f).st_mode;
    const Result r = Run({"-i", f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(f), kSjis + "\r\n");
    EXPECT_EQ(StatOf(f).st_mode, mode);
    char value[256];
    ssize_t n = ::getxattr(f.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? n : 0), acl);
    n = ::getxattr(f.c_str(), "user.note", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? n : 0), "kept");
}

// A line larger than the memory that the process may take: a message, and
// the output as it was.
TEST_F(SjisconvTest, MemoryExhaustedIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    WriteFile(dir_ / "out", "old");
    const Result r = ShellRun(
        "head -c 150000000 /dev/zero 2>&- | tr '\\0' x 2>&- | (ulimit -v 200000; exec \"$S\" -o "
        "out)");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: -: memory exhausted\n");
    EXPECT_EQ(ReadFile(dir_ / "out"), "old");
    EXPECT_EQ(dir_.Listing(), "out ");
}

// Past the file-size limit a write fails with a message: replaced, in
// place (a second name) and -o alike, the file stays as it was.
TEST_F(SjisconvTest, FileTooLargeIsAMessage) {
    const std::string big = std::string(300000, 'a') + "\n";
    struct Case {
        const char* args;
        const char* name;
        bool secondName;
    };
    const Case cases[] = {
        {"-i big", "big", false},
        {"-i.orig big", "big", true},
        {"-o out big", "out", false},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "big", big);
        WriteFile(dir_ / "out", "old");
        ::unlink((dir_ / "big2").c_str());
        if (c.secondName) {
            ASSERT_EQ(::link((dir_ / "big").c_str(), (dir_ / "big2").c_str()), 0);
        }
        const std::string listing = dir_.Listing();
        const Result r = ShellRun(std::string("ulimit -f 200; exec \"$S\" ") + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, std::string("sjisconv: ") + c.name + ": File too large\n") << c.args;
        EXPECT_EQ(ReadFile(dir_ / "big"), big) << c.args;
        EXPECT_EQ(ReadFile(dir_ / "out"), "old") << c.args;
        EXPECT_EQ(dir_.Listing(), listing) << c.args;
    }
}

// A run that fails changes nothing: the backup is made only once the new
// text is ready to take the file's place.
TEST_F(SjisconvTest, AFailingRunChangesNothing) {
    const std::string binary = "ab\n" + kEuc + std::string(1, '\0') + "tail";
    WriteFile(dir_ / "bin", binary);
    WriteFile(dir_ / "bin.orig", "old backup");
    Result r = Run({"-i.orig", dir_ / "bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(dir_ / "bin"), binary);
    EXPECT_EQ(ReadFile(dir_ / "bin.orig"), "old backup");

    WriteFile(dir_ / "app", kEuc);
    WriteFile(dir_ / "app.orig", "old backup");
    testutil::FileFlag appendOnly(dir_ / "app", FS_APPEND_FL);
    if (!appendOnly.Ok()) GTEST_SKIP() << "cannot make a file append-only here";
    r = Run({"-i.orig", dir_ / "app"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: " + (dir_ / "app") + ": Operation not permitted\n");
    EXPECT_EQ(ReadFile(dir_ / "app"), kEuc);
    EXPECT_EQ(ReadFile(dir_ / "app.orig"), "old backup");
    EXPECT_EQ(dir_.Listing(), "app app.orig bin bin.orig ");
}

// Two runs on one file at once take turns: the second converts what the
// first wrote, which changes nothing, so the original stays in the backup
// and nothing stray is left.
TEST_F(SjisconvTest, TwoRunsOnOneFileTakeTurns) {
    std::string original;
    std::string converted;
    for (int i = 0; i < 5000; ++i) {
        original += kEuc + "\n";
        converted += kSjis + "\r\n";
    }
    const std::string f = dir_ / "f";
    for (int round = 0; round < 10; ++round) {
        WriteFile(f, original);
        ::unlink((f + ".orig").c_str());
        pid_t pids[2];
        for (pid_t& pid : pids) {
            pid = Spawn({SJISCONV_PATH, "-i.orig", f}, "/dev/null", "/dev/null", O_WRONLY,
                        "/dev/null");
            ASSERT_GT(pid, 0);
        }
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        ASSERT_EQ(ReadFile(f), converted) << "round " << round;
        ASSERT_EQ(ReadFile(f + ".orig"), original) << "round " << round;
        ASSERT_EQ(dir_.Listing(), "f f.orig ") << "round " << round;
    }
}

// A 0 byte would cut a file short: -i, and -o onto the input, refuse such
// a file and leave it as it is. To standard output the text ends at the 0,
// and the report says where.
TEST_F(SjisconvTest, BinaryFilesAreNotCutShort) {
    const std::string bin = dir_ / "bin";
    const std::string binary = "ab\n" + kEuc + std::string(1, '\0') + "tail";
    WriteFile(bin, binary);
    const std::string refused =
        "sjisconv: " + bin + ": binary file (0 byte at offset 7); left as it is\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{"-i", bin}, {"-o", bin, bin}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, refused) << args[0];
        EXPECT_EQ(ReadFile(bin), binary) << args[0];
    }
    const Result out = Run({"--report", bin});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, "ab\r\n" + kSjis + "\r\n");
    EXPECT_EQ(out.err,
              bin + ":2: warning: 0 byte at column 5; the text ends there (offset 7)\n" + bin +
                  ": 2 lines: 0 JIS, 1 EUC-JP, 0 Shift_JIS, 1 ASCII, 0 empty; 1 warning\n");
    EXPECT_EQ(dir_.Listing(), "bin ");
}

// What is no regular file is read and written as it comes, as iconv and
// sort read and write it: /dev/null, /dev/stdout, /dev/stdin, a FIFO. It
// cannot be replaced in place.
TEST_F(SjisconvTest, DevicesAndPipesAreReadAndWrittenAsTheyCome) {
    WriteFile(dir_ / "in.txt", kEuc);
    const std::string converted = kSjis + "\r\n";
    Result r = Run({"-o", "/dev/null", dir_ / "in.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Shell("\"$S\" -o /dev/stdout in.txt | cat"), converted);
    EXPECT_EQ(Shell("cat in.txt | \"$S\" /dev/stdin"), converted);
    r = Run({"/dev/stdin"}, "/dev/null");  // a character device
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Shell("{ timeout 10 cat fifo > got & \"$S\" -o fifo in.txt; wait; }"), "");
    EXPECT_EQ(ReadFile(dir_ / "got"), converted);
    r = Run({"-i", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: /dev/null: not a regular file\n");
    EXPECT_EQ(dir_.Listing(), "fifo got in.txt ");
}

// As tail -f | sjisconv --report: a warning comes with its line as soon as
// the input pauses, not when the input ends.
TEST_F(SjisconvTest, ReportFollowsAPausingInput) {
    int input[2], output[2], errors[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t pid = SpawnOn({"--report"}, input[0], output[1], errors[1]);
    ASSERT_GT(pid, 0);
    for (int fd : {input[0], output[1], errors[1]}) ::close(fd);
    const std::string line = "a\x1B(Zb\n";
    ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(ReadLines(output[0], 10000), "a\x1B(Zb\r\n");
    EXPECT_EQ(ReadLines(errors[0], 10000),
              "-:1: warning: unknown escape sequence (ESC ( Z) at column 2, left as it is\n");
    ::close(input[1]);
    EXPECT_EQ(ReadLines(errors[0], 10000, true),
              "-: 1 line: 1 JIS, 0 EUC-JP, 0 Shift_JIS, 0 ASCII, 0 empty; 1 warning\n");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(output[0]);
    ::close(errors[0]);
}

// A file name with a line break or an escape cannot split a message or
// reach the terminal: it is quoted as the GNU tools quote it, in errors
// and in the report alike.
TEST_F(SjisconvTest, NamesAreQuotedInEveryMessage) {
    const std::string odd =
        "r\x1B"
        "ep:ort";
    WriteFile(dir_ / odd, "a\x1B(Zb\n");
    const Result r = Run({dir_ / "new\nline.txt", "--report", dir_ / odd});
    const std::string folder = dir_.path().string() + "/";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: '" + folder + "new'$'\\n''line.txt': No such file or directory\n'" +
                         folder +
                         "r'$'\\033''ep:ort':1: warning: unknown escape sequence (ESC ( Z) "
                         "at column 2, left as it is\n'" +
                         folder +
                         "r'$'\\033''ep:ort': 1 line: 1 JIS, 0 EUC-JP, 0 Shift_JIS, 0 "
                         "ASCII, 0 empty; 1 warning\n");
}

// The help and the manual page name what the program does and says.
TEST_F(SjisconvTest, HelpAndManualAgreeWithTheProgram) {
    const Result help = Run({"--help"});
    EXPECT_NE(help.out.find("ASCII lines pass unchanged while no JIS shift mode is on"),
              std::string::npos)
        << help.out;
    // The manual in plain text: groff's escapes for the characters that
    // the program's messages hold.
    std::string manual = ReadFile(VELLORAN_SOURCE_DIR "/doc/man/sjisconv.1.in");
    ASSERT_FALSE(manual.empty());
    for (const auto& [escape, plain] :
         std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                          {"\\(aq", "'"},
                                                          {"\\~", " "},
                                                          {"\\fB", ""},
                                                          {"\\fI", ""},
                                                          {"\\fR", ""}}) {
        for (std::size_t at = 0; (at = manual.find(escape, at)) != std::string::npos;) {
            manual.replace(at, escape.size(), plain);
            at += plain.size();
        }
    }
    const char* forms[] = {
        ", converted as EUC-JP",
        ", converted as JIS",
        ", left as it is",
        "; the line is left unconverted",
        "0 byte at column",
        "; the text ends there (offset",
        "sjisconv: write error: ",
        "binary file (0 byte at offset",
        "memory exhausted",
        "input file is output file",
        "replaced by another program meanwhile; left as it is",
        "Try 'sjisconv --help' for more information.",
        "iconv -f CP932",
        "; written as U+FFFD",
        "has no code in code page 932 at column",
        "invalid UTF-8 byte",
        ", written as \"?\"",
        ", written as U+FFFD",
        "option -r needs -i or --check",
        "option --check cannot be used with -o",
        "option --bom needs --to=utf-8",
    };
    for (const char* form : forms) EXPECT_NE(manual.find(form), std::string::npos) << form;
}

// --from: every line holding a byte of 0x80 or above is taken for the code
// named; 7-bit lines are decided as without it.
TEST_F(SjisconvTest, FromNamesTheCodeOfEveryLine) {
    struct Case {
        const char* from;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Half-width katakana in Shift_JIS, which the lines' own decision
        // takes for EUC-JP.
        {"auto", "\xB1\xB2\xB3\xB4\n", "\x89\x51\x8A\x53\r\n"},
        {"shift_jis", "\xB1\xB2\xB3\xB4\n", "\xB1\xB2\xB3\xB4\r\n"},
        {"SHIFT_JIS", kEuc + "\n", kEuc + "\r\n"},
        // An EUC-JP line with a stray byte, which the decision leaves alone.
        {"auto", kEuc + "\xB1\n", kEuc + "\xB1\r\n"},
        {"euc-jp", kEuc + "\xB1\n", kSjis + "\xB1\r\n"},
        // JIS: escapes switch the modes; a byte read outside a pair loses
        // its high bit.
        {"auto", kJis + "\xB1\n", kJis + "\xB1\r\n"},
        {"jis", kJis + "\xB1\n", kSjis + "1\r\n"},
        // 7-bit lines keep their own decision: JIS stays JIS, ASCII passes.
        {"shift_jis", kJis + "\nascii\n", kSjis + "\r\nascii\r\n"},
        {"euc-jp", kJis + "\n", kSjis + "\r\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "in.txt", c.in);
        const Result r = Run({std::string("--from=") + c.from, dir_ / "in.txt"});
        EXPECT_EQ(r.status, 0) << c.from << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.from << " " << ::testing::PrintToString(c.in);
    }
    EXPECT_EQ(Shell("printf '\\261\\262\\263\\264\\n' | \"$S\" --from=shift_jis"),
              "\xB1\xB2\xB3\xB4\r\n");
}

// A code given that a line's bytes do not fit: --report names the first
// byte of the line as read that the code cannot hold, --strict exits 3;
// without them the bytes are the same and nothing is said.
TEST_F(SjisconvTest, AGivenCodeThatALineDoesNotFitIsWarnedOf) {
    struct Case {
        const char* from;
        std::string in;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {"jis", kJis + "\xB1\n",
         ":1: warning: byte B1 in a line taken for JIS at column " +
             std::to_string(kJis.size() + 1) + ", written without its high bit\n"},
        {"jis", kJis + "\n", ""},
        // A lone SS2 and an SS3 become SO and SI; 0x80-0x9F control bytes.
        {"euc-jp", "a\x8E\x41" + kEuc + "\n",
         ":1: warning: byte 8E in a line taken for EUC-JP at column 2, written without its "
         "high bit\n"},
        {"euc-jp", kEuc + "\x8F\xB0\xA1\n",
         ":1: warning: byte 8F in a line taken for EUC-JP at column " +
             std::to_string(kEuc.size() + 1) + ", written without its high bit\n"},
        {"euc-jp", kEuc + "\x8E\xB1\n", ""},
        {"shift_jis", kEuc + "\x8F\n", ""},
    };
    for (const Case& c : cases) {
        const std::string in = dir_ / "in.txt";
        WriteFile(in, c.in);
        const std::string from = std::string("--from=") + c.from;
        const Result plain = Run({from, in});
        const Result report = Run({from, "--report", in});
        const Result strict = Run({from, "--strict", in});
        const std::string first = report.err.substr(0, report.err.find('\n') + 1);
        if (c.warning.empty()) {
            EXPECT_EQ(report.err.find("warning: "), std::string::npos)
                << c.from << ": " << report.err;
            EXPECT_EQ(strict.status, 0) << c.from;
        } else {
            EXPECT_EQ(first, in + c.warning) << c.from;
            EXPECT_EQ(strict.status, 3) << c.from;
        }
        EXPECT_EQ(plain.err, "") << c.from;
        EXPECT_EQ(report.out, plain.out) << c.from;
        EXPECT_EQ(strict.out, plain.out) << c.from;
    }
}

// --to=utf-8 writes what iconv makes of the Shift_JIS output, line for
// line, with the vendor characters as code page 932's table has them; a
// UTF-8 line passes as it is.
TEST_F(SjisconvTest, Utf8OutputIsTheShiftJisOutputThroughCodePage932) {
    if (std::system("iconv -f CP932 -t UTF-8 </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no iconv with CP932 here";
    const std::string mixed = kJis + "\n" + kEuc + "\r\n" + kSjis + "\r" +
                              // NEC row 13 (circled 1, in Shift_JIS and as EUC-JP), NEC-selected
                              // and IBM extensions, the wave dash, backslash and tilde.
                              "\x87\x40\x87\x90\xED\x40\xFA\x40\xFA\x5C\x81\x60\\~\n" +
                              "\xAD\xA1\xAD\xF0\n" + "\x0E\x31\x0F ascii \x1B(I12\x1B(B\n" +
                              "\x8E\xB1\xA4\xAB\n";
    WriteFile(dir_ / "mixed.txt", mixed);
    const std::string viaIconv = Shell("\"$S\" mixed.txt | iconv -f CP932 -t UTF-8");
    ASSERT_FALSE(viaIconv.empty());
    EXPECT_EQ(Shell("\"$S\" --to=utf-8 mixed.txt"), viaIconv);
    // With --report every line takes the report's road: the same bytes.
    EXPECT_EQ(Shell("\"$S\" --to=utf-8 --report mixed.txt 2>/dev/null"), viaIconv);
    EXPECT_EQ(
        Shell("\"$S\" --to=UTF-8 --eol=lf --bom mixed.txt"),
        Shell("\"$S\" --eol=lf mixed.txt | iconv -f CP932 -t UTF-8 | sed '1s/^/\\xEF\\xBB\\xBF/'"));
    EXPECT_NE(viaIconv.find("\xE2\x91\xA0"), std::string::npos);     // ① from 0x8740
    EXPECT_NE(viaIconv.find("\xEF\xBD\x9E\\~"), std::string::npos);  // 0x8160 is U+FF5E

    // UTF-8 lines are written as read, between converted lines.
    const std::string utf8 = "\xE6\xBC\xA2\xE5\xAD\x97 UTF-8";
    WriteFile(dir_ / "with-utf8.txt", kEuc + "\n" + utf8 + "\n" + kJis + "\n");
    const Result r = Run({"--to=utf-8", "--report", dir_ / "with-utf8.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xE6\xBC\xA2\xE5\xAD\x97\r\n" + utf8 + "\r\n\xE6\xBC\xA2\xE5\xAD\x97\r\n");
    EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
}

// UTF-8 words of European languages, Greek and Cyrillic pass as read
// among converted lines, though EUC-JP reads their bytes as kanji too
// (café is not caf迿), and a second run over the output changes nothing:
// the Greek and Cyrillic letters and the signs that the first run wrote
// from EUC-JP are UTF-8 text to it.
TEST_F(SjisconvTest, Utf8OutputPassesUtf8TextAndLeavesItsOwnOutput) {
    const std::string in = dir_ / "in.txt";
    const std::string out = dir_ / "out.txt";
    const std::vector<std::string> utf8 = {
        "caf\xC3\xA9",
        "M\xC3\xBCller",
        "c'\xC3\xA8",
        "\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0",                  // вода
        "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Москва
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",  // Ελλάδα
        "\xCE\xAF\xCE\xB4\xCE\xB9\xCE\xBF",                  // ίδιο
    };
    // EUC-JP lines and what they become in UTF-8.
    const std::pair<std::string, std::string> euc[] = {
        {kEuc, "\xE6\xBC\xA2\xE5\xAD\x97"},              // 漢字
        {"#mei /#1\xCC\xBE/", "#mei /#1\xE5\x90\x8D/"},  // 名, also U+033E
        {"#ryu /#9\xCE\xB6/", "#ryu /#9\xE9\xBE\x8D/"},  // 龍, also ζ after 9
        {"Phi /\xA6\xB5/", "Phi /\xCE\xA6/"},            // Φ
        {"+- /\xA1\xDE/", "+- /\xC2\xB1/"},              // ±
        {"\xA7\xD3\xA7\xE0\xA7\xD5\xA7\xD1", "\xD0\xB2\xD0\xBE\xD0\xB4\xD0\xB0"},  // вода
    };
    std::string text, expected;
    for (const auto& [line, converted] : euc) {
        text += line + "\n";
        expected += converted + "\r\n";
    }
    for (const std::string& line : utf8) {
        text += line + "\n";
        expected += line + "\r\n";
    }
    text += kSjis + "\n";
    expected += "\xE6\xBC\xA2\xE5\xAD\x97\r\n";
    WriteFile(in, text);
    const Result first = Run({"--to=utf-8", "--report", "-o", out, in});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err.find("warning:"), std::string::npos) << first.err;
    EXPECT_EQ(ReadFile(out), expected);
    const Result second = Run({"--to=utf-8", out});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, expected);

    // Into Shift_JIS, such a line is converted as EUC-JP, with a warning.
    WriteFile(in, "caf\xC3\xA9\n");
    const Result sjis = Run({"--report", in});
    EXPECT_NE(sjis.err.find(":1: warning: UTF-8 text at column 1, converted as EUC-JP"),
              std::string::npos)
        << sjis.err;
}

// A byte that is no character of code page 932 becomes U+FFFD, never
// silently: a warning without --report too, and --strict exits 3.
TEST_F(SjisconvTest, Utf8OutputReplacesNonCharactersWithAWarning) {
    const std::string in = dir_ / "in.txt";
    WriteFile(in,
              "ok\n\x80"
              "a\xFD\n" +
                  kSjis + "\x81\n");
    const std::string out =
        "ok\r\n\xEF\xBF\xBD"
        "a\xEF\xBF\xBD\r\n\xE6\xBC\xA2\xE5\xAD\x97\xEF\xBF\xBD\r\n";
    const std::string name = dir_ / "in.txt";
    const Result plain = Run({"--to=utf-8", in});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, out);
    EXPECT_EQ(plain.err,
              name +
                  ":2: warning: byte 80 that is no character of code page 932 at column 1; "
                  "written as U+FFFD\n" +
                  name +
                  ":3: warning: byte 81 that is no character of code page 932 at column 5; "
                  "written as U+FFFD\n");
    const Result strict = Run({"--to=utf-8", "--strict", in});
    EXPECT_EQ(strict.status, 3);
    EXPECT_EQ(strict.out, out);
    EXPECT_NE(strict.err.find(":2: warning: byte 80"), std::string::npos) << strict.err;
    EXPECT_NE(strict.err.find("; 2 warnings\n"), std::string::npos) << strict.err;
}

namespace {

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        s += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        s += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return s;
}

}  // namespace

// --from=utf-8 on every character that code page 932 holds (each double-byte
// code and single byte that glibc decodes, twins included), a line for each
// lead byte: what glibc's iconv encodes each character to, and what the
// iconv program makes of the file. With an emoji at the end of each line,
// every line goes the road of lines with a "?" to warn of: the same.
TEST_F(SjisconvTest, FromUtf8IsWhatIconvMakesOfEveryCharacter) {
    if (std::system("iconv -f UTF-8 -t CP932 </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no iconv with CP932 here";
    velloran::testutil::GlibcCp932 glibc;
    std::vector<std::pair<std::string, std::string>> lines(1);  // UTF-8, code page 932
    for (unsigned b = 1; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        if (byte == '\r' || byte == '\n' || velloran::testutil::IsCp932LeadByte(b)) continue;
        const auto c = glibc.Decode(std::string_view(&byte, 1));
        if (!c) continue;
        lines[0].first += Utf8Of(*c);
        lines[0].second += *glibc.Encode(*c);
    }
    ASSERT_GT(lines[0].first.size(), 0x7Du + 63u);
    std::size_t codes = 0;
    for (const auto& code : velloran::testutil::DoubleByteCharacters()) {
        if (lines.size() == 1 || code.bytes[0] != lines.back().second[0]) lines.emplace_back();
        lines.back().first += Utf8Of(code.character);
        lines.back().second += *glibc.Encode(code.character);
        ++codes;
    }
    ASSERT_EQ(codes, 9604u);
    const std::string emoji = "\xF0\x9F\x98\x80";
    for (const bool withEmoji : {false, true}) {
        std::string text, want, warnings;
        const std::string file = dir_ / "all.txt";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i].first + (withEmoji ? emoji : "") + "\n";
            want += lines[i].second + (withEmoji ? "?" : "") + "\r\n";
            if (withEmoji) {
                warnings += file + ":" + std::to_string(i + 1) +
                            ": warning: U+1F600 has no code in code page 932 at column " +
                            std::to_string(lines[i].second.size() + 1) + ", written as \"?\"\n";
            }
        }
        WriteFile(file, text);
        const Result r = Run({"--from=utf-8", file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warnings);
        EXPECT_EQ(r.out, want) << "with emoji " << withEmoji;
        if (!withEmoji) {
            EXPECT_EQ(Shell("iconv -f UTF-8 -t CP932 all.txt | sed 's/$/\r/'"), r.out);
        }
    }
}

// --from=utf-8 case by case: the memo's typing (wave dash and fullwidth
// tilde both 81 60, 纊 FA 5C, Ⅰ 87 54), the byte order mark, what code page
// 932 cannot hold and bytes of no UTF-8 character (each a "?" and a warning
// of its own, --strict exits 3), line breaks, a 0 byte, and UTF-8 output.
TEST_F(SjisconvTest, FromUtf8Cases) {
    const std::string in = dir_ / "in.txt";
    const std::string w = in + ":";
    const std::string zero = "sjisconv: " + in +
                             ": warning: the text ends at a 0 byte (offset 5); what follows is "
                             "not converted\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {{},
         "\xEF\xBB\xBF\xE3\x80\x9C\xEF\xBD\x9E\xE7\xBA\x8A\xE2\x85\xA0\n",
         "\x81\x60\x81\x60\xFA\x5C\x87\x54\r\n",
         "",
         0},
        {{},
         "a\xEF\xBB\xBF\n",
         "a?\r\n",
         w + "1: warning: U+FEFF has no code in code page 932 at column 2, written as \"?\"\n",
         0},
        {{},
         "ok\nx\xF0\x9F\x98\x80y\xEA\xB0\x80\r\n",
         "ok\r\nx?y?\r\n",
         w + "2: warning: U+1F600 has no code in code page 932 at column 2, written as \"?\"\n" +
             w + "2: warning: U+AC00 has no code in code page 932 at column 4, written as \"?\"\n",
         0},
        {{"--strict"},
         "x\xF0\x9F\x98\x80\n",
         "x?\r\n",
         w + "1: warning: U+1F600 has no code in code page 932 at column 2, written as \"?\"\n",
         3},
        {{"--strict"}, "\xE6\xBC\xA2\n", "\x8A\xBF\r\n", "", 0},
        {{},
         "\x80\xE6\xBC\xA2\xE3\x81\n\xC0\xAF\n\xED\xA0\x80\n",
         "?\x8A\xBF??\r\n??\r\n???\r\n",
         w + "1: warning: invalid UTF-8 byte 80 at column 1, written as \"?\"\n" + w +
             "1: warning: invalid UTF-8 byte E3 at column 4, written as \"?\"\n" + w +
             "1: warning: invalid UTF-8 byte 81 at column 5, written as \"?\"\n" + w +
             "2: warning: invalid UTF-8 byte C0 at column 1, written as \"?\"\n" + w +
             "2: warning: invalid UTF-8 byte AF at column 2, written as \"?\"\n" + w +
             "3: warning: invalid UTF-8 byte ED at column 1, written as \"?\"\n" + w +
             "3: warning: invalid UTF-8 byte A0 at column 2, written as \"?\"\n" + w +
             "3: warning: invalid UTF-8 byte 80 at column 3, written as \"?\"\n",
         0},
        {{}, "a\rb\r\nc\nd", "a\r\nb\r\nc\r\nd\r\n", "", 0},
        {{"--eol=lf"}, "a\rb\r\nc\nd", "a\nb\nc\nd\n", "", 0},
        {{}, std::string("a\n\xE6\xBC\xA2\0b", 7), "a\r\n\x8A\xBF\r\n", zero, 0},
        {{"--report"}, std::string("a\n\xE6\xBC\xA2\0b", 7), "a\r\n\x8A\xBF\r\n", zero, 0},
        {{"--to=utf-8"},
         "\xEF\xBB\xBF\xE3\x80\x9C\xF0\x9F\x98\x80\n",
         "\xE3\x80\x9C\xF0\x9F\x98\x80\r\n",
         "",
         0},
        {{"--to=utf-8", "--bom"},
         "\xEF\xBB\xBF\xE3\x80\x9C\n",
         "\xEF\xBB\xBF\xE3\x80\x9C\r\n",
         "",
         0},
        {{"--to=utf-8", "--bom"}, "\xE3\x80\x9C\n", "\xEF\xBB\xBF\xE3\x80\x9C\r\n", "", 0},
        {{"--to=utf-8", "--strict"},
         "a\xFF\xE6\xBC\xA2\n",
         "a\xEF\xBF\xBD\xE6\xBC\xA2\r\n",
         w + "1: warning: invalid UTF-8 byte FF at column 2, written as U+FFFD\n",
         3},
    };
    for (const Case& c : cases) {
        WriteFile(in, c.input);
        std::vector<std::string> args = {"--from=utf-8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in);
        const Result r = Run(args);
        const std::string what =
            ::testing::PrintToString(c.input) + " " + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

// --from=utf-8 with -i, -o and --check, which share the writer and the walk.
TEST_F(SjisconvTest, FromUtf8InPlaceOutputAndCheck) {
    const std::string a = dir_ / "a.csv", b = dir_ / "b.csv", out = dir_ / "out.csv";
    const std::string utf8 = "\xEF\xBB\xBF\xE6\xBC\xA2,1\n", sjis = "\x8A\xBF,1\r\n";
    WriteFile(a, utf8);
    WriteFile(b, "plain,1\r\n");
    const Result check = Run({"--check", "--from=utf-8", a, b});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, a + "\n");
    EXPECT_EQ(ReadFile(a), utf8);
    const Result o = Run({"--from=utf-8", "-o", out, a});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(out), sjis);
    const Result i = Run({"--from=utf-8", "-i.bak", a, b});
    EXPECT_EQ(i.status, 0) << i.err;
    EXPECT_EQ(ReadFile(a), sjis);
    EXPECT_EQ(ReadFile(a + ".bak"), utf8);
    EXPECT_EQ(ReadFile(b), "plain,1\r\n");
    EXPECT_EQ(Run({"--check", a}).status, 0);
}

// --check writes nothing and names the files that would change.
TEST_F(SjisconvTest, CheckNamesWhatWouldChange) {
    WriteFile(dir_ / "sjis.txt", kSjis + "\r\nascii\r\n");
    WriteFile(dir_ / "euc.txt", kEuc + "\r\n");
    WriteFile(dir_ / "lf.txt", "ascii\n");
    WriteFile(dir_ / "odd.txt", "\x80\r\n");  // no character, left as it is
    WriteFile(dir_ / "bin", std::string("a\0b", 3));
    const std::string s = dir_ / "sjis.txt", e = dir_ / "euc.txt", l = dir_ / "lf.txt",
                      o = dir_ / "odd.txt";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{s}, 0, ""},
        {{s, o}, 0, ""},
        {{s, e, l}, 1, e + "\n" + l + "\n"},
        {{"--eol=lf", l}, 0, ""},
        {{"--eol=lf", s}, 1, s + "\n"},
        {{"--to=utf-8", l}, 1, l + "\n"},
        {{"--strict", s}, 0, ""},
        {{"--strict", o}, 3, ""},
        {{"--strict", e}, 1, e + "\n"},
        {{e, dir_ / "missing"}, 2, e + "\n"},
        {{dir_ / "bin"}, 2, ""},
        {{dir_.path().string()}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(args);
        const std::string row = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << row << " " << r.err;
        EXPECT_EQ(r.out, c.out) << row;
    }
    EXPECT_EQ(ReadFile(e), kEuc + "\r\n");
    EXPECT_EQ(Listing(dir_.path().string()), "bin euc.txt lf.txt odd.txt sjis.txt ");
    // Standard input too.
    EXPECT_EQ(Shell("(\"$S\" --check < euc.txt || echo $?)"), "-\n1\n");
}

// --check prints each name as it is, for scripts, in every locale: one a
// line, or with -z ended by a 0 byte, so that a pipeline into xargs -0
// converts every file whatever its name holds; messages keep quoting names.
TEST_F(SjisconvTest, CheckNamesAreForScripts) {
    const std::vector<std::string> names = {"sp ace.txt", "it's.txt", "new\nline.txt",
                                            "\xE6\x97\xA5\xE6\x9C\xAC.txt", "-dash.txt"};
    std::filesystem::create_directory(dir_ / "tree");
    std::string lines, zeros;
    for (const std::string& name : names) WriteFile(dir_.path() / "tree" / name, kEuc + "\n");
    // In the order of the walk: by the names' bytes.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
        lines += "tree/" + name + "\n";
        zeros += "tree/" + name + std::string(1, '\0');
    }
    for (const char* locale : {"C", "C.UTF-8"}) {
        const std::string env = std::string("LC_ALL=") + locale + " ";
        EXPECT_EQ(ShellRun(env + "\"$S\" --check -r tree").out, lines) << locale;
        EXPECT_EQ(ShellRun(env + "\"$S\" --check -r -z tree").out, zeros) << locale;
        EXPECT_EQ(ShellRun(env + "\"$S\" --check --null -r tree").out, zeros) << locale;
    }
    const Result quoted = ShellRun("\"$S\" --check -r tree/missing");
    EXPECT_EQ(quoted.err, "sjisconv: tree/missing: No such file or directory\n");
    EXPECT_EQ(ShellRun("\"$S\" -z tree/x").status, 2);

    const Result pipeline = ShellRun("\"$S\" --check -r -z tree | xargs -0 \"$S\" -i --");
    EXPECT_EQ(pipeline.status, 0) << pipeline.err;
    for (const std::string& name : names) {
        EXPECT_EQ(ReadFile(dir_.path() / "tree" / name), kSjis + "\r\n") << name;
    }
    EXPECT_EQ(ShellRun("\"$S\" --check -r -z tree").status, 0);
}

// -r walks folders: regular files converted in place, links not followed,
// version-control stores and binaries left alone, unchanged files untouched;
// a second run changes nothing.
TEST_F(SjisconvTest, RecursiveConvertsATreeOnce) {
    namespace fs = std::filesystem;
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / ".git");
    WriteFile(tree / "euc.txt", kEuc + "\n");
    WriteFile(tree / "sub" / "jis.txt", kJis + "\n");
    WriteFile(tree / "sub" / "deeper" / "done.txt", kSjis + "\r\n");
    WriteFile(tree / "sub" / "program", std::string("\x7F"
                                                    "ELF\0\x01",
                                                    6));
    WriteFile(tree / ".git" / "config", kEuc + "\n");
    WriteFile(dir_ / "outside.txt", kEuc + "\n");
    fs::create_symlink("../outside.txt", tree / "link.txt");
    fs::create_directory_symlink("..", tree / "up");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / "sub/deeper/done.txt").c_str(), old, 0), 0);

    const Result check = Run({"--check", "-r", tree});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out,
              (tree / "euc.txt").string() + "\n" + (tree / "sub/jis.txt").string() + "\n");

    const std::string note = "sjisconv: " + (tree / "sub/program").string() +
                             ": binary file (0 byte at offset 4); left as it is\n";
    const Result first = Run({"-r", "-i", tree});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, note);
    EXPECT_EQ(ReadFile(tree / "euc.txt"), kSjis + "\r\n");
    EXPECT_EQ(ReadFile(tree / "sub/jis.txt"), kSjis + "\r\n");
    EXPECT_EQ(ReadFile(tree / "sub/program"), std::string("\x7F"
                                                          "ELF\0\x01",
                                                          6));
    EXPECT_EQ(ReadFile(tree / ".git/config"), kEuc + "\n");
    EXPECT_EQ(ReadFile(dir_ / "outside.txt"), kEuc + "\n");
    EXPECT_TRUE(fs::is_symlink(tree / "link.txt"));
    EXPECT_EQ(StatOf(tree / "sub/deeper/done.txt").st_mtim.tv_sec, 1000000000);

    const struct stat before = StatOf(tree / "euc.txt");
    const Result second = Run({"-r", "-i", tree});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, note);
    const struct stat after = StatOf(tree / "euc.txt");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Run({"--check", "-r", tree}).status, 0);
    EXPECT_EQ(Listing(tree), ".git euc.txt link.txt sub up ");
}

// -i puts files in place in groups, and flushes each folder once at the
// end. Across two folders and more files than a group holds, every file
// becomes a new file with the new content and nothing else is left; a
// file that fails, when it is opened or when it is put in place, is
// reported and left exactly as it was, and the others are still replaced.
TEST_F(SjisconvTest, ManyFilesAcrossTwoFolders) {
    namespace fs = std::filesystem;
    const fs::path tree = dir_ / "tree";
    std::vector<std::string> files;
    for (const char* folder : {"one", "two"}) {
        fs::create_directories(tree / folder);
        for (int i = 0; i < 40; ++i) {
            files.push_back(tree / folder / ("f" + std::to_string(100 + i) + ".txt"));
        }
    }
    const std::string refused = tree / "one" / "f107.txt";
    const std::string blocked = tree / "two" / "f112.txt";
    std::vector<ino_t> inodes;
    const auto fill = [&] {
        inodes.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            WriteFile(files[i], (i % 2 ? kEuc : kJis) + "\n" + std::to_string(i) + "\n");
            inodes.push_back(StatOf(files[i]).st_ino);
        }
        ASSERT_EQ(::chmod(refused.c_str(), 0444), 0);
    };
    const auto checkFiles = [&](const std::string& row) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string old = (i % 2 ? kEuc : kJis) + "\n" + std::to_string(i) + "\n";
            if (files[i] == refused || (files[i] == blocked && row == "backup")) {
                EXPECT_EQ(ReadFile(files[i]), old) << row << " " << files[i];
                EXPECT_EQ(StatOf(files[i]).st_ino, inodes[i]) << row << " " << files[i];
            } else {
                EXPECT_EQ(ReadFile(files[i]), kSjis + "\r\n" + std::to_string(i) + "\r\n")
                    << row << " " << files[i];
                EXPECT_NE(StatOf(files[i]).st_ino, inodes[i]) << row << " " << files[i];
            }
        }
    };

    fill();
    const Result r = Run({"-r", "-i", tree});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: " + refused + ": Permission denied\n");
    checkFiles("in place");
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "one"), {}), 40);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "two"), {}), 40);

    // The backup of one file cannot take its name (a folder holds it): that
    // file fails when it is put in place, among others of its group.
    fill();
    fs::create_directory(blocked + ".orig");
    std::vector<std::string> args = {"-i.orig"};
    args.insert(args.end(), files.begin(), files.end());
    const Result backup = Run(args);
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.err, "sjisconv: " + refused + ": Permission denied\nsjisconv: " + blocked +
                              ".orig: Is a directory\n");
    checkFiles("backup");
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == refused || files[i] == blocked) continue;
        EXPECT_EQ(StatOf(files[i] + ".orig").st_ino, inodes[i]) << files[i];
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "one"), {}), 79);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree / "two"), {}), 80);
}

// A file named again in the same run, by the same name, a symbolic link or
// another hard link, is converted once: the second look finds it done.
TEST_F(SjisconvTest, AFileNamedTwiceIsConvertedOnce) {
    WriteFile(dir_ / "a.txt", kEuc + "\n");
    ASSERT_EQ(::symlink("a.txt", (dir_ / "link.txt").c_str()), 0);
    ASSERT_EQ(::link((dir_ / "a.txt").c_str(), (dir_ / "hard.txt").c_str()), 0);
    // A run that waited for its own lock would never end: the watchdog
    // turns that into a failure.
    const Result r = ShellRun("timeout 60 \"$S\" -i.orig a.txt link.txt a.txt hard.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), kSjis + "\r\n");
    EXPECT_EQ(ReadFile(dir_ / "hard.txt"), kSjis + "\r\n");
    EXPECT_EQ(ReadFile(dir_ / "a.txt.orig"), kEuc + "\n");
    EXPECT_EQ(dir_.Listing(), "a.txt a.txt.orig hard.txt link.txt ");
}
