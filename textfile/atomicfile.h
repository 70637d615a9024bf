// Writing a user's file so that it is either replaced whole or left exactly
// as it was, by descriptor.
//
// The target is opened through the kernel, which follows symbolic links and
// applies its protections (permissions, fs.protected_symlinks), or within a
// folder already open, where a link is never followed; from then on every
// step works on that file's descriptor and on its folder's descriptor,
// never on the name again. The new file takes the name only where the name
// leads to the file that was opened, decided atomically: the two names are
// exchanged, what came out is looked at, and a file that is not the one
// opened gets its name back. A lock on the target serialises writers that
// take it (two sjisconv runs on one file, the window's save).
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
// untouched; so a file that cannot be written (read-only, immutable, on a
// read-only mount) fails only once a byte differs. A file that changed
// after it was opened (another program wrote to it) is not replaced. A run
// that replaces many files hands the flush of their folders to one
// FolderSync.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/descriptor.h"
#include "textfile/fileio.h"
#include "textfile/folderflush.h"

namespace velloran {

struct NewFile;
class Backup;
class ReadLease;

// How a writer is set up.
struct WriterSetup {
    WriteFunction write = ::write;
    // Try a file without a name first (tests turn it off to take the road
    // of file systems that lack O_TMPFILE).
    bool unnamed = true;
    // Called with the status of an existing target once it is open and
    // before it is locked, so that a caller that holds the lock of that
    // file in another writer can let it go first.
    std::function<void(const struct stat&)> beforeLock;
};

class AtomicFileWriter {
public:
    enum class Way { kReplace, kInPlace, kDirect };

    using Setup = WriterSetup;

    // Opens the file path, or prepares to create it, and locks it (waiting
    // while another writer holds the lock). A symbolic link is followed by
    // the kernel to its final target, which is written, so the link stays a
    // link. Throws FileError with msg::kCannotCreate when the target cannot
    // be opened or locked, or is a folder. Changes nothing on disk that
    // anyone could see.
    explicit AtomicFileWriter(std::string path, Setup setup = {});
    // The existing regular file name in the folder open for reading on dir
    // (which the writer does not keep: it takes a descriptor of its own),
    // shown as shown in messages. A name that is a symbolic link or no regular file
    // is refused.
    AtomicFileWriter(int dir, std::string name, std::string shown, Setup setup = {});
    // Without a successful Commit the target stays as it was and nothing
    // that the writer made is left.
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends bytes to the new content. Throws FileError with
    // msg::kWriteError when not all of them are written (a full disk), and
    // with msg::kCannotCreate when they differ from the old content of a
    // target that cannot be written; the writer is then spent and Commit
    // fails too.
    void Write(std::string_view bytes);
    // Makes Commit keep the target's old content under the target's name
    // followed by suffix, in the target's folder, once the new content is
    // ready to take its place. Nothing is kept when there was no old file.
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
    // cannot be made, the name no longer leads to the file that was opened,
    // or that file changed since; the target and the backup name are then
    // as they were.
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
    // The device and inode of the file that Commit replaces, as opened.
    dev_t Device() const { return old_.st_dev; }
    ino_t Inode() const { return old_.st_ino; }

private:
    void Open();
    bool OpenExisting(int& error);
    int OpenTarget(int flags) const;
    bool MayWrite() const;
    int OpenForWriting() const;
    void OpenDirect();
    void PrepareNewFile();
    bool FindFolder();
    void OpenFolder(const std::string& folder);
    bool NameLeadsToTarget() const;
    void SyncFolder();
    void ChooseWay();
    void CannotWrite(int error);
    void CheckUnchanged() const;
    void Compare(std::string_view bytes);
    void CommitReplace();
    void PutNewName(NewFile& file);
    void Exchange(NewFile& file, const struct stat& mine, const ReadLease& lease);
    void CommitInPlace();
    std::unique_ptr<Backup> StageBackup(bool byLink) const;
    [[noreturn]] void ThrowCannotCreate(int error) const;
    [[noreturn]] void ThrowCannotCreate(const std::string& reason, int error = 0) const;
    [[noreturn]] void ThrowWriteError(const std::string& reason, int error = 0) const;

    std::string path_;    // as given, for messages
    std::string folder_;  // the target's folder, as shown: "" or ends with "/"
    std::string name_;    // the target's name in its folder
    std::string suffix_;  // of the backup name; empty for none
    Setup setup_;
    bool inFolder_ = false;     // opened within a folder: links are not followed
    Way way_ = Way::kReplace;
    bool exists_ = false;       // there is an old file to replace
    bool readable_ = false;     // target_ may be read
    struct stat old_ {};        // the target as it was opened
    UniqueFd dir_;              // the target's folder
    bool dirReadable_ = false;  // dir_ is open for reading, so it can be flushed
    FolderSync* folderSync_ = nullptr;
    UniqueFd target_;               // the target: the old file, or the direct output
    UniqueFd writable_;             // in place: the old file, for writing
    std::unique_ptr<NewFile> new_;  // replace: the new content, in the folder
    UniqueFd scratch_;              // in place: the new content, elsewhere
    // Why the new content has nowhere to go: the target cannot be written.
    // That fails only once the new content differs from the old.
    std::optional<FileError> cannotWrite_;
    off_t written_ = 0;             // bytes of new content so far
    bool same_ = false;             // so far they are the old file's bytes
    std::unique_ptr<char[]> compareBuffer_;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace velloran
