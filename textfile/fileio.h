// The error of a file operation, and the reads and writes that every part
// of the writer shares.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace velloran {

// A failure of a file operation. what() is the platform's message, shown by
// the window; Name() is the file concerned (empty for standard output) and
// Reason() says why in English (the system's strerror text or our own), for
// sjisconv's "sjisconv: NAME: REASON". Errno() is the system's error number
// where one caused it, else 0.
class FileError : public Error {
public:
    FileError(const std::string& message, std::string name, std::string reason, int error = 0)
        : Error(message), name_(std::move(name)), reason_(std::move(reason)), errno_(error) {}
    const std::string& Name() const { return name_; }
    const std::string& Reason() const { return reason_; }
    int Errno() const { return errno_; }
    // Whether the process or the system ran out of file descriptors.
    bool OutOfDescriptors() const { return errno_ == EMFILE || errno_ == ENFILE; }

private:
    std::string name_;
    std::string reason_;
    int errno_;
};

// The system's text for an errno.
std::string ReasonOf(int error);

// The system call that writes; a parameter so that tests can make writes
// fail as a full disk would.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of bytes to fd, retrying short writes. Throws FileError with
// msg::kWriteError and no name when a write fails or makes no progress.
void WriteAll(int fd, std::string_view bytes, const WriteFunction& write = ::write);

// Hands the bytes of from, from its start to its end, to take in pieces.
// Returns the number of bytes read; throws FileError (msg::kWriteError,
// name) when a read fails.
off_t ReadAll(int from, const std::string& name,
              const std::function<void(std::string_view)>& take);

// Overwrites to from its start with all of from and cuts it to that
// length, then flushes it to disk. Throws FileError (msg::kWriteError,
// name) on failure.
void Overwrite(int to, int from, const std::string& name, const WriteFunction& write);

// A file without a name in the system's temporary folder, for bytes that
// must not stay anywhere once the program ends. Returns -1 with errno set
// when none can be made.
int OpenScratch();

// The name of fd under /proc/self/fd, through which a file open without a
// name can be given one.
std::string ProcFdPath(int fd);

// The name under which the kernel knows the file open on fd; false when
// /proc cannot tell.
bool NameOfOpenFile(int fd, std::string& name);

}  // namespace velloran
