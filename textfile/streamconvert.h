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
#include <optional>
#include <string>
#include <string_view>

#include "conv/sjisconv.h"
#include "textfile/linereport.h"
#include "textfile/linesplit.h"
#include "textfile/textconvert.h"

namespace velloran {

// How the lines are taken and written, where not as the desktop program
// does it (TextForm), and whether a byte order mark at the start of the
// text is dropped: the output begins with one of its own, or is code page
// 932, which has none.
struct LineForm : TextForm {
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

// A text file's bytes, fed in chunks, cut into lines by the text-file rules
// (LineSplitter) and converted by the one text converter (TextConverter):
// this only feeds it, drops the byte order mark and tells where a 0 byte
// ended the text.
class StreamConverter {
public:
    // The report, if any, observes the conversion (TextConverter), and is
    // told where a 0 byte ended the text. The shift state carries from line
    // to line in state, which the caller keeps (one for each file).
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
    bool LooksForUtf8Lines() const { return converter_.LooksForUtf8Lines(); }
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
    void OnLine(const SplitLine& line) {
        lastOpen_ = !line.broken;
        converter_.Line(line.bytes, line.readable, line.plain);
    }

    LineSplitter splitter_;
    sjisconv::ShiftState& state_;
    report::FileReport* report_;
    TextConverter converter_;
    std::uint64_t fed_ = 0;
    std::optional<std::uint64_t> zeroAt_;
    // With form.dropBom: the first bytes, kept until it is clear whether
    // they begin with the byte order mark.
    std::string head_;
    bool atStart_ = false;
    // Whether the last line ended without a break (at the 0, if one came).
    bool lastOpen_ = false;
};

}  // namespace velloran
