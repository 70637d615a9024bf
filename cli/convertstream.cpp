#include "cli/convertstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codepage/cp932utf8.h"
#include "platform/error.h"
#include "textfile/atomicfile.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// With a report, converted lines are handed on in blocks of about this size.
constexpr std::size_t kReportedBlock = std::size_t{1} << 18;

[[noreturn]] void ThrowCannotOpen(const std::string& name, const std::string& reason) {
    throw FileError(FormatMessage(msg::kCannotOpen, name), name, reason);
}

}  // namespace

StreamConverter::StreamConverter(sjisconv::TAutoSjisConv& conv, ByteSink sink,
                                 report::FileReport* report, LineForm form)
    : converter_(conv, sink, form.lf ? sjisconv::Eol::kLf : sjisconv::Eol::kCrLf),
      conv_(conv),
      sink_(std::move(sink)),
      report_(report),
      form_(std::move(form)) {}

void StreamConverter::Feed(std::string_view raw) {
    if (Ended()) return;
    if (ByLine()) {
        splitter_.Feed(raw, [this](const SplitLine& line) {
            if (Utf8Road()) {
                Utf8Line(line.bytes, line.readable, line.plain);
            } else {
                ReportLine(line.bytes, line.broken);
            }
        });
    } else {
        splitter_.Feed(
            raw, [this](std::string_view text) { return converter_.Lines(text); },
            [this](const SplitLine& line) {
                converter_.Line(line.bytes, line.readable, line.plain);
            });
    }
    if (Ended()) {
        const void* zero = std::memchr(raw.data(), 0, raw.size());
        zeroAt_ = fed_ + static_cast<std::uint64_t>(static_cast<const char*>(zero) - raw.data());
    }
    fed_ += raw.size();
}

void StreamConverter::Finish() {
    splitter_.Finish([this](const SplitLine& line) {
        if (Utf8Road()) {
            Utf8Line(line.bytes, 0, false);
        } else if (ByLine()) {
            ReportLine(line.bytes, line.broken);
        } else {
            converter_.Line(line.bytes);
        }
    });
    if (report_ != nullptr && zeroAt_)
        report_->TextEnded(lastOpen_, lastOpen_ ? lastEnd_ : 1, *zeroAt_);
    Flush();
}

void StreamConverter::Flush() {
    converter_.Flush();
    FlushReported();
}

// The line through the converter's own ConvertToSjis, which gives the same
// bytes as the text converter, so that the report sees the line, its result
// and the code decided for it; then written in the form asked for.
void StreamConverter::ReportLine(std::string_view line, bool broken) {
    const bool modeOn = sjisconv::KanjiMode != 0 || sjisconv::KanaMode != 0;
    const bool forced = form_.from && std::any_of(line.begin(), line.end(), [](char b) {
                            return static_cast<std::uint8_t>(b) >= 0x80;
                        });
    const std::string converted = forced ? sjisconv::ConvertToSjisAs(std::string(line), *form_.from)
                                         : conv_.ConvertToSjis(std::string(line));
    if (report_ != nullptr) report_->Line(line, converted, sjisconv::DetectedCode, modeOn);
    lastOpen_ = !broken;
    lastEnd_ = converted.size() + 1;
    if (!form_.utf8) {
        reported_ += converted;
    } else if (report::IsUtf8Line(line)) {
        reported_.append(line.substr(0, line.find('\0')));
    } else if (const std::size_t bad = cp932::AppendUtf8(converted, reported_)) {
        report_->Replaced(bad, static_cast<std::uint8_t>(converted[bad - 1]));
    }
    reported_ += form_.lf ? "\n" : kCrLf;
    if (reported_.size() >= kReportedBlock) FlushReported();
}

// The same bytes as ReportLine writes in UTF-8, and the same warnings of
// bytes written as U+FFFD: a line of 7-bit bytes with both shift modes off
// is converted straight into the output, where it stays as it is; any other
// line is converted into scratch_ and then written in UTF-8 from there,
// unless it is UTF-8 text already.
void StreamConverter::Utf8Line(std::string_view line, std::size_t readable, bool plain) {
    const bool modeOn = sjisconv::KanjiMode != 0 || sjisconv::KanaMode != 0;
    const std::string_view eol = form_.lf ? "\n" : kCrLf;
    const std::size_t at = reported_.size();
    if (plain && !modeOn) {
        reported_.resize(at + line.size() + sjisconv::kLinePadding);
        const std::size_t n = conv_.ConvertLine(line, reported_.data() + at, readable, plain);
        reported_.resize(at + n);
        report_->Line(line, std::string_view(reported_).substr(at), sjisconv::DetectedCode, modeOn);
    } else {
        scratch_.resize(line.size() + sjisconv::kLinePadding);
        const std::size_t n = conv_.ConvertLine(line, scratch_.data(), readable, plain);
        const std::string_view converted(scratch_.data(), n);
        report_->Line(line, converted, sjisconv::DetectedCode, modeOn);
        if (report::IsUtf8Line(line)) {
            reported_.append(line);
        } else {
            reported_.resize(at + cp932::Utf8Room(n));
            std::size_t bad = 0;
            reported_.resize(at + cp932::WriteUtf8(converted, reported_.data() + at, bad));
            if (bad) report_->Replaced(bad, static_cast<std::uint8_t>(converted[bad - 1]));
        }
    }
    reported_ += eol;
    if (reported_.size() >= kReportedBlock) FlushReported();
}

void StreamConverter::FlushReported() {
    if (reported_.empty()) return;
    sink_(reported_);
    reported_.clear();
}

int OpenInput(const std::string& path) {
    // O_NONBLOCK: find out what the file is before waiting on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowCannotOpen(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowCannotOpen(path, std::strerror(error));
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
            ThrowCannotOpen(path, std::strerror(error));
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
    if (fd < 0) ThrowCannotOpen(path, std::strerror(error));
    struct stat again {};
    if (::fstat(fd, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
        ::close(fd);
        ThrowCannotOpen(path, "replaced while it was opened");
    }
    return fd;
}

void ConvertFd(int fd, const std::string& name, sjisconv::TAutoSjisConv& conv, const ByteSink& sink,
               const ConvertOptions& options) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; failure is harmless
    }
    const std::size_t chunkSize = options.chunkSize;
    std::unique_ptr<char[]> buffer(new char[chunkSize]);
    StreamConverter converter(conv, sink, options.report, options.form);
    while (!converter.Ended()) {
        const ssize_t n = ::read(fd, buffer.get(), chunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowCannotOpen(name, std::strerror(errno));
        }
        if (n == 0) break;
        if (options.onRead)
            options.onRead(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        converter.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        if (options.zeroIsError && converter.Ended()) {
            const std::string reason = "binary file (0 byte at offset " +
                                       std::to_string(*converter.ZeroAt()) + "); left as it is";
            throw BinaryFileError(FormatMessage(msg::kCannotOpen, name), name, reason);
        }
        if (static_cast<std::size_t>(n) < chunkSize) {
            if (options.flushOnPause) converter.Flush();
            if (options.onPause) options.onPause();
        }
    }
    converter.Finish();
}

}  // namespace velloran
