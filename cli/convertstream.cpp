#include "convertstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "breakscan.h"
#include "error.h"
#include "fastconv.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Converted bytes are handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{1} << 18;
// The output buffer: a block, and room for as much again, the padding and
// a line break, so that a line of up to a block always fits behind what
// waits there.
constexpr std::size_t kOutputCapacity = 2 * kOutputBlock + sjisconv::kLinePadding + kCrLf.size();

}  // namespace

StreamConverter::StreamConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink,
                                 const LeadBytes& /*lead*/)
    : conv_(conv), sink_(std::move(sink)), out_(new char[kOutputCapacity]) {}

void StreamConverter::Feed(std::string_view raw) {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    if (ended_ || p == end) return;
    if (skipLf_) {
        skipLf_ = false;
        if (*p == '\n') ++p;
    }
    // A line ends at CR LF, a lone CR or a lone LF; the text ends at a 0.
    while (p < end) {
        const char* stop = partial_.empty() ? ConvertInOnePass(p, end) : nullptr;
        if (stop == nullptr) {
            const auto [found, plain] = FindLineEnd(p, end);
            stop = found;
            if (stop == end) {
                partial_.append(p, end);
                return;
            }
            if (*stop == '\0') {
                partial_.append(p, stop);  // the last line, converted by Finish
                ended_ = true;
                return;
            }
            if (partial_.empty()) {
                Emit(std::string_view(p, static_cast<std::size_t>(stop - p)),
                     static_cast<std::size_t>(end - stop), plain);
            } else {
                partial_.append(p, stop);
                EmitPartial();
            }
        } else if (*stop == '\0') {
            ended_ = true;
            return;
        }
        p = stop + 1;
        if (*stop == '\r') {
            if (p == end) {
                skipLf_ = true;
            } else if (*p == '\n') {
                ++p;
            }
        }
    }
}

void StreamConverter::Finish() {
    // The last line of a text that does not end with a line break; a text
    // that does has no empty line after it.
    if (!partial_.empty()) EmitPartial();
    skipLf_ = false;
    Flush();
}

const char* StreamConverter::ConvertInOnePass(const char* p, const char* end) {
    const auto avail = static_cast<std::size_t>(end - p);
    if (avail <= sjisconv::kLinePadding) return nullptr;
    if (outSize_ >= kOutputBlock) Flush();
    const std::size_t room = kOutputCapacity - outSize_ - sjisconv::kLinePadding - kCrLf.size();
    const std::string_view text(p, std::min(avail - sjisconv::kLinePadding, room));
    const sjisconv::TextLine line = sjisconv::ConvertTextLinePadded(text, out_.get() + outSize_);
    if (line.length == sjisconv::kNoLineEnd) return nullptr;
    const char* const stop = p + line.length;
    if (*stop == '\0' && line.length == 0) return stop;  // no last line
    outSize_ += line.result;
    out_[outSize_++] = '\r';
    out_[outSize_++] = '\n';
    return stop;
}

void StreamConverter::EmitPartial() {
    if (partial_.size() + sjisconv::kLinePadding + kCrLf.size() <= kOutputCapacity) {
        Emit(partial_, 0);
    } else {
        // Too long for the output buffer: converted in place and handed on.
        Flush();
        partial_.resize(sjisconv::ConvertLine(partial_, partial_.data()));
        partial_ += kCrLf;
        sink_(partial_);
    }
    partial_.clear();
}

void StreamConverter::Emit(std::string_view line, std::size_t room, bool plain) {
    const std::size_t need = line.size() + sjisconv::kLinePadding + kCrLf.size();
    if (outSize_ + need > kOutputCapacity) Flush();
    if (need > kOutputCapacity) {
        // A line longer than the output buffer goes out on its own.
        sink_(conv_.ConvertToSjis(std::string(line)) + std::string(kCrLf));
        return;
    }
    char* const to = out_.get() + outSize_;
    if (room < sjisconv::kLinePadding) {
        outSize_ += sjisconv::ConvertLine(line, to);
    } else if (plain) {
        outSize_ += sjisconv::ConvertPlainLinePadded(line, to);
    } else {
        outSize_ += sjisconv::ConvertLinePadded(line, to);
    }
    out_[outSize_++] = '\r';
    out_[outSize_++] = '\n';
    if (outSize_ >= kOutputBlock) Flush();
}

void StreamConverter::Flush() {
    if (outSize_ == 0) return;
    sink_(std::string_view(out_.get(), outSize_));
    outSize_ = 0;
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
