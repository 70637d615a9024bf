#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "tests/support/sharedfolder.h"
#include "tests/support/tempdir.h"
#include "textfile/atomicfile.h"
#include "textfile/process.h"

using namespace velloran;
using velloran::testutil::kNobody;
using velloran::testutil::kNogroup;
using velloran::testutil::ReadFile;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The message that the writer throws, or "" when it throws nothing.
template <class Action>
std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Replaces the file path with bytes.
void Replace(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.Write(bytes);
    writer.Commit();
}

// A writer's set-up with the given write call.
WriterSetup With(WriteFunction write, bool unnamed = true) {
    WriterSetup setup;
    setup.write = std::move(write);
    setup.unnamed = unnamed;
    return setup;
}

std::string WriteError() { return std::string(msg::kWriteError); }

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs body in a child process as the user nobody, where this process may
// become it (it runs as root); returns body's result, or -1 when the child
// did not end normally.
int AsNobody(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The writer as nobody: writes bytes to path; 0 on success, 1 with the
// message on failure.
int WriteAsNobody(const std::string& path, const std::string& bytes) {
    return AsNobody([&] {
        try {
            AtomicFileWriter writer(path);
            writer.Write(bytes);
            writer.Commit();
        } catch (const Error&) {
            return 1;
        }
        return 0;
    });
}

}  // namespace

class AtomicFileWriterTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(AtomicFileWriterTest, CreatesANewFileWithTheUsualMode) {
    const std::string path = dir_ / "new.txt";
    {
        AtomicFileWriter writer(path);
        writer.Write("first ");
        writer.Write("");
        writer.Write("second");
        writer.Commit();
    }
    EXPECT_EQ(ReadFile(path), "first second");
    EXPECT_EQ(dir_.Listing(), "new.txt ");
    // The mode that any newly created file gets here.
    const std::string plain = dir_ / "plain";
    WriteFile(plain, "");
    EXPECT_EQ(ModeOf(path), ModeOf(plain));
}

TEST_F(AtomicFileWriterTest, ReplacesAFileAndKeepsItsMode) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old content that is longer");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        AtomicFileWriter writer(path);
        writer.Write("new");
        // Until the commit the old file is untouched.
        EXPECT_EQ(ReadFile(path), "old content that is longer");
        writer.Commit();
    }
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(dir_.Listing(), "a.txt ");
}

TEST_F(AtomicFileWriterTest, WithoutCommitNothingChanges) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    // The new content waits in a file without a name, or where the file
    // system has none, in a hidden one beside the old file.
    for (const bool unnamed : {true, false}) {
        {
            AtomicFileWriter writer(path, With(::write, unnamed));
            writer.Write("new");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}),
                      unnamed ? 1 : 2);
        }
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(dir_.Listing(), "a.txt ");
        {
            AtomicFileWriter writer(dir_ / "never.txt", With(::write, unnamed));
            writer.Write("x");
        }
        EXPECT_EQ(dir_.Listing(), "a.txt ");
    }
}

// A file with other names is written in place: every name sees the new
// content, the inode stays; the same when the original is kept aside.
TEST_F(AtomicFileWriterTest, HardLinksAreWrittenInPlace) {
    const std::string a = dir_ / "a.txt";
    const std::string b = dir_ / "b.txt";
    for (const char* suffix : {"", "~"}) {
        WriteFile(a, "old content, longer than the new");
        ::unlink(b.c_str());
        ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
        const ino_t inode = StatOf(a).st_ino;
        {
            AtomicFileWriter writer(a);
            EXPECT_EQ(writer.GetWay(), AtomicFileWriter::Way::kInPlace);
            if (*suffix) writer.KeepOriginalWithSuffix(suffix);
            writer.Write("new");
            EXPECT_EQ(ReadFile(b), "old content, longer than the new");
            writer.Commit();
        }
        EXPECT_EQ(ReadFile(a), "new") << suffix;
        EXPECT_EQ(ReadFile(b), "new") << suffix;
        EXPECT_EQ(StatOf(a).st_ino, inode) << suffix;
        if (*suffix) {
            EXPECT_EQ(ReadFile(a + suffix), "old content, longer than the new");
            ::unlink((a + suffix).c_str());
        }
        EXPECT_EQ(dir_.Listing(), "a.txt b.txt ") << suffix;
    }
}

// With a backup name the old file stays under it: the old inode itself
// where the file is replaced, so its mode and owner come along.
TEST_F(AtomicFileWriterTest, KeepsTheOriginalUnderTheBackupName) {
    const std::string path = dir_ / "a.txt";
    const std::string backup = dir_ / "a.txt.bak";
    for (const bool unnamed : {true, false}) {
        WriteFile(path, "old");
        WriteFile(backup, "an older backup");
        ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
        const ino_t inode = StatOf(path).st_ino;
        {
            AtomicFileWriter writer(path, With(::write, unnamed));
            writer.KeepOriginalWithSuffix(".bak");
            writer.Write("new");
            writer.Commit();
        }
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(ReadFile(backup), "old");
        EXPECT_EQ(StatOf(backup).st_ino, inode);
        EXPECT_EQ(ModeOf(path), 0604u);
        EXPECT_EQ(dir_.Listing(), "a.txt a.txt.bak ");
    }
    // A backup name that cannot be made: the file stays as it was.
    std::filesystem::create_directory(dir_.path() / "a.txt.d");
    AtomicFileWriter writer(path);
    writer.KeepOriginalWithSuffix(".d");
    writer.Write("newer");
    EXPECT_EQ(ErrorOf([&] { writer.Commit(); }),
              FormatMessage(msg::kCannotCreate, dir_ / "a.txt.d"));
    EXPECT_EQ(ReadFile(path), "new");
}

TEST_F(AtomicFileWriterTest, WritesThroughSymbolicLinks) {
    std::filesystem::create_directory(dir_.path() / "sub");
    const std::string file = dir_ / "sub/file.txt";
    WriteFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // link -> sub/link2 -> file.txt (both relative), and a dangling link.
    ASSERT_EQ(::symlink("file.txt", (dir_ / "sub/link2").c_str()), 0);
    ASSERT_EQ(::symlink("sub/link2", (dir_ / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "sub/created.txt").c_str(), (dir_ / "dangling").c_str()), 0);

    for (const char* name : {"link", "dangling"}) {
        AtomicFileWriter writer(dir_ / name);
        writer.Write(std::string("via ") + name);
        writer.Commit();
    }
    EXPECT_TRUE(IsLink(dir_ / "link"));
    EXPECT_TRUE(IsLink(dir_ / "sub/link2"));
    EXPECT_TRUE(IsLink(dir_ / "dangling"));
    EXPECT_EQ(ReadFile(file), "via link");
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ReadFile(dir_ / "sub/created.txt"), "via dangling");
    EXPECT_EQ(dir_.Listing(), "dangling link sub ");
}

TEST_F(AtomicFileWriterTest, CannotCreateLeavesEverythingAsItWas) {
    const std::string old = dir_ / "old.txt";
    WriteFile(old, "old");
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);  // read-only, even for root
    std::filesystem::create_directory(dir_.path() / "folder");
    ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
    const std::string listing = dir_.Listing();

    const std::string names[] = {
        dir_ / "missing/x.txt", dir_ / "folder", dir_ / "folder/", old, dir_ / "loop", "",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(ErrorOf([&] { Replace(name, "new"); }), FormatMessage(msg::kCannotCreate, name))
            << name;
    }
    // What needs no change needs no writing.
    EXPECT_EQ(ErrorOf([&] { Replace(old, "old"); }), "");
    EXPECT_EQ(ReadFile(old), "old");
    EXPECT_EQ(dir_.Listing(), listing);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "folder"));
}

// What an ordinary user meets: a folder or a file that is not theirs.
// Where the folder refuses a new file but the file may be written, and
// where the file's owner cannot be given to a new file, the file is written
// in place and keeps its owner; a new file in such a folder is refused.
TEST_F(AtomicFileWriterTest, AnOrdinaryUserWritesInPlaceWhereItMust) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string ro = dir_ / "ro";
    const std::string open = dir_ / "open";
    std::filesystem::create_directory(ro);
    std::filesystem::create_directory(open);
    WriteFile(ro + "/file", "old text of root");
    WriteFile(open + "/file", "old text of root");
    ASSERT_EQ(::chmod((ro + "/file").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((open + "/file").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

    for (const std::string& path : {ro + "/file", open + "/file"}) {
        EXPECT_EQ(WriteAsNobody(path, "new"), 0) << path;
        EXPECT_EQ(ReadFile(path), "new") << path;
        EXPECT_EQ(StatOf(path).st_uid, 0u) << path;
        EXPECT_EQ(ModeOf(path), 0666u) << path;
    }
    EXPECT_EQ(WriteAsNobody(ro + "/new", "x"), 1);
    EXPECT_FALSE(std::filesystem::exists(ro + "/new"));
    // A file that nobody may write is refused before anything changes.
    ASSERT_EQ(::chmod((open + "/file").c_str(), 0644), 0);
    EXPECT_EQ(WriteAsNobody(open + "/file", "newer"), 1);
    EXPECT_EQ(ReadFile(open + "/file"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ro), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(open), {}), 1);
}

// Root replaces the file and gives the new one the old owner and group.
TEST_F(AtomicFileWriterTest, ReplacingKeepsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t inode = StatOf(path).st_ino;
    {
        AtomicFileWriter writer(path);
        EXPECT_EQ(writer.GetWay(), AtomicFileWriter::Way::kReplace);
        writer.Write("new");
        writer.Commit();
    }
    const struct stat info = StatOf(path);
    EXPECT_NE(info.st_ino, inode);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNogroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The ways a file is written, each set up afresh at a.txt in dir: replaced
// through a file without a name or a named one, or written in place (the
// file has a second name).
struct WayCase {
    const char* what;
    bool unnamed;
    bool hardLink;
};
const WayCase kWays[] = {
    {"replace, unnamed temporary", true, false},
    {"replace, named temporary", false, false},
    {"in place", true, true},
};

void SetUpWay(const TempDir& dir, const WayCase& way, const std::string& content) {
    ::unlink((dir / "b.txt").c_str());
    WriteFile(dir / "a.txt", content);
    if (way.hardLink) {
        ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
    }
}

// In place needs a scratch file in the temporary folder; without one the
// writer is refused before anything changes.
TEST_F(AtomicFileWriterTest, InPlaceWithoutAScratchFileIsRefused) {
    SetUpWay(dir_, kWays[2], "old");
    const std::string path = dir_ / "a.txt";
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved != nullptr ? saved : "";
    ASSERT_EQ(::setenv("TMPDIR", (dir_ / "missing").c_str(), 1), 0);
    const std::string error = ErrorOf([&] { Replace(path, "new"); });
    if (saved != nullptr) {
        ::setenv("TMPDIR", before.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(error, FormatMessage(msg::kCannotCreate, path));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(dir_.Listing(), "a.txt b.txt ");
}

// Writes that run out of room, as a full disk makes them: the writer
// throws, cannot be committed, and leaves the old file and no temporary.
TEST_F(AtomicFileWriterTest, FailedWriteLeavesTheOldFile) {
    const std::string path = dir_ / "a.txt";
    struct Case {
        const char* what;
        WriteFunction write;
    };
    std::size_t room = 0;
    // Takes up to `room` bytes, then fails as a full disk does.
    const WriteFunction fullDisk = [&room](int fd, const void* data, std::size_t size) -> ssize_t {
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, room);
        room -= n;
        return ::write(fd, data, n);
    };
    const Case cases[] = {
        {"short write, then ENOSPC", fullDisk},
        {"no progress", [](int, const void*, std::size_t) -> ssize_t { return 0; }},
        {"EIO",
         [](int, const void*, std::size_t) -> ssize_t {
             errno = EIO;
             return -1;
         }},
    };
    for (const WayCase& way : kWays) {
        for (const Case& c : cases) {
            SetUpWay(dir_, way, "old");
            const std::string listing = dir_.Listing();
            room = 5;
            {
                AtomicFileWriter writer(path, With(c.write, way.unnamed));
                EXPECT_EQ(ErrorOf([&] { writer.Write("0123456789"); }), WriteError()) << c.what;
                EXPECT_EQ(ErrorOf([&] { writer.Write("x"); }), WriteError()) << c.what;
                EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), WriteError()) << c.what;
            }
            EXPECT_EQ(ReadFile(path), "old") << way.what << ", " << c.what;
            EXPECT_EQ(dir_.Listing(), listing) << way.what << ", " << c.what;
        }
    }
    // Interrupted writes are retried.
    for (const WayCase& way : kWays) {
        SetUpWay(dir_, way, "old");
        int interruptions = 3;
        {
            AtomicFileWriter writer(
                path, With([&](int fd, const void* data, std::size_t size) -> ssize_t {
                           if (interruptions-- > 0) {
                               errno = EINTR;
                               return -1;
                           }
                           return ::write(fd, data, std::min<std::size_t>(size, 2));
                       },
                       way.unnamed));
            writer.Write("new content");
            writer.Commit();
        }
        EXPECT_EQ(ReadFile(path), "new content") << way.what;
    }
}

// In place, the target itself runs out of room part way through the new
// content (as a disk does when the file grows): the old bytes are written
// back, byte for byte, and every name of the file shows them.
TEST_F(AtomicFileWriterTest, FailedWriteInPlaceWritesTheOldBytesBack) {
    const std::string path = dir_ / "a.txt";
    const std::string old = "old content\r\nsecond line\r\n";
    const std::string longer = std::string(3 * (1 << 18) + 7, 'n');  // several copy pieces
    struct Case {
        const char* what;
        std::string content;
        std::size_t room;  // bytes the target takes before the first failure
    };
    const Case cases[] = {
        {"fails at once", longer, 0},
        {"fails inside the old length", longer, 4},
        {"fails past the old length", longer, old.size() + 100},
        {"fails in a later piece", longer, (1 << 18) + 3},
    };
    for (const Case& c : cases) {
        SetUpWay(dir_, kWays[2], old);
        const ino_t target = StatOf(path).st_ino;
        std::size_t room = c.room;
        bool failed = false;
        // Fails once, writing to the target only; writing the old bytes
        // back needs no new room and succeeds.
        const WriteFunction write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            struct stat info {};
            if (failed || ::fstat(fd, &info) != 0 || info.st_ino != target) {
                return ::write(fd, data, size);
            }
            if (room == 0) {
                failed = true;
                errno = ENOSPC;
                return -1;
            }
            const std::size_t n = std::min(size, room);
            room -= n;
            return ::write(fd, data, n);
        };
        {
            AtomicFileWriter writer(path, With(write));
            ASSERT_EQ(writer.GetWay(), AtomicFileWriter::Way::kInPlace);
            writer.Write(c.content);
            EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), WriteError()) << c.what;
        }
        EXPECT_TRUE(failed) << c.what;
        EXPECT_EQ(ReadFile(path), old) << c.what;
        EXPECT_EQ(ReadFile(dir_ / "b.txt"), old) << c.what;
        EXPECT_EQ(dir_.Listing(), "a.txt b.txt ") << c.what;
    }
}

// A signal that ends the program leaves no file of the writer behind: a
// file without a name goes with the process (even on SIGKILL); a named one
// is removed by SIGINT, SIGTERM and SIGHUP. The signal then ends the
// process as it would have.
TEST_F(AtomicFileWriterTest, SignalsLeaveNothingBehind) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    struct Case {
        int sig;
        bool unnamed;
    };
    const Case cases[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGKILL, true},
    };
    for (const Case& c : cases) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            AtomicFileWriter writer(path, With(::write, c.unnamed));
            writer.Write("new, never finished");
            ::raise(c.sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig;
        EXPECT_EQ(ReadFile(path), "old") << c.sig;
        EXPECT_EQ(dir_.Listing(), "a.txt ") << c.sig << (c.unnamed ? " unnamed" : " named");
    }
}

// A signal that comes while the file is being written in place waits until
// the file holds all of the new content, then ends the process.
TEST_F(AtomicFileWriterTest, SignalDuringAWriteInPlaceWaitsForItsEnd) {
    SetUpWay(dir_, kWays[2], "old");
    const std::string path = dir_ / "a.txt";
    const ino_t target = StatOf(path).st_ino;
    const std::string content(3 * (1 << 18), 'n');
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool sent = false;
        AtomicFileWriter writer(path, With([&](int fd, const void* data, std::size_t size) -> ssize_t {
                                    struct stat info {};
                                    if (!sent && ::fstat(fd, &info) == 0 && info.st_ino == target) {
                                        sent = true;
                                        ::raise(SIGTERM);  // in the middle of overwriting the target
                                    }
                                    return ::write(fd, data, size);
                                }));
        writer.Write(content);
        writer.Commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_EQ(dir_.Listing(), "a.txt b.txt ");
}

TEST_F(AtomicFileWriterTest, CommitsOnlyOnce) {
    const std::string path = dir_ / "a.txt";
    AtomicFileWriter writer(path);
    writer.Write("x");
    writer.Commit();
    EXPECT_EQ(ErrorOf([&] { writer.Write("y"); }), WriteError());
    EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), WriteError());
    EXPECT_EQ(ReadFile(path), "x");
}

// A real full disk and a read-only file system: a small tmpfs, where this
// machine lets the test mount one.
class SmallFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        mount_ = dir_ / "mnt";
        std::filesystem::create_directory(mount_);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the injected-write test covers a full disk";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    }
    std::string Listing() const { return testutil::Listing(mount_); }

    TempDir dir_;
    std::string mount_;
    bool mounted_ = false;
};

// Each way of writing on a real full disk. In place, the new content fits
// the scratch file (elsewhere) but not the disk of the target.
TEST_F(SmallFileSystemTest, FullDiskLeavesTheOldFile) {
    const std::string path = mount_ + "/a.txt";
    const std::string old(20 * 1024, 'o');
    const std::string block(16 * 1024, 'x');
    for (const WayCase& way : kWays) {
        ::unlink((mount_ + "/b.txt").c_str());
        WriteFile(path, old);
        if (way.hardLink) {
            ASSERT_EQ(::link(path.c_str(), (mount_ + "/b.txt").c_str()), 0);
        }
        {
            AtomicFileWriter writer(path, With(::write, way.unnamed));
            std::string error;
            for (int i = 0; i < 8 && error.empty(); ++i) {
                error = ErrorOf([&] { writer.Write(block); });
            }
            if (error.empty()) error = ErrorOf([&] { writer.Commit(); });
            EXPECT_EQ(error, WriteError()) << way.what;
        }
        EXPECT_EQ(ReadFile(path), old) << way.what;
        EXPECT_EQ(Listing(), way.hardLink ? "a.txt b.txt " : "a.txt ") << way.what;
    }
}

TEST_F(SmallFileSystemTest, ReadOnlyFileSystemCannotCreate) {
    const std::string path = mount_ + "/a.txt";
    WriteFile(path, "old");
    ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
        << std::strerror(errno);
    for (const std::string& name : {path, mount_ + "/new.txt"}) {
        EXPECT_EQ(ErrorOf([&] { Replace(name, "new"); }), FormatMessage(msg::kCannotCreate, name));
    }
    EXPECT_EQ(ErrorOf([&] { Replace(path, "old"); }), "");
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Listing(), "a.txt ");
}

// ---- by descriptor ----

namespace {

std::string ReadFd(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    return bytes;
}

bool IsRegular(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string AttributeOf(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

}  // namespace

// In a sticky folder that everyone may write, the kernel does not follow
// a link of another user (fs.protected_symlinks): such a link to root's
// file, or to a file not yet made, is refused as cat > refuses it, and
// nothing changes. A link that the kernel follows is written through.
TEST_F(AtomicFileWriterTest, TheKernelDecidesWhichLinksAreFollowed) {
    testutil::ProtectedSymlinks protect;
    if (!protect.Ok()) GTEST_SKIP() << "needs root to set fs.protected_symlinks";
    const std::string sticky = dir_ / "sticky";
    const std::string rootFile = dir_ / "root.txt";
    ASSERT_TRUE(testutil::MakeStickyFolder(dir_.path(), sticky));
    WriteFile(rootFile, "root's text");
    ASSERT_TRUE(testutil::PlantLink(rootFile, sticky + "/evil"));
    ASSERT_TRUE(testutil::PlantLink(dir_ / "created.txt", sticky + "/dangling"));
    ASSERT_EQ(::symlink(rootFile.c_str(), (sticky + "/mine").c_str()), 0);
    const std::string listing = dir_.Listing() + "| " + testutil::Listing(sticky);

    for (const std::string& name : {sticky + "/evil", sticky + "/dangling"}) {
        EXPECT_EQ(ErrorOf([&] {
                      AtomicFileWriter writer(name);
                      writer.Write("attacker's choice");
                      writer.Commit();
                  }),
                  FormatMessage(msg::kCannotCreate, name));
        EXPECT_EQ(ReadFile(rootFile), "root's text") << name;
        EXPECT_EQ(dir_.Listing() + "| " + testutil::Listing(sticky), listing) << name;
    }
    AtomicFileWriter writer(sticky + "/mine");
    writer.Write("new");
    writer.Commit();
    EXPECT_EQ(ReadFile(rootFile), "new");
    EXPECT_TRUE(IsLink(sticky + "/mine"));
}

// The file replaced is the file opened: when the name leads elsewhere by
// the time of the commit (another file, or a link, renamed into its place),
// nothing is written and the backup name is not touched. Written in place,
// the file opened is written whatever its name now leads to.
TEST_F(AtomicFileWriterTest, OnlyTheFileThatWasOpenedIsReplaced) {
    const std::string path = dir_ / "a.txt";
    const std::string other = dir_ / "other.txt";
    const std::string victim = dir_ / "victim.txt";
    for (const bool unnamed : {true, false}) {
        for (const bool link : {false, true}) {
            WriteFile(path, "old");
            WriteFile(path + "~", "older");
            WriteFile(victim, "victim");
            ::unlink(other.c_str());
            if (link) {
                ASSERT_EQ(::symlink(victim.c_str(), other.c_str()), 0);
            } else {
                WriteFile(other, "another program's");
            }
            AtomicFileWriter writer(path, With(::write, unnamed));
            writer.KeepOriginalWithSuffix("~");
            writer.Write("new");
            ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
            EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), FormatMessage(msg::kCannotCreate, path));
            EXPECT_EQ(ReadFile(path), link ? "victim" : "another program's");
            EXPECT_EQ(ReadFile(victim), "victim");
            EXPECT_EQ(ReadFile(path + "~"), "older");
            EXPECT_EQ(dir_.Listing(), "a.txt a.txt~ victim.txt ") << unnamed << link;
            ::unlink(path.c_str());
        }
    }
    SetUpWay(dir_, kWays[2], "old");
    WriteFile(other, "another program's");
    AtomicFileWriter writer(path);
    writer.Write("new");
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    writer.Commit();
    EXPECT_EQ(ReadFile(dir_ / "b.txt"), "new");
    EXPECT_EQ(ReadFile(path), "another program's");
}

// Whatever holds the backup name is replaced, never followed and never
// written: a link to another file, another name of an unrelated file, or
// another name of the file itself (which then keeps the old text, as
// sed -i.orig keeps it). The backup is a file of its own.
TEST_F(AtomicFileWriterTest, TheBackupNameIsReplacedNeverFollowed) {
    const std::string path = dir_ / "a.txt";
    const std::string backup = path + "~";
    const std::string keep = dir_ / "keep.txt";
    struct Holder {
        const char* what;
        int (*make)(const char* from, const char* to);
        std::string from;
    };
    const Holder holders[] = {
        {"link to another file", ::symlink, keep},
        {"name of another file", ::link, keep},
        {"name of the file itself", ::link, path},
    };
    for (const WayCase& way : kWays) {
        for (const Holder& h : holders) {
            SetUpWay(dir_, way, "old");
            WriteFile(keep, "keep");
            ::unlink(backup.c_str());
            ASSERT_EQ(h.make(h.from.c_str(), backup.c_str()), 0);
            {
                AtomicFileWriter writer(path, With(::write, way.unnamed));
                writer.KeepOriginalWithSuffix("~");
                writer.Write("new");
                writer.Commit();
            }
            const std::string row = std::string(way.what) + ", " + h.what;
            EXPECT_EQ(ReadFile(path), "new") << row;
            EXPECT_EQ(ReadFile(backup), "old") << row;
            EXPECT_TRUE(IsRegular(backup)) << row;
            EXPECT_EQ(StatOf(backup).st_nlink, 1u) << row;
            EXPECT_EQ(ReadFile(keep), "keep") << row;
            EXPECT_EQ(dir_.Listing(),
                      way.hardLink ? "a.txt a.txt~ b.txt keep.txt " : "a.txt a.txt~ keep.txt ")
                << row;
        }
    }
}

// A commit that fails once the backup is in place puts the backup name
// back as it was: in place, the target runs out of room.
TEST_F(AtomicFileWriterTest, AFailedCommitLeavesTheBackupNameAsItWas) {
    const std::string path = dir_ / "a.txt";
    SetUpWay(dir_, kWays[2], "old");
    WriteFile(path + "~", "older");
    const ino_t target = StatOf(path).st_ino;
    const WriteFunction write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_ino == target && size > 3) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    {
        AtomicFileWriter writer(path, With(write));
        writer.KeepOriginalWithSuffix("~");
        writer.Write("new and longer");
        EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), WriteError());
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(ReadFile(path + "~"), "older");
    EXPECT_EQ(dir_.Listing(), "a.txt a.txt~ b.txt ");
}

// New content equal to the old leaves the file as it was, in every way:
// the same inode, the same time, no backup. A prefix of the old content
// is other content.
TEST_F(AtomicFileWriterTest, TheSameContentLeavesTheFileAlone) {
    const std::string path = dir_ / "a.txt";
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const WayCase& way : kWays) {
        for (const bool unnamed : {true, false}) {
            SetUpWay(dir_, way, "same text");
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
            const ino_t inode = StatOf(path).st_ino;
            {
                AtomicFileWriter writer(path, With(::write, unnamed));
                writer.KeepOriginalWithSuffix("~");
                writer.Write("same ");
                writer.Write("text");
                writer.Commit();
            }
            EXPECT_EQ(StatOf(path).st_ino, inode) << way.what;
            EXPECT_EQ(StatOf(path).st_mtim.tv_sec, past[1].tv_sec) << way.what;
            EXPECT_EQ(dir_.Listing(), way.hardLink ? "a.txt b.txt " : "a.txt ") << way.what;
        }
        AtomicFileWriter writer(path);
        writer.Write("same");
        writer.Commit();
        EXPECT_EQ(ReadFile(path), "same") << way.what;
    }
}

// Writers of many files, each written out before any is committed, and
// their folders flushed once at the end: every file takes its new content
// (named and unnamed new files, replaced and written in place), an
// unchanged one stays the very file it was, nothing else is left.
TEST_F(AtomicFileWriterTest, WritersFlushedTogetherWithTheirFoldersOnce) {
    TempDir second;
    const std::string sub = second.path().string();
    const std::vector<std::string> paths = {dir_ / "a", sub + "/b",    dir_ / "c",
                                            sub + "/d", dir_ / "same", sub + "/linked"};
    for (const std::string& path : paths) WriteFile(path, "old " + path);
    WriteFile(dir_ / "same", "same text");
    ASSERT_EQ(::link((sub + "/linked").c_str(), (dir_ / "other-name").c_str()), 0);
    const ino_t sameInode = StatOf(dir_ / "same").st_ino;
    const ino_t oldInode = StatOf(dir_ / "a").st_ino;

    FolderSync sync;
    {
        std::vector<std::unique_ptr<AtomicFileWriter>> writers;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            writers.push_back(std::make_unique<AtomicFileWriter>(paths[i], With(::write, i % 2 == 0)));
            writers.back()->DeferFolderSync(sync);
            writers.back()->KeepOriginalWithSuffix(paths[i] == sub + "/d" ? ".orig" : "");
            writers.back()->Write(paths[i] == dir_ / "same" ? "same text" : "new " + paths[i]);
            writers.back()->StartFlush();
        }
        for (auto& writer : writers) writer->WaitFlush();
        // Nothing is visible before the commits.
        EXPECT_EQ(ReadFile(dir_ / "a"), "old " + dir_ / "a");
        for (auto& writer : writers) writer->Commit();
    }
    EXPECT_TRUE(sync.Flush().empty());
    for (const std::string& path : paths) {
        EXPECT_EQ(ReadFile(path), path == dir_ / "same" ? "same text" : "new " + path);
    }
    EXPECT_EQ(ReadFile(dir_ / "other-name"), "new " + sub + "/linked");
    EXPECT_EQ(ReadFile(sub + "/d.orig"), "old " + sub + "/d");
    EXPECT_EQ(StatOf(dir_ / "same").st_ino, sameInode);
    EXPECT_NE(StatOf(dir_ / "a").st_ino, oldInode);
    EXPECT_EQ(dir_.Listing(), "a c other-name same ");
    EXPECT_EQ(second.Listing(), "b d d.orig linked ");
}

// A folder that cannot be flushed (here a descriptor that only finds it)
// is named in a failure, also those pushed out early by the folders that
// came after them; each failure is told once.
TEST_F(AtomicFileWriterTest, FolderSyncTellsEveryFolderThatCannotBeFlushed) {
    constexpr int kFolders = 40;
    std::vector<int> fds;
    FolderSync sync;
    const int readable = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(readable, 0);
    sync.Add(readable, "readable");
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = dir_ / ("f" + std::to_string(i));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        fds.push_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
        sync.Add(fds.back(), folder);
        sync.Add(fds.back(), folder);  // waits once
    }
    for (const int fd : fds) ::close(fd);  // the sync keeps descriptors of its own
    const std::vector<FileError> failures = sync.Flush();
    ASSERT_EQ(failures.size(), std::size_t{kFolders});
    for (int i = 0; i < kFolders; ++i) {
        EXPECT_EQ(failures[i].what(), WriteError());
        EXPECT_EQ(failures[i].Name(), dir_ / ("f" + std::to_string(i)));
        EXPECT_EQ(failures[i].Reason(), "cannot flush the folder: Bad file descriptor");
    }
    EXPECT_TRUE(sync.Flush().empty());
    ::close(readable);
}

// A second writer of the same file waits for the first, then writes the
// file that the first one made.
TEST_F(AtomicFileWriterTest, OneWriterAtATime) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    auto first = std::make_unique<AtomicFileWriter>(path);
    first->Write("first");
    std::atomic<bool> opened{false};
    std::string seen;
    std::thread second([&] {
        AtomicFileWriter writer(path);
        opened = true;
        seen = ReadFd(writer.Original());
        writer.Write(seen + ", second");
        writer.Commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened.load()) << "the second writer did not wait";
    first->Commit();
    first.reset();
    second.join();
    EXPECT_EQ(seen, "first");
    EXPECT_EQ(ReadFile(path), "first, second");
    EXPECT_EQ(dir_.Listing(), "a.txt ");
}

// The new file takes the old one's ACL and extended attributes, but for
// those that /etc/xattr.conf says to skip (as cp skips them); an ACL that
// it would inherit from its folder is not given to a file that had none.
TEST_F(AtomicFileWriterTest, ReplacingKeepsAclAndExtendedAttributes) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string acl = testutil::AclGivingNobodyWrite();
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
    }
    // Debian's /etc/xattr.conf skips a desktop indexer's data.
    ASSERT_EQ(::setxattr(path.c_str(), "user.Beagle.index", "x", 1, 0), 0);
    const mode_t mode = ModeOf(path);
    const ino_t inode = StatOf(path).st_ino;
    {
        AtomicFileWriter writer(path);
        EXPECT_EQ(writer.GetWay(), AtomicFileWriter::Way::kReplace);
        writer.Write("new");
        writer.Commit();
    }
    EXPECT_NE(StatOf(path).st_ino, inode);
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(AttributeOf(path, "user.note"), "kept");
    EXPECT_EQ(AttributeOf(path, "user.Beagle.index"), "(none)");

    const std::string sub = dir_ / "sub";
    std::filesystem::create_directory(sub);
    ASSERT_EQ(::setxattr(sub.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    const std::string plain = sub + "/plain.txt";
    WriteFile(plain, "old");
    ASSERT_EQ(::removexattr(plain.c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(::chmod(plain.c_str(), 0604), 0);
    {
        AtomicFileWriter writer(plain);
        writer.Write("new");
        writer.Commit();
    }
    EXPECT_EQ(AttributeOf(plain, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(ModeOf(plain), 0604u);
}

// A device or a FIFO is written as it comes, as cat writes it.
TEST_F(AtomicFileWriterTest, NonRegularTargetsAreWrittenAsTheyCome) {
    {
        AtomicFileWriter writer("/dev/null");
        EXPECT_EQ(writer.GetWay(), AtomicFileWriter::Way::kDirect);
        writer.Write("gone");
        writer.Commit();
    }
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(fifo); });
    {
        AtomicFileWriter writer(fifo);  // waits for the reader
        writer.Write("through ");
        writer.Write("the pipe");
        writer.Commit();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(dir_.Listing(), "fifo ");
}

// The writer opens a FIFO for writing only, as a writer waits for a
// reader: opened for reading too, even for a moment, it would wake another
// program that waits on the FIFO, and leave that program at the end of its
// input (a reader) or without a reader (a writer) once closed again.
TEST_F(AtomicFileWriterTest, AFifoIsOpenedForWritingOnly) {
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> otherOpened{false};
    std::thread other([&] {  // another program that will write to the FIFO
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        otherOpened = true;
        ::close(fd);
    });
    std::thread ours([&] {
        AtomicFileWriter writer(fifo);
        writer.Write("ours");
        writer.Commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(otherOpened.load()) << "the writer opened the FIFO for reading";
    const std::string received = ReadFile(fifo);  // the reader both wait for
    ours.join();
    other.join();
    EXPECT_EQ(received, "ours");
}

TEST_F(AtomicFileWriterTest, OriginalReadsTheFileThatIsReplaced) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
    WriteFile(dir_ / "other.txt", "other");
    AtomicFileWriter writer(path);
    const int original = writer.Original();
    const int other = ::open((dir_ / "other.txt").c_str(), O_RDONLY);
    EXPECT_TRUE(writer.IsOriginal(original));
    EXPECT_FALSE(writer.IsOriginal(other));
    EXPECT_EQ(ReadFd(original), "old");
    ::close(other);
    writer.Write("new");
    writer.Commit();
    EXPECT_EQ(ReadFile(path), "new");

    AtomicFileWriter fresh(dir_ / "new.txt");
    EXPECT_EQ(ErrorOf([&] { fresh.Original(); }),
              FormatMessage(msg::kCannotOpen, dir_ / "new.txt"));
}

// Closed standard descriptors are opened on /dev/null against their use
// (a write to standard output then fails instead of vanishing), open ones
// are kept, and no file opened next gets a standard number. SIGXFSZ is
// ignored.
TEST(PrepareProcessForFilesTest, StandardDescriptorsAreNeverTakenByFiles) {
    for (const int keep : {-1, STDIN_FILENO, STDERR_FILENO}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct stat kept {};
            if (keep >= 0) ::fstat(keep, &kept);
            for (int fd = 0; fd <= 2; ++fd) {
                if (fd != keep) ::close(fd);
            }
            if (!PrepareProcessForFiles()) ::_exit(10);
            struct stat null {};
            ::stat("/dev/null", &null);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat info {};
                if (::fstat(fd, &info) != 0) ::_exit(20 + fd);
                if (fd == keep) {
                    if (info.st_ino != kept.st_ino) ::_exit(30 + fd);
                    continue;
                }
                const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                if (info.st_rdev != null.st_rdev || mode != (fd == 0 ? O_WRONLY : O_RDONLY)) {
                    ::_exit(40 + fd);
                }
            }
            if (::open("/dev/null", O_RDONLY) <= STDERR_FILENO) ::_exit(50);
            struct sigaction action {};
            ::sigaction(SIGXFSZ, nullptr, &action);
            ::_exit(action.sa_handler == SIG_IGN ? 0 : 60);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << keep;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "keeping " << keep;
    }
}
