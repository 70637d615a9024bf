#include "textfile/newfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "textfile/fileio.h"

namespace velloran {

namespace {

// Whether /proc/self/fd names the process's open files (it does wherever
// /proc is mounted, which does not change while the program runs): looked
// up once, with fd.
bool ProcNamesOpenFiles(int fd) {
    static const bool mounted = ::access(ProcFdPath(fd).c_str(), F_OK) == 0;
    return mounted;
}

}  // namespace

int NewFile::Create(const std::string& base, bool unnamed, bool readable) {
    const int access = readable ? O_RDWR : O_WRONLY;
    if (unnamed) {
        const int made = ::openat(dir, ".", O_TMPFILE | access | O_CLOEXEC, 0666);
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
        held.Hold(dir, name);
        const int made = ::openat(dir, name.c_str(), O_CREAT | O_EXCL | access | O_CLOEXEC, 0666);
        if (made >= 0) {
            fd.Reset(made);
            return 0;
        }
        const int error = errno;
        Forget();
        if (error != EEXIST || attempt >= kMaxNameAttempts) return error;
    }
}

int NewFile::GiveName(const std::string& base) {
    for (int attempt = 0; name.empty(); ++attempt) {
        name = HiddenName(base);
        held.Hold(dir, name);
        if (::linkat(AT_FDCWD, ProcFdPath(fd.Get()).c_str(), dir, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        const int error = errno;
        Forget();
        if (error != EEXIST || attempt >= kMaxNameAttempts) return error;
    }
    return 0;
}

void NewFile::Forget() {
    name.clear();
    held.Release();
}

void NewFile::Drop() {
    fd.Reset();
    if (!name.empty()) ::unlinkat(dir, name.c_str(), 0);
    Forget();
}

}  // namespace velloran
