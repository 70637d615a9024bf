/*
 * Gathers folders by device and inode, each under a duplicated descriptor, and fsyncs them
 * together in Flush. Add falls back to an immediate Sync when it cannot queue a folder. Sync
 * records a failure in failures_ instead of throwing it, and Flush hands that list over and leaves
 * it empty.
 */
#include "textfile/folderflush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace velloran {

FolderSync::~FolderSync() {
    for (const Folder& folder : waiting_) {
        ::fsync(folder.fd);
        ::close(folder.fd);
    }
}

void FolderSync::Add(int dir, const std::string& name) {
    struct stat info {};
    if (::fstat(dir, &info) != 0) return Sync(dir, name);
    for (const Folder& folder : waiting_) {
        // The folder's later fsync covers this new name too.
        if (folder.dev == info.st_dev && folder.ino == info.st_ino) return;
    }
    // The duplicate stays open after the caller closes dir; the 3 keeps it clear of the standard
    // streams.
    const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Sync(dir, name);
    try {
        if (waiting_.size() >= kMaxWaitingFolders) {
            Sync(waiting_.front().fd, waiting_.front().name);
            ::close(waiting_.front().fd);
            waiting_.erase(waiting_.begin());
        }
        waiting_.push_back({info.st_dev, info.st_ino, fd, name});
    } catch (const std::bad_alloc&) {
        Sync(fd, name);
        ::close(fd);
    }
}

std::vector<FileError> FolderSync::Flush() {
    for (const Folder& folder : waiting_) {
        Sync(folder.fd, folder.name);
        ::close(folder.fd);
    }
    waiting_.clear();
    return std::exchange(failures_, {});
}

void FolderSync::Sync(int fd, const std::string& name) {
    if (::fsync(fd) == 0) return;
    failures_.emplace_back(std::string(msg::kWriteError), name,
                           "cannot flush the folder: " + ReasonOf(errno), errno);
}

}  // namespace velloran
