// The plain walk of unit sjisconv: ClassifyLine, then the step routine over
// a working copy, one position at a time. Same result and same effect on the
// state as TAutoSjisConv::ConvertToSjis; kept as the reference that the fast
// driver is tested and measured against.
#pragma once

#ifndef VELLORAN_CONV_INTERNAL
#error "conv/internal/ is private to the conversion unit and its tests (velloran::conv_internal)"
#endif

#include <string>

#include "conv/sjisconv.h"

namespace sjisconv {

// In the unit-wide state, or in the one given.
std::string ReferenceConvertToSjis(std::string line, ShiftState& state = TAutoSjisConv::State());

}  // namespace sjisconv
