// Which set of kernels runs, for every vector loop of the product (the
// conversion, the break scans, the UTF-8 line scan, both UTF-8 walks and
// the display codec's cell count):
// the best that this build holds and this CPU supports, picked once, on
// first use. Tests, fuzz targets and benchmarks may force each available
// set in turn; the program never does.
#pragma once

#ifndef VELLORAN_CONV_INTERNAL
#error "conv/internal/ is private to the conversion unit and its tests (velloran::conv_internal)"
#endif

#include <vector>

namespace sjisconv {

enum class KernelSet { kScalar, kSse2, kAvx2, kAvx512 };

// "scalar", "sse2", "avx2", "avx512".
const char* KernelSetName(KernelSet set);

// The sets that this build holds and this CPU runs, from scalar to the best.
// A build with VELLORAN_PORTABLE, or one for another processor, holds only
// scalar.
std::vector<KernelSet> AvailableKernelSets();

// The set in use.
KernelSet ActiveKernelSet();

// For tests, fuzz targets and benchmarks: runs `set` from now on.
// Returns false, and changes nothing, when the set is not available.
bool ForceKernelSet(KernelSet set);

// For tests and fuzz targets: ConvertLines takes lines in bulk with every
// set (on), or only with the sets where that beats the line road (off, as
// the program runs).
void ForceLinesInBulk(bool on);

}  // namespace sjisconv
