#include "textfile/metadata.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace velloran {

namespace {

bool Unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// The extended attribute that holds a file's access ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";

int CopyAcl(int from, int to) {
    acl_t acl = ::acl_get_fd(from);
    if (acl == nullptr) return Unsupported(errno) ? 0 : errno;
    int error = 0;
    if (::acl_equiv_mode(acl, nullptr) == 0) {
        // A plain ACL is only the permission bits, which to has already;
        // what it may have inherited from its folder goes.
        if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && !Unsupported(errno)) {
            error = errno;
        }
    } else if (::acl_set_fd(to, acl) != 0) {
        error = errno;
    }
    ::acl_free(acl);
    return error;
}

}  // namespace

int CopyAttributes(int from, int to) {
    // Most files have no extended attributes at all: one look, and only an
    // ACL that to may have inherited from its folder to remove.
    char one;
    const ssize_t listed = ::flistxattr(from, &one, 0);
    if (listed == 0) {
        if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && !Unsupported(errno)) {
            return errno;
        }
        return 0;
    }
    if (listed < 0 && Unsupported(errno)) return 0;
    // The names are only for the messages of an error context; none is given.
    errno = 0;
    if (::attr_copy_fd("", from, "", to, attr_copy_check_permissions, nullptr) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return CopyAcl(from, to);
}

bool GiveOwnerModeAndAttributes(int from, const struct stat& old, int to) {
    struct stat mine {};
    if (::fstat(to, &mine) != 0) return false;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return ::fchmod(to, old.st_mode & 07777) == 0 && CopyAttributes(from, to) == 0;
}

}  // namespace velloran
