#include "textfile/folderwalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velloran {

namespace {

constexpr const char* kChangedWhileWalked = "changed while it was walked; left as it is";
constexpr const char* kMovedWhileWalked =
    "moved while it was walked; the rest of it is left as it is";
// Folder listings are read in pieces of this size.
constexpr std::size_t kListChunk = std::size_t{1} << 15;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SameFile(const struct stat& a, dev_t dev, ino_t ino) {
    return a.st_dev == dev && a.st_ino == ino;
}

}  // namespace

void FolderWalk::Complain(const std::string& shown, const std::string& reason, int error) const {
    if (rules_.complain) rules_.complain(FileError("", shown, reason, error));
}

std::string FolderWalk::Shown(std::string_view name) const {
    std::string shown = root_;
    const auto add = [&](std::string_view part) {
        if (!shown.empty() && shown.back() != '/') shown += '/';
        shown += part;
    };
    for (std::size_t i = 1; i < levels_.size(); ++i) add(levels_[i].name);
    if (!name.empty()) add(name);
    return shown;
}

// Runs open; where the process has no descriptor to spare, lets the caller
// and the walk give some back and runs it once more.
int FolderWalk::OpenRelieved(const std::function<int()>& open) {
    int fd = open();
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        if (rules_.relieve) rules_.relieve();
        ReleaseDescriptors();
        fd = open();
    }
    return fd;
}

// Reads the names that the folder open on level.fd holds, sorted by their
// bytes; getdents64 reads them on that descriptor, needing no other.
bool FolderWalk::List(Level& level, const std::string& shown) {
    std::unique_ptr<char[]> buffer(new char[kListChunk]);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, level.fd.Get(), buffer.get(), kListChunk);
        if (n < 0) {
            Complain(shown, ReasonOf(errno), errno);
            return false;
        }
        if (n == 0) break;
        for (long at = 0; at < n;) {
            // The kernel's record of one entry has the layout of dirent64,
            // its name cut to its own length.
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") level.names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
    std::sort(level.names.begin(), level.names.end());
    return true;
}

bool FolderWalk::Walk(const std::string& root) {
    root_ = root;
    levels_.clear();
    Level top;
    top.fd.Reset(OpenRelieved([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    struct stat info {};
    if (!top.fd || ::fstat(top.fd.Get(), &info) != 0) {
        Complain(root, ReasonOf(errno), errno);
        return true;
    }
    top.dev = info.st_dev;
    top.ino = info.st_ino;
    if (!List(top, root)) return true;
    levels_.push_back(std::move(top));

    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next == level.names.size()) {
            Ascend();
            continue;
        }
        const std::string name = level.names[level.next++];
        struct stat listed {};
        if (::fstatat(level.fd.Get(), name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) {
            Complain(Shown(name), ReasonOf(errno), errno);
            continue;
        }
        if (S_ISDIR(listed.st_mode)) {
            if (!(rules_.skipFolder && rules_.skipFolder(name))) Descend(level, name, listed);
        } else if (S_ISREG(listed.st_mode)) {
            if (rules_.skipFile && rules_.skipFile(name)) continue;
            const std::string shown = Shown(name);
            if (!rules_.visit(File{level.fd.Get(), name, shown, listed})) {
                levels_.clear();
                return false;
            }
        }
        // Symbolic links, FIFOs, sockets and devices are not walked.
    }
    return true;
}

// Opens the subfolder name of parent, which must be the folder that parent
// listed, and lists it. (parent may move in levels_: it is used first.)
bool FolderWalk::Descend(Level& parent, const std::string& name, const struct stat& listed) {
    Level child;
    child.name = name;
    const int dir = parent.fd.Get();
    child.fd.Reset(OpenRelieved([&] { return ::openat(dir, name.c_str(), kFolderFlags); }));
    // The relief may have closed the parent's ancestors, never the parent.
    const std::string shown = Shown(name);
    if (!child.fd) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR || error == ENOENT) {
            Complain(shown, kChangedWhileWalked);
        } else {
            Complain(shown, ReasonOf(error), error);
        }
        return false;
    }
    struct stat opened {};
    if (::fstat(child.fd.Get(), &opened) != 0) {
        Complain(shown, ReasonOf(errno), errno);
        return false;
    }
    if (!SameFile(opened, listed.st_dev, listed.st_ino)) {
        Complain(shown, kChangedWhileWalked);
        return false;
    }
    child.dev = opened.st_dev;
    child.ino = opened.st_ino;
    if (!List(child, shown)) return false;
    levels_.push_back(std::move(child));
    // Keep the descriptors of the nearest folders only.
    std::size_t open = 0;
    for (const Level& level : levels_) open += level.fd ? 1 : 0;
    for (Level& level : levels_) {
        if (open <= kMaxOpenFolders) break;
        if (level.fd) {
            level.fd.Reset();
            --open;
        }
    }
    return true;
}

// Leaves the folder walked for its parent, whose descriptor is opened again
// from it where it was closed. A parent that is no longer the folder above
// (moved meanwhile) ends the walk of it and of every folder above it whose
// descriptor is closed too. False when the walk ends there.
bool FolderWalk::Ascend() {
    Level child = std::move(levels_.back());
    levels_.pop_back();
    if (levels_.empty() || levels_.back().fd) return true;
    Level& parent = levels_.back();
    parent.fd.Reset(OpenRelieved([&] { return ::openat(child.fd.Get(), "..", kFolderFlags); }));
    struct stat info {};
    if (parent.fd && ::fstat(parent.fd.Get(), &info) == 0 &&
        SameFile(info, parent.dev, parent.ino)) {
        return true;
    }
    parent.fd.Reset();
    Complain(Shown(), kMovedWhileWalked);
    // The folders above it can be reached only through it: all of them
    // whose descriptors are closed are left too.
    while (!levels_.empty() && !levels_.back().fd) levels_.pop_back();
    return false;
}

void FolderWalk::ReleaseDescriptors() {
    if (levels_.size() < 2) return;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) levels_[i].fd.Reset();
}

}  // namespace velloran
