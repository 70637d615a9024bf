// A walk of a folder tree by descriptor, as rm -r and chmod -R walk it.
//
// Every folder is opened from its parent's descriptor, never following a
// symbolic link, and must be the folder that the parent listed (the same
// device and inode); every file is handed on with its folder's descriptor,
// so that no name is resolved from the top again and no other program's
// renames can lead the walk out of the tree. A folder that turns out to be
// another one than the one listed is passed over with a message. The walk
// has no depth limit: it keeps the descriptors of the folders nearest to
// the one it walks, and opens a farther one again from its child ("..",
// checked to be the same folder) when it comes back to it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/descriptor.h"
#include "textfile/fileio.h"

namespace velloran {

class FolderWalk {
public:
    // A regular file met in the walk. dir is its folder's descriptor, valid
    // while the file is visited; listed is its status as the folder listed
    // it (not following a link).
    struct File {
        int dir;
        const std::string& name;
        const std::string& shown;
        const struct stat& listed;
    };

    struct Rules {
        // Folders and files passed over silently, by their names.
        std::function<bool(std::string_view)> skipFolder;
        std::function<bool(std::string_view)> skipFile;
        // Called with each regular file, in the order of the names in each
        // folder; returns false to end the walk.
        std::function<bool(const File&)> visit;
        // Called with each folder or file that cannot be walked.
        std::function<void(const FileError&)> complain;
        // Called when the process has no descriptor to spare, for the caller
        // to close what it can; the walk then tries once more.
        std::function<void()> relieve;
    };

    // How many folders keep their descriptors open at most.
    static constexpr std::size_t kMaxOpenFolders = 32;

    explicit FolderWalk(Rules rules) : rules_(std::move(rules)) {}

    // Walks the folder root (a link to a folder is followed: it was named).
    // Returns false when the walk was ended by visit.
    bool Walk(const std::string& root);
    // Closes the descriptors of every folder above the one being walked.
    void ReleaseDescriptors();

private:
    struct Level {
        UniqueFd fd;  // closed for a folder far above the one walked
        dev_t dev = 0;
        ino_t ino = 0;
        std::string name;                // in its parent
        std::vector<std::string> names;  // what it holds, in order
        std::size_t next = 0;
    };

    bool Descend(Level& parent, const std::string& name, const struct stat& listed);
    bool Ascend();
    bool List(Level& level, const std::string& shown);
    int OpenRelieved(const std::function<int()>& open);
    std::string Shown(std::string_view name = {}) const;
    void Complain(const std::string& shown, const std::string& reason, int error = 0) const;

    Rules rules_;
    std::string root_;
    std::vector<Level> levels_;
};

}  // namespace velloran
