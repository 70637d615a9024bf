/*
 * Reads, copies and writes files through descriptors, turning failed reads and writes into
 * FileError. Overwrite drives ReadAll, whose chunks go through WriteAll to the target, so a copy
 * holds one chunk in memory at a time. WriteAll knows no file name, so Overwrite catches its error
 * and throws it again with one. OpenScratch and NameOfOpenFile report failure by their return
 * value instead.
 */
#include "textfile/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace velloran {

namespace {
// Copies go in pieces of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 18;
}  // namespace

std::string ReasonOf(int error) { return std::strerror(error); }

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool NameOfOpenFile(int fd, std::string& name) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(ProcFdPath(fd).c_str(), buffer.data(), buffer.size());
    // A result that fills the buffer may have been cut short, so it counts as failure, as does a
    // name like "pipe:[123]" that is no path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return false;
    name.assign(buffer.data(), static_cast<std::size_t>(n));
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
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            throw FileError(std::string(msg::kWriteError), "", ReasonOf(error), error);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

off_t ReadAll(int from, const std::string& name,
              const std::function<void(std::string_view)>& take) {
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    off_t at = 0;
    for (;;) {
        // pread leaves the descriptor's own offset alone, so reading starts at byte 0 wherever
        // from stands.
        const ssize_t n = ::pread(from, buffer.get(), kCopyChunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno), errno);
        if (n == 0) return at;
        take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        at += n;
    }
}

void Overwrite(int to, int from, const std::string& name, const WriteFunction& write) {
    if (::lseek(to, 0, SEEK_SET) != 0) {
        throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno), errno);
    }
    const off_t size = ReadAll(from, name, [&](std::string_view bytes) {
        try {
            WriteAll(to, bytes, write);
        } catch (const FileError& e) {
            throw FileError(e.what(), name, e.Reason(), e.Errno());
        }
    });
    // With 10 old bytes and 4 new ones, bytes 4 to 9 would remain without the cut.
    if (::ftruncate(to, size) != 0 || ::fsync(to) != 0) {
        throw FileError(std::string(msg::kWriteError), name, ReasonOf(errno), errno);
    }
}

int OpenScratch() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is unsupported lead to the named file below; others,
    // such as EACCES, go straight to the caller.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string pattern = std::string(dir) + "/velloran-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // Once unlinked, the file lives only until its last descriptor is closed.
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

}  // namespace velloran
