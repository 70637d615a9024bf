// Writing a user's file so that it is either replaced whole or left exactly
// as it was.
//
// Two ways, chosen when the writer is made:
//  - Replace: the bytes go to a file without a name in the target's folder
//    (O_TMPFILE; where the file system lacks it, a hidden named file that
//    SIGINT, SIGTERM and SIGHUP remove), which is given a name and renamed
//    over the target only once everything is written and flushed. The new
//    file takes the old one's permission bits, owner and group.
//  - In place: where a new file could not stand for the old one (the target
//    has other hard links; its folder is not writable but the file is; it
//    belongs to an owner or group that the saver cannot give a new file),
//    the bytes are gathered whole in an unnamed scratch file first, the old
//    bytes are copied aside, and only then is the target overwritten,
//    truncated and flushed; on any failure the old bytes are written back.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace velloran {

// A failure of a file operation. what() is the platform's message, shown by
// the window; Name() is the file concerned (empty for standard output) and
// Reason() says why in English (the system's strerror text or our own), for
// sjisconv's "sjisconv: NAME: REASON".
class FileError : public Error {
public:
    FileError(const std::string& message, std::string name, std::string reason)
        : Error(message), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& Name() const { return name_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string name_;
    std::string reason_;
};

// The system call that writes; a parameter so that tests can make writes
// fail as a full disk would.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of bytes to fd, retrying short writes. Throws FileError with
// msg::kWriteError and no name when a write fails or makes no progress.
void WriteAll(int fd, std::string_view bytes, const WriteFunction& write = ::write);

class AtomicFileWriter {
public:
    enum class Way { kReplace, kInPlace };

    // Prepares to replace the file path, or to create it. A symbolic link
    // is followed to its final target, which is written, so the link stays
    // a link. An existing target must be a regular file that we may write.
    // Throws FileError with msg::kCannotCreate when any of this fails or no
    // place for the new bytes can be made. Changes nothing on disk that
    // anyone could see. unnamed: try a file without a name first (tests turn
    // it off to take the road of file systems that lack O_TMPFILE).
    explicit AtomicFileWriter(std::string path, WriteFunction write = ::write, bool unnamed = true);
    // Without a successful Commit the target stays as it was and nothing
    // that the writer made is left.
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends bytes to the new content. Throws FileError with
    // msg::kWriteError when not all of them are written (a full disk); the
    // writer is then spent and Commit fails too.
    void Write(std::string_view bytes);
    // Makes Commit keep the target's old content under the name backup
    // (replacing a file of that name) before it replaces the target: as a
    // hard link to the old file where the target is replaced, as a copy with
    // its permission bits where it is written in place. Nothing is kept when
    // there was no old file.
    void KeepOriginalAs(std::string backup) { backup_ = std::move(backup); }
    // Flushes the new content to disk and puts it in the target's place.
    // Throws FileError with msg::kWriteError when a write or the flush
    // fails, and with msg::kCannotCreate when the target or the backup
    // cannot be made; the target is then as it was.
    void Commit();

    // The file that is written: the given name with symbolic links followed.
    const std::string& Target() const { return target_; }
    Way GetWay() const { return way_; }

private:
    int OpenTemporary();
    bool TakeOwnerAndMode();
    void DropTemporary();
    void OpenInPlace();
    void CommitReplace();
    void CommitInPlace();
    void BackUpByLink();
    void BackUpByCopy(int from);
    [[noreturn]] void ThrowCannotCreate(int error) const;
    [[noreturn]] void ThrowWriteError(const std::string& reason) const;

    std::string path_;    // as given, for messages
    std::string target_;  // after following symbolic links
    std::string backup_;
    WriteFunction write_;
    bool unnamed_;
    Way way_ = Way::kReplace;
    bool exists_ = false;
    struct stat old_ {};  // the target as it was found
    int fd_ = -1;         // the new content: in the folder, or scratch
    std::string temp_;    // its name, while it has one
    int tempSlot_ = -1;   // its place among the names removed on a signal
    int targetFd_ = -1;   // in place: the target, open for writing
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace velloran
