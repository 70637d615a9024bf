// The road of load, convert and save as one stream: the bytes of a text,
// fed in pieces of any size, are cut into lines by the text-file rules,
// every line is converted whole and in order, and each converted line is
// written followed by CR LF. The result is byte for byte the file that the
// desktop program saves after loading the same file, converting it and
// saving it. sjisconv streams its files through it, and the library's
// converters are each one of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932codec.h"
#include "conv/sjisconv.h"
#include "textfile/linereport.h"
#include "textfile/linesplit.h"
#include "textfile/textconvert.h"

namespace velloran {

// How the lines are taken and written, where not as the desktop program
// does it.
struct LineForm {
    // The code every line holding a byte of 0x80 or above is taken for; a
    // line of 7-bit bytes is decided as without it (JIS or ASCII).
    std::optional<std::int32_t> from;
    // Every line is UTF-8 text (--from=utf-8): converted into code page 932
    // as glibc's iconv converts it, or with utf8 passed as it is; what
    // cannot be written so is "?" (U+FFFD in UTF-8), with a warning.
    bool fromUtf8 = false;
    // Each converted line written in UTF-8 by code page 932's table; a line
    // that is UTF-8 text already (report::IsUtf8Line) is written as read.
    bool utf8 = false;
    // Lines end in LF instead of CR LF.
    bool lf = false;
    // A byte order mark at the start of the text is dropped: the output
    // begins with one of its own, or is code page 932, which has none.
    bool dropBom = false;
};

// What a user asks of a conversion, in the terms of sjisconv's options and
// the library's: the code of the input and of the output, the line end and
// whether the lines are examined.
struct StreamChoice {
    std::optional<std::int32_t> from;  // as LineForm::from
    bool fromUtf8 = false;
    bool utf8 = false;
    bool lf = false;
    bool bom = false;  // the output begins with a UTF-8 byte order mark
    bool report = false;
};

// How a choice is carried out: the form of the lines, whether the converter
// is given the report, and the report's own form (FileReport::SetForm).
struct StreamSetup {
    LineForm form;
    bool giveReport = false;
    bool examine = false;
    bool utf8Out = false;
};
StreamSetup SetUp(const StreamChoice& choice);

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

// A text file's bytes, fed in chunks, cut into lines by the text-file rules
// (LineSplitter) and converted by the one text converter (TextConverter).
class StreamConverter {
public:
    // With a report, every line is also handed to it with what the
    // converter made of it; the converted bytes are the same. A form with a
    // code to take lines for, or with UTF-8 output, takes the lines one by
    // one as the report does; with form.utf8 or form.fromUtf8 the report
    // must be given, for the warnings of what is written as U+FFFD or "?"
    // (it may be one that examines nothing else; with form.fromUtf8 it must
    // be one).
    // The shift state carries from line to line in state, which the caller
    // keeps (one for each file).
    StreamConverter(sjisconv::ShiftState& state, ByteSink sink,
                    report::FileReport* report = nullptr, LineForm form = {});
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Takes the next bytes of the file, in chunks of any size, and converts
    // the lines that they complete. maybeUtf8: what report::ChunkUtf8Look
    // gave for raw, when it was looked at as it was read (kNotLooked: it
    // was not); only LooksForUtf8Lines uses it.
    static constexpr std::size_t kNotLooked = ~std::size_t{0};
    void Feed(std::string_view raw, std::size_t maybeUtf8 = kNotLooked);
    // Whether this converter looks for the lines that may be UTF-8 text, so
    // that a reader may do it ahead (report::ChunkUtf8Look).
    bool LooksForUtf8Lines() const { return Utf8Road(); }
    // Converts the last line (one without a final line break) and hands
    // everything that is left to the sink. An empty text gives no bytes.
    void Finish();
    // Hands the converted bytes of every complete line to the sink now.
    void Flush();
    // True once a 0 byte has ended the text: the rest of the input is not
    // needed.
    bool Ended() const { return splitter_.Ended(); }
    // Where that 0 byte stands: its offset among the bytes fed.
    std::optional<std::uint64_t> ZeroAt() const { return zeroAt_; }

    // Where the stream stands between two feeds, once flushed: the shift
    // state, the line begun and not yet ended, the count of bytes fed. A
    // caller that must undo a feed (its output would not fit, or memory ran
    // out) takes it before and rewinds to it; the report, its own, it keeps
    // as it was itself. The copy holds the line begun, so it costs that
    // line's size.
    struct Resume {
        sjisconv::ShiftState state;
        LineSplitter splitter;
        std::uint64_t fed;
        std::optional<std::uint64_t> zeroAt;
        std::string head;
        bool atStart;
        bool lastOpen;
        std::size_t lastEnd;
    };
    Resume Here() const;
    // Back to where Here stood: what was converted since and not yet handed
    // to the sink is dropped.
    void Rewind(Resume resume);
    // The bytes of the line begun and not yet ended (and of a byte order
    // mark not yet told), which the next feed's output may hold besides its own.
    std::size_t Held() const { return splitter_.Held() + head_.size(); }

private:
    void FeedText(std::string_view raw, std::size_t maybeUtf8);
    void ReportLine(std::string_view line, bool broken);
    std::size_t FromUtf8Lines(std::string_view text);
    void FromUtf8Line(std::string_view line);
    std::size_t Utf8Lines(std::string_view text);
    void Utf8Line(std::string_view line, std::size_t readable, bool plain);
    void Utf8Block(std::string_view converted);
    void AppendUtf8(std::string_view converted);
    void FlushReported();
    // With a report, a code to take lines for or UTF-8 output, the lines go
    // one by one through ReportLine (or Utf8Line); else through the text
    // converter, in bulk where it can.
    bool ByLine() const { return report_ != nullptr || form_.from || form_.utf8 || form_.fromUtf8; }
    // UTF-8 output that no report examines and no forced code changes goes
    // through the text kernel in bulk where it can (Utf8Lines) and the
    // converter's own line call where not (Utf8Line), then the table's
    // writer, without a string per line.
    bool Utf8Road() const {
        return form_.utf8 && !form_.from && !form_.fromUtf8 && report_ != nullptr &&
               !report_->Examines();
    }

    LineSplitter splitter_;
    bool dropping_ = false;  // Rewind: the text converter's output goes nowhere
    TextConverter converter_;
    sjisconv::ShiftState& state_;
    ByteSink sink_;
    report::FileReport* report_;
    LineForm form_;
    ByteBuffer reported_;                      // line by line: converted, not yet handed on
    ByteBuffer scratch_;                       // the UTF-8 road: lines in Shift_JIS
    std::vector<cp932::Unwritten> unwritten_;  // --from=utf-8: of the line
    // The UTF-8 road, within the chunk being fed: where the first line
    // starts that may be UTF-8 text, once looked for (utf8Known_).
    const char* utf8From_ = nullptr;
    bool utf8Known_ = false;
    std::uint64_t fed_ = 0;
    std::optional<std::uint64_t> zeroAt_;
    // With form.dropBom: the first bytes, kept until it is clear whether
    // they begin with the byte order mark.
    std::string head_;
    bool atStart_ = false;
    // With a report: whether the last line reported ended without a break
    // (at the 0, if one came), and the column just past its converted bytes.
    bool lastOpen_ = false;
    std::size_t lastEnd_ = 1;
};

}  // namespace velloran
