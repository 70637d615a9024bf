// The AVX2 kernels: each algorithm of conv/generic/ over the AVX2 mask
// interface (simd.h).
#include "conv/avx2/simd.h"

#define VELLORAN_KERNEL_SET avx2
#define VELLORAN_TARGET VELLORAN_AVX2

#include "conv/generic/copy_plain.h"
#include "conv/generic/count_cells.h"
#include "conv/generic/euc_runs.h"
#include "conv/generic/find_breaks.h"
#include "conv/generic/find_line_end.h"
#include "conv/generic/jis_runs.h"
#include "conv/generic/scan_line.h"
#include "conv/generic/utf8_shape.h"
#include "conv/generic/convert_lines.h"
