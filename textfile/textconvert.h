// The one road from text to converted text: lines in, every line converted
// in order by one converter and written followed by CR LF (or LF, where
// asked). The window's convert feeds it the memo's text (in place, in runs
// of lines, where the memo's text is one buffer); sjisconv and the library
// feed it the chunks of a file (StreamConverter), whose whole lines it
// takes in bulk where it can and line by line where not. So the window
// saves what sjisconv writes by construction.
//
// What the lines are converted by (each line's code decided, a code given,
// or UTF-8 into code page 932) and what is written (code page 932, or that
// in UTF-8) is its form; an observer (the report) may watch each line go by.
// Where neither the form nor the observer needs each line apart, whole
// lines go in bulk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "codepage/cp932codec.h"
#include "conv/sjisconv.h"
#include "textfile/lineobserver.h"

namespace velloran {

// Receives converted bytes, in order, in blocks of any size.
using ByteSink = std::function<void(std::string_view)>;

// How the lines are taken and written, where not as the window's convert
// does it.
struct TextForm {
    // The code every line holding a byte of 0x80 or above is taken for; a
    // line of 7-bit bytes is decided as without it (JIS or ASCII).
    std::optional<std::int32_t> from{};
    // Every line is UTF-8 text (--from=utf-8): converted into code page 932
    // as glibc's iconv converts it, or with utf8 passed as it is; what
    // cannot be written so is "?" (U+FFFD in UTF-8), told as Unwritten.
    bool fromUtf8 = false;
    // Each converted line written in UTF-8 by code page 932's table, a byte
    // of no character as U+FFFD (told as Unwritten); a line that is UTF-8
    // text already (report::IsUtf8Line) is written as read.
    bool utf8 = false;
    // Lines end in LF instead of CR LF.
    bool lf = false;
};

// Bytes gathered for the sink in a buffer that grows without filling its
// new room: a writer asks for room, writes there, and keeps what it wrote
// (a line in UTF-8 may need three times its size and use less).
class ByteBuffer {
public:
    // Room for n more bytes behind those kept; valid until the next call.
    char* Room(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return data_.get() + size_;
    }
    // Keeps the first n bytes of the room last given.
    void Keep(std::size_t n) { size_ += n; }
    void Append(std::string_view bytes);
    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }

private:
    void Grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class TextConverter {
public:
    // The shift state carries from line to line in state, which the
    // caller keeps: its own for a stream, TAutoSjisConv::State() for the
    // window, whose converts carry the unit-wide state. observer, if any,
    // is told of every line (if it examines none, only of how many went
    // by); lines from UTF-8 only go by, with what they could not write.
    // Whether it examines the lines is asked here, once.
    TextConverter(sjisconv::ShiftState& state, ByteSink sink, TextForm form = {},
                  LineObserver* observer = nullptr);

    // The state that the lines leave.
    const sjisconv::ShiftState& State() const { return state_; }

    // Converts the whole lines at the start of text (each ended by CR LF, a
    // lone CR or a lone LF) that the bulk road takes, and adds each with its
    // line break to the output; returns how many bytes it took, always up to
    // just behind a line break. It stops before a line for Line, before a
    // line that the text's end cuts (a CR as its last byte too) and at a 0
    // byte. text starts at the start of a line. It takes nothing where the
    // form or the observer wants every line apart.
    std::size_t Lines(std::string_view text);

    // Converts one line (without its break) and adds it with its line break
    // to the output. readable says how many bytes behind the line may be read, so
    // that the line's end can be loaded a block at a time; plain, that the
    // caller has found every byte of the line in 0x20-0x7F.
    void Line(std::string_view line, std::size_t readable = 0, bool plain = false);
    // Hands everything still buffered to the sink.
    void Flush();
    // Drops what is converted and not yet handed to the sink.
    void Discard();

    // Whether Lines stops at the first line that may be UTF-8 text, so
    // that a reader may look for it ahead (report::ChunkUtf8Look).
    bool LooksForUtf8Lines() const { return road_ == Road::kUtf8Out; }
    // Where that line starts in the chunk that the next calls of Lines take
    // their texts from, as a reader looked ahead; null: not looked for.
    // Told again for each chunk.
    void MaybeUtf8From(const char* at) { utf8From_ = at; }

    // For a text rewritten where it lies (the window's convert, whose form
    // is the plain one, unwatched): converts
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
    // ended by its CR LF, with no other CR or LF among them. ended: each
    // line came out followed by a CR LF (in the converter's plain form,
    // always).
    struct Taken {
        std::size_t read;
        std::string_view bytes;
        bool kept;
        bool ended;
    };
    Taken LinesApart(std::string_view rest, std::size_t line, bool paired);

private:
    // How lines are taken, fixed by the form and the observer.
    enum class Road : unsigned char {
        kPlain,     // code page 932 as decided, unwatched: in bulk into out_
        kUtf8Out,   // in bulk in Shift_JIS, then the block in UTF-8
        kFromUtf8,  // UTF-8 in, code page 932 out in bulk
        kByLine,    // each line on its own: a code given, or a line examined
    };
    static Road RoadFor(const TextForm& form, const LineObserver* observer);
    // Whether Lines may take any line: false where every line goes by Line.
    bool TakesLines() const {
        return road_ != Road::kByLine && !(road_ == Road::kFromUtf8 && form_.utf8);
    }

    std::size_t Utf8Lines(std::string_view text);
    void Utf8LinesOneByOne(std::string_view read);
    void Utf8Block(std::string_view converted);
    std::size_t FromUtf8Lines(std::string_view text);
    void FormedLine(std::string_view line, std::size_t readable, bool plain);
    void FromUtf8Line(std::string_view line);
    void AppendUtf8(std::string_view converted);
    // Lines that went by for an observer that examines nothing: counted
    // here, and told (Tell) before anything else it is told and at Flush.
    void Passed(std::size_t count) { untold_ += count; }
    void Tell() {
        if (untold_ != 0 && observer_ != nullptr) observer_->Passed(untold_);
        untold_ = 0;
    }
    void Unwritten(Unwritable::Kind kind, std::size_t column, char32_t value) {
        Tell();
        if (observer_ != nullptr) observer_->Unwritten(Unwritable{kind, column, value});
    }
    void EndFormedLine();
    void FlushFormed();

    sjisconv::ShiftState& state_;
    ByteSink sink_;
    TextForm form_;
    LineObserver* observer_;
    bool examined_;  // the observer looks at each line
    std::size_t untold_ = 0;
    Road road_;
    sjisconv::Eol eol_;
    std::unique_ptr<char[]> out_;  // converted, not yet handed to the sink
    std::size_t outSize_ = 0;
    std::unique_ptr<char[]> long_;  // LinesApart's line longer than out_
    // The other roads than kPlain: converted, not yet handed to the sink.
    ByteBuffer formed_;
    ByteBuffer scratch_;                       // lines in Shift_JIS on their way into UTF-8
    std::vector<cp932::Unwritten> unwritten_;  // from UTF-8: of the line
    // kUtf8Out: where the first line starts that may be UTF-8 text, in the
    // chunk being taken, once looked for; null: not yet.
    const char* utf8From_ = nullptr;
};

}  // namespace velloran
