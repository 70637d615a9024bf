#include "textfile/atomicfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "textfile/filename.h"

namespace velloran {

namespace {

// Keeps a hidden name within NAME_MAX (255) for any target.
constexpr std::size_t kMaxHiddenBase = 200;
// Copies go in pieces of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 18;
// Comparisons with the old file go in pieces of this size: small enough for
// the buffer to come from the heap that the next writer reuses, not from
// pages mapped afresh for every file.
constexpr std::size_t kCompareChunk = std::size_t{1} << 16;
// How often the target is opened again when, once locked, its name leads to
// another file (a writer that held the lock has replaced it meanwhile).
constexpr int kMaxReopen = 16;
// The extended attribute that holds a file's access ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";

constexpr const char* kReplacedMeanwhile = "replaced by another program meanwhile; left as it is";

std::string ReasonOf(int error) { return std::strerror(error); }

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- names that a signal removes ----
//
// A named temporary file must not outlive the program when SIGINT, SIGTERM
// or SIGHUP ends it. Its folder's descriptor and its name wait in a slot
// that the handler can read without locks or allocation; the handler
// unlinks every name in use and ends the program by the signal's default
// action. While a file is being replaced or written in place, the handler
// only notes the signal, and the end of that step acts on it: the step is
// never cut in the middle.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Enough for the new files that sjisconv -i keeps waiting to be put in
// place (16) and a backup staged beside one of them.
constexpr int kSlots = 32;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a name
    int dir = -1;
    char name[NAME_MAX + 1];
};
Slot g_slots[kSlots];
std::atomic<int> g_critical{0};
volatile std::sig_atomic_t g_pending = 0;

void RemoveNamedTemporaries() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() == 2) ::unlinkat(slot.dir, slot.name, 0);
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

// Returns the slot that now holds dir and name, or -1 when none is free (or
// the name is too long), in which case a signal leaves the file behind.
int RegisterName(int dir, const std::string& name) {
    InstallSignalHandlers();
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            g_slots[i].dir = dir;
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

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random(std::random_device{}() ^
                                               static_cast<std::uint64_t>(::getpid()));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A hidden name beside base that is not likely to be taken.
std::string HiddenName(const std::string& base) {
    return "." + base.substr(0, kMaxHiddenBase) + "." + RandomSuffix() + ".tmp";
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether /proc/self/fd names the process's open files (it does wherever
// /proc is mounted, which does not change while the program runs): looked
// up once, with fd.
bool ProcNamesOpenFiles(int fd) {
    static const bool mounted = ::access(ProcFdPath(fd).c_str(), F_OK) == 0;
    return mounted;
}

// The name under which the kernel knows the file open on fd; false when
// /proc cannot tell.
bool NameOfOpenFile(int fd, std::string& name) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(ProcFdPath(fd).c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return false;
    name.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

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

// The names of fd's extended attributes, each ended by a 0; false with
// errno set when they cannot be listed.
bool ListAttributes(int fd, std::string& names) {
    // Most files have none or a few: one call where they fit.
    char small[1024];
    const ssize_t got = ::flistxattr(fd, small, sizeof small);
    if (got >= 0) {
        names.assign(small, static_cast<std::size_t>(got));
        return true;
    }
    if (errno != ERANGE) return false;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return false;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t n = ::flistxattr(fd, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;  // else the list grew meanwhile
    }
}

bool GetAttribute(int fd, const char* name, std::string& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// Gives to the extended attributes of from, its ACL among them (set after
// the permission bits, whose group bits an ACL's mask replaces). An access
// ACL that to inherited from its folder and from lacks is removed. Returns
// 0, or the errno that refused one of them.
int CopyAttributes(int from, int to) {
    std::string names;
    if (!ListAttributes(from, names)) {
        return errno == ENOTSUP ? 0 : errno;  // a file system without them
    }
    bool hasAcl = false;
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        if (std::strcmp(name, kAccessAcl) == 0) hasAcl = true;
        if (!GetAttribute(from, name, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return errno;
        }
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
    }
    if (!hasAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return errno;
    }
    return 0;
}

}  // namespace

// ---- the process ----

bool PrepareProcessForFiles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd, since those below it are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
}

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

// ---- the writer's parts ----

void AtomicFileWriter::Descriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int AtomicFileWriter::Descriptor::Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
}

// A file that the writer makes in the target's folder: without a name where
// the file system allows (it gets one only to be renamed into place), else
// under a hidden name that a signal removes. Whatever it still holds goes
// with it.
struct AtomicFileWriter::NewFile {
    int dir;  // the target's folder
    Descriptor fd;
    std::string name;  // its hidden name, while it has one
    int slot = -1;

    explicit NewFile(int folder) : dir(folder) {}
    ~NewFile() { Drop(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Returns 0, or the errno that refused the file. 0666 and the umask:
    // the mode that a newly created file gets.
    int Create(const std::string& base, bool unnamed) {
        if (unnamed) {
            const int made = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            // It can be given a name later only through /proc.
            if (made >= 0 && ProcNamesOpenFiles(made)) {
                fd.Reset(made);
                return 0;
            }
            if (made >= 0) {
                ::close(made);
            } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return errno;
            }
        }
        for (int attempt = 0;; ++attempt) {
            name = HiddenName(base);
            slot = RegisterName(dir, name);
            const int made =
                ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (made >= 0) {
                fd.Reset(made);
                return 0;
            }
            const int error = errno;
            Forget();
            if (error != EEXIST || attempt >= 100) return error;
        }
    }

    // A file without a name gets a hidden one. Returns 0 or the errno.
    int GiveName(const std::string& base) {
        for (int attempt = 0; name.empty(); ++attempt) {
            name = HiddenName(base);
            slot = RegisterName(dir, name);
            if (::linkat(AT_FDCWD, ProcFdPath(fd.Get()).c_str(), dir, name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                break;
            }
            const int error = errno;
            Forget();
            if (error != EEXIST || attempt >= 100) return error;
        }
        return 0;
    }

    // The name is no longer the writer's (renamed into place, or handed on).
    void Forget() {
        name.clear();
        ReleaseName(slot);
    }

    void Drop() {
        fd.Reset();
        if (!name.empty()) ::unlinkat(dir, name.c_str(), 0);
        Forget();
    }
};

// The old content staged under a hidden name, then put under the backup
// name. Putting it there exchanges the two names where the file system
// can, so that the backup name's former file waits under the hidden name
// until the target has been replaced: a failure then puts it back.
struct AtomicFileWriter::Backup {
    enum class State { kStaged, kCreated, kExchanged, kReplaced, kDone };

    int dir;
    std::string name;    // the backup name
    std::string staged;  // the hidden name
    int slot = -1;
    State state = State::kStaged;

    Backup(int folder, std::string backupName) : dir(folder), name(std::move(backupName)) {}
    ~Backup() {
        // Staged and never installed, or its installation undone: the
        // hidden name holds only what the writer made.
        if (state == State::kStaged && !staged.empty()) ::unlinkat(dir, staged.c_str(), 0);
        ReleaseName(slot);
    }
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Returns 0 or the errno. A name that is a folder is refused.
    int Install() {
        struct stat there {};
        if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(there.st_mode)) {
            return EISDIR;
        }
        if (::renameat2(dir, staged.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
            state = State::kCreated;
            ReleaseName(slot);
            return 0;
        }
        if (errno == EEXIST &&
            ::renameat2(dir, staged.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            state = State::kExchanged;
            return 0;
        }
        // A file system without these flags: the former file goes at once.
        if (errno != EINVAL && errno != ENOSYS) return errno;
        if (::renameat(dir, staged.c_str(), dir, name.c_str()) != 0) return errno;
        state = State::kReplaced;
        ReleaseName(slot);
        return 0;
    }

    // The target could not be replaced: the backup name as it was, as far
    // as the file system allows.
    void Undo() {
        if (state == State::kExchanged &&
            ::renameat2(dir, staged.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            state = State::kStaged;  // the destructor removes what we made
            return;
        }
        if (state == State::kCreated || state == State::kReplaced) {
            ::unlinkat(dir, name.c_str(), 0);
        }
        state = State::kDone;
        ReleaseName(slot);
    }

    // The target is replaced: the backup name's former file goes.
    void Finish() {
        if (state == State::kExchanged) ::unlinkat(dir, staged.c_str(), 0);
        state = State::kDone;
        ReleaseName(slot);
    }
};

// ---- folders flushed once ----

namespace {
// How many folders wait at most, each under a descriptor.
constexpr std::size_t kMaxWaitingFolders = 16;
}  // namespace

FolderSync::~FolderSync() {
    for (const Folder& folder : waiting_) {
        ::fsync(folder.fd);
        ::close(folder.fd);
    }
}

void FolderSync::Add(int dir, const std::string& name) {
    struct stat info {};
    if (::fstat(dir, &info) != 0) return Sync(dir, name);
    for (const Folder& folder : waiting_) {
        if (folder.dev == info.st_dev && folder.ino == info.st_ino) return;
    }
    const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 3);
    // Without a descriptor to spare, or memory, the folder is flushed now.
    if (fd < 0) return Sync(dir, name);
    try {
        if (waiting_.size() >= kMaxWaitingFolders) {
            Sync(waiting_.front().fd, waiting_.front().name);
            ::close(waiting_.front().fd);
            waiting_.erase(waiting_.begin());
        }
        waiting_.push_back({info.st_dev, info.st_ino, fd, name});
    } catch (const std::bad_alloc&) {
        Sync(fd, name);
        ::close(fd);
    }
}

std::vector<FileError> FolderSync::Flush() {
    for (const Folder& folder : waiting_) {
        Sync(folder.fd, folder.name);
        ::close(folder.fd);
    }
    waiting_.clear();
    return std::exchange(failures_, {});
}

void FolderSync::Sync(int fd, const std::string& name) {
    if (::fsync(fd) == 0) return;
    failures_.emplace_back(std::string(msg::kWriteError), name,
                           "cannot flush the folder: " + ReasonOf(errno));
}

// ---- opening ----

void AtomicFileWriter::ThrowCannotCreate(int error) const { ThrowCannotCreate(ReasonOf(error)); }

void AtomicFileWriter::ThrowCannotCreate(const std::string& reason) const {
    throw FileError(FormatMessage(msg::kCannotCreate, path_), path_, reason);
}

void AtomicFileWriter::ThrowWriteError(const std::string& reason) const {
    throw FileError(std::string(msg::kWriteError), path_, reason);
}

AtomicFileWriter::AtomicFileWriter(std::string path, WriteFunction write, bool unnamed)
    : path_(std::move(path)), write_(std::move(write)), unnamed_(unnamed) {
    if (path_.empty()) ThrowCannotCreate(ENOENT);
    for (int attempt = 0;; ++attempt) {
        exists_ = false;
        int error = 0;
        if (OpenExisting(error)) {
            // One writer at a time; the one we waited for may have replaced
            // the file meanwhile, and then its new file is the target.
            while (::flock(target_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
            if (FindFolder()) break;
        } else if (error == ENOENT) {
            PrepareNewFile();
            break;
        } else if (error == ENXIO) {
            OpenDirect();
            return;
        }
        // The name changed between the look and the open, or while we
        // waited for the lock: look again.
        if (attempt >= kMaxReopen) ThrowCannotCreate(kReplacedMeanwhile);
        target_.Reset();
        dir_.Reset();
    }
    ChooseWay();
    same_ = exists_ && readable_;
}

// Opens the target through the kernel, for reading and writing where we
// may read it. True with an existing regular file. False with error ENOENT
// when there is none, ENXIO when the target is something else (a device, a
// FIFO), EAGAIN when the name changed between the look and the open.
// Throws when the target cannot be written.
bool AtomicFileWriter::OpenExisting(int& error) {
    // A look first: a FIFO must not be opened for reading and writing,
    // which would wake a reader waiting for a writer only to leave it at
    // the end of its input once closed again.
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) {
        if (errno != ENOENT) ThrowCannotCreate(errno);
        error = ENOENT;
        return false;
    }
    if (S_ISDIR(named.st_mode)) ThrowCannotCreate(EISDIR);
    if (!S_ISREG(named.st_mode)) {
        error = ENXIO;
        return false;
    }
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path_.c_str(), O_RDWR | kFlags);
    readable_ = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_WRONLY | kFlags);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENXIO) ThrowCannotCreate(errno);
        error = EAGAIN;
        return false;
    }
    target_.Reset(fd);
    if (::fstat(fd, &old_) != 0) ThrowCannotCreate(errno);
    if (!S_ISREG(old_.st_mode) || !SameFile(old_, named)) {
        error = EAGAIN;
        return false;
    }
    // A file that nobody may write is read-only, also for root, who passes
    // every access check.
    if ((old_.st_mode & 0222) == 0) ThrowCannotCreate(EACCES);
    exists_ = true;
    return true;
}

// A target that is no regular file is written as it comes; a FIFO is
// waited for until it has a reader.
void AtomicFileWriter::OpenDirect() {
    int fd = -1;
    do {
        fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowCannotCreate(errno);
    target_.Reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) ThrowCannotCreate(errno);
    if (S_ISREG(info.st_mode)) ThrowCannotCreate(kReplacedMeanwhile);
    way_ = Way::kDirect;
}

void AtomicFileWriter::PrepareNewFile() {
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A symbolic link to a file that does not exist yet. The kernel
        // creates it, deciding whether the link may be followed and the
        // file made there; the empty file shows where the target lies and
        // is removed again until Commit.
        target_.Reset(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (target_.Get() < 0) ThrowCannotCreate(errno);
        if (::fstat(target_.Get(), &old_) != 0) ThrowCannotCreate(errno);
        if (!S_ISREG(old_.st_mode) || old_.st_size != 0 || !FindFolder()) {
            ThrowCannotCreate(kReplacedMeanwhile);
        }
        ::unlinkat(dir_.Get(), name_.c_str(), 0);
        target_.Reset();
        old_ = {};
        return;
    }
    folder_ = FolderPart(path_);
    name_ = NamePart(path_);
    if (name_.empty()) ThrowCannotCreate(EISDIR);
    OpenFolder(folder_);
}

// Finds the folder that holds the target and its name there. True when
// that name leads to the file open on target_.
bool AtomicFileWriter::FindFolder() {
    folder_ = FolderPart(path_);
    name_ = NamePart(path_);
    OpenFolder(folder_);
    struct stat there {};
    if (::fstatat(dir_.Get(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (SameFile(there, old_)) return true;
    if (!S_ISLNK(there.st_mode)) return false;
    // The name is a symbolic link: the kernel tells where the file that it
    // opened lies.
    std::string resolved;
    if (!NameOfOpenFile(target_.Get(), resolved)) {
        ThrowCannotCreate("cannot tell which folder the link leads to (/proc is not mounted)");
    }
    folder_ = FolderPart(resolved);
    name_ = NamePart(resolved);
    OpenFolder(folder_);
    return NameLeadsToTarget();
}

void AtomicFileWriter::OpenFolder(const std::string& folder) {
    const char* where = folder.empty() ? "." : folder.c_str();
    int fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that we may search but not list still takes new names.
    dirReadable_ = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(where, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowCannotCreate(errno);
    dir_.Reset(fd);
}

// Makes the folder's new names (the target's, the backup's) survive a
// crash: now, or through the run's FolderSync. A folder that the saver may
// search but not read cannot be opened to be flushed.
void AtomicFileWriter::SyncFolder() {
    if (!dirReadable_) return;
    if (!folderSync_) {
        ::fsync(dir_.Get());
        return;
    }
    std::string shown = folder_.empty() ? "." : folder_;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    folderSync_->Add(dir_.Get(), shown);
}

bool AtomicFileWriter::NameLeadsToTarget() const {
    struct stat there {};
    return ::fstatat(dir_.Get(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(there, old_);
}

void AtomicFileWriter::ChooseWay() {
    // Renaming over a file with other names would split them from it.
    if (!exists_ || old_.st_nlink == 1) {
        new_ = std::make_unique<NewFile>(dir_.Get());
        const int error = new_->Create(name_, unnamed_);
        if (error == 0 && (!exists_ || TakeOwnerModeAndAttributes(new_->fd.Get()))) return;
        new_.reset();
        // The folder refuses a new file, but the file itself may be written.
        if (error != 0 && (!exists_ || (error != EACCES && error != EPERM))) {
            ThrowCannotCreate(error);
        }
    }
    way_ = Way::kInPlace;
    scratch_.Reset(OpenScratch());
    if (scratch_.Get() < 0) {
        ThrowCannotCreate("no scratch file in the temporary folder: " + ReasonOf(errno));
    }
}

// Gives the new file the old one's owner and group, permission bits, ACL
// and extended attributes (in that order: a change of owner clears the
// set-user-ID bit). False when the saver may not.
bool AtomicFileWriter::TakeOwnerModeAndAttributes(int fd) const {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if ((mine.st_uid != old_.st_uid || mine.st_gid != old_.st_gid) &&
        ::fchown(fd, old_.st_uid, old_.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, old_.st_mode & 07777) == 0 && CopyAttributes(target_.Get(), fd) == 0;
}

AtomicFileWriter::~AtomicFileWriter() = default;

int AtomicFileWriter::Original() const {
    const auto cannotOpen = [&](int error) {
        return FileError(FormatMessage(msg::kCannotOpen, path_), path_, ReasonOf(error));
    };
    if (!exists_) throw cannotOpen(ENOENT);
    if (!readable_) throw cannotOpen(EACCES);
    return target_.Get();
}

bool AtomicFileWriter::IsOriginal(int fd) const {
    struct stat info {};
    return exists_ && ::fstat(fd, &info) == 0 && SameFile(info, old_);
}

// ---- writing ----

void AtomicFileWriter::Write(std::string_view bytes) {
    if (failed_ || committed_) ThrowWriteError("the file is already written or failed");
    if (same_) Compare(bytes);
    const int to = way_ == Way::kDirect    ? target_.Get()
                   : way_ == Way::kInPlace ? scratch_.Get()
                                           : new_->fd.Get();
    try {
        WriteAll(to, bytes, write_);
    } catch (const FileError& e) {
        failed_ = true;
        ThrowWriteError(e.Reason());
    }
    written_ += static_cast<off_t>(bytes.size());
}

// Whether bytes, written at written_, leave the new content equal to the
// old file so far.
void AtomicFileWriter::Compare(std::string_view bytes) {
    if (!compareBuffer_) compareBuffer_.reset(new char[kCompareChunk]);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(kCompareChunk, bytes.size() - done);
        const ssize_t n =
            ::pread(target_.Get(), compareBuffer_.get(), want, written_ + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(compareBuffer_.get(), bytes.data() + done,
                                  static_cast<std::size_t>(n)) != 0) {
            same_ = false;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void AtomicFileWriter::StartFlush() {
    // Bytes that may equal the old ones are not worth writing yet.
    compareBuffer_.reset();
    if (failed_ || committed_ || same_ || way_ != Way::kReplace) return;
    // A failure shows again in Commit's fsync, which reports it.
    ::sync_file_range(new_->fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFileWriter::WaitFlush() {
    if (failed_ || committed_ || same_ || way_ != Way::kReplace) return;
    ::sync_file_range(
        new_->fd.Get(), 0, 0,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void AtomicFileWriter::Commit() {
    if (failed_ || committed_) ThrowWriteError("the file is already written or failed");
    failed_ = true;  // until everything below has succeeded
    struct stat now {};
    const bool unchanged = same_ && ::fstat(target_.Get(), &now) == 0 && now.st_size == written_;
    try {
        if (way_ == Way::kInPlace && !unchanged) CommitInPlace();
        if (way_ == Way::kReplace && !unchanged) CommitReplace();
    } catch (...) {
        new_.reset();  // a failed commit leaves nothing of the writer's
        throw;
    }
    new_.reset();
    committed_ = true;
    failed_ = false;
}

void AtomicFileWriter::CommitReplace() {
    NewFile& file = *new_;
    if (::fsync(file.fd.Get()) != 0) ThrowWriteError(ReasonOf(errno));
    if (const int error = file.GiveName(name_)) ThrowCannotCreate(error);
    if (file.fd.Close() != 0) ThrowWriteError(ReasonOf(errno));
    std::unique_ptr<Backup> backup;
    if (!suffix_.empty() && exists_) backup = StageBackup(true);
    {
        SignalsDeferred deferred;
        // Only the file that was opened is ever replaced.
        if (exists_ && !NameLeadsToTarget()) ThrowCannotCreate(kReplacedMeanwhile);
        if (backup) {
            if (const int error = backup->Install()) {
                throw FileError(FormatMessage(msg::kCannotCreate, folder_ + backup->name),
                                folder_ + backup->name, ReasonOf(error));
            }
        }
        if (::renameat(dir_.Get(), file.name.c_str(), dir_.Get(), name_.c_str()) != 0) {
            const int error = errno;
            if (backup) backup->Undo();
            ThrowCannotCreate(error);
        }
        file.Forget();
        if (backup) backup->Finish();
    }
    // The new name made durable; the content already is.
    SyncFolder();
}

void AtomicFileWriter::CommitInPlace() {
    // The old bytes aside first: without them nothing is touched.
    const auto cannotKeep = [&](const std::string& reason) {
        ThrowWriteError("cannot keep the old content: " + reason);
    };
    if (!readable_) cannotKeep(ReasonOf(EACCES));
    Descriptor old(OpenScratch());
    if (old.Get() < 0) cannotKeep(ReasonOf(errno));
    try {
        ReadAll(target_.Get(), path_,
                [&](std::string_view bytes) { WriteAll(old.Get(), bytes, ::write); });
    } catch (const FileError& e) {
        cannotKeep(e.Reason());
    }
    std::unique_ptr<Backup> backup;
    if (!suffix_.empty()) backup = StageBackup(false);

    SignalsDeferred deferred;
    if (backup) {
        if (const int error = backup->Install()) {
            throw FileError(FormatMessage(msg::kCannotCreate, folder_ + backup->name),
                            folder_ + backup->name, ReasonOf(error));
        }
    }
    try {
        Overwrite(target_.Get(), scratch_.Get(), path_, write_);
    } catch (const FileError& e) {
        try {
            Overwrite(target_.Get(), old.Get(), path_, write_);
        } catch (const FileError& again) {
            // The backup, if any, is now the one whole copy of the old text.
            if (backup) backup->Finish();
            ThrowWriteError(e.Reason() +
                            "; the old content could not be written back: " + again.Reason());
        }
        if (backup) backup->Undo();
        ThrowWriteError(e.Reason());
    }
    if (backup) {
        backup->Finish();
        SyncFolder();
    }
}

// The old content under a hidden name beside the target: another link to
// the old file where byLink and the file system allows, else a copy with
// the old file's permission bits (and, where the saver may give them, its
// owner, group and extended attributes).
std::unique_ptr<AtomicFileWriter::Backup> AtomicFileWriter::StageBackup(bool byLink) {
    auto backup = std::make_unique<Backup>(dir_.Get(), name_ + suffix_);
    const std::string shown = folder_ + backup->name;
    const auto cannotBackUp = [&](int error) {
        return FileError(FormatMessage(msg::kCannotCreate, shown), shown, ReasonOf(error));
    };
    for (int attempt = 0; byLink; ++attempt) {
        backup->staged = HiddenName(backup->name);
        backup->slot = RegisterName(dir_.Get(), backup->staged);
        if (::linkat(AT_FDCWD, ProcFdPath(target_.Get()).c_str(), dir_.Get(),
                     backup->staged.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return backup;
        }
        const int error = errno;
        ReleaseName(backup->slot);
        if (error == EEXIST && attempt < 100) continue;
        // No hard links here (or no /proc): a copy stands in.
        backup->staged.clear();
        if (error != EPERM && error != EXDEV && error != EMLINK && error != EOPNOTSUPP &&
            error != ENOENT) {
            throw cannotBackUp(error);
        }
        break;
    }

    NewFile copy(dir_.Get());
    if (const int error = copy.Create(backup->name, unnamed_)) throw cannotBackUp(error);
    if (!readable_) throw cannotBackUp(EACCES);
    // Where the saver may not give the copy the old owner, it is the
    // saver's, with the old permission bits.
    if (!TakeOwnerModeAndAttributes(copy.fd.Get())) ::fchmod(copy.fd.Get(), old_.st_mode & 07777);
    try {
        ReadAll(target_.Get(), shown,
                [&](std::string_view bytes) { WriteAll(copy.fd.Get(), bytes, write_); });
    } catch (const FileError& e) {
        throw FileError(std::string(msg::kWriteError), shown, e.Reason());
    }
    if (::fsync(copy.fd.Get()) != 0) {
        throw FileError(std::string(msg::kWriteError), shown, ReasonOf(errno));
    }
    if (const int error = copy.GiveName(backup->name)) throw cannotBackUp(error);
    backup->staged = copy.name;
    backup->slot = copy.slot;
    copy.slot = -1;
    copy.name.clear();
    return backup;
}

}  // namespace velloran
