#include "textfile/textconvert.h"

#include <algorithm>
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

TextConverter::TextConverter(sjisconv::ShiftState& state, ByteSink sink, sjisconv::Eol eol)
    : state_(state), sink_(std::move(sink)), eol_(eol), out_(new char[kOutputCapacity]) {}

std::size_t TextConverter::Lines(std::string_view text) {
    std::size_t taken = 0;
    for (;;) {
        const sjisconv::TextProgress done = sjisconv::ConvertLines(
            state_, text.data() + taken, text.size() - taken, text.size() - taken,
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
    std::size_t size = sjisconv::ConvertLine(state_, line, to, readable, plain);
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

TextConverter::Taken TextConverter::LinesApart(std::string_view rest, std::size_t line,
                                               bool paired) {
    long_.reset();
    // Behind whatever waits for the sink, which this leaves alone.
    char* const free = out_.get() + outSize_;
    const std::size_t room = kOutputCapacity - outSize_;
    if (paired) {
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(state_, rest.data(), std::min(rest.size(), kOutputBlock),
                                   rest.size(), free, room, eol_);
        // No line grows, and a bulk line holds no CR or LF but its break:
        // as many bytes out as in means every line kept its length.
        if (done.read > 0) {
            return {done.read, std::string_view(free, done.written), done.written == done.read};
        }
    }
    // A line longer than the buffer is converted into one of its own.
    const std::size_t need = line + sjisconv::kLinePadding + kCrLf.size();
    if (need > room) long_.reset(new char[need]);
    char* const to = long_ ? long_.get() : free;
    std::size_t n = sjisconv::ConvertLine(state_, rest.substr(0, line), to, rest.size() - line);
    if (eol_ == sjisconv::Eol::kCrLf) to[n++] = '\r';
    to[n++] = '\n';
    return {std::min(rest.size(), line + kCrLf.size()), std::string_view(to, n), false};
}

}  // namespace velloran
