/*
 * Turns the raw bytes of a file into text whose line breaks are all CR LF, and converts such text
 * to and from a list of lines. LoadTextFile reads in chunks and passes them to a TextReader, which
 * carries a held-back CR and the end mark from one chunk to the next. Chunks must therefore be fed
 * in file order, with Finish after the last. The list functions look only for the CR LF pairs that
 * the reader writes.
 */
#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "breakscan.h"
#include "error.h"

namespace velloran {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kCrLf = "\r\n";

}  // namespace

TextReader::TextReader(const LeadBytes& /*lead*/) {}

void TextReader::Feed(std::string_view chunk, std::string& text) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    // An empty chunk must return before the held CR is settled: there is no byte to look at yet,
    // so the CR stays held.
    if (ended_ || p == end) return;

    // Settle a CR that ended the previous chunk.
    if (pendingCr_) {
        pendingCr_ = false;
        text += kCrLf;
        // Chunks "a\r" and "\nb" give one break, because the LF is skipped here. If a second CR
        // comes instead, the loop below treats it as a break of its own.
        if (*p == kLf) ++p;
    }

    // Copy what lies between the bytes that act (CR, LF, 0) in one piece.
    while (p < end) {
        const char* const stop = FindBreakByte(p, end);
        text.append(p, stop);
        if (stop == end) return;
        const char b = *stop;
        if (b == '\0') {
            ended_ = true;
            return;
        }
        if (b == kCr && stop + 1 == end) {
            pendingCr_ = true;  // CR LF may be cut between two chunks
            return;
        }
        text += kCrLf;
        // Reading stop[1] stays in range, since a CR as the chunk's last byte has already
        // returned. CR CR LF steps by 1, then by 2, giving two breaks.
        p = stop + ((b == kCr && stop[1] == kLf) ? 2 : 1);
    }
}

void TextReader::Finish(std::string& text) {
    // With no byte to follow, a held CR is a lone CR and counts as a break.
    if (pendingCr_) text += kCrLf;
    pendingCr_ = false;
}

std::string ReadText(std::string_view raw, const LeadBytes& lead) {
    std::string text;
    text.reserve(raw.size());
    TextReader reader(lead);
    reader.Feed(raw, text);
    reader.Finish(text);
    return text;
}

namespace {

// Closes its descriptor on every way out, exceptions included. Copying is deleted because two
// owners would close the same descriptor twice.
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

std::string LoadTextFile(const std::string& path, std::size_t maxBytes, const LeadBytes& lead) {
    const auto cannotOpen = [&] { return Error(FormatMessage(msg::kCannotOpen, path)); };
    const auto tooLarge = [] { return Error(std::string(msg::kMemoTooLarge)); };

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below like every other file that is not a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) throw cannotOpen();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw cannotOpen();
    // Refusing here also keeps the reserve below within maxBytes.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLarge();

    // The size is only a hint: the file may shrink or grow while it is read,
    // and some files (those of /proc) report 0. Read to the end, and count.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // The extra byte lets a file of the stated size fit into one read: 10000 bytes give a buffer
    // of 10001. A size of 0 gives 4096, and 5 MiB is capped at 1 MiB.
    const std::size_t chunkSize =
        std::min(kChunk, std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096));
    std::unique_ptr<char[]> buffer(new char[chunkSize]);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    TextReader reader(lead);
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
        // The text needs its own check because it can outgrow the input: each lone LF becomes two
        // bytes.
        if (text.size() > maxBytes) throw tooLarge();
    }
    reader.Finish(text);
    // Finish may have added two more bytes for a held CR.
    if (text.size() > maxBytes) throw tooLarge();
    return text;
}

std::size_t CountLines(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kCrLf); at != std::string_view::npos;
         at = text.find(kCrLf, at + 2)) {
        ++count;
    }
    // "a\r\nb" has one pair and an unfinished line, so 2; "a\r\n" gives 1.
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
    // After a final break start equals the size, so no empty line is added. "a\r\n\r\nb" gives
    // "a", "" and "b".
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
    // An empty list must pass false, or JoinLines would return a lone CR LF.
    return JoinLines(lines, !lines.empty());
}

}  // namespace velloran
