/*
 * Builds the error box's caption and text with plain byte operations, independent of Qt and the
 * locale.
 */
#include "platform/apptext.h"

namespace velloran {

std::string ApplicationTitle(std::string_view executablePath) {
    std::string_view name = executablePath;
    // The folder goes first, so that a dot in it cannot cut the name: "/opt/v1.2/MEMO.bin" gives
    // "MEMO.bin", then "MEMO", then "Memo".
    if (auto slash = name.find_last_of('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Bytes compare unsigned: every byte of a multi-byte UTF-8 character sorts after ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace velloran
