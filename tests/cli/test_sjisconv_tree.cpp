// sjisconv on trees and on files that other programs change meanwhile: the
// walk of -r never leaves its tree, a replace never lands on another file,
// and nothing that another program writes or renames is lost.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fileflag.h"
#include "tests/support/sharedfolder.h"
#include "tests/support/sjisconvrun.h"

namespace fs = std::filesystem;
namespace testutil = velloran::testutil;
using testutil::FileFlag;
using testutil::kEuc;
using testutil::kNobody;
using testutil::kNogroup;
using testutil::kSjis;
using testutil::Listing;
using testutil::ReadFile;
using testutil::Result;
using testutil::StatOf;
using testutil::WriteFile;

namespace {

// Another user's program that repeats a step (a rename, an exchange, an
// append) until it is stopped or has done it a fixed number of times.
class OtherProgram {
public:
    // As the user nobody where asNobody (the test runs as root), else as
    // this user.
    OtherProgram(bool asNobody, long times, std::function<void()> step) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            if (asNobody && (::setgroups(0, nullptr) != 0 ||
                             ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
                ::_exit(99);
            }
            for (long i = 0; i < times; ++i) {
                step();
                // Stopped once the test closes its end of the pipe.
                pollfd p{fds[0], POLLIN, 0};
                if (i % 64 == 0 && ::poll(&p, 1, 0) != 0) break;
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        stop_ = fds[1];
    }
    ~OtherProgram() { Stop(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool Running() const { return pid_ > 0; }
    // Stops it and waits for it; true when it ended by itself or was
    // stopped (not killed by a signal).
    bool Stop() {
        if (stop_ >= 0) ::close(stop_);
        stop_ = -1;
        if (pid_ <= 0) return true;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Whether it has done all its steps.
    bool Done() {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    // Waits until it has done all its steps.
    void Wait() {
        if (pid_ <= 0) return;
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
};

bool Exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void GiveToNobody(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNogroup), 0) << path;
}

// Every name in a tree, with what each holds ("<fifo>" for a FIFO, the
// target for a link), for comparing trees.
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        const std::string name = fs::relative(p, root).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out[name] = "-> " + fs::read_symlink(p).string();
        } else if (fs::is_fifo(status)) {
            out[name] = "<fifo>";
        } else if (fs::is_regular_file(status)) {
            out[name] = ReadFile(p);
        } else if (fs::is_directory(status)) {
            out[name] = "<folder>";
        }
    }
    return out;
}

class SjisconvTreeTest : public testutil::SjisconvTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }
};

constexpr int kTrials = 10;

}  // namespace

// Another user swaps a subfolder of their tree with a link to root's
// private folder, again and again, while root converts the tree: nothing
// outside the tree is ever opened, written, backed up into or listed.
TEST_F(SjisconvTreeTest, AFolderSwappedForALinkNeverLeadsOutOfTheTree) {
    const std::string secret = dir_ / "secret";
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    for (int i = 0; i < 50; ++i) WriteFile(secret + "/secret" + std::to_string(i), kEuc + "\n");
    const auto secretBefore = Contents(secret);
    const std::string tree = dir_ / "tree";
    const std::string sub = tree + "/sub";
    const std::string link = tree + "/link";

    for (int trial = 0; trial < kTrials; ++trial) {
        fs::remove_all(tree);
        ASSERT_TRUE(fs::create_directories(sub));
        for (int i = 0; i < 50; ++i) WriteFile(sub + "/f" + std::to_string(i), kEuc + "\n");
        ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
        for (const auto& entry : fs::recursive_directory_iterator(tree)) GiveToNobody(entry.path());
        GiveToNobody(tree);
        {
            OtherProgram swapper(true, 50'000'000, [&] { Exchange(sub, link); });
            ASSERT_TRUE(swapper.Running());
            const Result check = Run({"--check", "-r", tree});
            EXPECT_EQ(check.out.find("secret"), std::string::npos) << check.out;
            EXPECT_EQ(check.err.find("secret"), std::string::npos) << check.err;
            const Result convert = Run({"-r", "-i.bak", tree});
            EXPECT_EQ(convert.err.find("secret"), std::string::npos) << convert.err;
            EXPECT_TRUE(swapper.Stop());
        }
        ASSERT_EQ(Contents(secret), secretBefore) << "trial " << trial;
    }
}

// Another user exchanges two files of the tree, and a file with a FIFO,
// again and again, while root converts the tree: every file keeps its
// bytes (converted or not), under one of the two names; the FIFO stays a
// FIFO; nothing is left beside them; no run waits for its own lock.
TEST_F(SjisconvTreeTest, SwappedNamesNeverLoseAFile) {
    const std::string tree = dir_ / "tree";
    const std::string a = tree + "/a.txt";
    const std::string b = tree + "/b.txt";
    const std::string c = tree + "/c.txt";
    const std::string fifo = tree + "/p";
    // What each of the three files holds, before and after a conversion.
    const std::string texts[] = {"a " + kEuc + "\n", "b " + kEuc + "\n", "c " + kEuc + "\n"};
    const std::string converted[] = {"a " + kSjis + "\r\n", "b " + kSjis + "\r\n",
                                     "c " + kSjis + "\r\n"};
    const auto whose = [&](const std::string& bytes) {
        for (int i = 0; i < 3; ++i) {
            if (bytes == texts[i] || bytes == converted[i]) return i;
        }
        return -1;
    };
    for (int trial = 0; trial < 2 * kTrials; ++trial) {
        fs::remove_all(tree);
        ASSERT_TRUE(fs::create_directories(tree));
        WriteFile(a, texts[0]);
        WriteFile(b, texts[1]);
        WriteFile(c, texts[2]);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // Files enough that the run puts them in place in several batches.
        for (int i = 0; i < 40; ++i) WriteFile(tree + "/z" + std::to_string(i), kEuc + "\n");
        for (const auto& entry : fs::directory_iterator(tree)) GiveToNobody(entry.path());
        GiveToNobody(tree);
        Result r;
        {
            OtherProgram swapper(true, 50'000'000, [&] {
                Exchange(a, b);
                Exchange(c, fifo);
            });
            ASSERT_TRUE(swapper.Running());
            r = Run({"-r", "-i", tree}, "/dev/null", "", O_WRONLY | O_CREAT | O_TRUNC,
                    {"timeout", "60"});
            EXPECT_TRUE(swapper.Stop());
        }
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << ": " << r.err;
        const auto contents = Contents(tree);
        EXPECT_EQ(contents.size(), 44u) << Listing(tree);
        // a.txt and b.txt hold the two files, in either order.
        const int first = whose(contents.at("a.txt"));
        const int second = whose(contents.at("b.txt"));
        EXPECT_TRUE((first == 0 && second == 1) || (first == 1 && second == 0))
            << "trial " << trial << ": " << contents.at("a.txt") << " | " << contents.at("b.txt");
        // c.txt and p hold the file and the FIFO, in either order.
        const bool fifoAtP = contents.at("p") == "<fifo>";
        EXPECT_TRUE(fifoAtP || contents.at("c.txt") == "<fifo>") << "trial " << trial;
        EXPECT_EQ(whose(contents.at(fifoAtP ? "c.txt" : "p")), 2) << "trial " << trial;
    }
}

// A program that appends lines to a file, opening it anew for each line
// as a shell's >> does and writing it a while later, while sjisconv -i
// converts the file again and again: every line is there at the end,
// converted or not. A run that finds the file changed, or open for
// writing, leaves it as it is and says so; the runs that fall between two
// lines convert it.
TEST_F(SjisconvTreeTest, LinesAppendedMeanwhileAreNeverLost) {
    const std::string log = dir_ / "log.txt";
    WriteFile(log, kEuc + "\n");
    constexpr long kLines = 1'000;
    long next = 0;
    OtherProgram appender(false, kLines, [&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        const std::string line = "line " + std::to_string(next++) + "\n";
        ::usleep(1000);
        [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
        ::close(fd);
        // Now and then a longer pause, in which a run finds the file at
        // rest and replaces it, however loaded the machine.
        ::usleep(next % 50 == 0 ? 30000 : 2000);
    });
    ASSERT_TRUE(appender.Running());
    int changed = 0;
    int runs = 0;
    for (; runs < 2000 && !appender.Done(); ++runs) {
        const Result r = Run({"-i", log});
        if (r.status != 0) {
            EXPECT_TRUE(r.err.find("changed while it was converted") != std::string::npos ||
                        r.err.find("open for writing by another program") != std::string::npos)
                << r.err;
            ++changed;
        }
    }
    appender.Wait();
    // The file at rest converts.
    EXPECT_EQ(Run({"-i", log}).status, 0);
    const std::string text = ReadFile(log);
    std::set<long> seen;
    for (std::size_t at = text.find("line "); at != std::string::npos;
         at = text.find("line ", at + 1)) {
        seen.insert(std::stol(text.substr(at + 5)));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLines))
        << changed << " of " << runs << " runs left it";
    EXPECT_GT(runs - changed, 0) << "no run converted the file while lines came";
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "the last run left a line unconverted";
    EXPECT_EQ(Listing(dir_.path()), "log.txt ");
}

// A walk with -iSUFFIX leaves the names that end in SUFFIX alone: a second
// run keeps the first run's backups, and --check with the same -i passes.
// The hidden files that a writer killed with SIGKILL can leave are never
// converted or listed either.
TEST_F(SjisconvTreeTest, BackupsAndLeftoversAreNotConvertedAgain) {
    const std::string tree = dir_ / "tree";
    ASSERT_TRUE(fs::create_directories(tree + "/sub"));
    WriteFile(tree + "/x.txt", kEuc + "\n");
    WriteFile(tree + "/sub/y.txt", kEuc + "\n");
    const std::string leftover = tree + "/.x.txt.0123456789abcdef.tmp";
    WriteFile(leftover, kEuc + "\n");
    for (int run = 0; run < 2; ++run) {
        const Result r = Run({"-r", "-i.orig", tree});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(Listing(tree), ".x.txt.0123456789abcdef.tmp sub x.txt x.txt.orig ");
    EXPECT_EQ(ReadFile(tree + "/x.txt"), kSjis + "\r\n");
    EXPECT_EQ(ReadFile(tree + "/x.txt.orig"), kEuc + "\n");
    EXPECT_EQ(ReadFile(tree + "/sub/y.txt.orig"), kEuc + "\n");
    EXPECT_EQ(ReadFile(leftover), kEuc + "\n");
    const Result check = Run({"--check", "-r", "-i.orig", tree});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Without the suffix the backups are files like any other.
    EXPECT_EQ(Run({"--check", "-r", tree}).out,
              tree + "/sub/y.txt.orig\n" + tree + "/x.txt.orig\n");
}

// A backup name that is another FILE of the run would take that file's
// bytes: the run is refused before anything is written. In a walk, the
// file whose backup would land on a named FILE is refused alone.
TEST_F(SjisconvTreeTest, ABackupNameThatIsAFileOfTheRunIsRefused) {
    const std::string a = dir_ / "a";
    const std::string aTxt = dir_ / "a.txt";
    WriteFile(a, kEuc + "\n");
    WriteFile(aTxt, "a.txt's own " + kEuc + "\n");
    const Result r = Run({"-i.txt", a, aTxt});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sjisconv: " + a + ": the backup name is the FILE " + aTxt +
                         ", whose bytes it would replace; nothing converted\n");
    EXPECT_EQ(ReadFile(a), kEuc + "\n");
    EXPECT_EQ(ReadFile(aTxt), "a.txt's own " + kEuc + "\n");

    const std::string tree = dir_ / "tree";
    ASSERT_TRUE(fs::create_directories(tree));
    WriteFile(tree + "/b", kEuc + "\n");
    const std::string bTxt = tree + "/b.txt";
    WriteFile(bTxt, "b.txt's own " + kEuc + "\n");
    const Result walk = Run({"-r", "-i.txt", tree, bTxt});
    EXPECT_EQ(walk.status, 1);
    EXPECT_EQ(walk.err, "sjisconv: " + tree + "/b: the backup name is the FILE " + bTxt +
                            ", whose bytes it would replace; nothing converted\n");
    EXPECT_EQ(ReadFile(tree + "/b"), kEuc + "\n");
    EXPECT_EQ(ReadFile(bTxt), "b.txt's own " + kSjis + "\r\n");
}

// With --bom, a byte order mark at the start of the input is the one that
// the output begins with: one mark, and a second run changes nothing.
TEST_F(SjisconvTreeTest, AByteOrderMarkIsWrittenOnce) {
    const std::string f = dir_ / "list.csv";
    WriteFile(f, kEuc + ",1\n");
    const std::string bom = "\xEF\xBB\xBF";
    const std::string once = bom + "\xE6\xBC\xA2\xE5\xAD\x97,1\r\n";
    for (int run = 0; run < 2; ++run) {
        const Result r = Run({"--to=utf-8", "--bom", "-i", f});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(f), once) << "run " << run;
    }
    EXPECT_EQ(Run({"--check", "--to=utf-8", "--bom", f}).status, 0);
    EXPECT_EQ(Run({"--to=utf-8", "--bom", f}).out, once);
}

// A file that needs no change is not written, so one that cannot be
// written (read-only, immutable, append-only, on a read-only mount) is no
// failure for -i or -r -i, as it is none for --check; one that would
// change still fails, and stays as it was.
TEST_F(SjisconvTreeTest, AFileThatNeedsNoChangeNeedsNoWriting) {
    const std::string tree = dir_ / "tree";
    ASSERT_TRUE(fs::create_directories(tree));
    const std::string done = tree + "/done.txt";
    const std::string todo = dir_ / "todo.txt";
    WriteFile(done, kSjis + "\r\n");
    WriteFile(todo, kEuc + "\n");
    const auto tryAll = [&](const std::string& why, bool todoFails) {
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"-i", done}, {"-i.orig", done}, {"-r", "-i", tree}, {"--check", done}}) {
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0) << why << " " << ::testing::PrintToString(args) << r.err;
        }
        const Result r = Run({"-i", todo});
        if (todoFails) {
            EXPECT_EQ(r.status, 1) << why;
            EXPECT_EQ(ReadFile(todo), kEuc + "\n") << why;
        }
        EXPECT_EQ(ReadFile(done), kSjis + "\r\n") << why;
        EXPECT_EQ(Listing(tree), "done.txt ") << why;
    };
    ASSERT_EQ(::chmod(done.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(todo.c_str(), 0444), 0);
    tryAll("mode 444", true);
    ASSERT_EQ(::chmod(done.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(todo.c_str(), 0644), 0);
    {
        FileFlag immutable(done, FS_IMMUTABLE_FL);
        FileFlag immutableTodo(todo, FS_IMMUTABLE_FL);
        if (immutable.Ok() && immutableTodo.Ok()) tryAll("immutable", true);
    }
    WriteFile(todo, kEuc + "\n");
    {
        FileFlag appendOnly(done, FS_APPEND_FL);
        if (appendOnly.Ok()) tryAll("append-only", false);
    }
    // A read-only mount.
    struct Unmount {
        std::string path;
        ~Unmount() {
            if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount;
    const std::string mnt = dir_ / "mnt";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) return;
    unmount.path = mnt;
    WriteFile(mnt + "/done.txt", kSjis + "\r\n");
    ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    EXPECT_EQ(Run({"-i", mnt + "/done.txt"}).status, 0);
    EXPECT_EQ(Run({"-r", "-i", mnt}).status, 0);
}

// --check that cannot say which files would change has trouble (2), not
// "would change" (1); a text that a 0 byte cuts short is said without
// --report too, and --strict exits 3 for it.
TEST_F(SjisconvTreeTest, StatusesThatScriptsRead) {
    const std::string f = dir_ / "f.txt";
    WriteFile(f, kEuc + "\n");
    EXPECT_EQ(Run({"--check", f}, "/dev/null", "/dev/full", O_WRONLY).status, 2);
    const std::string cut = dir_ / "cut.txt";
    WriteFile(cut, std::string("ab\n\0cd\n", 7));
    const std::string out = dir_ / "out.txt";
    const std::string said = "sjisconv: " + cut +
                             ": warning: the text ends at a 0 byte (offset 3); what follows is "
                             "not converted\n";
    Result r = Run({"-o", out, cut});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(ReadFile(out), "ab\r\n");
    r = Run({"--strict", "-o", out, cut});
    EXPECT_EQ(r.status, 3);
    r = Run({"--strict", cut});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "ab\r\n");
}

// A tree deeper than any path the kernel takes (PATH_MAX) is walked to its
// bottom.
TEST_F(SjisconvTreeTest, AnyDepth) {
    constexpr int kDepth = 2000;
    const std::string tree = dir_ / "deep";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < kDepth; ++level) {
        if (level % 500 == 0) {
            const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(file, 0);
            ASSERT_EQ(::write(file, kEuc.data(), kEuc.size()), static_cast<ssize_t>(kEuc.size()));
            ::close(file);
        }
        ASSERT_EQ(::mkdirat(fd, "folder", 0755), 0);
        const int next = ::openat(fd, "folder", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int bottom = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(bottom, 0);
    ASSERT_EQ(::write(bottom, kEuc.data(), kEuc.size()), static_cast<ssize_t>(kEuc.size()));
    ::close(bottom);

    std::string deepest = tree;
    for (int level = 0; level < kDepth; ++level) deepest += "/folder";
    const Result check = Run({"--check", "-r", tree});
    EXPECT_EQ(check.status, 1) << check.err.substr(0, 300);
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 5);
    // Names in order: f.txt before the subfolder at every level.
    EXPECT_TRUE(check.out.ends_with(deepest + "/bottom.txt\n"));
    const Result convert = Run({"-r", "-i", tree});
    EXPECT_EQ(convert.status, 0) << convert.err.substr(0, 300);
    char buffer[64];
    const int read = ::openat(fd, "bottom.txt", O_RDONLY);
    const ssize_t n = ::read(read, buffer, sizeof buffer);
    ::close(read);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), kSjis + "\r\n");
    ::close(fd);
    EXPECT_EQ(Run({"--check", "-r", tree}).status, 0);
    // Deeper than std::filesystem can remove.
    EXPECT_EQ(std::system(("rm -rf '" + tree + "'").c_str()), 0);
}

// With few descriptors the run puts its files in place sooner: every file
// is converted, in a walk and named one by one. (Under the sanitizers the
// lowest limits are left out: their check of an object's type probes
// memory through a pipe, which a process at its limit cannot make, and
// then reports a false fault.)
TEST_F(SjisconvTreeTest, FewDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kLowest = 24;
#else
    constexpr int kLowest = 8;
#endif
    const std::string tree = dir_ / "tree";
    std::vector<std::string> files;
    for (const char* folder : {"one", "two/three"}) {
        ASSERT_TRUE(fs::create_directories(tree + "/" + folder));
        for (int i = 0; i < 40; ++i) {
            files.push_back(tree + "/" + folder + "/f" + std::to_string(i) + ".txt");
        }
    }
    std::string named;
    for (const std::string& f : files) named += " '" + f + "'";
    for (const int limit : {8, 10, 12, 16, 24, 48}) {
        if (limit < kLowest) continue;
        for (const std::string& how : {std::string("-r -i.orig '") + tree + "'",
                                       "-i.orig" + named}) {
            for (const std::string& f : files) {
                WriteFile(f, kEuc + "\n");
                fs::remove(f + ".orig");
            }
            // The limit counts the descriptors that the shell inherits
            // beyond 0-2 (a build tool's, for one) on top, so that the
            // program has the same few to work with wherever it runs. The
            // shell's listing of its descriptors holds the folder it reads
            // them from too.
            const Result r = ShellRun(
                "set -- /proc/self/fd/*; ulimit -n $(( " + std::to_string(limit) +
                " + $# - 4 )) && \"$S\" " + how);
            EXPECT_EQ(r.status, 0) << limit << " " << how.substr(0, 20) << ": "
                                   << r.err.substr(0, 300);
            for (const std::string& f : files) {
                EXPECT_EQ(ReadFile(f), kSjis + "\r\n") << limit << " " << f;
                EXPECT_EQ(ReadFile(f + ".orig"), kEuc + "\n") << limit << " " << f;
            }
        }
    }
}
