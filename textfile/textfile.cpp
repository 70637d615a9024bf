#include "textfile/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/error.h"
#include "textfile/atomicfile.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Adds a line that the splitter found to a text, with CR LF after it when a
// line break ended it.
struct AppendLine {
    std::string& text;
    void operator()(const SplitLine& line) const {
        text += line.bytes;
        if (line.broken) text += kCrLf;
    }
};

}  // namespace

void TextReader::Feed(std::string_view chunk, std::string& text) {
    splitter_.Feed(chunk, AppendLine{text});
}

void TextReader::Finish(std::string& text) { splitter_.Finish(AppendLine{text}); }

std::string ReadText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    TextReader reader;
    reader.Feed(raw, text);
    reader.Finish(text);
    return text;
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string LoadTextFile(const std::string& path, std::size_t maxBytes) {
    const auto cannotOpen = [&] { return Error(FormatMessage(msg::kCannotOpen, path)); };
    const auto tooLarge = [] { return Error(std::string(msg::kMemoTooLarge)); };

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below like every other file that is not a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) throw cannotOpen();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw cannotOpen();
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLarge();

    // The size is only a hint: the file may shrink or grow while it is read,
    // and some files (those of /proc) report 0. Read to the end, and count.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::size_t chunkSize =
        std::min(kChunk, std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096));
    std::unique_ptr<char[]> buffer(new char[chunkSize]);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    TextReader reader;
    std::size_t total = 0;
    while (!reader.Ended()) {
        const ssize_t n = ::read(file.get(), buffer.get(), chunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw cannotOpen();
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > maxBytes) throw tooLarge();
        reader.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)), text);
        if (text.size() > maxBytes) throw tooLarge();
    }
    reader.Finish(text);
    if (text.size() > maxBytes) throw tooLarge();
    return text;
}

void SaveTextFile(const std::string& path, const TextPieces& pieces) {
    AtomicFileWriter file(path);
    pieces([&file](std::string_view piece) { file.Write(piece); });
    file.Commit();
}

std::size_t CountLines(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kCrLf); at != std::string_view::npos;
         at = text.find(kCrLf, at + 2)) {
        ++count;
    }
    if (!text.empty() && !EndsWithLineBreak(text)) ++count;
    return count;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find(kCrLf); at != std::string_view::npos;
         at = text.find(kCrLf, start)) {
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool EndsWithLineBreak(std::string_view text) { return text.ends_with(kCrLf); }

std::string JoinLines(const std::vector<std::string>& lines, bool finalBreak) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += kCrLf;
        text += lines[i];
    }
    if (finalBreak) text += kCrLf;
    return text;
}

std::string LinesToText(const std::vector<std::string>& lines) {
    return JoinLines(lines, !lines.empty());
}

}  // namespace velloran
