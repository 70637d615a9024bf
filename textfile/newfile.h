// A file that the writer makes in a target's folder: without a name where
// the file system allows it (it gets one only to take its place), else
// under a hidden name that a terminating signal removes. Whatever it still
// holds goes with it.
#pragma once

#include <string>

#include "textfile/descriptor.h"
#include "textfile/tempname.h"

namespace velloran {

struct NewFile {
    int dir;  // the target's folder
    UniqueFd fd;
    std::string name;  // its hidden name, while it has one
    HeldName held;

    explicit NewFile(int folder) : dir(folder) {}
    ~NewFile() { Drop(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the file, for writing, with mode 0666 less the umask (the mode
    // that a newly created file gets). unnamed: try a file without a name
    // first. Returns 0, or the errno that refused the file.
    int Create(const std::string& base, bool unnamed, bool readable = false);
    // A file without a name gets a hidden one. Returns 0 or the errno.
    int GiveName(const std::string& base);
    // The name is no longer the writer's (renamed into place, or handed on).
    void Forget();
    // Closes the file and removes its name.
    void Drop();
};

}  // namespace velloran
