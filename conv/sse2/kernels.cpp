// The SSE2 kernels: each algorithm of conv/generic/ over the SSE2 mask
// interface (simd.h).
#include "conv/sse2/simd.h"

#define VELLORAN_KERNEL_SET sse2
#define VELLORAN_TARGET VELLORAN_SSE2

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
namespace sjisconv::kernels::sse2 {
inline constexpr bool kJisInBulk = false;
inline constexpr bool kPlainInBulk = false;
}  // namespace sjisconv::kernels::sse2
#include "conv/generic/convert_lines.h"
#include "conv/generic/utf8_shape.h"
