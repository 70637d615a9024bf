#include "textfile/textconvert.h"

#include <cstring>
#include <memory>

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Converted bytes are handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{1} << 18;
// The output buffer: a block, and room for as much again, the padding and
// a line break, so that a line of up to a block always fits behind what
// waits there.
constexpr std::size_t kOutputCapacity = 2 * kOutputBlock + sjisconv::kLinePadding + kCrLf.size();

}  // namespace

TextConverter::TextConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink, sjisconv::Eol eol)
    : conv_(conv), sink_(std::move(sink)), eol_(eol), out_(new char[kOutputCapacity]) {}

std::size_t TextConverter::Lines(std::string_view text) {
    std::size_t taken = 0;
    for (;;) {
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(text.data() + taken, text.size() - taken, text.size() - taken,
                                   out_.get() + outSize_, kOutputCapacity - outSize_, eol_);
        taken += done.read;
        outSize_ += done.written;
        if (outSize_ >= kOutputBlock) Flush();
        if (!done.full) break;
        // Out of room: again with the buffer emptied, unless it was empty
        // already; a line too long for it goes by Line.
        if (done.read == 0 && outSize_ == 0) break;
        Flush();
    }
    return taken;
}

void TextConverter::Line(std::string_view line, std::size_t readable, bool plain) {
    const std::size_t need = line.size() + sjisconv::kLinePadding + kCrLf.size();
    if (outSize_ + need > kOutputCapacity) Flush();
    // A line longer than the output buffer is converted into a buffer of its
    // own and goes out on its own.
    std::unique_ptr<char[]> own;
    if (need > kOutputCapacity) own.reset(new char[need]);
    char* const to = own ? own.get() : out_.get() + outSize_;
    std::size_t size = conv_.ConvertLine(line, to, readable, plain);
    if (eol_ == sjisconv::Eol::kCrLf) to[size++] = '\r';
    to[size++] = '\n';
    if (own) {
        sink_(std::string_view(to, size));
        return;
    }
    outSize_ += size;
    if (outSize_ >= kOutputBlock) Flush();
}

void TextConverter::Flush() {
    if (outSize_ == 0) return;
    sink_(std::string_view(out_.get(), outSize_));
    outSize_ = 0;
}

std::size_t TextConverter::LineInPlace(const char* line, std::size_t size, std::size_t readable,
                                       char* out) {
    // Converted apart, in the output buffer or, for a line longer than it,
    // in a buffer of its own, then put in place.
    const std::size_t need = size + sjisconv::kLinePadding;
    std::unique_ptr<char[]> own;
    if (outSize_ + need > kOutputCapacity) own.reset(new char[need]);
    char* const to = own ? own.get() : out_.get() + outSize_;
    const std::size_t n = conv_.ConvertLine(std::string_view(line, size), to, readable);
    std::memcpy(out, to, n);
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + kCrLf.size();
}

}  // namespace velloran
