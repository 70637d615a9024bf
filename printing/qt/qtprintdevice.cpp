/*
 * Prints runs of bytes on a QPrinter through one QPainter, which is active from BeginDocument
 * until EndDocument or AbortDocument. The screen font is kept as given and mapped to the printer's
 * resolution, and the metrics made from the mapped font are cached until the next mapping.
 * Measuring and drawing both pass their bytes through Printable and use the same font, so a run
 * takes up the width it was measured at.
 */
#include "printing/qt/qtprintdevice.h"

#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/error.h"

namespace velloran {

namespace {

constexpr int kDefaultDpi = 96;

bool IsPrivateUse(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFD);
}

}  // namespace

QtPrintDevice::QtPrintDevice(QPrinter& printer, Decoder decode)
    : printer_(printer), decode_(std::move(decode)) {
    // Calling an empty std::function would throw, so a fallback is put in its place.
    if (!decode_) {
        decode_ = [](std::string_view bytes) {
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                .toStdU16String();
        };
    }
    SetFont(QFont(), kDefaultDpi, Qt::black);
}

QtPrintDevice::~QtPrintDevice() {
    if (painter_.isActive()) painter_.end();
}

QFont QtPrintDevice::MapFont(const QFont& font, int fontDpi, int printerDpi) {
    if (fontDpi <= 0) fontDpi = kDefaultDpi;
    // pixelSize is -1 for a font set in points; its point size is then converted at fontDpi.
    const double pixels =
        font.pixelSize() > 0 ? font.pixelSize() : std::round(font.pointSizeF() * fontDpi / 72.0);
    // At 96 dpi, 13 pixels are 9.75 points, rounded to 10; at 600 dpi that gives 83 pixels. The
    // lower bound of 1 below is needed because Qt refuses a pixel size of 0.
    const long points = std::lround(pixels * 72.0 / fontDpi);
    QFont mapped(font);
    mapped.setPixelSize(std::max(1L, std::lround(points * printerDpi / 72.0)));
    return mapped;
}

void QtPrintDevice::SetFont(const QFont& font, int fontDpi, const QColor& colour) {
    screen_font_ = font;
    screen_dpi_ = fontDpi;
    colour_ = colour;
    MapScreenFont();
    // An active painter holds its own copy of font and pen, so a change during the document must
    // be passed on. Otherwise ApplyPageState sets them later.
    if (painter_.isActive()) {
        painter_.setFont(font_);
        painter_.setPen(colour_);
    }
}

void QtPrintDevice::MapScreenFont() {
    font_ = MapFont(screen_font_, screen_dpi_, printer_.logicalDpiY());
    // The cached metrics describe the previous font; Metrics builds new ones when next asked.
    metrics_.reset();
}

const QFontMetrics& QtPrintDevice::Metrics() {
    // Measuring against the printer gives widths in its pixels, not the screen's.
    if (!metrics_) metrics_.emplace(font_, &printer_);
    return *metrics_;
}

void QtPrintDevice::ApplyPageState() {
    painter_.setFont(font_);
    painter_.setPen(colour_);
    // Text beyond the printable area is cut off, as on a printer's page.
    painter_.setClipRect(0, 0, printer_.width(), printer_.height());
}

void QtPrintDevice::BeginDocument() {
    // The job stands without a name in the print queue.
    printer_.setDocName(QString());
    if (!painter_.begin(&printer_)) throw Error(std::string(msg::kPrinterNotValid));
    // The printer's resolution may have changed since the font was set.
    MapScreenFont();
    // QPainter::begin resets font, pen and clipping, so they can only be set after it.
    ApplyPageState();
}

void QtPrintDevice::NewPage() {
    // What the print system answers is not examined.
    printer_.newPage();
    ApplyPageState();
}

void QtPrintDevice::EndDocument() {
    if (painter_.isActive()) painter_.end();
}

void QtPrintDevice::AbortDocument() noexcept {
    if (!painter_.isActive()) return;
    // Abort has to come before end, which would otherwise finish the job normally.
    printer_.abort();
    painter_.end();
}

QString QtPrintDevice::Printable(std::string_view bytes) {
    QString text = QString::fromStdU16String(decode_(bytes));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (IsPrivateUse(code) && !Metrics().inFontUcs4(code)) {
                // Two units shrink to one, so the loop's own step already lands on the next
                // character.
                text.replace(i, 2, QChar(QChar::ReplacementCharacter));
            } else {
                // Steps over the low half of a pair that is kept.
                ++i;
            }
        } else if (IsPrivateUse(c.unicode()) && !Metrics().inFont(c)) {
            text[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return text;
}

TextExtent QtPrintDevice::MeasureText(std::string_view bytes) {
    return {Metrics().horizontalAdvance(Printable(bytes)), Metrics().height()};
}

void QtPrintDevice::DrawText(int x, int y, std::string_view bytes) {
    // (x, y) is the top-left corner of the first character cell; Qt places
    // text by its baseline.
    painter_.drawText(QPoint(x, y + Metrics().ascent()), Printable(bytes));
}

int QtPrintDevice::AverageCharWidth() { return Metrics().averageCharWidth(); }

int QtPrintDevice::CharHeight() { return Metrics().height(); }

// Matches the clip width in ApplyPageState, so lines are broken where drawing would be cut off.
int QtPrintDevice::PageWidth() { return printer_.width(); }

int QtPrintDevice::PageHeight() { return printer_.height(); }

}  // namespace velloran
