// Texts of the application object's standard error box.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The default application title: the executable's file name without its
// folder, up to its first ".", every letter after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

// The text of the error box: the message, with "." added when its last
// character sorts after "." (so a message ending in a Japanese character
// gets a final period).
std::string ErrorBoxText(std::string_view message);

}  // namespace velloran
