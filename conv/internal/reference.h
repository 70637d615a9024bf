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

// The plain walk with the line's code given (kCodeJis, kCodeEuc or
// kCodeSjis) instead of decided by ClassifyLine: sets the state's
// detectedCode to code, and the modes change as that code's step routine
// changes them. The reference of ConvertLineAs for a line that holds a byte
// of 0x80 or above.
std::string ReferenceConvertToSjisAs(ShiftState& state, std::string line, std::int32_t code);

}  // namespace sjisconv
