// printf into a string, for messages whose format may be a translation
// that takes its arguments in another order ("%2$s ... %1$s").
#pragma once

#include <string>

namespace velloran {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velloran
