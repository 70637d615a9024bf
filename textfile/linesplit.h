// The line rules of a text file, written once: the bytes of a file, fed in
// chunks of any size, cut into lines.
//  - A line ends at CR LF, at a lone CR or at a lone LF (so CR CR LF and
//    LF CR each end two lines); a CR LF cut between two chunks is one break.
//  - The text ends at its first 0 byte: the 0 and everything after it are
//    no part of any line.
//  - After the last break, the bytes up to the end (or the 0) are one more
//    line, without a break; when there are none, there is no such line.
// The lead-byte rule of code page 932 changes nothing here: a CR or LF is
// never the second byte of a character in code page 932, and a 0 always
// ends the text, so only those three bytes are looked at.
//
// CutLine states these rules for one line; the splitter (the stream
// converter of sjisconv) and the text reader (load) both build on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textfile/breakscan.h"

namespace velloran {

// How a line of a chunk ends.
enum class LineStop : unsigned char {
    kOpen,  // no break before the chunk's end: the line may go on in the next chunk
    kZero,  // a 0 byte: the text ends with this line
    kCrLf,  // a CR LF pair
    kCr,    // a CR without an LF behind it in the chunk; as the chunk's last byte,
            // an LF at the start of the next chunk would be its pair
    kLf,    // an LF without a CR before it
};

struct LineCut {
    const char* stop;  // the line's end: its break, its 0, or the chunk's end
    const char* next;  // where the next line starts: behind the break
    bool plain;        // every byte of the line lies in 0x20-0x7F
    LineStop kind;
};

// The line that starts at p, within the chunk [p, end).
inline LineCut CutLine(const char* p, const char* end) {
    const auto [stop, plain] = FindLineEnd(p, end);
    if (stop == end) return {stop, end, plain, LineStop::kOpen};
    if (*stop == '\0') return {stop, end, plain, LineStop::kZero};
    if (*stop == '\n') return {stop, stop + 1, plain, LineStop::kLf};
    if (stop + 1 < end && stop[1] == '\n') return {stop, stop + 2, plain, LineStop::kCrLf};
    return {stop, stop + 1, plain, LineStop::kCr};
}

struct SplitLine {
    std::string_view bytes;  // the line, without its break
    // Bytes behind bytes.end() that may be read (not written): lets a
    // converter load whole blocks up to the line's end. 0 when unknown.
    std::size_t readable;
    bool plain;   // every byte of the line lies in 0x20-0x7F
    bool broken;  // ended by a line break; false for the text's last line
};

class LineSplitter {
public:
    // Hands every line that the chunk completes to onLine(const SplitLine&),
    // in order, straight from the chunk; only a line cut by the chunk's end
    // is copied and held until its end arrives, so memory grows with the
    // longest line, not with the text.
    template <typename OnLine>
    void Feed(std::string_view chunk, OnLine&& onLine) {
        Feed(
            chunk, [](std::string_view) { return std::size_t{0}; }, onLine);
    }
    // The same, but each time the next line starts in the chunk, the rest
    // of the chunk is offered to bulk(std::string_view) first, which takes
    // whole lines from its start and returns how many bytes they hold (just
    // behind a line break, never a CR at the chunk's end). onLine gets the
    // lines that bulk leaves.
    template <typename Bulk, typename OnLine>
    void Feed(std::string_view chunk, Bulk&& bulk, OnLine&& onLine);
    // Hands on the line held back, if any: the text's last line, without a
    // break. Call once, after the last chunk.
    template <typename OnLine>
    void Finish(OnLine&& onLine);
    // True once a 0 byte has ended the text: more input changes nothing.
    bool Ended() const { return ended_; }
    // How many bytes of a line whose end has not come are held.
    std::size_t Held() const { return partial_.size(); }

private:
    std::string partial_;  // the start of a line whose end has not come
    bool skipLf_ = false;  // the last byte fed was a CR: an LF next is its pair
    bool ended_ = false;
};

template <typename Bulk, typename OnLine>
void LineSplitter::Feed(std::string_view chunk, Bulk&& bulk, OnLine&& onLine) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (ended_ || p == end) return;
    if (skipLf_) {
        skipLf_ = false;
        if (*p == '\n') ++p;
    }
    while (p < end) {
        if (partial_.empty()) {
            p += bulk(std::string_view(p, static_cast<std::size_t>(end - p)));
            if (p == end) return;
        }
        const LineCut cut = CutLine(p, end);
        if (cut.kind == LineStop::kOpen) {
            partial_.append(p, end);
            return;
        }
        if (cut.kind == LineStop::kZero) {
            ended_ = true;
            partial_.append(p, cut.stop);
            Finish(onLine);
            return;
        }
        if (partial_.empty()) {
            onLine(SplitLine{std::string_view(p, static_cast<std::size_t>(cut.stop - p)),
                             static_cast<std::size_t>(end - cut.stop), cut.plain, true});
        } else {
            partial_.append(p, cut.stop);
            onLine(SplitLine{partial_, 0, false, true});
            partial_.clear();
        }
        p = cut.next;
        if (cut.kind == LineStop::kCr && p == end) skipLf_ = true;
    }
}

template <typename OnLine>
void LineSplitter::Finish(OnLine&& onLine) {
    skipLf_ = false;
    if (partial_.empty()) return;
    onLine(SplitLine{partial_, 0, false, false});
    partial_.clear();
}

}  // namespace velloran
