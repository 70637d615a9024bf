// The built sjisconv program, run on files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/glibccp932.h"
#include "tests/support/tempdir.h"

using velloran::testutil::ReadFile;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

extern char** environ;

namespace {

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Starts argv[0] with standard input from stdinPath and standard output to
// stdoutPath (opened with outFlags), standard error to errPath, and the
// three terminating signals at their default action.
pid_t Spawn(std::vector<std::string> argv, const std::string& stdinPath,
            const std::string& stdoutPath, int outFlags, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), outFlags, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// The command that runs a program as the user nobody, where this machine
// has one and we may use it; empty when not.
std::vector<std::string> AsNobody() {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

class SjisconvTest : public ::testing::Test {
protected:
    // Runs sjisconv with args (after prefix, such as a change of user),
    // standard input from stdinPath, and standard output to stdoutPath or,
    // when that is empty, captured.
    Result Run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
               const std::string& stdoutPath = "", int outFlags = O_WRONLY | O_CREAT | O_TRUNC,
               const std::vector<std::string>& prefix = {}) {
        const std::string outPath = stdoutPath.empty() ? dir_ / "stdout" : stdoutPath;
        const std::string errPath = dir_ / "stderr";
        std::vector<std::string> all = prefix;
        all.push_back(SJISCONV_PATH);
        all.insert(all.end(), args.begin(), args.end());
        Result result;
        const pid_t pid = Spawn(all, stdinPath, outPath, outFlags, errPath);
        if (pid < 0) {
            ADD_FAILURE() << "cannot run " << all[0];
            return result;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (stdoutPath.empty()) {
            result.out = ReadFile(outPath);
            std::filesystem::remove(outPath);
        }
        result.err = ReadFile(errPath);
        std::filesystem::remove(errPath);
        return result;
    }

    // Runs a shell command line in the temporary folder with $S naming
    // sjisconv; returns what it writes to standard output.
    std::string Shell(const std::string& command) {
        const std::string line = "cd '" + dir_.path().string() + "' && S='" SJISCONV_PATH "' && " +
                                 command + " > .shell-out";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        const std::string out = ReadFile(dir_ / ".shell-out");
        std::filesystem::remove(dir_ / ".shell-out");
        return out;
    }

    TempDir dir_;
};

// One line of 漢字 in each code, and what every one of them becomes.
const std::string kEuc = "\xB4\xC1\xBB\xFA";
const std::string kJis = "\x1B$B4A;z\x1B(B";
const std::string kSjis = "\x8A\xBF\x8E\x9A";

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
            EXPECT_EQ(r.err, "") << c.what;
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
        {{"-o", "x", a, a}, "sjisconv: option -o takes only one input FILE\n"},
        {{"-i", "-o", "x", a}, "sjisconv: options -o and -i cannot be used together\n"},
        {{"-i"}, "sjisconv: option -i needs at least one FILE\n"},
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
