// The AVX2 kernels: each algorithm of conv/generic/ over the AVX2 mask
// interface (simd.h).
#include "conv/avx2/simd.h"

#define VELLORAN_KERNEL_SET avx2
#define VELLORAN_TARGET VELLORAN_AVX2

#include "conv/generic/copy_plain.h"
#include "conv/generic/pair_ranges.h"
#include "conv/generic/count_cells.h"
#include "conv/generic/euc_runs.h"
#include "conv/generic/find_breaks.h"
#include "conv/generic/find_line_end.h"
#include "conv/generic/jis_runs.h"
#include "conv/generic/scan_line.h"
// Which windows ConvertLines plans in bulk, and which it leaves to the
// line road, as bench_convert's Slice measured them with this set: JIS
// lines (TakeJisWindow) and plain lines (TakePlainWindow without a high
// byte).
namespace sjisconv::kernels::avx2 {
inline constexpr bool kJisInBulk = true;
inline constexpr bool kPlainInBulk = false;
}  // namespace sjisconv::kernels::avx2
#include "conv/generic/convert_lines.h"
#include "conv/generic/utf8_shape.h"
