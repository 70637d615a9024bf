#include "textfile/atomicfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "textfile/filename.h"

namespace velloran {

namespace {

// Linux follows at most 40 links in one name; so do we.
constexpr int kMaxLinks = 40;
// Keeps the temporary file's name within NAME_MAX (255) for any target.
constexpr std::size_t kMaxTempBase = 200;
// Copies between files go in pieces of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 18;

std::string ReasonOf(int error) { return std::strerror(error); }

// ---- names that a signal removes ----
//
// A named temporary file must not outlive the program when SIGINT, SIGTERM
// or SIGHUP ends it. Its name waits in a slot that the handler can read
// without locks or allocation; the handler unlinks every name in use and
// ends the program by the signal's default action. While a file is being
// replaced or written in place, the handler only notes the signal, and the
// end of that step acts on it: the step is never cut in the middle.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 16;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a name
    char name[PATH_MAX];
};
Slot g_slots[kSlots];
std::atomic<int> g_critical{0};
volatile std::sig_atomic_t g_pending = 0;

void RemoveNamedTemporaries() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == 2) ::unlink(slot.name);
    }
}

void EndBySignal(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

extern "C" void OnTerminatingSignal(int sig) {
    const int saved = errno;
    if (g_critical.load() > 0) {
        g_pending = sig;
        errno = saved;
        return;
    }
    RemoveNamedTemporaries();
    EndBySignal(sig);  // delivered once this handler returns
    errno = saved;
}

// Installs the handler for each signal whose action is still the default;
// a program that handles or ignores a signal itself keeps its choice.
void InstallSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
                old.sa_handler == SIG_DFL) {
                ::sigaction(sig, &action, nullptr);
            }
        }
    });
}

// Returns the slot that now holds name, or -1 when none is free (or the
// name is too long), in which case a signal leaves the file behind.
int RegisterName(const std::string& name) {
    InstallSignalHandlers();
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void ReleaseName(int& slot) {
    if (slot >= 0) g_slots[slot].state.store(0);
    slot = -1;
}

// A step that a terminating signal must not cut: the signal takes effect
// at its end.
class SignalsDeferred {
public:
    SignalsDeferred() {
        InstallSignalHandlers();
        ++g_critical;
    }
    ~SignalsDeferred() {
        if (--g_critical == 0 && g_pending != 0) {
            const int sig = g_pending;
            g_pending = 0;
            RemoveNamedTemporaries();
            EndBySignal(sig);
        }
    }
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

// ---- helpers ----

// Follows symbolic links from path to the name of the file they end at,
// which need not exist. Returns 0, or the errno that stopped it.
int FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size) + 2);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= buffer.size()) return ELOOP;  // changed meanwhile
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        // A relative link is read from the folder that holds it.
        target = link.starts_with('/') ? link : FolderPart(target) + link;
    }
    return ELOOP;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random(std::random_device{}() ^
                                               static_cast<std::uint64_t>(::getpid()));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A hidden name beside target that is not likely to be taken.
std::string TemporaryName(const std::string& target) {
    std::string base = NamePart(target);
    if (base.size() > kMaxTempBase) base.resize(kMaxTempBase);
    return FolderPart(target) + "." + base + "." + RandomSuffix() + ".tmp";
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in the system's temporary folder, for bytes that
// must not stay anywhere once the program ends. Returns -1 with errno set
// when none can be made.
int OpenScratch() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string pattern = std::string(dir) + "/velloran-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Hands the bytes of from, from its start to its end, to take in pieces.
// Returns the number of bytes read; throws FileError with reason when a
// read fails.
template <typename Take>
off_t ReadAll(int from, const std::string& name, Take&& take) {
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.get(), kCopyChunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno));
        if (n == 0) return at;
        take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        at += n;
    }
}

// Overwrites to from its start with all of from and cuts it to that
// length, then flushes it to disk.
void Overwrite(int to, int from, const std::string& name, const WriteFunction& write) {
    if (::lseek(to, 0, SEEK_SET) != 0) {
        throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno));
    }
    const off_t size = ReadAll(from, name, [&](std::string_view bytes) {
        try {
            WriteAll(to, bytes, write);
        } catch (const FileError& e) {
            throw FileError(e.what(), name, e.Reason());
        }
    });
    if (::ftruncate(to, size) != 0 || ::fsync(to) != 0) {
        throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno));
    }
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
        if (n <= 0)
            throw FileError(std::string(msg::kWriteError), "", ReasonOf(n < 0 ? errno : ENOSPC));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void AtomicFileWriter::ThrowCannotCreate(int error) const {
    throw FileError(FormatMessage(msg::kCannotCreate, path_), path_, ReasonOf(error));
}

void AtomicFileWriter::ThrowWriteError(const std::string& reason) const {
    throw FileError(std::string(msg::kWriteError), path_, reason);
}

AtomicFileWriter::AtomicFileWriter(std::string path, WriteFunction write, bool unnamed)
    : path_(std::move(path)), write_(std::move(write)), unnamed_(unnamed) {
    if (path_.empty()) ThrowCannotCreate(ENOENT);
    if (const int error = FollowLinks(path_, target_)) ThrowCannotCreate(error);

    exists_ = ::stat(target_.c_str(), &old_) == 0;
    if (!exists_ && errno != ENOENT) ThrowCannotCreate(errno);
    if (exists_) {
        if (S_ISDIR(old_.st_mode)) ThrowCannotCreate(EISDIR);
        if (!S_ISREG(old_.st_mode)) {
            throw FileError(FormatMessage(msg::kCannotCreate, path_), path_, "not a regular file");
        }
        // A file that nobody may write is read-only, also for root, who
        // passes every access check.
        if ((old_.st_mode & 0222) == 0) ThrowCannotCreate(EACCES);
        if (::access(target_.c_str(), W_OK) != 0) ThrowCannotCreate(errno);
    }

    // Renaming over a file with other names would split them from it.
    if (exists_ && old_.st_nlink > 1) {
        OpenInPlace();
        return;
    }
    if (const int error = OpenTemporary()) {
        // The folder refuses a new file, but the file itself may be written.
        if (exists_ && (error == EACCES || error == EPERM)) {
            OpenInPlace();
            return;
        }
        ThrowCannotCreate(error);
    }
    if (exists_ && !TakeOwnerAndMode()) {
        DropTemporary();
        OpenInPlace();
    }
}

// Opens the file for the new content in the target's folder, so that
// renaming it over the target cannot cross file systems: without a name
// where the file system allows, else under a hidden name. Returns 0, or the
// errno that refused it.
int AtomicFileWriter::OpenTemporary() {
    const std::string folder = FolderPart(target_);
    const char* where = folder.empty() ? "." : folder.c_str();
    // 0666 and the umask: the mode that a newly created file gets.
    if (unnamed_) {
        fd_ = ::open(where, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // It can be given a name later only through /proc.
        if (fd_ >= 0 && ::access(ProcFdPath(fd_).c_str(), F_OK) == 0) return 0;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
    }
    for (int attempt = 0;; ++attempt) {
        temp_ = TemporaryName(target_);
        tempSlot_ = RegisterName(temp_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return 0;
        const int error = errno;
        ReleaseName(tempSlot_);
        temp_.clear();
        if (error != EEXIST || attempt >= 100) return error;
    }
}

// Gives the new file the old one's owner, group and permission bits (in
// that order: a change of owner clears the set-user-ID bit). False when the
// saver may not.
bool AtomicFileWriter::TakeOwnerAndMode() {
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) return false;
    if ((mine.st_uid != old_.st_uid || mine.st_gid != old_.st_gid) &&
        ::fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd_, old_.st_mode & 07777) == 0;
}

void AtomicFileWriter::DropTemporary() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    ReleaseName(tempSlot_);
}

void AtomicFileWriter::OpenInPlace() {
    way_ = Way::kInPlace;
    // Opened now, without truncating, so that a file we may not write is
    // refused before anything is converted.
    targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (targetFd_ < 0) ThrowCannotCreate(errno);
    fd_ = OpenScratch();
    if (fd_ < 0) {
        const int error = errno;
        ::close(targetFd_);
        targetFd_ = -1;
        throw FileError(FormatMessage(msg::kCannotCreate, path_), path_,
                        "no scratch file in the temporary folder: " + ReasonOf(error));
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) DropTemporary();
    if (fd_ >= 0) ::close(fd_);
    if (targetFd_ >= 0) ::close(targetFd_);
}

void AtomicFileWriter::Write(std::string_view bytes) {
    if (failed_ || committed_) ThrowWriteError("the file is already written or failed");
    try {
        WriteAll(fd_, bytes, write_);
    } catch (const FileError& e) {
        failed_ = true;
        ThrowWriteError(e.Reason());
    }
}

void AtomicFileWriter::Commit() {
    if (failed_ || committed_) ThrowWriteError("the file is already written or failed");
    failed_ = true;  // until everything below has succeeded
    if (way_ == Way::kInPlace) {
        CommitInPlace();
    } else {
        CommitReplace();
    }
    committed_ = true;
    failed_ = false;
}

void AtomicFileWriter::CommitReplace() {
    if (::fsync(fd_) != 0) ThrowWriteError(ReasonOf(errno));
    if (!backup_.empty() && exists_) BackUpByLink();
    {
        SignalsDeferred deferred;
        if (temp_.empty()) {
            // The file without a name gets one beside the target.
            for (int attempt = 0; temp_.empty(); ++attempt) {
                temp_ = TemporaryName(target_);
                tempSlot_ = RegisterName(temp_);
                if (::linkat(AT_FDCWD, ProcFdPath(fd_).c_str(), AT_FDCWD, temp_.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    break;
                }
                const int error = errno;
                ReleaseName(tempSlot_);
                temp_.clear();
                if (error != EEXIST || attempt >= 100) ThrowCannotCreate(error);
            }
        }
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed) {
            const int error = errno;
            DropTemporary();
            ThrowWriteError(ReasonOf(error));
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            const int error = errno;
            DropTemporary();
            ThrowCannotCreate(error);
        }
        temp_.clear();
        ReleaseName(tempSlot_);
    }

    // Make the new name itself durable; the content already is.
    const std::string folder = FolderPart(target_);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void AtomicFileWriter::CommitInPlace() {
    // The old bytes aside first: without them nothing is touched.
    Fd old(OpenScratch());
    if (old.fd < 0) ThrowWriteError("cannot keep the old content: " + ReasonOf(errno));
    {
        Fd reader(::open(target_.c_str(), O_RDONLY | O_CLOEXEC));
        if (reader.fd < 0) ThrowCannotCreate(errno);
        try {
            ReadAll(reader.fd, path_,
                    [&](std::string_view bytes) { WriteAll(old.fd, bytes, ::write); });
        } catch (const FileError& e) {
            ThrowWriteError("cannot keep the old content: " + e.Reason());
        }
    }
    if (!backup_.empty()) BackUpByCopy(old.fd);

    SignalsDeferred deferred;
    try {
        Overwrite(targetFd_, fd_, path_, write_);
    } catch (const FileError& e) {
        try {
            Overwrite(targetFd_, old.fd, path_, write_);
        } catch (const FileError& again) {
            ThrowWriteError(e.Reason() +
                            "; the old content could not be written back: " + again.Reason());
        }
        ThrowWriteError(e.Reason());
    }
}

// The old file stays under the backup name as another link to it; where
// the file system has no hard links, as a copy.
void AtomicFileWriter::BackUpByLink() {
    const auto cannotBackUp = [&](int error) {
        return FileError(FormatMessage(msg::kCannotCreate, backup_), backup_, ReasonOf(error));
    };
    std::string name;
    int slot = -1;
    for (int attempt = 0; name.empty(); ++attempt) {
        name = TemporaryName(backup_);
        slot = RegisterName(name);
        if (::link(target_.c_str(), name.c_str()) == 0) break;
        const int error = errno;
        ReleaseName(slot);
        name.clear();
        if (error == EPERM || error == EXDEV || error == EMLINK || error == EOPNOTSUPP) {
            Fd reader(::open(target_.c_str(), O_RDONLY | O_CLOEXEC));
            if (reader.fd < 0) ThrowCannotCreate(errno);
            BackUpByCopy(reader.fd);
            return;
        }
        if (error != EEXIST || attempt >= 100) throw cannotBackUp(error);
    }
    if (::rename(name.c_str(), backup_.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        ReleaseName(slot);
        throw cannotBackUp(error);
    }
    ReleaseName(slot);
}

void AtomicFileWriter::BackUpByCopy(int from) {
    AtomicFileWriter copy(backup_, write_, unnamed_);
    ReadAll(from, backup_, [&](std::string_view bytes) { copy.Write(bytes); });
    copy.Commit();
    if (::chmod(copy.Target().c_str(), old_.st_mode & 07777) != 0) {
        throw FileError(FormatMessage(msg::kCannotCreate, backup_), backup_, ReasonOf(errno));
    }
}

}  // namespace velloran
