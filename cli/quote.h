// File names in sjisconv's messages, quoted as the GNU tools quote them
// (their "shell-escape" style, with ':' quoted too, since a message puts a
// colon after the name), so that a name can neither split a message nor
// reach the terminal as control bytes.
#pragma once

#include <string>
#include <string_view>

namespace velloran::cli {

// A name that a shell reads as it stands is shown bare (notes.txt, -). Any
// other is put in single quotes, a single quote in it as '\'', or in double
// quotes when a single quote is all there is to quote ("it's"). A control
// byte, or a byte that is no printable character of the locale (LC_CTYPE),
// is written as $'\n' or $'\033' between the quoted parts:
// 'new'$'\n''line.txt'. The empty name is ''.
std::string QuoteFileName(std::string_view name);

}  // namespace velloran::cli
