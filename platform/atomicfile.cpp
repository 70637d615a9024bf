#include "atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "error.h"
#include "filename.h"

namespace velloran {

namespace {

// Linux follows at most 40 links in one name; so do we.
constexpr int kMaxLinks = 40;
// Keeps the temporary file's name within NAME_MAX (255) for any target.
constexpr std::size_t kMaxTempBase = 200;

Error WriteError() { return Error(std::string(msg::kWriteError)); }

// Follows symbolic links from path to the name of the file they end at,
// which need not exist. Returns false when a link cannot be read or there
// are too many of them.
bool FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size) + 2);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        // A relative link is read from the folder that holds it.
        target = link.starts_with('/') ? link : FolderPart(target) + link;
    }
    return false;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random(std::random_device{}() ^
                                               static_cast<std::uint64_t>(::getpid()));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

}  // namespace

void WriteAll(int fd, std::string_view bytes, const WriteFunction& write) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write that fails or makes no progress will not succeed later:
        // the disk is full or the file cannot grow.
        if (n <= 0) throw WriteError();
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

AtomicFileWriter::AtomicFileWriter(std::string path, WriteFunction write)
    : path_(std::move(path)), write_(std::move(write)) {
    const auto cannotCreate = [&] { return Error(FormatMessage(msg::kCannotCreate, path_)); };
    if (path_.empty() || !FollowLinks(path_, target_)) throw cannotCreate();

    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) throw cannotCreate();
    if (exists) {
        if (!S_ISREG(existing.st_mode)) throw cannotCreate();
        // A file that nobody may write is read-only, also for root, who
        // passes every access check.
        if ((existing.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
            throw cannotCreate();
        }
    }

    // The temporary file lies in the target's folder, so that renaming it
    // over the target cannot cross file systems.
    std::string base = NamePart(target_);
    if (base.size() > kMaxTempBase) base.resize(kMaxTempBase);
    const std::string prefix = FolderPart(target_) + "." + base + ".";
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = prefix + RandomSuffix() + ".tmp";
        // 0666 and the umask: the mode that a newly created file gets.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            temp_.clear();
            throw cannotCreate();
        }
    }

    if (exists) {
        // Best effort for the owner (only root may give a file away); the
        // permission bits must be kept.
        struct stat temp {};
        if (::fstat(fd_, &temp) == 0 &&
            (temp.st_uid != existing.st_uid || temp.st_gid != existing.st_gid)) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, existing.st_uid, existing.st_gid);
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) {
            ::close(fd_);
            fd_ = -1;
            ::unlink(temp_.c_str());
            temp_.clear();
            throw cannotCreate();
        }
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFileWriter::Write(std::string_view bytes) {
    if (failed_ || committed_) throw WriteError();
    try {
        WriteAll(fd_, bytes, write_);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void AtomicFileWriter::Commit() {
    if (failed_ || committed_) throw WriteError();
    failed_ = true;  // until everything below has succeeded
    const bool flushed = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!flushed || !closed) throw WriteError();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw Error(FormatMessage(msg::kCannotCreate, path_));
    }
    committed_ = true;
    failed_ = false;

    // Make the new name itself durable; the content already is.
    const std::string folder = FolderPart(target_);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace velloran
