// The local file names that a URI list (text/uri-list, as a drag carries
// it) names, as the file system's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// The file name that one URI names, byte for byte: the path of a file URI
// on this machine ("file:///path", "file://localhost/path", "file:/path";
// the scheme and "localhost" in any case) with every %xx turned into the
// byte it stands for, whatever that byte is, so a name in EUC-JP or
// Shift_JIS comes back as it is on disk. No name (nullopt) for a URI of
// another scheme, one with a host other than localhost, one whose path is
// not absolute, a "%" without two hex digits after it, and "%00", which no
// file name can hold. A query or fragment ("?", "#" as they stand) ends
// the path.
std::optional<std::string> FileNameFromUri(std::string_view uri);

// The file names of a URI list, in its order: one URI per line (CR LF or
// LF), lines starting with "#" are comments; blank lines and URIs that name
// no local file are passed over.
std::vector<std::string> FileNamesFromUriList(std::string_view list);

}  // namespace velloran
