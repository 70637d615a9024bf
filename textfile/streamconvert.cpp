#include "textfile/streamconvert.h"

#include <cstring>

namespace velloran {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

StreamConverter::StreamConverter(sjisconv::ShiftState& state, ByteSink sink,
                                 report::FileReport* report, LineForm form)
    : state_(state),
      report_(report),
      converter_(state, std::move(sink), form, report),
      atStart_(form.dropBom) {}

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
    if (converter_.LooksForUtf8Lines())
        converter_.MaybeUtf8From(maybeUtf8 == kNotLooked ? nullptr : raw.data() + maybeUtf8);
    splitter_.Feed(
        raw, [this](std::string_view text) { return converter_.Lines(text); },
        [this](const SplitLine& line) { OnLine(line); });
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
    splitter_.Finish([this](const SplitLine& line) { OnLine(line); });
    Flush();
    if (report_ != nullptr && zeroAt_) report_->TextEnded(lastOpen_, *zeroAt_);
}

StreamConverter::Resume StreamConverter::Here() const {
    return Resume{state_, splitter_, fed_, zeroAt_, head_, atStart_, lastOpen_};
}

void StreamConverter::Rewind(Resume resume) {
    converter_.Discard();
    state_ = resume.state;
    splitter_ = std::move(resume.splitter);
    fed_ = resume.fed;
    zeroAt_ = resume.zeroAt;
    head_ = std::move(resume.head);
    atStart_ = resume.atStart;
    lastOpen_ = resume.lastOpen;
}

void StreamConverter::Flush() { converter_.Flush(); }

}  // namespace velloran
