// What the tests of files shared with other users need: the user nobody,
// a sticky folder that everyone may write (as /tmp), symbolic links of
// another user, the kernel's protection of such links switched on for the
// length of a test, and an ACL that gives another user access.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace velloran::testutil {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Sets fs.protected_symlinks to 1 while it lives and puts the old value
// back; Ok() is false where this process may not (not root, or the setting
// is read-only here), and then nothing changed. The setting is the whole
// machine's: test processes that run at the same time take turns with it
// (a lock on a file in /tmp), or one would put back 0 while another still
// counts on 1.
class ProtectedSymlinks {
public:
    ProtectedSymlinks() {
        if (::geteuid() != 0) return;
        lock_ = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return;
        std::ifstream in(kPath);
        if (!(in >> old_)) return;
        ok_ = Set("1");
    }
    ~ProtectedSymlinks() {
        if (ok_) Set(old_);
        if (lock_ >= 0) ::close(lock_);  // lets the next test have its turn
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    bool Ok() const { return ok_; }

private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
    static constexpr const char* kLock = "/tmp/velloran-tests-protected-symlinks.lock";
    static bool Set(const std::string& value) {
        std::ofstream out(kPath);
        out << value << '\n';
        out.close();
        return static_cast<bool>(out);
    }
    std::string old_;
    int lock_ = -1;
    bool ok_ = false;
};

// A symbolic link at link to target that belongs to nobody, as one that
// another user planted. False when it cannot be made.
inline bool PlantLink(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0 &&
           ::lchown(link.c_str(), kNobody, kNogroup) == 0;
}

// A folder at path that everyone may write, with the sticky bit, inside a
// folder (parent) that everyone may enter.
inline bool MakeStickyFolder(const std::string& parent, const std::string& path) {
    return ::chmod(parent.c_str(), 0755) == 0 && ::mkdir(path.c_str(), 0777) == 0 &&
           ::chmod(path.c_str(), 01777) == 0;
}

// An ACL in the kernel's form (as the attributes system.posix_acl_access
// and system.posix_acl_default hold it): user::rw-, user:nobody:rw-,
// group::r--, mask::rw-, other::---.
inline std::string AclGivingNobodyWrite() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kAny = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, 6, kAny}, {0x02, 6, kNobody}, {0x04, 4, kAny}, {0x10, 6, kAny}, {0x20, 0, kAny}};
    std::string acl(4, '\0');
    acl[0] = 2;  // the version
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    return acl;
}

}  // namespace velloran::testutil
