#include "textfile/filename.h"

#include <unistd.h>

#include <vector>

namespace velloran {

std::size_t FolderPartLength(std::string_view name, const FileNameRule& rule) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A lead byte takes the next byte along, so 0x95 0x5C is one character.
        if (rule.lead.IsLead(name[i])) {
            ++i;
        } else if (rule.delimiters.find(name[i]) != std::string::npos) {
            length = i + 1;
        }
    }
    return length;
}

std::string FolderPart(std::string_view name, const FileNameRule& rule) {
    return std::string(name.substr(0, FolderPartLength(name, rule)));
}

std::string NamePart(std::string_view name, const FileNameRule& rule) {
    return std::string(name.substr(FolderPartLength(name, rule)));
}

std::string ExecutablePath() {
    // readlink does not say how long the name is; grow the buffer until the
    // name fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velloran
