// What a new file takes over from the file it replaces beside its bytes.
#pragma once

#include <sys/stat.h>

namespace velloran {

// Gives to the extended attributes of from, as cp --preserve=xattr gives
// them (libattr, honouring /etc/xattr.conf, which names the attributes
// that belong to the file system or to the permissions and are not
// copied), then from's access ACL (libacl). Call it after the permission
// bits are set: an ACL's mask replaces the group bits. An ACL that to
// inherited from its folder and from lacks is replaced by from's plain
// permissions. Returns 0, or the errno that refused one of them; a file
// system without extended attributes or ACLs refuses nothing that from
// does not have.
int CopyAttributes(int from, int to);

// Gives to, a new file, the owner and group, the permission bits, the
// extended attributes and the ACL of from, whose status is old (in that
// order: a change of owner clears the set-user-ID bit). False when the
// caller may not give one of them.
bool GiveOwnerModeAndAttributes(int from, const struct stat& old, int to);

}  // namespace velloran
