// Writing a user's file so that it is either replaced whole or left exactly
// as it was, by descriptor.
//
// The target is opened through the kernel, which follows symbolic links and
// applies its protections (permissions, fs.protected_symlinks); from then on
// every step works on that file's descriptor and on its folder's descriptor,
// never on the name again. Before the new file takes the name, the name must
// still lead to the file that was opened; a lock on that file serialises
// writers that take it (two sjisconv runs on one file, the window's save).
//
// Three ways, chosen when the writer is made:
//  - Replace: the bytes go to a file without a name in the target's folder
//    (O_TMPFILE; where the file system lacks it, a hidden named file that
//    SIGINT, SIGTERM and SIGHUP remove), which takes the target's name only
//    once everything is written and flushed. The new file takes the old
//    one's owner, group, permission bits, ACL and extended attributes.
//  - In place: where a new file could not stand for the old one (the target
//    has other hard links; its folder is not writable but the file is; it
//    belongs to an owner or group that the saver cannot give a new file; its
//    extended attributes cannot be copied), the bytes are gathered whole in
//    an unnamed scratch file first, the old bytes are copied aside, and only
//    then is the target overwritten, truncated and flushed; on any failure
//    the old bytes are written back.
//  - Direct: a target that is no regular file (a device, a FIFO, a
//    terminal) is written as it comes, as cat and iconv write it.
// A new content equal to the old one leaves the file, and any backup,
// untouched. A run that replaces many files hands the flush of their
// folders to one FolderSync.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Makes the process fit to open and write files; call once at its start,
// before any file is opened. Descriptors 0, 1 and 2 that are closed are
// opened on /dev/null (against their use, as the GNU tools do it: standard
// input for writing, the others for reading), so that no file opened later
// takes a standard stream's number and receives what is meant for it.
// SIGXFSZ is ignored, so that a write past the file-size limit fails with
// EFBIG and is reported instead of ending the program. False when /dev/null
// cannot be opened.
bool PrepareProcessForFiles();

// Makes the names that replaced files took survive a crash, with one fsync
// of each folder for a whole run instead of one per file. Every new file's
// bytes are flushed before the rename that gives it its name, whether or
// not its folder waits here; what a crash before Flush can lose is a
// rename, and the file then holds its old content, whole.
class FolderSync {
public:
    FolderSync() = default;
    // Flushes what still waits; its failures are then not told: call Flush.
    ~FolderSync();
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;

    // The folder open on dir, shown as name, holds new names to flush. It
    // waits under a descriptor of its own (a folder waits once, however many
    // files it holds); when too many wait, the one that waited longest is
    // flushed to make room.
    void Add(int dir, const std::string& name);
    // Flushes every folder that waits. Returns one FileError (msg::kWriteError,
    // the folder's name, the reason) for each folder that could not be
    // flushed since the last Flush.
    std::vector<FileError> Flush();

private:
    struct Folder {
        dev_t dev;
        ino_t ino;
        int fd;
        std::string name;
    };
    void Sync(int fd, const std::string& name);

    std::vector<Folder> waiting_;
    std::vector<FileError> failures_;
};

class AtomicFileWriter {
public:
    enum class Way { kReplace, kInPlace, kDirect };

    // Opens the file path, or prepares to create it, and locks it (waiting
    // while another writer holds the lock). A symbolic link is followed by
    // the kernel to its final target, which is written, so the link stays a
    // link. An existing regular target must be a file that we may write.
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
    // Makes Commit keep the target's old content under the target's name
    // followed by suffix, in the target's folder, once the new content is
    // ready to take its place. Whatever held that name (another link of the
    // file, an unrelated file, a symbolic link) is replaced, never followed
    // and never written. Nothing is kept when there was no old file.
    void KeepOriginalWithSuffix(std::string suffix) { suffix_ = std::move(suffix); }
    // Makes Commit leave the flush of the folder's new names to sync, which
    // must outlive the writer's Commit; without it Commit flushes the folder
    // itself.
    void DeferFolderSync(FolderSync& sync) { folderSync_ = &sync; }
    // Starts writing the new content to disk and returns at once.
    void StartFlush();
    // Waits until the new content is written to disk, its blocks allocated
    // (not yet durable: the file system's journal may still hold the
    // record of them). Writers of many files wait for theirs all before the
    // first Commit; its flush then makes every one of them durable at once
    // and leaves the flush of the others with nothing to do.
    void WaitFlush();
    // Flushes the new content to disk and puts it in the target's place.
    // Throws FileError with msg::kWriteError when a write or the flush
    // fails, and with msg::kCannotCreate when the target or the backup
    // cannot be made or the name no longer leads to the file that was
    // opened; the target and the backup name are then as they were.
    void Commit();

    Way GetWay() const { return way_; }

    // For converting a file onto itself: the writer's descriptor of the file
    // that Commit replaces, the very file that was opened and locked, to be
    // read from where it stands before Commit. It stays the writer's: valid
    // while the writer lives, never closed by the caller. Throws FileError
    // with msg::kCannotOpen when there is no such file or it may not be read.
    int Original() const;
    // Whether fd reads the file that Commit replaces.
    bool IsOriginal(int fd) const;

private:
    class Descriptor {
    public:
        Descriptor() = default;
        explicit Descriptor(int fd) : fd_(fd) {}
        ~Descriptor() { Reset(); }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int Get() const { return fd_; }
        void Reset(int fd = -1);
        // Closes now; the result of close (0, or -1 with errno).
        int Close();

    private:
        int fd_ = -1;
    };
    struct NewFile;  // a file that the writer makes in the target's folder
    struct Backup;   // the old content staged under the backup name

    bool OpenExisting(int& error);
    void OpenDirect();
    void PrepareNewFile();
    bool FindFolder();
    void OpenFolder(const std::string& folder);
    bool NameLeadsToTarget() const;
    void SyncFolder();
    void ChooseWay();
    bool TakeOwnerModeAndAttributes(int fd) const;
    void Compare(std::string_view bytes);
    void CommitReplace();
    void CommitInPlace();
    std::unique_ptr<Backup> StageBackup(bool byLink);
    [[noreturn]] void ThrowCannotCreate(int error) const;
    [[noreturn]] void ThrowCannotCreate(const std::string& reason) const;
    [[noreturn]] void ThrowWriteError(const std::string& reason) const;

    std::string path_;    // as given, for messages
    std::string folder_;  // the target's folder, as found: "" or ends with "/"
    std::string name_;    // the target's name in its folder
    std::string suffix_;  // of the backup name; empty for none
    WriteFunction write_;
    bool unnamed_;
    Way way_ = Way::kReplace;
    bool exists_ = false;       // there is an old file to replace
    bool readable_ = false;     // target_ may be read
    struct stat old_ {};        // the target as it was opened
    Descriptor dir_;            // the target's folder
    bool dirReadable_ = false;  // dir_ is open for reading, so it can be flushed
    FolderSync* folderSync_ = nullptr;
    Descriptor target_;             // the target: the old file, or the direct output
    std::unique_ptr<NewFile> new_;  // replace: the new content, in the folder
    Descriptor scratch_;            // in place: the new content, elsewhere
    off_t written_ = 0;             // bytes of new content so far
    bool same_ = false;             // so far they are the old file's bytes
    std::unique_ptr<char[]> compareBuffer_;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace velloran
