#include "cli/convertstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/readahead.h"
#include "platform/error.h"
#include "textfile/atomicfile.h"
#include "textfile/utf8lines.h"

namespace velloran::cli {

namespace {

[[noreturn]] void ThrowCannotOpen(const std::string& name, const std::string& reason,
                                  int error = 0) {
    throw FileError(FormatMessage(msg::kCannotOpen, name), name, reason, error);
}

}  // namespace

int OpenInput(const std::string& path) {
    // O_NONBLOCK: find out what the file is before waiting on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowCannotOpen(path, std::strerror(errno), errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowCannotOpen(path, std::strerror(error), error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        ThrowCannotOpen(path, std::strerror(EISDIR));
    }
    if (S_ISREG(info.st_mode)) return fd;
    if (!S_ISFIFO(info.st_mode)) {
        // A device (a terminal, /dev/stdin): read as it comes, waiting for
        // input like any reader of it.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int error = errno;
            ::close(fd);
            ThrowCannotOpen(path, std::strerror(error), error);
        }
        return fd;
    }

    // A FIFO opened without waiting reads as empty until a writer comes;
    // open it again the ordinary way, which waits for one. The first
    // descriptor stays open meanwhile: a writer that has already come must
    // never find the FIFO without a reader, or its writes fail.
    const int first = fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    ::close(first);
    if (fd < 0) ThrowCannotOpen(path, std::strerror(error), error);
    struct stat again {};
    if (::fstat(fd, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
        ::close(fd);
        ThrowCannotOpen(path, "replaced while it was opened");
    }
    return fd;
}

std::optional<std::uint64_t> ConvertFd(int fd, const std::string& name, sjisconv::ShiftState& state,
                                       const ByteSink& sink, const ConvertOptions& options) {
    const std::size_t chunkSize = options.chunkSize;
    StreamConverter converter(state, sink, options.report, options.form);
    // A thread reading ahead takes the copy out of the page cache off the
    // converting thread's path (on the UTF-8 road the look for lines that
    // may be UTF-8 text too), where it has a processor of its own. The
    // Shift_JIS roads convert about as fast as the copy: with two
    // processors in all, handing chunks between them measured no faster
    // there; with more, 20-25 % faster. The UTF-8 road converts more slowly
    // than the file is read, and pays with two.
    const bool look = converter.LooksForUtf8Lines();
    ReadAhead reader(fd, chunkSize,
                     options.form.utf8 || options.form.fromUtf8 || ReadAhead::ProcessorToSpare(),
                     look ? ReadAhead::Look(report::ChunkUtf8Look()) : ReadAhead::Look());
    while (!converter.Ended()) {
        const ReadAhead::Chunk chunk = reader.Next();
        if (chunk.error != 0) ThrowCannotOpen(name, std::strerror(chunk.error), chunk.error);
        if (options.onRead && !chunk.bytes.empty()) options.onRead(chunk.bytes);
        converter.Feed(chunk.bytes, look ? chunk.looked : StreamConverter::kNotLooked);
        if (options.zeroIsError && converter.Ended()) {
            const std::string reason = "binary file (0 byte at offset " +
                                       std::to_string(*converter.ZeroAt()) + "); left as it is";
            throw BinaryFileError(FormatMessage(msg::kCannotOpen, name), name, reason);
        }
        if (chunk.bytes.size() < chunkSize) {
            if (options.flushOnPause) converter.Flush();
            if (options.onPause) options.onPause();
        }
        if (chunk.bytes.empty()) break;
    }
    converter.Finish();
    return converter.ZeroAt();
}

}  // namespace velloran::cli
