// The AVX2 kernels: each algorithm of conv/generic/ over the AVX2 mask
// interface (simd.h).
#include "conv/avx2/simd.h"

#define VELLORAN_KERNEL_SET avx2
#define VELLORAN_TARGET VELLORAN_AVX2

#include "conv/generic/copy_plain.h"
#include "conv/generic/euc_runs.h"
#include "conv/generic/find_breaks.h"
#include "conv/generic/jis_runs.h"
#include "conv/generic/scan_line.h"
// Whether ConvertLines plans windows of JIS lines (TakeJisWindow) or
// leaves them to the line road: measured with bench_convert's Slice on the
// JIS corpus, the planner is faster with this set.
namespace sjisconv::kernels::avx2 {
inline constexpr bool kJisInBulk = true;
}
#include "conv/generic/convert_lines.h"
