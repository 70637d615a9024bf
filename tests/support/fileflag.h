// A file's attribute flags (as chattr sets them) for the length of a test.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace velloran::testutil {

// A file's flags (chattr) set while it lives; Ok() is false where the file
// system or the user may not.
class FileFlag {
public:
    FileFlag(const std::string& path, int flag) : fd_(::open(path.c_str(), O_RDONLY)) {
        ok_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0 && Set(flags_ | flag);
    }
    ~FileFlag() {
        if (ok_) Set(flags_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return ok_; }

private:
    bool Set(int flags) { return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0; }
    int fd_;
    int flags_ = 0;
    bool ok_ = false;
};

}  // namespace velloran::testutil
