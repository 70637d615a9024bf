#include "textfile/textconvert.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codepage/cp932utf8.h"
#include "codepage/utf8char.h"
#include "textfile/linesplit.h"
#include "textfile/utf8lines.h"
#include "textfile/utf8rule.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Converted bytes are handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{1} << 18;
// The output buffer: a block, and room for as much again, the padding and
// a line break, so that a line of up to a block always fits behind what
// waits there.
constexpr std::size_t kOutputCapacity = 2 * kOutputBlock + sjisconv::kLinePadding + kCrLf.size();
// UTF-8 output converts lines in bulk into Shift_JIS this much at a time,
// and UTF-8 input encodes them this much at a time.
constexpr std::size_t kBulkScratch = std::size_t{1} << 16;

// The LFs in bytes, counted a byte-sized tally at a time, which the compiler
// turns into vector compares and adds.
std::size_t CountLf(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, bytes.size() - at);
        std::uint8_t tally = 0;
        for (std::size_t i = 0; i < n; ++i) tally += bytes[at + i] == '\n';
        count += tally;
    }
    return count;
}

}  // namespace

void ByteBuffer::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
}

void ByteBuffer::Grow(std::size_t n) {
    const std::size_t capacity = std::max(2 * capacity_, size_ + n);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

TextConverter::TextConverter(sjisconv::ShiftState& state, ByteSink sink, TextForm form,
                             LineObserver* observer)
    : state_(state),
      sink_(std::move(sink)),
      form_(std::move(form)),
      observer_(observer),
      examined_(observer != nullptr && observer->Examines()),
      road_(RoadFor(form_, observer)),
      eol_(form_.lf ? sjisconv::Eol::kLf : sjisconv::Eol::kCrLf),
      out_(new char[kOutputCapacity]) {}

// UTF-8 input has a road of its own. A code given and a line examined take
// every line on its own; else the lines go in bulk, in UTF-8 output up to
// the first line that may be UTF-8 text, whose counts alone an observer
// that examines nothing is told.
TextConverter::Road TextConverter::RoadFor(const TextForm& form, const LineObserver* observer) {
    if (form.fromUtf8) return Road::kFromUtf8;
    if (form.from || (observer != nullptr && observer->Examines())) return Road::kByLine;
    if (form.utf8) return Road::kUtf8Out;
    return observer == nullptr ? Road::kPlain : Road::kByLine;
}

std::size_t TextConverter::Lines(std::string_view text) {
    if (!TakesLines()) return 0;
    if (road_ == Road::kUtf8Out) return Utf8Lines(text);
    if (road_ == Road::kFromUtf8) return FromUtf8Lines(text);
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
    if (road_ != Road::kPlain)
        return road_ == Road::kFromUtf8 ? FromUtf8Line(line) : FormedLine(line, readable, plain);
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
    Tell();
    if (outSize_ != 0) {
        sink_(std::string_view(out_.get(), outSize_));
        outSize_ = 0;
    }
    FlushFormed();
}

void TextConverter::Discard() {
    untold_ = 0;
    outSize_ = 0;
    formed_.Clear();
    scratch_.Clear();
    utf8From_ = nullptr;
}

TextConverter::Taken TextConverter::LinesApart(std::string_view rest, std::size_t line,
                                               bool paired) {
    long_.reset();
    const bool ended = eol_ == sjisconv::Eol::kCrLf;
    // Behind whatever waits for the sink, which this leaves alone.
    char* const free = out_.get() + outSize_;
    const std::size_t room = kOutputCapacity - outSize_;
    if (paired) {
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(state_, rest.data(), std::min(rest.size(), kOutputBlock),
                                   rest.size(), free, room, eol_);
        // No line grows: as many bytes out as in means every line kept its
        // length. A line with a 0x1A may have made a CR or LF of its own
        // (0x8D, 0x8A behind it, whose high bit the JIS step clears), so
        // where the converter saw one the lines are not taken as kept.
        if (done.read > 0) {
            const bool kept = done.written == done.read && !done.eof;
            return {done.read, std::string_view(free, done.written), kept, ended};
        }
    }
    // A line longer than the buffer is converted into one of its own.
    const std::size_t need = line + sjisconv::kLinePadding + kCrLf.size();
    if (need > room) long_.reset(new char[need]);
    char* const to = long_ ? long_.get() : free;
    std::size_t n = sjisconv::ConvertLine(state_, rest.substr(0, line), to, rest.size() - line);
    if (eol_ == sjisconv::Eol::kCrLf) to[n++] = '\r';
    to[n++] = '\n';
    return {std::min(rest.size(), line + kCrLf.size()), std::string_view(to, n), false, ended};
}

// The whole lines at the start of text that come before the first line
// that may be UTF-8 text (looked for once a chunk, up to that line),
// converted by the text kernel into Shift_JIS in scratch_ and written in
// UTF-8 from there in one go. Returns how many bytes of text they held; the
// line road takes the line after them.
std::size_t TextConverter::Utf8Lines(std::string_view text) {
    if (utf8From_ == nullptr || text.data() > utf8From_) {
        utf8From_ = text.data() + report::FirstMaybeUtf8Line(text);
    }
    const auto clear = static_cast<std::size_t>(utf8From_ - text.data());
    scratch_.Clear();
    char* const out = scratch_.Room(kBulkScratch);
    std::size_t taken = 0;
    while (taken < clear) {
        const sjisconv::ShiftState before = state_;
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(state_, text.data() + taken, clear - taken, text.size() - taken,
                                   out, kBulkScratch, eol_);
        const std::string_view read = text.substr(taken, done.read);
        const std::string_view converted(out, done.written);
        taken += done.read;
        // Every break written is an LF, and every LF of read a break: as
        // many LFs out as in means that each LF out ends a line. A line
        // whose conversion made an LF of its own (0x8A behind a 0x1A, whose
        // high bit the JIS step clears) gives more, and the block's lines
        // go again one by one (a lone CR among the breaks gives more too,
        // and goes the same way). Only a line with a 0x1A can make an LF: a
        // block in which the converter saw none needs no count.
        if (!done.eof || CountLf(converted) == CountLf(read)) {
            Utf8Block(converted);
        } else {
            state_ = before;
            Utf8LinesOneByOne(read);
        }
        if (!done.full || done.read == 0) break;
    }
    return taken;
}

// The lines of read, which the bulk road took whole, by the line road.
void TextConverter::Utf8LinesOneByOne(std::string_view read) {
    const char* p = read.data();
    const char* const end = p + read.size();
    while (p < end) {
        const LineCut cut = CutLine(p, end);
        FormedLine(std::string_view(p, static_cast<std::size_t>(cut.stop - p)), 0, cut.plain);
        p = cut.next;
    }
}

// Converted lines, each ended by its line break, written in UTF-8. The
// observer counts them; when a byte among them is no character, the lines
// go again one by one, for the line and column of what was replaced.
void TextConverter::Utf8Block(std::string_view converted) {
    if (converted.empty()) return;
    std::size_t bad = 0;
    const std::size_t n =
        cp932::WriteUtf8(converted, formed_.Room(cp932::Utf8Room(converted.size())), bad);
    if (bad == 0) {
        formed_.Keep(n);
        Passed(CountLf(converted));
    } else {
        const std::size_t eol = eol_ == sjisconv::Eol::kLf ? 1 : kCrLf.size();
        while (!converted.empty()) {
            const std::size_t end = converted.find('\n') + 1;
            Passed(1);
            AppendUtf8(converted.substr(0, end - eol));
            EndFormedLine();
            converted.remove_prefix(end);
        }
    }
    if (formed_.Size() >= kOutputBlock) FlushFormed();
}

// The whole lines at the start of text that code page 932 holds all of,
// converted in bulk, a block at a time; returns how many bytes of text they
// held. The line road takes the line after them. (In UTF-8 output there is
// no bulk road: every line goes through FromUtf8Line.)
std::size_t TextConverter::FromUtf8Lines(std::string_view text) {
    std::size_t taken = 0;
    for (;;) {
        const std::string_view block = text.substr(taken, kBulkScratch);
        const cp932::Utf8Lines done =
            cp932::EncodeUtf8Lines(block, formed_.Room(2 * block.size()), form_.lf);
        formed_.Keep(done.written);
        Passed(done.lines);
        taken += done.read;
        if (formed_.Size() >= kOutputBlock) FlushFormed();
        if (!done.complete || done.read == 0 || block.size() == text.size() - (taken - done.read))
            return taken;
    }
}

// One line on its own: converted by the code decided or given, shown to
// the observer, and written in the output's form. A line that the UTF-8
// form writes as converted (of 7-bit bytes with both shift modes off, which
// it leaves as they are) is converted straight into the output; any other
// line into scratch_ and then written in UTF-8 from there, unless it is
// UTF-8 text already.
void TextConverter::FormedLine(std::string_view line, std::size_t readable, bool plain) {
    const bool modeOn = state_.kanjiMode != 0 || state_.kanaMode != 0;
    const bool straight = !form_.utf8 || (plain && !modeOn);
    ByteBuffer& into = straight ? formed_ : scratch_;
    if (!straight) scratch_.Clear();
    char* const to = into.Room(line.size() + sjisconv::kLinePadding);
    const std::string_view converted(
        to, form_.from ? sjisconv::ConvertLineAs(state_, *form_.from, line, to, readable)
                       : sjisconv::ConvertLine(state_, line, to, readable, plain));
    if (examined_) {
        Tell();
        observer_->Line(line, converted, state_.detectedCode, modeOn, form_.from.has_value());
    } else {
        Passed(1);
    }
    if (straight) {
        formed_.Keep(converted.size());
    } else if (report::IsUtf8Line(line)) {
        formed_.Append(line);
    } else {
        AppendUtf8(converted);
    }
    EndFormedLine();
}

// A line of UTF-8 text: into code page 932 by the codec's table, each
// character it cannot hold and each byte of no UTF-8 character written as
// "?"; or, for UTF-8 output, as it is, with U+FFFD for each byte of no
// UTF-8 character. Each is told to the observer.
void TextConverter::FromUtf8Line(std::string_view line) {
    Passed(1);
    if (!form_.utf8) {
        unwritten_.clear();
        formed_.Keep(cp932::EncodeUtf8(line, formed_.Room(line.size()), unwritten_));
        for (const cp932::Unwritten& u : unwritten_) {
            Unwritten(u.invalid ? Unwritable::Kind::kNotUtf8 : Unwritable::Kind::kNoCode, u.at + 1,
                      u.code);
        }
    } else {
        const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
        // The column is the byte's in the line as read, which is passed on.
        std::size_t from = 0;  // the start of the run of valid text not yet written
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t length = p[i] < 0x80 ? 1 : utf8::Read(p + i, line.size() - i).length;
            if (length != 0) {
                i += length;
                continue;
            }
            formed_.Append(line.substr(from, i - from));
            Unwritten(Unwritable::Kind::kNotUtf8, i + 1, p[i]);
            formed_.Append(cp932::kUtf8Replacement);
            from = ++i;
        }
        formed_.Append(line.substr(from));
    }
    EndFormedLine();
}

// One converted line (without its break) in UTF-8, with what became of its
// first byte that is no character.
void TextConverter::AppendUtf8(std::string_view converted) {
    std::size_t bad = 0;
    formed_.Keep(cp932::WriteUtf8(converted, formed_.Room(cp932::Utf8Room(converted.size())), bad));
    if (bad != 0)
        Unwritten(Unwritable::Kind::kNoCharacter, bad,
                  static_cast<std::uint8_t>(converted[bad - 1]));
}

void TextConverter::EndFormedLine() {
    formed_.Append(eol_ == sjisconv::Eol::kLf ? std::string_view("\n") : kCrLf);
    if (formed_.Size() >= kOutputBlock) FlushFormed();
}

void TextConverter::FlushFormed() {
    if (formed_.Size() == 0) return;
    sink_(formed_.View());
    formed_.Clear();
}

}  // namespace velloran
