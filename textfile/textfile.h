// The text file: the system's one file format. A plain sequence of bytes
// whose lines the reader separates by CR LF, and the memo's view of a text
// as a list of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// A text formed from a text file's bytes, and where its lines start: 0, then
// the offset behind each CR LF pair (so a text that ends with CR LF ends with
// the start of an empty line). Offsets are 32 bits wide, as the memo's
// document keeps them.
struct LoadedText {
    std::string bytes;
    std::vector<std::uint32_t> lineStarts{0};
};

// Forms a text from the bytes of a text file, fed in chunks of any size, in
// its own buffer: each chunk is placed at the text's end (read there
// straight from the file, or copied by Feed) and the line rules (linesplit.h)
// are applied to it where it lies, so the text never exists twice. Every
// line break becomes CR LF (CR LF stays, a lone CR and a lone LF each become
// CR LF), the text ends at the first 0 byte, and neither the text nor its
// line starts depend on how the input is cut into chunks.
class TextReader {
public:
    // Reserves room for a text of up to reserveBytes bytes, and for about
    // expectedLines lines, without touching it: the room costs no memory
    // until the text fills it, and the buffer never moves while it lasts.
    explicit TextReader(std::size_t reserveBytes = 0, std::size_t expectedLines = 0);
    ~TextReader();
    TextReader(TextReader&&) noexcept;
    TextReader& operator=(TextReader&&) noexcept;

    // Makes the first bytes of the reserved room resident on a thread of its
    // own, from the back, while Room fills it from the front, until the two
    // meet. Where memory is slow to touch the first time (a virtual
    // machine's fresh pages), a large file then loads in about half the
    // time on a machine with a second processor. Pages it made resident
    // that the text does not reach are given back by Finish. Does nothing
    // where no thread can be started or the kernel cannot do it.
    void WarmAhead(std::size_t bytes);

    // n bytes of room at the text's end, for the file's next bytes.
    char* Room(std::size_t n);
    // Takes the first n bytes written to Room as the file's next bytes.
    void Commit(std::size_t n);
    // Room, a copy of chunk, Commit.
    void Feed(std::string_view chunk);
    // Ends the text; call once, after the last chunk.
    void Finish();
    // True once a 0 byte has ended the text: more input changes nothing.
    bool Ended() const { return ended_; }
    // The size of the text so far (a CR at the end, which may yet pair with
    // the next chunk's LF, included).
    std::size_t Size() const { return filled_; }
    // The text and its line starts, after Finish; the reader is empty then.
    LoadedText Take();

private:
    // Applies the line rules to text_[scanned_, end): records the line
    // starts and makes every lone CR or LF a pair, moving the bytes behind it.
    void Scan(std::size_t end);
    // Stops the thread of WarmAhead and gives back the pages it made
    // resident behind the text.
    void StopWarming();
    // Resizes the text to size bytes, stopping the thread of WarmAhead
    // first when the buffer has to move.
    void Grow(std::size_t size);

    class Warmer;
    std::unique_ptr<Warmer> warmer_;  // first: see the destructor
    std::string text_;                // the text, then room for a chunk
    std::vector<std::uint32_t> starts_{0};
    struct Insert {
        std::size_t at;  // the byte goes before text_[at], as the scan found it
        char byte;       // CR or LF
    };
    std::vector<Insert> inserts_;        // what a scan puts in, in order
    std::vector<std::uint32_t> breaks_;  // the scan's break bytes of a block
    std::size_t filled_ = 0;             // text_[0, filled_) holds the text
    std::size_t scanned_ = 0;            // text_[0, scanned_) has its final form
    bool ended_ = false;
};

// Reads the file into a text. Throws Error with msg::kCannotOpen when it
// cannot be opened, is not a regular file (a folder, a FIFO, a device) or a
// read fails, and with msg::kMemoTooLarge as soon as the file or the text
// formed from it holds more than maxBytes bytes (or 2^32 - 1, the most its
// line starts can reach). Reads to the end of the file: a file that changes
// while it is read gives the text of the bytes actually read. The file is
// read straight into the text's buffer, which has room for the text's
// largest possible size and two bytes more (what converting it in place
// may add).
LoadedText LoadTextFile(const std::string& path, std::size_t maxBytes);

// A text handed over in pieces: a call with write gives it every piece, in
// order, without gathering them first.
using TextPieces = std::function<void(const std::function<void(std::string_view)>& write)>;

// Writes a text to the file through AtomicFileWriter: the file is replaced
// only once every piece is written, and stays as it was when anything
// fails, the pieces' own source included. Throws FileError as the writer
// does.
void SaveTextFile(const std::string& path, const TextPieces& pieces);

// Every line followed by CR LF: the text of a memo rebuilt line by line.
// No lines give an empty text.
std::string LinesToText(const std::vector<std::string>& lines);

}  // namespace velloran
