// sjisconv's messages in the user's language, through gettext as the GNU
// tools do it: _() translates a message, N_() only marks one for xgettext
// where it is translated later.
#pragma once

#include <libintl.h>

#include <string>
#include <string_view>

#include "textfile/format.h"

#define _(text) ::gettext(text)
#define N_(text) text

namespace velloran::cli {

// The message catalogs' text domain.
inline constexpr const char* kTextDomain = "sjisconv";

// A reason that the file layer or the system gave, in the user's language:
// the system's texts come translated already; ours, worded in English where
// they are made, are looked up here, with the parts they carry (a number,
// the system's reason) put into the translation as they were.
std::string LocalReason(std::string_view reason);

}  // namespace velloran::cli
