#include "convertstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "error.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Converted bytes are handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{1} << 20;

}  // namespace

StreamConverter::StreamConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink,
                                 const LeadBytes& lead)
    : conv_(conv), sink_(std::move(sink)), reader_(lead) {}

void StreamConverter::Feed(std::string_view raw) {
    reader_.Feed(raw, text_);
    ConvertCompleteLines();
}

void StreamConverter::Finish() {
    reader_.Finish(text_);
    ConvertCompleteLines();
    // The last line of a text that does not end with a line break; a text
    // that does has no empty line after it.
    if (!text_.empty()) Emit(std::move(text_));
    text_.clear();
    searched_ = 0;
    Flush();
}

void StreamConverter::ConvertCompleteLines() {
    std::size_t start = 0;
    for (std::size_t at = text_.find(kCrLf, searched_); at != std::string::npos;
         at = text_.find(kCrLf, start)) {
        Emit(text_.substr(start, at - start));
        start = at + 2;
    }
    text_.erase(0, start);
    // A CR at the very end may yet be followed by an LF.
    searched_ = text_.empty() ? 0 : text_.size() - 1;
}

void StreamConverter::Emit(std::string line) {
    out_ += conv_.ConvertToSjis(std::move(line));
    out_ += kCrLf;
    if (out_.size() >= kOutputBlock) Flush();
}

void StreamConverter::Flush() {
    if (out_.empty()) return;
    sink_(out_);
    out_.clear();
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
