// The streaming text reader and the streaming converter against their
// whole-input forms.
//
// Input: the first byte gives the number of chunk sizes that follow (bits 0-2);
// then come the chunk sizes, one byte each (0 feeds an empty chunk), used in turn
// and over again; the rest is the file.
//
// Checked: TextReader fed in those chunks forms the same text as ReadText of
// the whole file, with the line starts of that text; the text holds no 0 byte and no CR or LF
// outside a CR LF pair; the reader has ended exactly when the file holds a 0 byte; and
// StreamConverter fed in the same chunks writes what converting the text's
// lines one by one and joining them with LinesToText gives, leaving the same
// modes behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/streamconvert.h"
#include "conv/sjisconv.h"
#include "fuzz/fuzzcheck.h"
#include "tests/support/textlines.h"
#include "textfile/textfile.h"

namespace {

using velloran::fuzz::Check;

// Calls feed with the chunks of raw, the sizes taken in turn from sizes.
template <typename Feed>
void FeedInChunks(std::string_view raw, const std::vector<std::size_t>& sizes, Feed feed) {
    std::size_t at = 0;
    for (std::size_t i = 0; at < raw.size(); ++i) {
        const std::string_view chunk = raw.substr(at, sizes[i % sizes.size()]);
        feed(chunk);
        at += chunk.size();
    }
}

bool BreaksArePairs(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// 0 and the offset behind every CR LF pair.
std::vector<std::uint32_t> LineStarts(std::string_view text) {
    std::vector<std::uint32_t> starts{0};
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] == '\r' && text[i] == '\n')
            starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] & 7;
    if (size < 1 + count) return 0;
    std::vector<std::size_t> sizes(data + 1, data + 1 + count);
    bool progress = false;
    for (std::size_t s : sizes) progress = progress || s > 0;
    if (!progress) sizes.push_back(size);  // at least one chunk that moves on
    const std::string raw(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

    const std::string whole = velloran::testutil::ReadText(raw);
    Check(whole.find('\0') == std::string::npos, "the text holds a 0 byte", raw);
    Check(BreaksArePairs(whole), "the text holds a CR or LF outside a CR LF pair", raw);
    Check(whole == velloran::testutil::ReadText(std::string_view(raw).substr(0, raw.find('\0'))),
          "the bytes behind the first 0 changed the text", raw);

    velloran::TextReader reader;
    FeedInChunks(raw, sizes, [&](std::string_view chunk) { reader.Feed(chunk); });
    reader.Finish();
    Check(reader.Ended() == (raw.find('\0') != std::string::npos),
          "TextReader ended other than at a 0 byte", raw);
    const velloran::LoadedText chunked = reader.Take();
    Check(chunked.bytes == whole, "TextReader in chunks differs from ReadText", raw);
    Check(chunked.lineStarts == LineStarts(whole),
          "TextReader's line starts differ from those of its text", raw);

    sjisconv::TAutoSjisConv conv(nullptr);
    sjisconv::KanjiMode = 0;
    sjisconv::KanaMode = 0;
    std::vector<std::string> lines = velloran::testutil::SplitLines(whole);
    for (std::string& line : lines) line = conv.ConvertToSjis(line);
    const std::string expected = velloran::LinesToText(lines);
    const std::uint8_t kanji = sjisconv::KanjiMode;
    const std::uint8_t kana = sjisconv::KanaMode;

    sjisconv::KanjiMode = 0;
    sjisconv::KanaMode = 0;
    std::string streamed;
    velloran::StreamConverter converter(conv.State(),
                                        [&](std::string_view bytes) { streamed.append(bytes); });
    FeedInChunks(raw, sizes, [&](std::string_view chunk) { converter.Feed(chunk); });
    converter.Finish();
    Check(streamed == expected, "StreamConverter differs from converting the lines", raw);
    Check(sjisconv::KanjiMode == kanji && sjisconv::KanaMode == kana,
          "StreamConverter left other modes than converting the lines", raw);
    return 0;
}
