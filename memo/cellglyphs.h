// How the memo draws a cell that is no character of a font: a byte that is
// no character as its two hex digits in a box, a control byte as its ASCII
// abbreviation (NUL, ESC, CR, DEL) in a filled block. Both are drawn with a
// small pixel font of its own, 3 x 5 dots, each dot a whole number of device
// pixels, so that every digit stays sharp and apart at any scale where a
// font's hinting would blur two digits of a few pixels into one: the hex
// digits are those of seven-segment displays (b and d in lower case, so that
// 8 and B, 0 and D never look alike).
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace velloran {

// Draws byte's hex value boxed in cell, in ink.
void DrawByteCell(QPainter& painter, const QRectF& cell, unsigned char byte, const QColor& ink);

// Draws the control byte control (0x00-0x1F or 0x7F) as its abbreviation in
// paper on a block of ink filling cell.
void DrawControlCell(QPainter& painter, const QRectF& cell, unsigned char control,
                     const QColor& ink, const QColor& paper);

}  // namespace velloran
