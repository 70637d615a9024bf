// The printer text channel's device on a QPrinter: draws with a QPainter in a
// font mapped from the memo's screen font, and turns the channel's bytes into
// text through a decoder given by the caller.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "printing/printchannel.h"

class QPrinter;

namespace velloran {

class QtPrintDevice : public PrintDevice {
public:
    // Turns the bytes of one run into the text to draw. Every byte should
    // yield something visible: a private-use code point that the printer
    // font has no glyph for is drawn as U+FFFD (see Printable).
    using Decoder = std::function<std::u16string(std::string_view)>;

    // The printer must outlive the device; its settings (output, page,
    // resolution) are read when the document begins. Without a decoder the
    // bytes are taken as Latin-1.
    QtPrintDevice(QPrinter& printer, Decoder decode);
    ~QtPrintDevice() override;
    QtPrintDevice(const QtPrintDevice&) = delete;
    QtPrintDevice& operator=(const QtPrintDevice&) = delete;

    // Prints in the given screen font (face, style, weight, pitch and the
    // rest of its attributes) at its size in whole points, and in colour.
    // fontDpi is the vertical resolution the font's pixel size refers to.
    // May be called before or during the document; it holds for the rest of
    // the job and is mapped again when a document begins.
    void SetFont(const QFont& font, int fontDpi, const QColor& colour);
    QFont Font() const { return font_; }

    // The screen font at the printer's resolution: its pixel height (or point
    // size at fontDpi) rounded to whole points, then to whole pixels at
    // printerDpi.
    static QFont MapFont(const QFont& font, int fontDpi, int printerDpi);

    void BeginDocument() override;
    void NewPage() override;
    void EndDocument() override;
    void AbortDocument() noexcept override;
    TextExtent MeasureText(std::string_view bytes) override;
    void DrawText(int x, int y, std::string_view bytes) override;
    int AverageCharWidth() override;
    int CharHeight() override;
    int PageWidth() override;
    int PageHeight() override;

    // The decoded text of bytes as it is drawn and measured: private-use
    // code points (the codec's stand-ins for undecodable bytes) without a
    // glyph in the printer font become U+FFFD, so no byte prints as nothing.
    QString Printable(std::string_view bytes);

private:
    const QFontMetrics& Metrics();
    void ApplyPageState();
    void MapScreenFont();

    QPrinter& printer_;
    Decoder decode_;
    QFont screen_font_;
    int screen_dpi_ = 0;
    QFont font_;  // screen_font_ at the printer's resolution
    QColor colour_ = Qt::black;
    QPainter painter_;
    std::optional<QFontMetrics> metrics_;
};

}  // namespace velloran
