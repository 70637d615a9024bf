// The built sjisconv program, run on files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../platform/tempdir.h"
#include "error.h"

using namespace velloran;
using velloran::testutil::ReadFile;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

// Checks the sjisconv program from the outside, by its exit status, its two output streams and the
// files it leaves. The tests write their input into a temporary folder, start the program through
// Run(), or through a shell for the pipe, and compare the bytes. One table of inputs and results
// serves the conversion test; the later tests cover the output option, failures, usage errors and
// the help texts. Status 0 stands for success, 1 for a file that cannot be read or written, and 2
// for a wrong command line.
extern char** environ;

namespace {

// What one run left behind. out stays empty when the caller sent standard output to a path of its
// own, so it says nothing about the bytes written there.
struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

class SjisconvTest : public ::testing::Test {
protected:
    // Runs sjisconv with args, standard input from stdinPath, and standard
    // output to stdoutPath or, when that is empty, captured.
    Result Run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
               const std::string& stdoutPath = "") {
        const std::string outPath = stdoutPath.empty() ? dir_ / "stdout" : stdoutPath;
        const std::string errPath = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> all = {"sjisconv"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, so all must not grow or change once this loop
        // has begun. posix_spawn wants the list to end with a null pointer.
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Result result;
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, SJISCONV_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // ADD_FAILURE records the failure and goes on; FAIL() would not compile here, since it
            // returns without a value. The status stays -1, which matches none of the expected
            // ones.
            ADD_FAILURE() << "cannot run " << SJISCONV_PATH;
            return result;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A program killed by a signal has no exit status and keeps the -1.
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (stdoutPath.empty()) result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        return result;
    }

    // GoogleTest builds a new fixture for each test, so the listings below see only the files of
    // their own test, along with the stdout and stderr that Run() makes.
    TempDir dir_;
};

// One line of 漢字 in each code, and what every one of them becomes.
const std::string kEuc = "\xB4\xC1\xBB\xFA";
// The same two characters in 7 bits between escapes: 34 41 3B 7A, which with the high bit set are
// the EUC-JP bytes B4 C1 BB FA.
const std::string kJis = "\x1B$B4A;z\x1B(B";
const std::string kSjis = "\x8A\xBF\x8E\x9A";

struct Conversion {
    const char* what;
    std::string in;
    std::string out;
};

// Built from the three strings above, so it has to stay below them: within one source file, such
// constants are initialized in order. In the katakana rows, 8E B1 loses its 8E, and 31 after a
// shift or escape gains the high bit, so both give B1. The trail byte 5C of 95 5C equals a
// backslash and must pass unchanged. The last row gives its length, 7, because a plain literal
// would stop at the 0 after 4 bytes.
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
        // A named file, no argument, "-" for standard input, and a name after the end of options
        // must all give the same result.
        const std::vector<std::vector<std::string>> ways = {{in}, {}, {"-"}, {"--", in}};
        for (const auto& args : ways) {
            const Result r = Run(args, in);
            EXPECT_EQ(r.status, 0) << c.what << " " << r.err;
            EXPECT_EQ(r.out, c.out) << c.what << " with " << args.size() << " arguments";
            EXPECT_EQ(r.err, "") << c.what;
        }
    }
}

TEST_F(SjisconvTest, ReadsFromAPipe) {
    const std::string in = dir_ / "in.txt";
    WriteFile(in, kEuc + "\n" + kJis);
    // A shell pipeline returns the status of its last command, so the check for 0 below is about
    // sjisconv and not cat.
    const std::string command = "cat '" + in + "' | '" SJISCONV_PATH "' > '" + (dir_ / "out") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "out"), kSjis + "\r\n" + kSjis + "\r\n");
}

TEST_F(SjisconvTest, OutputReplacesAFileAndKeepsItsMode) {
    const std::string in = dir_ / "in.txt";
    const std::string out = dir_ / "out.txt";
    WriteFile(in, kEuc);
    WriteFile(out, "old content, longer than the new");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    // The option's value may stand apart or be joined on, and the option may come before or after
    // the input file.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-o", out, in}, {in, "--output", out}, {"-o" + out, in}, {"--output=" + out, in}}) {
        WriteFile(out, "old");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(out), kSjis + "\r\n");
    }
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // stdout and stderr come from Run(); a temporary file left by the program would show up here
    // as an extra name.
    EXPECT_EQ(dir_.Listing(), "in.txt out.txt stderr stdout ");
}

TEST_F(SjisconvTest, OutputMayBeTheInput) {
    const std::string file = dir_ / "a.txt";
    WriteFile(file, kJis + "\n" + kEuc);
    // The right result needs the whole input read before the file is replaced: emptying it first
    // would leave nothing to convert.
    const Result r = Run({"-o", file, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), kSjis + "\r\n" + kSjis + "\r\n");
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
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first three rows have a bad input and a good output, the last three the reverse. The
    // output path is args[1] in each row, which the label below relies on.
    const Case cases[] = {
        {{"-o", out, missing}, FormatMessage(msg::kCannotOpen, missing)},
        {{"-o", out, folder}, FormatMessage(msg::kCannotOpen, folder)},
        {{"-o", out, "/dev/zero"}, FormatMessage(msg::kCannotOpen, "/dev/zero")},
        {{"-o", dir_ / "no/such.txt", in}, FormatMessage(msg::kCannotCreate, dir_ / "no/such.txt")},
        {{"-o", folder, in}, FormatMessage(msg::kCannotCreate, folder)},
        {{"-o", readOnly, in}, FormatMessage(msg::kCannotCreate, readOnly)},
    };
    for (const Case& c : cases) {
        // Written afresh for each row, so that damage done in one cannot show up as a failure of
        // the next.
        WriteFile(out, "old");
        const Result r = Run(c.args);
        const std::string row = c.args.back() + " -o " + c.args[1];
        EXPECT_EQ(r.status, 1) << row;
        EXPECT_EQ(r.err, "sjisconv: " + c.message + "\n") << row;
        EXPECT_EQ(r.out, "") << row;
        EXPECT_EQ(ReadFile(out), "old") << row;
        EXPECT_EQ(ReadFile(readOnly), "read-only") << row;
    }
    EXPECT_EQ(dir_.Listing(), "in.txt out.txt ro.txt stderr stdout ");
}

TEST_F(SjisconvTest, FullStandardOutputIsAWriteError) {
    const std::string in = dir_ / "in.txt";
    WriteFile(in, kEuc);
    // Writes to /dev/full fail as if the disk were full. The converted text is only 6 bytes, so a
    // program that buffers its output meets the error no sooner than when it flushes.
    const Result r = Run({in}, "/dev/null", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sjisconv: " + std::string(msg::kWriteError) + "\n");
}

TEST_F(SjisconvTest, UsageErrors) {
    WriteFile(dir_ / "a", "");
    // The file "a" exists, so the row that names it twice can fail only for the number of files.
    // The last two rows leave the output option without its value.
    const std::vector<std::string> cases[] = {
        {"-x"}, {"--bogus"}, {dir_ / "a", dir_ / "a"}, {"-o"}, {dir_ / "a", "--output"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        const std::string row = ::testing::PrintToString(args);
        EXPECT_EQ(r.status, 2) << row;
        // Searched for rather than compared whole, so that other text may stand around the usage
        // line.
        EXPECT_NE(r.err.find("usage: sjisconv [-o OUTPUT] [FILE]\n"), std::string::npos) << row;
        EXPECT_EQ(r.out, "") << row;
    }
}

TEST_F(SjisconvTest, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        const Result r = Run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("usage: sjisconv [-o OUTPUT] [FILE]\n")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const Result r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sjisconv (Velloran) " VELLORAN_VERSION "\n");
    EXPECT_EQ(r.err, "");
}
