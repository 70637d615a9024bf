// sjisconv's reading of a file into the stream converter: opened as the kind
// of file it is, read in chunks (ahead, on a thread of its own where that
// pays), each chunk fed to the one road (textfile/streamconvert).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "conv/sjisconv.h"
#include "textfile/atomicfile.h"
#include "textfile/linereport.h"
#include "textfile/streamconvert.h"
#include "textfile/textconvert.h"

namespace velloran::cli {

// How much of the input is read at a time: small enough for the buffer to
// stay in the L2 cache between the read and the conversion, which measures
// faster here than reads of 1 MiB; the reading thread's six slots
// (ReadAhead) hold 768 KiB in all.
inline constexpr std::size_t kDefaultChunkSize = std::size_t{1} << 17;

// Opens a file to convert: a regular file, a FIFO (which is waited for, as
// reading from it means) or a device such as a terminal. Throws FileError
// with msg::kCannotOpen when it cannot be opened or is a folder.
int OpenInput(const std::string& path);

// A file that holds a 0 byte before its end, where that is an error.
class BinaryFileError : public FileError {
public:
    using FileError::FileError;
};

struct ConvertOptions {
    std::size_t chunkSize = kDefaultChunkSize;
    // Hand on the converted lines whenever a read returns less than a
    // chunk: the input has paused, and a reader at the other end (a pipe,
    // a terminal) should see what has come so far.
    bool flushOnPause = false;
    // Called whenever the input pauses, after the flush above.
    std::function<void()> onPause;
    report::FileReport* report = nullptr;
    LineForm form;
    // Called with every chunk of the input as it is read.
    std::function<void(std::string_view)> onRead;
    // A 0 byte before the end of the input is an error: the input is to be
    // replaced by the result, and the 0 would cut it short.
    bool zeroIsError = false;
};

// Reads fd in chunks, converts, and hands the result to sink; name is the
// input's name for messages. Reading stops at the end of the input or at
// the 0 byte that ends the text, whatever the input is: what follows a 0 is
// never read, so endless input after it ends the run (a program writing
// into a pipe then gets SIGPIPE, as with head). Throws FileError with
// msg::kCannotOpen when a read fails, BinaryFileError at the 0 byte with
// zeroIsError; errors of the sink pass through. Returns the offset of the
// 0 byte that ended the text early, if one did.
std::optional<std::uint64_t> ConvertFd(int fd, const std::string& name, sjisconv::ShiftState& state,
                                       const ByteSink& sink, const ConvertOptions& options = {});

}  // namespace velloran::cli
