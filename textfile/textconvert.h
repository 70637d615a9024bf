// The one road from text to converted text: lines in, every line converted
// in order by one converter and written followed by CR LF (or LF, where
// asked). The window's convert feeds it the memo's text (in place, in runs
// of lines, where the memo's text is one buffer); sjisconv feeds it the chunks of a file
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
    // The shift state carries from line to line in state, which the
    // caller keeps: its own for a stream, TAutoSjisConv::State() for the
    // window, whose converts carry the unit-wide state.
    TextConverter(sjisconv::ShiftState& state, ByteSink sink,
                  sjisconv::Eol eol = sjisconv::Eol::kCrLf);

    // The state that the lines leave.
    const sjisconv::ShiftState& State() const { return state_; }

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

    // For a text rewritten where it lies (the window's convert): converts
    // whole lines at the start of rest, whose lines are separated by CR LF
    // pairs, into the converter's own buffer, each followed by its line
    // break, and gives them with the count of bytes of rest they took. line
    // is the first line's size, without its CR LF. With paired (every CR and
    // LF of rest is half of such a pair, so that the bulk road finds the
    // same lines), as many lines as the bulk road takes at once; else, or
    // where it leaves the first line, that line alone. What it gives is
    // never longer than what it took, but for a last line without a break,
    // which gains one. The sink sees none of it; the bytes stay valid until
    // the next call. kept: the lines came out as long as they went in, each
    // ended by its CR LF, with no other CR or LF among them.
    struct Taken {
        std::size_t read;
        std::string_view bytes;
        bool kept;
    };
    Taken LinesApart(std::string_view rest, std::size_t line, bool paired);

private:
    sjisconv::ShiftState& state_;
    ByteSink sink_;
    sjisconv::Eol eol_;
    std::unique_ptr<char[]> out_;  // converted, not yet handed to the sink
    std::size_t outSize_ = 0;
    std::unique_ptr<char[]> long_;  // LinesApart's line longer than out_
};

}  // namespace velloran
