// The road of load, convert and save as one stream: the bytes of a text file
// are read by the text-file rules, every line is converted whole and in
// order, and each converted line is written followed by CR LF. The result is
// byte for byte the file that the desktop program saves after loading the
// same file, converting it and saving it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "leadbyte.h"
#include "sjisconv.h"
#include "textfile.h"

namespace velloran {

// Receives the converted bytes, in order, in blocks of any size.
using ByteSink = std::function<void(std::string_view)>;

// How much of the input is read at a time: small enough for the buffer to
// stay in the L2 cache between the read and the conversion, which measures
// faster here than reads of 1 MiB.
inline constexpr std::size_t kDefaultChunkSize = std::size_t{1} << 18;

class StreamConverter {
public:
    // The lead-byte rule changes nothing in how a text is read (see
    // TextReader), so the lines are found by CR, LF and 0 alone.
    StreamConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink,
                    const LeadBytes& lead = LeadBytes::Cp932());

    // Takes the next bytes of the file, in chunks of any size. Converts the
    // lines that they complete, straight from the chunk; only a line cut by
    // the chunk's end is held, until its line break arrives, so memory grows
    // with the longest line, not with the file.
    void Feed(std::string_view raw);
    // Converts the last line (one without a final line break) and hands
    // everything that is left to the sink. An empty text gives no bytes.
    void Finish();
    // True once a 0 byte has ended the text: the rest of the input is not
    // needed.
    bool Ended() const { return ended_; }

private:
    // Converts one whole line and adds it, with CR LF, to the output.
    // room says how many bytes after the line may be read; plain, that all
    // its bytes lie in 0x20-0x7F.
    void Emit(std::string_view line, std::size_t room, bool plain = false);
    // Emits the line held in partial_ and empties it.
    void EmitPartial();
    // Finds the end of the line at p and converts the line in one pass,
    // where [p, end) holds both the line's end and the padding behind it.
    // Returns the byte that ends the line (CR, LF or 0), or nullptr when the
    // line is left to FindLineEnd and Emit.
    const char* ConvertInOnePass(const char* p, const char* end);
    void Flush();

    sjisconv::TAutoSjisConv& conv_;
    ByteSink sink_;
    std::string partial_;          // the start of a line whose break has not come
    bool skipLf_ = false;          // the last byte fed was a CR: an LF next is its pair
    bool ended_ = false;           // a 0 byte has ended the text
    std::unique_ptr<char[]> out_;  // converted, not yet handed to the sink
    std::size_t outSize_ = 0;
};

// Opens a file to convert: a regular file or a FIFO (which is waited for,
// as reading from it means). Throws Error with msg::kCannotOpen when it
// cannot be opened or is anything else, such as a folder or a device.
int OpenInput(const std::string& path);

// Reads fd to its end in chunks of chunkSize bytes, converts, and hands the
// result to sink; name is the input's name for messages. Reading stops at a
// 0 byte that ends the text, except from a pipe, which is drained so that
// the program writing into it is not cut off. Throws Error with
// msg::kCannotOpen when a read fails; errors of the sink pass through.
void ConvertFd(int fd, const std::string& name, sjisconv::TAutoSjisConv& conv, const ByteSink& sink,
               std::size_t chunkSize = kDefaultChunkSize);

}  // namespace velloran
