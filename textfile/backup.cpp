#include "textfile/backup.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "textfile/metadata.h"
#include "textfile/newfile.h"

namespace velloran {

Backup::Backup(int dir, std::string name, std::string shown)
    : dir_(dir), name_(std::move(name)), shown_(std::move(shown)) {}

Backup::~Backup() {
    // Staged and never installed, or its installation undone: the hidden
    // name holds only what the writer made.
    if (state_ == State::kStaged && !staged_.empty()) ::unlinkat(dir_, staged_.c_str(), 0);
}

std::unique_ptr<Backup> Backup::Stage(const Source& source, const std::string& suffix,
                                      bool byLink) {
    std::unique_ptr<Backup> backup(
        new Backup(source.dir, source.name + suffix, source.shown + suffix));
    const auto cannotBackUp = [&](int error) {
        return FileError(FormatMessage(msg::kCannotCreate, backup->shown_), backup->shown_,
                         ReasonOf(error), error);
    };
    for (int attempt = 0; byLink; ++attempt) {
        backup->staged_ = HiddenName(backup->name_);
        backup->held_.Hold(source.dir, backup->staged_);
        if (::linkat(AT_FDCWD, ProcFdPath(source.file).c_str(), source.dir,
                     backup->staged_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return backup;
        }
        const int error = errno;
        backup->held_.Release();
        if (error == EEXIST && attempt < kMaxNameAttempts) continue;
        // No hard links here (or no /proc): a copy stands in.
        backup->staged_.clear();
        if (error != EPERM && error != EXDEV && error != EMLINK && error != EOPNOTSUPP &&
            error != ENOENT) {
            throw cannotBackUp(error);
        }
        break;
    }

    NewFile copy(source.dir);
    if (const int error = copy.Create(backup->name_, source.unnamed)) throw cannotBackUp(error);
    if (source.file < 0) throw cannotBackUp(EACCES);
    // Where the saver may not give the copy the old owner, it is the
    // saver's, with the old permission bits.
    if (!GiveOwnerModeAndAttributes(source.file, source.old, copy.fd.Get())) {
        ::fchmod(copy.fd.Get(), source.old.st_mode & 07777);
    }
    try {
        ReadAll(source.file, backup->shown_,
                [&](std::string_view bytes) { WriteAll(copy.fd.Get(), bytes, source.write); });
    } catch (const FileError& e) {
        throw FileError(std::string(msg::kWriteError), backup->shown_, e.Reason(), e.Errno());
    }
    if (::fsync(copy.fd.Get()) != 0) {
        throw FileError(std::string(msg::kWriteError), backup->shown_, ReasonOf(errno), errno);
    }
    if (const int error = copy.GiveName(backup->name_)) throw cannotBackUp(error);
    backup->staged_ = copy.name;
    backup->held_.Hold(source.dir, backup->staged_);
    copy.Forget();
    return backup;
}

void Backup::Install() {
    if (const int error = InstallOrError()) {
        throw FileError(FormatMessage(msg::kCannotCreate, shown_), shown_, ReasonOf(error), error);
    }
}

// Returns 0 or the errno. A name that is a folder is refused.
int Backup::InstallOrError() {
    struct stat there {};
    if (::fstatat(dir_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(there.st_mode)) {
        return EISDIR;
    }
    if (::renameat2(dir_, staged_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        state_ = State::kCreated;
        held_.Release();
        return 0;
    }
    if (errno == EEXIST &&
        ::renameat2(dir_, staged_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
        state_ = State::kExchanged;
        return 0;
    }
    // A file system without these flags: the former file goes at once.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::renameat(dir_, staged_.c_str(), dir_, name_.c_str()) != 0) return errno;
    state_ = State::kReplaced;
    held_.Release();
    return 0;
}

void Backup::Undo() {
    if (state_ == State::kExchanged &&
        ::renameat2(dir_, staged_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
        state_ = State::kStaged;  // the destructor removes what we made
        return;
    }
    if (state_ == State::kCreated || state_ == State::kReplaced) {
        ::unlinkat(dir_, name_.c_str(), 0);
    }
    state_ = State::kDone;
    held_.Release();
}

void Backup::Finish() {
    if (state_ == State::kExchanged) ::unlinkat(dir_, staged_.c_str(), 0);
    state_ = State::kDone;
    held_.Release();
}

}  // namespace velloran
