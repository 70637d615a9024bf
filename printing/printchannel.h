// The printer text channel: a print job that takes bytes and lays them out
// on pages, from the top-left corner of the printable area downwards, over a
// small drawing device. The layout rules live here; the device only
// measures, draws and turns pages.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/leadbyte.h"

namespace velloran {

// Width and height of a run of text in device pixels.
struct TextExtent {
    int width = 0;
    int height = 0;
};

// What the channel needs of a printer. Coordinates are device pixels with
// the origin at the top-left corner of the printable area. Every operation
// may throw velloran::Error, except AbortDocument.
class PrintDevice {
public:
    virtual ~PrintDevice() = default;

    // Starts the document and begins its first page.
    virtual void BeginDocument() = 0;
    // Ends the current page and begins the next one.
    virtual void NewPage() = 0;
    // Ends the current page, then the document.
    virtual void EndDocument() = 0;
    // Drops the job after a failure, in whatever state it is (even before
    // BeginDocument has finished). Never throws.
    virtual void AbortDocument() noexcept = 0;

    // Extent of a non-empty run of bytes in the current font.
    virtual TextExtent MeasureText(std::string_view bytes) = 0;
    // Draws a non-empty run with the top-left corner of its first character
    // cell at (x, y). What lies outside the printable area is clipped.
    virtual void DrawText(int x, int y, std::string_view bytes) = 0;

    // The current font's average character width and character cell height.
    virtual int AverageCharWidth() = 0;
    virtual int CharHeight() = 0;
    // The printable area, read once when the job begins.
    virtual int PageWidth() = 0;
    virtual int PageHeight() = 0;
};

// A print job over a device. Open begins the document, Write lays out bytes
// as they come, Close lays out what is pending and ends the document.
//
// TAB, LF, FF and CR act; every other byte belongs to the current run of
// text. A run is drawn whole when it fits before the right edge; otherwise it
// is broken after the last whole character that fits (a lead byte and the
// byte after it are one character) and goes on at the left edge of the next
// line.
//
// A failure inside Open, Write or Close drops the job (AbortDocument) and
// leaves the channel closed before the exception goes on, so a later job can
// start. A channel destroyed while open ends its document.
class PrinterTextChannel {
public:
    explicit PrinterTextChannel(PrintDevice& device, LeadBytes rule = LeadBytes::Cp932());
    ~PrinterTextChannel();
    PrinterTextChannel(const PrinterTextChannel&) = delete;
    PrinterTextChannel& operator=(const PrinterTextChannel&) = delete;

    // Called after each page has been ended and the next one begun, so that a
    // window can handle its pending events while a long listing prints. It
    // must not write to this channel; it may call Open (which then throws).
    void SetBetweenPages(std::function<void()> hook) { between_pages_ = std::move(hook); }

    // Begins the document and its first page, at (0, 0) of page 1. Throws
    // velloran::Error "印刷中" when the channel is already open.
    void Open();
    // Lays out bytes. The run in progress at the end is kept until the next
    // control byte or Close, so a character may be split across two writes.
    // Requires an open channel (std::logic_error otherwise).
    void Write(std::string_view bytes);
    // Lays out the pending run, ends the page and the document. Does nothing
    // on a closed channel.
    void Close();
    // Drops an open job without laying out anything more; the channel is
    // closed afterwards. Never throws.
    void Abort() noexcept;

    bool IsOpen() const { return open_; }
    // The page of the open job that is being laid out, from 1.
    int PageNumber() const { return page_number_; }

private:
    void LayoutRun(std::string_view run);
    // Number of whole characters of run, counted from its start, whose extent
    // fits into the space left on the line; their byte length and extent.
    struct Fit {
        std::size_t chars = 0;
        std::size_t bytes = 0;
        TextExtent extent;
    };
    Fit LongestFittingPrefix(std::string_view run);
    std::size_t CharEnd(std::string_view run, std::size_t chars);
    void Tab();
    void LineEnd();
    void NewPage();
    void FlushPending();
    template <typename Body>
    void Guarded(Body body);

    PrintDevice& device_;
    LeadBytes rule_;
    std::function<void()> between_pages_;

    bool open_ = false;
    int page_number_ = 0;
    int x_ = 0;
    int y_ = 0;
    int page_width_ = 0;
    int page_height_ = 0;
    int line_height_ = 0;
    std::string pending_;
    // Byte offsets of character ends in the run being fitted, built on demand.
    std::vector<std::size_t> char_ends_;
};

// Number in decimal (with "-" when negative), right-aligned in width
// characters and padded with spaces on the left. A longer text keeps only
// its last width characters, so leading digits and the sign are dropped.
std::string RightAlignNumber(int width, int number);

}  // namespace velloran
