// The old content of a replaced file, kept under the backup name.
//
// It is staged under a hidden name beside the target first: another link
// to the old file where the file system allows, else a copy. Installing it
// exchanges the two names where the file system can, so that the backup
// name's former file waits under the hidden name until the target has been
// replaced: a failure then puts it back. A backup name is never followed:
// whatever held it (another link of the file, an unrelated file, a
// symbolic link) is replaced, never written.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "textfile/fileio.h"
#include "textfile/tempname.h"

namespace velloran {

class Backup {
public:
    // What a backup is made from: the target's folder and name there, the
    // name shown in messages, the old file open on file (readable, or -1)
    // and its status.
    struct Source {
        int dir;
        std::string name;
        std::string shown;
        int file;
        struct stat old;
        bool unnamed;  // copies may be made without a name first
        WriteFunction write;
    };

    // Stages the old content of source under a hidden name for the backup
    // name source.name + suffix: by a link where byLink, else by a copy
    // (with the old file's permission bits, and its owner, group and
    // extended attributes where the caller may give them). Throws
    // FileError naming the backup when it cannot be made.
    static std::unique_ptr<Backup> Stage(const Source& source, const std::string& suffix,
                                         bool byLink);

    ~Backup();
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Puts the staged content under the backup name. Throws FileError
    // naming the backup when it cannot; the name is then as it was.
    void Install();
    // The target could not be replaced: the backup name as it was, as far
    // as the file system allows.
    void Undo();
    // The target is replaced: the backup name's former file goes.
    void Finish();

private:
    enum class State { kStaged, kCreated, kExchanged, kReplaced, kDone };
    Backup(int dir, std::string name, std::string shown);
    int InstallOrError();

    int dir_;
    std::string name_;    // the backup name
    std::string shown_;   // the backup name as messages show it
    std::string staged_;  // the hidden name
    HeldName held_;
    State state_ = State::kStaged;
};

}  // namespace velloran
