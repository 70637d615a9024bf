// Writing a user's file so that it is either replaced whole or left exactly
// as it was: the bytes go to a temporary file beside it, which takes the
// file's place only once everything has been written and flushed.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velloran {

// The system call that writes; a parameter so that tests can make writes
// fail as a full disk would.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of bytes to fd, retrying short writes. Throws Error with
// msg::kWriteError when a write fails or makes no progress.
void WriteAll(int fd, std::string_view bytes, const WriteFunction& write = ::write);

class AtomicFileWriter {
public:
    // Prepares to replace the file path, or to create it. A symbolic link
    // is followed to its final target, which is replaced, so the link stays
    // a link. An existing target must be a regular file that we may write;
    // the new file keeps its permission bits. Throws Error with
    // msg::kCannotCreate when any of this fails or the temporary file
    // cannot be created.
    explicit AtomicFileWriter(std::string path, WriteFunction write = ::write);
    // Without a successful Commit the temporary file is removed and the
    // target stays as it was.
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends bytes to the new content. Throws Error with msg::kWriteError
    // when not all of them are written (a full disk); the writer is then
    // spent and Commit fails too.
    void Write(std::string_view bytes);
    // Flushes the new content to disk and puts it in the target's place.
    // Throws Error with msg::kWriteError when the flush fails, and with
    // msg::kCannotCreate when the target cannot be replaced.
    void Commit();

    // The file that is replaced: the given name with symbolic links followed.
    const std::string& Target() const { return target_; }

private:
    std::string path_;    // as given, for messages
    std::string target_;  // after following symbolic links
    std::string temp_;
    WriteFunction write_;
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace velloran
