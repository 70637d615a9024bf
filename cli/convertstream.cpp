#include "convertstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "error.h"

namespace velloran {

StreamConverter::StreamConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink)
    : converter_(conv, std::move(sink)) {}

void StreamConverter::Feed(std::string_view raw) {
    splitter_.Feed(raw, [this](const SplitLine& line) {
        converter_.Line(line.bytes, line.readable, line.plain);
    });
}

void StreamConverter::Finish() {
    splitter_.Finish([this](const SplitLine& line) { converter_.Line(line.bytes); });
    converter_.Flush();
}

int OpenInput(const std::string& path) {
    const auto cannotOpen = [&] { return Error(FormatMessage(msg::kCannotOpen, path)); };
    // O_NONBLOCK: find out what the file is before waiting on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw cannotOpen();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
        ::close(fd);
        throw cannotOpen();
    }
    if (S_ISREG(info.st_mode)) return fd;

    // A FIFO opened without waiting reads as empty until a writer comes;
    // open it again the ordinary way, which waits for one.
    ::close(fd);
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat again {};
    if (fd < 0) throw cannotOpen();
    if (::fstat(fd, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
        ::close(fd);
        throw cannotOpen();
    }
    return fd;
}

void ConvertFd(int fd, const std::string& name, sjisconv::TAutoSjisConv& conv, const ByteSink& sink,
               std::size_t chunkSize) {
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; failure is harmless
    std::unique_ptr<char[]> buffer(new char[chunkSize]);
    StreamConverter converter(conv, sink);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), chunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(FormatMessage(msg::kCannotOpen, name));
        }
        if (n == 0) break;
        converter.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        if (converter.Ended() && regular) break;
    }
    converter.Finish();
}

}  // namespace velloran
