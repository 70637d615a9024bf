#include "textfile/streamconvert.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codepage/cp932utf8.h"
#include "codepage/utf8char.h"
#include "textfile/utf8lines.h"
#include "textfile/utf8rule.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// With a report, converted lines are handed on in blocks of about this size.
constexpr std::size_t kReportedBlock = std::size_t{1} << 18;
// The UTF-8 road converts lines in bulk into Shift_JIS this much at a time.
constexpr std::size_t kBulkScratch = std::size_t{1} << 16;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

StreamSetup SetUp(const StreamChoice& choice) {
    StreamSetup setup;
    setup.form.from = choice.from;
    setup.form.fromUtf8 = choice.fromUtf8;
    setup.form.utf8 = choice.utf8;
    setup.form.lf = choice.lf;
    // UTF-8 input begins without its byte order mark: code page 932 has
    // no such thing, and UTF-8 output begins with one of its own or none.
    setup.form.dropBom = choice.bom || choice.fromUtf8;
    // In UTF-8 the report also carries the warnings of bytes written as
    // U+FFFD, and from UTF-8 those of characters written as "?", which
    // are given without the examination of lines too.
    setup.giveReport = choice.report || choice.utf8 || choice.fromUtf8;
    // UTF-8 input is no JIS, EUC-JP or Shift_JIS to examine: the report
    // gives the warnings of what is written as "?" or U+FFFD alone.
    setup.examine = choice.report && !choice.fromUtf8;
    setup.utf8Out = choice.utf8;
    return setup;
}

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

StreamConverter::StreamConverter(sjisconv::ShiftState& state, ByteSink sink,
                                 report::FileReport* report, LineForm form)
    : converter_(
          state,
          [this](std::string_view bytes) {
              if (!dropping_) sink_(bytes);
          },
          form.lf ? sjisconv::Eol::kLf : sjisconv::Eol::kCrLf),
      state_(state),
      sink_(std::move(sink)),
      report_(report),
      form_(std::move(form)),
      atStart_(form_.dropBom) {}

void StreamConverter::Feed(std::string_view raw, std::size_t maybeUtf8) {
    if (Ended() || raw.empty()) return;
    if (!atStart_) return FeedText(raw, maybeUtf8);
    head_ += raw;
    if (head_.size() < kBom.size()) return;
    atStart_ = false;
    const std::string head = std::move(head_);
    head_.clear();
    std::string_view text = head;
    if (text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
        fed_ += kBom.size();
    }
    if (!text.empty()) FeedText(text, kNotLooked);
}

void StreamConverter::FeedText(std::string_view raw, std::size_t maybeUtf8) {
    if (form_.fromUtf8) {
        splitter_.Feed(
            raw, [this](std::string_view text) { return FromUtf8Lines(text); },
            [this](const SplitLine& line) { FromUtf8Line(line.bytes); });
    } else if (Utf8Road()) {
        utf8Known_ = maybeUtf8 != kNotLooked;
        if (utf8Known_) utf8From_ = raw.data() + maybeUtf8;
        splitter_.Feed(
            raw, [this](std::string_view text) { return Utf8Lines(text); },
            [this](const SplitLine& line) { Utf8Line(line.bytes, line.readable, line.plain); });
    } else if (ByLine()) {
        splitter_.Feed(raw, [this](const SplitLine& line) { ReportLine(line.bytes, line.broken); });
    } else {
        splitter_.Feed(
            raw, [this](std::string_view text) { return converter_.Lines(text); },
            [this](const SplitLine& line) {
                converter_.Line(line.bytes, line.readable, line.plain);
            });
    }
    if (Ended()) {
        const void* zero = std::memchr(raw.data(), 0, raw.size());
        zeroAt_ = fed_ + static_cast<std::uint64_t>(static_cast<const char*>(zero) - raw.data());
    }
    fed_ += raw.size();
}

void StreamConverter::Finish() {
    if (atStart_) {
        // Fewer bytes than a byte order mark has: the whole text.
        atStart_ = false;
        const std::string head = std::move(head_);
        if (!head.empty()) FeedText(head, kNotLooked);
    }
    splitter_.Finish([this](const SplitLine& line) {
        if (form_.fromUtf8) {
            FromUtf8Line(line.bytes);
        } else if (Utf8Road()) {
            Utf8Line(line.bytes, 0, false);
        } else if (ByLine()) {
            ReportLine(line.bytes, line.broken);
        } else {
            converter_.Line(line.bytes);
        }
    });
    if (report_ != nullptr && zeroAt_)
        report_->TextEnded(lastOpen_, lastOpen_ ? lastEnd_ : 1, *zeroAt_);
    Flush();
}

StreamConverter::Resume StreamConverter::Here() const {
    return Resume{state_, splitter_, fed_, zeroAt_, head_, atStart_, lastOpen_, lastEnd_};
}

void StreamConverter::Rewind(Resume resume) {
    dropping_ = true;
    converter_.Flush();
    dropping_ = false;
    reported_.Clear();
    scratch_.Clear();
    utf8Known_ = false;
    state_ = resume.state;
    splitter_ = std::move(resume.splitter);
    fed_ = resume.fed;
    zeroAt_ = resume.zeroAt;
    head_ = std::move(resume.head);
    atStart_ = resume.atStart;
    lastOpen_ = resume.lastOpen;
    lastEnd_ = resume.lastEnd;
}

void StreamConverter::Flush() {
    converter_.Flush();
    FlushReported();
}

// The line through the converter's own line call, which gives the same
// bytes as the text converter, so that the report sees the line, its result
// and the code decided for it; then written in the form asked for.
void StreamConverter::ReportLine(std::string_view line, bool broken) {
    const bool modeOn = state_.kanjiMode != 0 || state_.kanaMode != 0;
    std::string converted(line);
    converted.resize(form_.from
                         ? sjisconv::ConvertLineAs(state_, *form_.from, line, converted.data())
                         : sjisconv::ConvertLine(state_, line, converted.data()));
    if (report_ != nullptr)
        report_->Line(line, converted, state_.detectedCode, modeOn, form_.from.has_value());
    lastOpen_ = !broken;
    lastEnd_ = converted.size() + 1;
    if (!form_.utf8) {
        reported_.Append(converted);
    } else if (report::IsUtf8Line(line)) {
        reported_.Append(line.substr(0, line.find('\0')));
    } else {
        AppendUtf8(converted);
    }
    reported_.Append(form_.lf ? "\n" : kCrLf);
    if (reported_.Size() >= kReportedBlock) FlushReported();
}

// The whole lines at the start of text that code page 932 holds all of,
// converted in bulk, a block at a time; returns how many bytes of text they
// held. The line road takes the line after them. In UTF-8 output there is
// no bulk road: every line goes through FromUtf8Line.
std::size_t StreamConverter::FromUtf8Lines(std::string_view text) {
    if (form_.utf8) return 0;
    std::size_t taken = 0;
    for (;;) {
        const std::string_view block = text.substr(taken, kBulkScratch);
        const cp932::Utf8Lines done =
            cp932::EncodeUtf8Lines(block, reported_.Room(2 * block.size()), form_.lf);
        reported_.Keep(done.written);
        report_->Passed(done.lines);
        taken += done.read;
        if (reported_.Size() >= kReportedBlock) FlushReported();
        if (!done.complete || done.read == 0 || block.size() == text.size() - (taken - done.read))
            return taken;
    }
}

// A line of UTF-8 text: into
// code page 932 by the codec's table, each character it cannot hold and
// each byte of no UTF-8 character written as "?" and warned of; or, for
// UTF-8 output, as it is, with U+FFFD for each byte of no UTF-8 character.
void StreamConverter::FromUtf8Line(std::string_view line) {
    report_->Passed(1);
    unwritten_.clear();
    if (!form_.utf8) {
        reported_.Keep(cp932::EncodeUtf8(line, reported_.Room(line.size()), unwritten_));
        for (const cp932::Unwritten& u : unwritten_) {
            if (u.invalid) {
                report_->NotUtf8(u.at + 1, static_cast<std::uint8_t>(u.code));
            } else {
                report_->NoCode(u.at + 1, u.code);
            }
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
            reported_.Append(line.substr(from, i - from));
            report_->NotUtf8(i + 1, p[i]);
            reported_.Append(cp932::kUtf8Replacement);
            from = ++i;
        }
        reported_.Append(line.substr(from));
    }
    reported_.Append(form_.lf ? "\n" : kCrLf);
    if (reported_.Size() >= kReportedBlock) FlushReported();
}

// The whole lines at the start of text that come before the first line
// that may be UTF-8 text (looked for once a chunk, up to that line),
// converted by the text kernel into Shift_JIS in scratch_ and written in
// UTF-8 from there in one go. Returns how many bytes of text they held; the
// line road takes the line after them.
std::size_t StreamConverter::Utf8Lines(std::string_view text) {
    if (!utf8Known_ || text.data() > utf8From_) {
        utf8From_ = text.data() + report::FirstMaybeUtf8Line(text);
        utf8Known_ = true;
    }
    const auto clear = static_cast<std::size_t>(utf8From_ - text.data());
    const sjisconv::Eol eol = form_.lf ? sjisconv::Eol::kLf : sjisconv::Eol::kCrLf;
    scratch_.Clear();
    char* const out = scratch_.Room(kBulkScratch);
    std::size_t taken = 0;
    while (taken < clear) {
        const sjisconv::TextProgress done =
            sjisconv::ConvertLines(state_, text.data() + taken, clear - taken, text.size() - taken,
                                   out, kBulkScratch, eol);
        taken += done.read;
        Utf8Block(std::string_view(out, done.written));
        if (!done.full || done.read == 0) break;
    }
    return taken;
}

// Converted lines, each ended by its line break, written in UTF-8. The
// report counts them; when a byte among them is no character, the lines go
// again one by one, for the warning's line and column.
void StreamConverter::Utf8Block(std::string_view converted) {
    if (converted.empty()) return;
    std::size_t bad = 0;
    const std::size_t n =
        cp932::WriteUtf8(converted, reported_.Room(cp932::Utf8Room(converted.size())), bad);
    if (bad == 0) {
        reported_.Keep(n);
        report_->Passed(CountLf(converted));
    } else {
        const std::string_view eol = form_.lf ? "\n" : kCrLf;
        while (!converted.empty()) {
            const std::size_t end = converted.find('\n') + 1;
            report_->Passed(1);
            AppendUtf8(converted.substr(0, end - eol.size()));
            reported_.Append(eol);
            converted.remove_prefix(end);
        }
    }
    if (reported_.Size() >= kReportedBlock) FlushReported();
}

// One converted line (without its break) in UTF-8, with the warning of its
// first byte that is no character.
void StreamConverter::AppendUtf8(std::string_view converted) {
    std::size_t bad = 0;
    reported_.Keep(
        cp932::WriteUtf8(converted, reported_.Room(cp932::Utf8Room(converted.size())), bad));
    if (bad) report_->Replaced(bad, static_cast<std::uint8_t>(converted[bad - 1]));
}

// The same bytes as ReportLine writes in UTF-8, and the same warnings of
// bytes written as U+FFFD: a line of 7-bit bytes with both shift modes off
// is converted straight into the output, where it stays as it is; any other
// line is converted into scratch_ and then written in UTF-8 from there,
// unless it is UTF-8 text already.
void StreamConverter::Utf8Line(std::string_view line, std::size_t readable, bool plain) {
    const bool modeOn = state_.kanjiMode != 0 || state_.kanaMode != 0;
    const std::string_view eol = form_.lf ? "\n" : kCrLf;
    if (plain && !modeOn) {
        char* const to = reported_.Room(line.size() + sjisconv::kLinePadding);
        const std::size_t n = sjisconv::ConvertLine(state_, line, to, readable, plain);
        report_->Line(line, std::string_view(to, n), state_.detectedCode, modeOn);
        reported_.Keep(n);
    } else {
        scratch_.Clear();
        char* const to = scratch_.Room(line.size() + sjisconv::kLinePadding);
        const std::string_view converted(to,
                                         sjisconv::ConvertLine(state_, line, to, readable, plain));
        report_->Line(line, converted, state_.detectedCode, modeOn);
        if (report::IsUtf8Line(line)) {
            reported_.Append(line);
        } else {
            AppendUtf8(converted);
        }
    }
    reported_.Append(eol);
    if (reported_.Size() >= kReportedBlock) FlushReported();
}

void StreamConverter::FlushReported() {
    if (reported_.Size() == 0) return;
    sink_(reported_.View());
    reported_.Clear();
}

}  // namespace velloran
