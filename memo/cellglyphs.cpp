#include "memo/cellglyphs.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace velloran {

namespace {

constexpr int kDotsWide = 3;
constexpr int kDotsHigh = 5;

// A glyph's rows from the top, the leftmost dot in the highest of 3 bits.
struct Glyph {
    char c;
    std::uint8_t rows[kDotsHigh];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'0', {07, 05, 05, 05, 07}}, {'1', {02, 06, 02, 02, 07}}, {'2', {07, 01, 07, 04, 07}},
    {'3', {07, 01, 03, 01, 07}}, {'4', {05, 05, 07, 01, 01}}, {'5', {07, 04, 07, 01, 07}},
    {'6', {07, 04, 07, 05, 07}}, {'7', {07, 01, 01, 02, 02}}, {'8', {07, 05, 07, 05, 07}},
    {'9', {07, 05, 07, 01, 07}}, {'A', {02, 05, 07, 05, 05}}, {'b', {04, 04, 07, 05, 07}},
    {'C', {07, 04, 04, 04, 07}}, {'d', {01, 01, 07, 05, 07}}, {'E', {07, 04, 06, 04, 07}},
    {'F', {07, 04, 06, 04, 04}}, {'B', {06, 05, 06, 05, 06}}, {'D', {06, 05, 05, 05, 06}},
    {'G', {03, 04, 05, 05, 03}}, {'H', {05, 05, 07, 05, 05}}, {'I', {07, 02, 02, 02, 07}},
    {'K', {05, 05, 06, 05, 05}}, {'L', {04, 04, 04, 04, 07}}, {'M', {05, 07, 07, 05, 05}},
    {'N', {06, 05, 05, 05, 05}}, {'O', {07, 05, 05, 05, 07}}, {'Q', {02, 05, 05, 07, 03}},
    {'R', {06, 05, 06, 05, 05}}, {'S', {03, 04, 02, 01, 06}}, {'T', {07, 02, 02, 02, 02}},
    {'U', {05, 05, 05, 05, 07}}, {'V', {05, 05, 05, 05, 02}}, {'X', {05, 05, 02, 05, 05}},
    {'Y', {05, 05, 02, 02, 02}},
};
// clang-format on

constexpr std::string_view kHexDigits = "0123456789AbCdEF";

// The ASCII abbreviations of the control bytes 0x00-0x1F.
constexpr std::string_view kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

const Glyph* GlyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// Draws text in the pixel font centred in area, with dots of the largest
// whole number of device pixels that lets a text of room glyphs fit (at
// least one), a dot's space between glyphs, every dot on the device's pixel
// grid.
void DrawDots(QPainter& painter, const QRectF& area, std::string_view text, int room,
              const QColor& ink) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int columns = static_cast<int>(text.size()) * (kDotsWide + 1) - 1;
    const int roomColumns = room * (kDotsWide + 1) - 1;
    const qreal wide = area.width() * ratio;
    const qreal high = area.height() * ratio;
    const int dot = std::max(1, static_cast<int>(std::min(wide / roomColumns, high / kDotsHigh)));
    // Device pixels from the top left of the device.
    const int left = static_cast<int>(std::lround(area.x() * ratio + (wide - columns * dot) / 2));
    const int top = static_cast<int>(std::lround(area.y() * ratio + (high - kDotsHigh * dot) / 2));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal unit = dot / ratio;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const Glyph* glyph = GlyphOf(text[k]);
        if (!glyph) continue;
        const int x0 = left + static_cast<int>(k) * (kDotsWide + 1) * dot;
        for (int row = 0; row < kDotsHigh; ++row) {
            for (int col = 0; col < kDotsWide; ++col) {
                if (!(glyph->rows[row] >> (kDotsWide - 1 - col) & 1)) continue;
                painter.drawRect(
                    QRectF((x0 + col * dot) / ratio, (top + row * dot) / ratio, unit, unit));
            }
        }
    }
    painter.restore();
}

}  // namespace

void DrawByteCell(QPainter& painter, const QRectF& cell, unsigned char byte, const QColor& ink) {
    const QRectF box = cell.adjusted(1, 1, -1, -1);
    painter.save();
    painter.setPen(QPen(ink, 0));  // a hairline: one device pixel at any pixel ratio
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.restore();
    const char digits[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    // Inside the frame, a dot's room from it where the cell allows.
    DrawDots(painter, box.adjusted(1, 1, -1, -1), std::string_view(digits, 2), 2, ink);
}

void DrawControlCell(QPainter& painter, const QRectF& cell, unsigned char control,
                     const QColor& ink, const QColor& paper) {
    const QRectF block = cell.adjusted(1, 1, -1, -1);
    painter.fillRect(block, ink);
    // Every abbreviation in dots of one size, that of three letters with a
    // pixel's room at either side.
    DrawDots(painter, block.adjusted(1, 0, -1, 0),
             control == 0x7F ? "DEL" : kControlNames[control & 0x1F], 3, paper);
}

}  // namespace velloran
