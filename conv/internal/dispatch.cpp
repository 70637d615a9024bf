/*
 * Binds the conversion kernels to the CPU at run time. Each kernel set has one constant table of
 * function pointers, and a single process-wide Choice points at the table in use. The first call
 * that needs it builds the Choice by asking which sets the build and the CPU support and taking
 * the last of them. From then on Active and LinesInBulk only read it, while the two Force
 * functions overwrite its fields.
 */
#include "conv/internal/dispatch.h"

#include "conv/internal/kernels.h"

namespace sjisconv {

namespace {

using namespace kernels;

// The entries are positional and must follow the member order of KernelTable. FindBreaks and
// FindLineFeeds have the same type, so swapping them would still compile. The closing false is
// linesPay.
constexpr KernelTable kScalarKernels{scalar::CopyPlain,
                                     scalar::ScanLine,
                                     scalar::FitsSjis,
                                     scalar::EucRuns,
                                     scalar::JisRuns,
                                     scalar::ConvertLines,
                                     scalar::FindBreaks,
                                     scalar::FindLineFeeds,
                                     scalar::FindLineEnd,
                                     scalar::FirstMaybeUtf8Line,
                                     scalar::NoCp932ToUtf8,
                                     scalar::NoUtf8ToCp932,
                                     scalar::CountCells,
                                     false};
#if defined(VELLORAN_X86_KERNELS)
// This set has no block steps for the UTF-8 walks, so it borrows the scalar ones that take nothing
// and leave the work to the caller's walk.
constexpr KernelTable kSse2Kernels{sse2::CopyPlain,
                                   sse2::ScanLine,
                                   sse2::FitsSjis,
                                   sse2::EucRuns,
                                   sse2::JisRuns,
                                   sse2::ConvertLines,
                                   sse2::FindBreaks,
                                   sse2::FindLineFeeds,
                                   sse2::FindLineEnd,
                                   sse2::FirstMaybeUtf8Line,
                                   scalar::NoCp932ToUtf8,
                                   scalar::NoUtf8ToCp932,
                                   sse2::CountCells,
                                   true};
constexpr KernelTable kAvx2Kernels{avx2::CopyPlain,
                                   avx2::ScanLine,
                                   avx2::FitsSjis,
                                   avx2::EucRuns,
                                   avx2::JisRuns,
                                   avx2::ConvertLines,
                                   avx2::FindBreaks,
                                   avx2::FindLineFeeds,
                                   avx2::FindLineEnd,
                                   avx2::FirstMaybeUtf8Line,
                                   scalar::NoCp932ToUtf8,
                                   scalar::NoUtf8ToCp932,
                                   avx2::CountCells,
                                   true};
// The one table with UTF-8 block steps of its own.
constexpr KernelTable kAvx512Kernels{avx512::CopyPlain,
                                     avx512::ScanLine,
                                     avx512::FitsSjis,
                                     avx512::EucRuns,
                                     avx512::JisRuns,
                                     avx512::ConvertLines,
                                     avx512::FindBreaks,
                                     avx512::FindLineFeeds,
                                     avx512::FindLineEnd,
                                     avx512::FirstMaybeUtf8Line,
                                     avx512::Cp932ToUtf8,
                                     avx512::Utf8ToCp932,
                                     avx512::CountCells,
                                     true};
#endif

// Says whether a set may run here. Running a set that the CPU lacks would fault on an illegal
// instruction, so a table is chosen only after this check.
bool Supported(KernelSet set) {
    switch (set) {
        case KernelSet::kScalar:
            return true;
#if defined(VELLORAN_X86_KERNELS)
        case KernelSet::kSse2:
            return true;  // every x86-64 has it
        case KernelSet::kAvx2:
            // AVX2 and BMI2 are separate CPU feature bits, so one does not prove the other.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
        case KernelSet::kAvx512:
            // Byte compress (VBMI2) and byte permutes (VBMI) on 64 lanes.
            return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
#else
        default:
            return false;
#endif
    }
    return false;
}

// Does not check support itself: callers pass a set that Supported has accepted. Without the x86
// kernels every value gives the scalar table.
const KernelTable& TableOf(KernelSet set) {
    switch (set) {
#if defined(VELLORAN_X86_KERNELS)
        case KernelSet::kSse2:
            return kSse2Kernels;
        case KernelSet::kAvx2:
            return kAvx2Kernels;
        case KernelSet::kAvx512:
            return kAvx512Kernels;
#endif
        default:
            return kScalarKernels;
    }
}

// back() is valid because scalar is always supported, so the list is never empty.
KernelSet Best() {
    const std::vector<KernelSet> sets = AvailableKernelSets();
    return sets.back();
}

// Made once, under the guard of the first initialisation, and read from
// then on by every thread that runs a kernel (a reading thread scans for
// breaks and UTF-8 lines); only tests and benchmarks change it, between
// runs.
struct Choice {
    KernelSet set;
    const KernelTable* table;
    // Kept apart from the table, so it survives a change of set by ForceKernelSet.
    bool allLinesInBulk = false;
};

Choice& Current() {
    // Both calls of Best give the same answer, so set and table agree. The tables have static
    // storage, so the pointer stays valid for the whole run.
    static Choice choice{Best(), &TableOf(Best())};
    return choice;
}

}  // namespace

const char* KernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::kScalar:
            return "scalar";
        case KernelSet::kSse2:
            return "sse2";
        case KernelSet::kAvx2:
            return "avx2";
        case KernelSet::kAvx512:
            return "avx512";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

std::vector<KernelSet> AvailableKernelSets() {
    std::vector<KernelSet> sets;
    // The order runs from weakest to strongest, and Best relies on it: with AVX2 but no AVX-512
    // the list ends in kAvx2.
    for (KernelSet set :
         {KernelSet::kScalar, KernelSet::kSse2, KernelSet::kAvx2, KernelSet::kAvx512}) {
        if (Supported(set)) sets.push_back(set);
    }
    return sets;
}

KernelSet ActiveKernelSet() { return Current().set; }

bool ForceKernelSet(KernelSet set) {
    // Tested before anything is written, so a refused set leaves the choice as it was.
    if (!Supported(set)) return false;
    Current().set = set;
    Current().table = &TableOf(set);
    return true;
}

void ForceLinesInBulk(bool on) { Current().allLinesInBulk = on; }

namespace kernels {
const KernelTable& Active() { return *Current().table; }
// With a vector set linesPay is already true and the flag changes nothing; with scalar the flag
// alone decides.
bool LinesInBulk() { return Current().table->linesPay || Current().allLinesInBulk; }
}  // namespace kernels

}  // namespace sjisconv
