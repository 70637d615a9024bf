#include "textfile/atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <utility>

#include "textfile/backup.h"
#include "textfile/filename.h"
#include "textfile/metadata.h"
#include "textfile/newfile.h"

namespace velloran {

namespace {

// Comparisons with the old file go in pieces of this size: small enough for
// the buffer to come from the heap that the next writer reuses, not from
// pages mapped afresh for every file.
constexpr std::size_t kCompareChunk = std::size_t{1} << 16;
// How often the target is opened again when, once locked, its name leads to
// another file (a writer that held the lock has replaced it meanwhile).
constexpr int kMaxReopen = 16;
// How often the new file and the target's name are exchanged while another
// program moves the names about, before the writer gives up and leaves what
// the hidden name holds there. Each exchange takes what the other program
// last put under the name; against one that moves names without a pause, 8
// ran out about once in a hundred runs of the swap test, 64 keeps the work
// bounded and makes that far rarer.
constexpr int kMaxExchanges = 64;

constexpr const char* kReplacedMeanwhile = "replaced by another program meanwhile; left as it is";
constexpr const char* kChangedMeanwhile = "changed while it was converted; left as it is";

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a file's content may differ from when it looked like before: its
// size or its modification time moved.
bool ContentMoved(const struct stat& now, const struct stat& before) {
    return now.st_size != before.st_size || !SameTime(now.st_mtim, before.st_mtim);
}

// How often, a millisecond apart, the writer asks for the lease on a file
// that another program holds open for writing (a shell's >> holds it only
// while it writes a line), before it leaves the file as it is.
constexpr int kLeaseTries = 200;
constexpr auto kLeaseWait = std::chrono::milliseconds(1);

constexpr const char* kOpenForWriting =
    "open for writing by another program; left as it is";

}  // namespace

// A read lease on a file open for reading only. While it is held, a program
// that opens the file for writing (or to truncate it) waits until the lease
// is let go, and the holder can tell that one tried. Without leases (the
// file system lacks them, the saver neither owns the file nor may lease
// it) nothing is held, and the replace relies on its looks alone.
class ReadLease {
public:
    explicit ReadLease(int fd) : fd_(fd) {
        if (fd < 0) return;
        IgnoreLeaseSignal();
        for (int tries = 1;; ++tries) {
            if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
                held_ = true;
                return;
            }
            // Another program has the file open for writing.
            if (errno != EAGAIN) return;
            if (tries >= kLeaseTries) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(kLeaseWait);
        }
    }
    ~ReadLease() {
        if (held_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    // The file stayed open for writing however long the lease was asked for.
    bool Busy() const { return busy_; }
    // Another program has tried to open the file for writing since the
    // lease was taken: it waits, holding the old file.
    bool Broken() const { return held_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK; }

private:
    // The kernel tells a lease's holder of a break with SIGIO, whose
    // default action ends the program; the writer asks instead.
    static void IgnoreLeaseSignal() {
        static std::once_flag once;
        std::call_once(once, [] {
            struct sigaction old {};
            if (::sigaction(SIGIO, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
                old.sa_handler == SIG_DFL) {
                ::signal(SIGIO, SIG_IGN);
            }
        });
    }

    int fd_;
    bool held_ = false;
    bool busy_ = false;
};

// ---- opening ----

void AtomicFileWriter::ThrowCannotCreate(int error) const {
    ThrowCannotCreate(ReasonOf(error), error);
}

void AtomicFileWriter::ThrowCannotCreate(const std::string& reason, int error) const {
    throw FileError(FormatMessage(msg::kCannotCreate, path_), path_, reason, error);
}

void AtomicFileWriter::ThrowWriteError(const std::string& reason, int error) const {
    throw FileError(std::string(msg::kWriteError), path_, reason, error);
}

AtomicFileWriter::AtomicFileWriter(std::string path, Setup setup)
    : path_(std::move(path)), setup_(std::move(setup)) {
    if (path_.empty()) ThrowCannotCreate(ENOENT);
    Open();
}

AtomicFileWriter::AtomicFileWriter(int dir, std::string name, std::string shown, Setup setup)
    : path_(std::move(shown)), name_(std::move(name)), setup_(std::move(setup)), inFolder_(true) {
    folder_ = FolderPart(path_);
    dir_.Reset(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!dir_) ThrowCannotCreate(errno);
    // A walk opens its folders for reading, so they can be flushed.
    dirReadable_ = true;
    Open();
}

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::Open() {
    for (int attempt = 0;; ++attempt) {
        exists_ = false;
        cannotWrite_.reset();
        int error = 0;
        if (OpenExisting(error)) {
            if (setup_.beforeLock) setup_.beforeLock(old_);
            // One writer at a time; the one we waited for may have replaced
            // the file meanwhile, and then its new file is the target, or
            // written it in place, and what it holds now is what counts.
            if (::flock(target_.Get(), LOCK_EX | LOCK_NB) != 0) {
                while (::flock(target_.Get(), LOCK_EX) != 0) {
                    if (errno != EINTR) ThrowCannotCreate(errno);
                }
                if (::fstat(target_.Get(), &old_) != 0) ThrowCannotCreate(errno);
            }
            if (inFolder_ ? NameLeadsToTarget() : FindFolder()) break;
        } else if (error == ENOENT) {
            if (inFolder_) ThrowCannotCreate(ENOENT);
            PrepareNewFile();
            break;
        } else if (error == ENXIO) {
            if (inFolder_) ThrowCannotCreate("not a regular file");
            OpenDirect();
            return;
        }
        // The name changed between the look and the open, or while we
        // waited for the lock: look again.
        if (attempt >= kMaxReopen) ThrowCannotCreate(kReplacedMeanwhile);
        target_.Reset();
        if (!inFolder_) dir_.Reset();
    }
    if (!cannotWrite_) {
        try {
            ChooseWay();
        } catch (const FileError& e) {
            // Nothing that an unchanged content needs is missing.
            if (!exists_ || !readable_) throw;
            cannotWrite_ = e;
        }
    }
    same_ = exists_ && readable_;
}

// Opens the target, for reading (for writing where it may not be read).
// True with an existing regular file. False with error ENOENT when there is none, ENXIO
// when the target is something else (a device, a FIFO), EAGAIN when the
// name changed between the look and the open. A target that may be read
// but not written is opened for reading, and fails once it would have to
// be written. Throws when the target can be neither read nor written.
bool AtomicFileWriter::OpenExisting(int& error) {
    // A look first: a FIFO must not be opened for reading and writing,
    // which would wake a reader waiting for a writer only to leave it at
    // the end of its input once closed again.
    struct stat named {};
    const int looked = inFolder_
                           ? ::fstatat(dir_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW)
                           : ::stat(path_.c_str(), &named);
    if (looked != 0) {
        if (errno != ENOENT) ThrowCannotCreate(errno);
        error = ENOENT;
        return false;
    }
    if (S_ISDIR(named.st_mode)) ThrowCannotCreate(EISDIR);
    if (!S_ISREG(named.st_mode)) {
        error = ENXIO;
        return false;
    }
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (inFolder_ ? O_NOFOLLOW : 0);
    // For reading only: a replace never writes the old file, and a reader
    // can hold the lease that keeps other writers out while the names are
    // exchanged. A file that may be written but not read is opened for
    // writing.
    int fd = OpenTarget(O_RDONLY | flags);
    readable_ = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = OpenTarget(O_WRONLY | flags);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENXIO && errno != ELOOP) ThrowCannotCreate(errno);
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
    if ((old_.st_mode & 0222) == 0) {
        CannotWrite(EACCES);
    } else if (readable_ && !MayWrite()) {
        CannotWrite(errno);
    }
    exists_ = true;
    return true;
}

int AtomicFileWriter::OpenTarget(int flags) const {
    return inFolder_ ? ::openat(dir_.Get(), name_.c_str(), flags) : ::open(path_.c_str(), flags);
}

// Whether the saver may write the file open on target_ as the kernel
// decides it (permissions, a read-only mount, an immutable file): asked of
// the open file itself, through /proc, else of its name. False with errno.
bool AtomicFileWriter::MayWrite() const {
    if (::faccessat(AT_FDCWD, ProcFdPath(target_.Get()).c_str(), W_OK, AT_EACCESS) == 0) {
        return true;
    }
    if (errno != ENOENT) return false;
    return inFolder_ ? ::faccessat(dir_.Get(), name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
                     : ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) == 0;
}

// A descriptor for writing the file open on target_, the same file: opened
// again through /proc, else by its name and checked.
int AtomicFileWriter::OpenForWriting() const {
    constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!readable_) return ::fcntl(target_.Get(), F_DUPFD_CLOEXEC, 0);
    int fd = ::open(ProcFdPath(target_.Get()).c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenTarget(kFlags | (inFolder_ ? O_NOFOLLOW : 0));
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !SameFile(info, old_))) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

void AtomicFileWriter::CannotWrite(int error) {
    cannotWrite_.emplace(FormatMessage(msg::kCannotCreate, path_), path_, ReasonOf(error), error);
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
        if (!target_) ThrowCannotCreate(errno);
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
        const int error = new_->Create(name_, setup_.unnamed);
        if (error == 0 &&
            (!exists_ || GiveOwnerModeAndAttributes(target_.Get(), old_, new_->fd.Get()))) {
            return;
        }
        new_.reset();
        // The folder refuses a new file, but the file itself may be written.
        if (error != 0 && (!exists_ || (error != EACCES && error != EPERM))) {
            ThrowCannotCreate(error);
        }
    }
    way_ = Way::kInPlace;
    writable_.Reset(OpenForWriting());
    if (!writable_) ThrowCannotCreate(errno);
    scratch_.Reset(OpenScratch());
    if (!scratch_) {
        ThrowCannotCreate("no scratch file in the temporary folder: " + ReasonOf(errno), errno);
    }
}

int AtomicFileWriter::Original() const {
    const auto cannotOpen = [&](int error) {
        return FileError(FormatMessage(msg::kCannotOpen, path_), path_, ReasonOf(error), error);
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
    if (cannotWrite_) {
        if (!same_) {
            failed_ = true;
            throw *cannotWrite_;
        }
        written_ += static_cast<off_t>(bytes.size());
        return;
    }
    const int to = way_ == Way::kDirect    ? target_.Get()
                   : way_ == Way::kInPlace ? scratch_.Get()
                                           : new_->fd.Get();
    try {
        WriteAll(to, bytes, setup_.write);
    } catch (const FileError& e) {
        failed_ = true;
        ThrowWriteError(e.Reason(), e.Errno());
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
    if (failed_ || committed_ || same_ || way_ != Way::kReplace || !new_) return;
    // A failure shows again in Commit's fsync, which reports it.
    ::sync_file_range(new_->fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFileWriter::WaitFlush() {
    if (failed_ || committed_ || same_ || way_ != Way::kReplace || !new_) return;
    ::sync_file_range(
        new_->fd.Get(), 0, 0,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void AtomicFileWriter::Commit() {
    if (failed_ || committed_) ThrowWriteError("the file is already written or failed");
    failed_ = true;  // until everything below has succeeded
    // Equal to what the file holds (it may have grown since it was opened,
    // by what was converted too).
    struct stat now {};
    const bool unchanged =
        same_ && (old_.st_size == written_ ||
                  (::fstat(target_.Get(), &now) == 0 && now.st_size == written_));
    try {
        if (!unchanged && cannotWrite_) throw *cannotWrite_;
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

// Throws when the target's content changed since it was opened and locked:
// another program wrote to it, and its bytes would be lost. (A change of
// its status alone, such as a new link or mode, loses nothing.)
void AtomicFileWriter::CheckUnchanged() const {
    if (!exists_) return;
    struct stat now {};
    if (::fstat(target_.Get(), &now) != 0) ThrowCannotCreate(errno);
    if (ContentMoved(now, old_)) ThrowCannotCreate(kChangedMeanwhile);
}

void AtomicFileWriter::CommitReplace() {
    NewFile& file = *new_;
    if (::fsync(file.fd.Get()) != 0) ThrowWriteError(ReasonOf(errno), errno);
    if (const int error = file.GiveName(name_)) ThrowCannotCreate(error);
    struct stat mine {};
    if (::fstat(file.fd.Get(), &mine) != 0) ThrowCannotCreate(errno);
    if (file.fd.Close() != 0) ThrowWriteError(ReasonOf(errno), errno);
    if (!exists_) return PutNewName(file);

    std::unique_ptr<Backup> backup;
    if (!suffix_.empty()) backup = StageBackup(true);
    // From here on no other program gets the old file open for writing
    // unnoticed.
    const ReadLease lease(readable_ ? target_.Get() : -1);
    if (lease.Busy()) ThrowCannotCreate(kOpenForWriting);
    CheckUnchanged();
    {
        SignalsDeferred deferred;
        if (backup) backup->Install();
        try {
            Exchange(file, mine, lease);
        } catch (...) {
            if (backup) backup->Undo();
            throw;
        }
        if (backup) backup->Finish();
    }
    // The new name made durable; the content already is.
    SyncFolder();
}

// A file that did not exist when the writer was made takes its name, which
// another program may not have taken meanwhile.
void AtomicFileWriter::PutNewName(NewFile& file) {
    {
        SignalsDeferred deferred;
        if (::renameat2(dir_.Get(), file.name.c_str(), dir_.Get(), name_.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) ThrowCannotCreate(kReplacedMeanwhile);
            if ((errno != EINVAL && errno != ENOSYS) ||
                ::renameat(dir_.Get(), file.name.c_str(), dir_.Get(), name_.c_str()) != 0) {
                ThrowCannotCreate(errno);
            }
        }
        file.Forget();
    }
    SyncFolder();
}

// Puts the new file (mine), under its hidden name, in the target's place
// where the name leads to the file that was opened, whatever another
// program does to the names meanwhile: the two names are exchanged in one
// step, and what came out under the hidden name tells what the new file
// took the place of. Was it the old file, unchanged and with no writer
// waiting for it (lease), the old file goes. Was it another file, the
// names are exchanged again, until the new file comes back (then nothing
// is replaced) or the old one comes out in its place. No file but the old
// one and the writer's own is ever removed. Throws, the new file gone,
// when the target is left as it was.
void AtomicFileWriter::Exchange(NewFile& file, const struct stat& mine, const ReadLease& lease) {
    const char* hidden = file.name.c_str();
    if (::renameat2(dir_.Get(), hidden, dir_.Get(), name_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) ThrowCannotCreate(errno);
        // A file system that cannot exchange names: the look and the
        // rename are two steps.
        if (!NameLeadsToTarget()) ThrowCannotCreate(kReplacedMeanwhile);
        if (::renameat(dir_.Get(), hidden, dir_.Get(), name_.c_str()) != 0) ThrowCannotCreate(errno);
        file.Forget();
        return;
    }
    bool holdingMine = true;  // what the hidden name held before the exchange
    const char* why = kReplacedMeanwhile;
    for (int exchanges = 1;; ++exchanges) {
        struct stat out {};
        if (::fstatat(dir_.Get(), hidden, &out, AT_SYMLINK_NOFOLLOW) != 0) {
            // Another program took away what came out: nothing is ours to undo.
            file.Forget();
            ThrowCannotCreate(kReplacedMeanwhile);
        }
        if (SameFile(out, mine)) {
            file.Drop();
            ThrowCannotCreate(why);
        }
        if (holdingMine && SameFile(out, old_)) {
            if (!ContentMoved(out, old_) && !lease.Broken()) {
                ::unlinkat(dir_.Get(), hidden, 0);
                file.Forget();
                return;
            }
            // Written to, or about to be: the old file gets its name back.
            why = kChangedMeanwhile;
        }
        if (exchanges >= kMaxExchanges) {
            // What the hidden name holds now is not the writer's to remove.
            const std::string kept = folder_ + file.name;
            file.Forget();
            ThrowCannotCreate("replaced by another program meanwhile; its file is left as " + kept);
        }
        if (::renameat2(dir_.Get(), hidden, dir_.Get(), name_.c_str(), RENAME_EXCHANGE) != 0) {
            const std::string kept = folder_ + file.name;
            file.Forget();
            ThrowCannotCreate(ReasonOf(errno) + "; the file that took its place is left as " + kept);
        }
        holdingMine = false;
    }
}

void AtomicFileWriter::CommitInPlace() {
    // The old bytes aside first: without them nothing is touched.
    const auto cannotKeep = [&](const std::string& reason, int error) {
        ThrowWriteError("cannot keep the old content: " + reason, error);
    };
    if (!readable_) cannotKeep(ReasonOf(EACCES), EACCES);
    CheckUnchanged();
    UniqueFd old(OpenScratch());
    if (!old) cannotKeep(ReasonOf(errno), errno);
    try {
        ReadAll(target_.Get(), path_,
                [&](std::string_view bytes) { WriteAll(old.Get(), bytes, ::write); });
    } catch (const FileError& e) {
        cannotKeep(e.Reason(), e.Errno());
    }
    std::unique_ptr<Backup> backup;
    if (!suffix_.empty()) backup = StageBackup(false);

    SignalsDeferred deferred;
    CheckUnchanged();
    if (backup) backup->Install();
    try {
        Overwrite(writable_.Get(), scratch_.Get(), path_, setup_.write);
    } catch (const FileError& e) {
        try {
            Overwrite(writable_.Get(), old.Get(), path_, setup_.write);
        } catch (const FileError& again) {
            // The backup, if any, is now the one whole copy of the old text.
            if (backup) backup->Finish();
            ThrowWriteError(
                e.Reason() + "; the old content could not be written back: " + again.Reason(),
                e.Errno());
        }
        if (backup) backup->Undo();
        ThrowWriteError(e.Reason(), e.Errno());
    }
    if (backup) {
        backup->Finish();
        SyncFolder();
    }
}

std::unique_ptr<Backup> AtomicFileWriter::StageBackup(bool byLink) const {
    const Backup::Source source{dir_.Get(),          name_, folder_ + name_,
                                readable_ ? target_.Get() : -1,
                                old_,                setup_.unnamed, setup_.write};
    return Backup::Stage(source, suffix_, byLink);
}

}  // namespace velloran
