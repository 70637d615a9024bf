/*
 * Checks that a file written through AtomicFileWriter is replaced as a whole at the commit or not
 * at all. The tests work in a temporary folder and compare content, mode and folder listing
 * afterwards, the listing revealing any temporary file left behind. Most writers live in an inner
 * block, so that their destructor has run before the folder is examined. Failures come from bad
 * target names, from write functions handed to the constructor, and from a small tmpfs where
 * mounting is allowed.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "atomicfile.h"
#include "error.h"
#include "tempdir.h"

using namespace velloran;
using velloran::testutil::ReadFile;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type, so the result
// compares directly with values such as 0640. If stat fails, the test is marked failed and the
// zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Uses lstat, which looks at the link itself, so a dangling link still counts; a path that does
// not exist gives false.
bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The message that the writer throws, or "" when it throws nothing.
template <class Action>
std::string ErrorOf(Action action) {
    // Only Error is turned into text; an exception of another type escapes and fails the test.
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

std::string WriteError() { return std::string(msg::kWriteError); }

}  // namespace

class AtomicFileWriterTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a listing holds only what that test made.
    TempDir dir_;
};

TEST_F(AtomicFileWriterTest, CreatesANewFileWithTheUsualMode) {
    const std::string path = dir_ / "new.txt";
    {
        AtomicFileWriter writer(path);
        writer.Write("first ");
        // An empty piece must be accepted and add nothing, although a write function that returns
        // 0 for pending data counts as a failure further down.
        writer.Write("");
        writer.Write("second");
        writer.Commit();
    }
    EXPECT_EQ(ReadFile(path), "first second");
    EXPECT_EQ(dir_.Listing(), "new.txt ");
    // The mode that any newly created file gets here.
    const std::string plain = dir_ / "plain";
    // A file made the ordinary way by the same process supplies the expected mode, so the check
    // holds under any umask.
    WriteFile(plain, "");
    EXPECT_EQ(ModeOf(path), ModeOf(plain));
}

TEST_F(AtomicFileWriterTest, ReplacesAFileAndKeepsItsMode) {
    const std::string path = dir_ / "a.txt";
    // Longer than the replacement, so writing over it in place without truncating would leave a
    // visible tail.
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
    {
        AtomicFileWriter writer(path);
        writer.Write("new");
        // The new content waits in a temporary file beside the old one.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(dir_.Listing(), "a.txt ");
    {
        // The same without an existing target: the abandoned name must not appear at all.
        AtomicFileWriter writer(dir_ / "never.txt");
        writer.Write("x");
    }
    EXPECT_EQ(dir_.Listing(), "a.txt ");
}

TEST_F(AtomicFileWriterTest, WritesThroughSymbolicLinks) {
    std::filesystem::create_directory(dir_.path() / "sub");
    const std::string file = dir_ / "sub/file.txt";
    WriteFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // link -> sub/link2 -> file.txt (both relative), and a dangling link.
    ASSERT_EQ(::symlink("file.txt", (dir_ / "sub/link2").c_str()), 0);
    // Each relative target counts from the folder of its own link: "sub/link2" from the top
    // folder, then "file.txt" from sub. Resolving both from one folder would miss the file.
    ASSERT_EQ(::symlink("sub/link2", (dir_ / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "sub/created.txt").c_str(), (dir_ / "dangling").c_str()), 0);

    for (const char* name : {"link", "dangling"}) {
        AtomicFileWriter writer(dir_ / name);
        writer.Write(std::string("via ") + name);
        writer.Commit();
    }
    // The links must survive as links; renaming the temporary file over the link's own name would
    // have replaced them.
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
    // Permission bits do not stop root from opening a file, nor anyone from renaming over it in a
    // writable folder, so refusing this one takes a look at its mode.
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);  // read-only, even for root
    std::filesystem::create_directory(dir_.path() / "folder");
    // A link to itself, so following links must end in an error instead of going on forever.
    ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
    const std::string listing = dir_.Listing();

    const std::string names[] = {
        dir_ / "missing/x.txt", dir_ / "folder", dir_ / "folder/", old, dir_ / "loop", "",
    };
    for (const std::string& name : names) {
        // Constructing the writer is enough to get the error; nothing is written or committed.
        EXPECT_EQ(ErrorOf([&] { AtomicFileWriter writer(name); }),
                  FormatMessage(msg::kCannotCreate, name))
            << name;
    }
    EXPECT_EQ(ReadFile(old), "old");
    EXPECT_EQ(dir_.Listing(), listing);
    // The top folder's listing does not look inside "folder", so this is checked separately.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "folder"));
}

TEST_F(AtomicFileWriterTest, CannotCreateInAReadOnlyFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
    std::filesystem::create_directory(dir_.path() / "ro");
    ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
    const std::string name = dir_ / "ro/x.txt";
    EXPECT_EQ(ErrorOf([&] { AtomicFileWriter writer(name); }),
              FormatMessage(msg::kCannotCreate, name));
    ::chmod((dir_ / "ro").c_str(), 0755);
}

// Writes that run out of room, as a full disk makes them: the writer
// throws, cannot be committed, and leaves the old file and no temporary.
TEST_F(AtomicFileWriterTest, FailedWriteLeavesTheOldFile) {
    const std::string path = dir_ / "a.txt";
    WriteFile(path, "old");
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
    // The copy of fullDisk in this table still refers to the same room variable, so setting it
    // before each case refills the disk. The "no progress" case must end in an error, not in
    // endless retries.
    const Case cases[] = {
        {"short write, then ENOSPC", fullDisk},
        {"no progress", [](int, const void*, std::size_t) -> ssize_t { return 0; }},
        {"EIO",
         [](int, const void*, std::size_t) -> ssize_t {
             errno = EIO;
             return -1;
         }},
    };
    for (const Case& c : cases) {
        // With room for 5, the 10-byte write first stores 5 bytes, then the call for the remaining
        // 5 gets ENOSPC.
        room = 5;
        {
            AtomicFileWriter writer(path, c.write);
            EXPECT_EQ(ErrorOf([&] { writer.Write("0123456789"); }), WriteError()) << c.what;
            // One failure is final: a later write and the commit report the same error, so a
            // partial file cannot replace the old one.
            EXPECT_EQ(ErrorOf([&] { writer.Write("x"); }), WriteError()) << c.what;
            EXPECT_EQ(ErrorOf([&] { writer.Commit(); }), WriteError()) << c.what;
        }
        EXPECT_EQ(ReadFile(path), "old") << c.what;
        EXPECT_EQ(dir_.Listing(), "a.txt ") << c.what;
    }
    // Interrupted writes are retried.
    int interruptions = 3;
    {
        AtomicFileWriter writer(path, [&](int fd, const void* data, std::size_t size) -> ssize_t {
            // Three calls fail with EINTR, then at most 2 bytes are taken at a time, so the 11
            // bytes need at least six successful calls, each continuing where the last one
            // stopped.
            if (interruptions-- > 0) {
                errno = EINTR;
                return -1;
            }
            return ::write(fd, data, std::min<std::size_t>(size, 2));
        });
        writer.Write("new content");
        writer.Commit();
    }
    EXPECT_EQ(ReadFile(path), "new content");
}

TEST_F(AtomicFileWriterTest, CommitsOnlyOnce) {
    const std::string path = dir_ / "a.txt";
    AtomicFileWriter writer(path);
    writer.Write("x");
    writer.Commit();
    // A commit ends the writer's use: further calls throw the write error and the committed
    // content stays.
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
            // Skipping here leaves out the test body, but TearDown still runs, which is why
            // mounted_ records whether there is something to unmount.
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the injected-write test covers a full disk";
        }
        mounted_ = true;
    }
    void TearDown() override {
        // Runs before dir_ is destroyed, so the mount is gone when the folder is cleaned up.
        // MNT_DETACH detaches it even if something still holds it open.
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    }
    // Lists the mounted folder, in whatever order the iterator yields, so comparing with a fixed
    // string suits a single entry.
    std::string Listing() const {
        std::string out;
        for (const auto& entry : std::filesystem::directory_iterator(mount_)) {
            out += entry.path().filename().string() + " ";
        }
        return out;
    }

    TempDir dir_;
    std::string mount_;
    bool mounted_ = false;
};

TEST_F(SmallFileSystemTest, FullDiskLeavesTheOldFile) {
    const std::string path = mount_ + "/a.txt";
    WriteFile(path, "old");
    {
        AtomicFileWriter writer(path);
        // Eight blocks of 16 KiB make 128 KiB, twice what the 64 KiB file system holds, so the
        // space must run out.
        const std::string block(16 * 1024, 'x');
        std::string error;
        for (int i = 0; i < 8 && error.empty(); ++i) {
            error = ErrorOf([&] { writer.Write(block); });
        }
        // The error may also surface only at the commit, and either point is accepted.
        if (error.empty()) error = ErrorOf([&] { writer.Commit(); });
        EXPECT_EQ(error, WriteError());
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Listing(), "a.txt ");
}

TEST_F(SmallFileSystemTest, ReadOnlyFileSystemCannotCreate) {
    const std::string path = mount_ + "/a.txt";
    WriteFile(path, "old");
    // The remount keeps a.txt but refuses writes even from root, so the file has to be written
    // beforehand.
    ASSERT_EQ(::mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
        << std::strerror(errno);
    for (const std::string& name : {path, mount_ + "/new.txt"}) {
        EXPECT_EQ(ErrorOf([&] { AtomicFileWriter writer(name); }),
                  FormatMessage(msg::kCannotCreate, name));
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Listing(), "a.txt ");
}
