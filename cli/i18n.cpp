#include "cli/i18n.h"

#include <cstdio>
#include <vector>

namespace velloran::cli {

namespace {

// The reasons of our own that reach sjisconv's messages, worded as they are
// made (textfile/atomicfile, textfile/folderwalk, cli/convertstream,
// cli/convertfiles); "%s" stands for a part that is carried over as it is.
constexpr const char* kReasons[] = {
    N_("binary file (0 byte at offset %s); left as it is"),
    N_("replaced by another program meanwhile; left as it is"),
    N_("replaced by another program meanwhile; its file is left as %s"),
    N_("%s; the file that took its place is left as %s"),
    N_("changed while it was converted; left as it is"),
    N_("open for writing by another program; left as it is"),
    N_("changed while it was walked; left as it is"),
    N_("moved while it was walked; the rest of it is left as it is"),
    N_("replaced while it was opened"),
    N_("not a regular file"),
    N_("standard input cannot be converted in place"),
    N_("input file is output file"),
    N_("memory exhausted"),
    N_("cannot tell which folder the link leads to (/proc is not mounted)"),
    N_("no scratch file in the temporary folder: %s"),
    N_("cannot keep the old content: %s"),
    N_("%s; the old content could not be written back: %s"),
    N_("the file is already written or failed"),
};

// The parts of reason that fill the holes of pattern, or false when reason
// does not have pattern's form. The fixed pieces between the holes are
// matched in order, each at its first place after the one before.
bool Holes(std::string_view pattern, std::string_view reason, std::vector<std::string>& holes) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t hole = pattern.find("%s", at);
        pieces.push_back(pattern.substr(at, hole - at));
        if (hole == std::string_view::npos) break;
        at = hole + 2;
    }
    if (!reason.starts_with(pieces.front())) return false;
    if (pieces.size() == 1) return reason.size() == pieces.front().size();
    if (!reason.substr(pieces.front().size()).ends_with(pieces.back())) return false;
    std::string_view rest = reason.substr(
        pieces.front().size(), reason.size() - pieces.front().size() - pieces.back().size());
    holes.clear();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t at = rest.find(pieces[i]);
        if (at == std::string_view::npos) return false;
        holes.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + pieces[i].size());
    }
    holes.emplace_back(rest);
    return true;
}

}  // namespace

std::string LocalReason(std::string_view reason) {
    std::vector<std::string> holes;
    for (const char* pattern : kReasons) {
        if (!Holes(pattern, reason, holes)) continue;
        const std::string_view translated = _(pattern);
        std::string text;
        std::size_t at = 0;
        for (const std::string& hole : holes) {
            const std::size_t next = translated.find("%s", at);
            if (next == std::string_view::npos) break;
            text.append(translated.substr(at, next - at));
            // A hole may hold a reason of its own.
            text += LocalReason(hole);
            at = next + 2;
        }
        text.append(translated.substr(at));
        return text;
    }
    return std::string(reason);
}

}  // namespace velloran::cli
