// The one road from text to converted text: lines in, every line converted
// in order by one converter and written followed by CR LF (or LF, where
// asked). The window's convert feeds it the memo's lines (in place, where
// the memo's text is one buffer); sjisconv feeds it the chunks of a file
// (StreamConverter), whose whole lines it takes in bulk where it can and
// line by line where not. So the window saves what sjisconv writes by
// construction.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "conv/sjisconv.h"

namespace velloran {

// Receives converted bytes, in order, in blocks of any size.
using ByteSink = std::function<void(std::string_view)>;

class TextConverter {
public:
    // The unit-wide shift state carries from line to line, as the one
    // converter conv carries it.
    TextConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink,
                  sjisconv::Eol eol = sjisconv::Eol::kCrLf);

    // Converts the whole lines at the start of text (each ended by CR LF, a
    // lone CR or a lone LF) that the bulk road takes, and adds each with its
    // line break to the output; returns how many bytes it took, always up to
    // just behind a line break. It stops before a line for Line, before a
    // line that the text's end cuts (a CR as its last byte too) and at a 0
    // byte. text starts at the start of a line.
    std::size_t Lines(std::string_view text);

    // Converts one line (without its break) and adds it with its line break
    // to the output. readable says how many bytes behind the line may be read, so
    // that the line's end can be loaded a block at a time; plain, that the
    // caller has found every byte of the line in 0x20-0x7F.
    void Line(std::string_view line, std::size_t readable = 0, bool plain = false);
    // Hands everything still buffered to the sink.
    void Flush();

    // Converts the line of size bytes at line and writes the result and
    // CR LF at out, which lies at or before line in the same buffer (or is
    // line) with room up to line + size + 2: the line's own CR LF or two
    // bytes behind it. readable bytes behind the line may be read, as for
    // Line. Returns the bytes written, at most size + 2, since a line never
    // grows in conversion. The sink sees none of it; the line is converted
    // in the converter's own buffer (one of its own for a line longer than
    // that) and then copied to out.
    std::size_t LineInPlace(const char* line, std::size_t size, std::size_t readable, char* out);

private:
    sjisconv::TAutoSjisConv& conv_;
    ByteSink sink_;
    sjisconv::Eol eol_;
    std::unique_ptr<char[]> out_;  // converted, not yet handed to the sink
    std::size_t outSize_ = 0;
};

}  // namespace velloran
