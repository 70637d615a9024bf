// The folder part and the name part of a file name, and the running
// program's own full name.
#pragma once

#include <string>
#include <string_view>

#include "codepage/leadbyte.h"

namespace velloran {

// What separates the folders of a file name, and the code page whose
// double-byte characters are never cut: a byte taken as the second byte of
// such a character is never a delimiter.
struct FileNameRule {
    std::string delimiters;
    LeadBytes lead;

    // "/" and no lead bytes: file names on this system.
    static FileNameRule Posix() { return {"/", LeadBytes::None()}; }
    // "\" and ":" with the lead bytes of code page 932.
    static FileNameRule Windows() { return {"\\:", LeadBytes::Cp932()}; }
};

// Length of the folder part: everything up to and including the last
// delimiter, 0 when there is none.
std::size_t FolderPartLength(std::string_view name, const FileNameRule& rule);

// The folder part (ends with its delimiter, or is empty) and the name part
// (everything after the last delimiter) of a file name.
std::string FolderPart(std::string_view name, const FileNameRule& rule = FileNameRule::Posix());
std::string NamePart(std::string_view name, const FileNameRule& rule = FileNameRule::Posix());

// The full name of the running program's executable as the system reports
// it (/proc/self/exe); empty when the system cannot tell.
std::string ExecutablePath();

}  // namespace velloran
