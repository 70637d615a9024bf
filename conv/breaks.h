// Finding the bytes that break lines (CR, LF) or end a text (0), with the
// kernels' masks: in a block of text, what the text file's reader builds a
// line index from; and the next one, where the line splitter stops. And a
// guess of how many lines a large text has, for the room of a line index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sjisconv {

// Writes the offset of every CR, LF and 0 byte of text[0, len) to at, in
// order, and returns how many there are; at has room for len + 4 offsets
// (as many as a text of nothing else holds, and a few more that may be
// written with anything). len is below 2^32: the offsets are 32 bits wide.
std::size_t FindBreakBytes(const char* text, std::size_t len, std::uint32_t* at);

// The same for the LFs alone: where the lines of a text whose every break
// is CR LF end, with half the offsets to go through.
std::size_t FindLineFeeds(const char* text, std::size_t len, std::uint32_t* at);

struct LineEnd {
    const char* stop;  // the first CR, LF or 0 byte in [p, end), or end when there is none
    bool plain;        // every byte before stop lies in 0x20-0x7F
};

// Where the line from p stops, telling as well whether its bytes are all
// plain ASCII: the commonest line of all, which a converter may just copy.
LineEnd FindLineEnd(const char* p, const char* end);

// The number of lines of a text of size bytes, guessed from a few samples
// spread over it (a line per LF, CR LF or lone CR), with an eighth more:
// room for its line index that seldom has to grow, and never more than
// size + 1. read(at, into, n) puts the text's bytes from at into into, up
// to n of them, and returns how many it put (0 where it cannot). A text
// too small to be worth sampling, or one whose samples cannot be read,
// gets 0: no guess.
using SampleReader = std::function<std::size_t(std::size_t at, char* into, std::size_t n)>;
std::size_t GuessLineCount(std::size_t size, const SampleReader& read);

}  // namespace sjisconv
