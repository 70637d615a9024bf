// Makes the names that replaced files took survive a crash, with one fsync
// of each folder for a whole run instead of one per file. Every new file's
// bytes are flushed before the rename that gives it its name, whether or
// not its folder waits here; what a crash before Flush can lose is a
// rename, and the file then holds its old content, whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "textfile/fileio.h"
#include "textfile/tempname.h"

namespace velloran {

class FolderSync {
public:
    // How many folders wait at most, each under a descriptor: as many as
    // the writers that may wait to be put in place.
    static constexpr std::size_t kMaxWaitingFolders = kMaxWaitingWriters;

    FolderSync() = default;
    // Flushes what still waits; its failures are then not told: call Flush.
    ~FolderSync();
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;

    // The folder open on dir, shown as name, holds new names to flush. It
    // waits under a descriptor of its own (a folder waits once, however many
    // files it holds); when too many wait, the one that waited longest is
    // flushed to make room, and without a descriptor to spare the folder is
    // flushed at once.
    void Add(int dir, const std::string& name);
    // Flushes every folder that waits, giving their descriptors back.
    // Returns one FileError (msg::kWriteError, the folder's name, the
    // reason) for each folder that could not be flushed since the last
    // Flush.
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

}  // namespace velloran
