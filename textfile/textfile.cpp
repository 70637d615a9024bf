#include "textfile/textfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "conv/breaks.h"
#include "platform/error.h"
#include "textfile/atomicfile.h"
#include "textfile/linesplit.h"

namespace velloran {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// From this size on, a file's load has its pages made resident ahead of the
// read (TextReader::WarmAhead); below it, a thread is not worth starting.
constexpr std::size_t kWarmFrom = std::size_t{16} << 20;

// The largest text whose line starts fit in 32 bits.
constexpr std::size_t kMaxIndexedBytes = std::size_t{0xFFFFFFFF};

// The bytes whose breaks Scan finds at once: the offsets fit in the cache
// beside them.
constexpr std::size_t kScanBlock = std::size_t{1} << 14;

// Asks the kernel to back the whole 2 MiB pages within [p, p + n) with huge
// pages when they are first touched: a large text then costs one page fault
// per 2 MiB instead of one per 4 KiB, which on a virtual machine is most of
// the time a load takes. At most the last huge page reaches past what is
// touched; the pages never touched still cost nothing.
void AdviseHugePages(void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHuge - 1);
    // A hint: where the kernel says no, the pages stay small.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace

// Makes [begin, end) resident a huge page at a time, from the back, on a
// thread of its own, and stops where the reader, filling from the front,
// comes near: each side touches only its own pages, so neither waits for
// the other. MADV_POPULATE_WRITE faults the pages in as a write would,
// without writing: what the reader has already put there stays as it is.
class TextReader::Warmer {
public:
    // Throws std::system_error when no thread can be started.
    Warmer(const char* begin, const char* end)
        : floor_(RoundUp(reinterpret_cast<std::uintptr_t>(begin))),
          end_(reinterpret_cast<std::uintptr_t>(end) & ~(kStep - 1)),
          reached_(reinterpret_cast<std::uintptr_t>(begin)),
          lowest_(end_),
          thread_([this] { Run(); }) {}
    ~Warmer() { Stop(); }
    Warmer(const Warmer&) = delete;
    Warmer& operator=(const Warmer&) = delete;

    // The reader has filled up to p.
    void Reached(const char* p) {
        reached_.store(reinterpret_cast<std::uintptr_t>(p), std::memory_order_relaxed);
    }

    // Stops the thread and waits for it. The pages it made resident are
    // [lowest(), end()).
    void Stop() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    std::uintptr_t lowest() const { return lowest_; }
    std::uintptr_t end() const { return end_; }

private:
    static constexpr std::uintptr_t kStep = std::uintptr_t{1} << 21;
    // The thread leaves the last steps before the reader to the reader.
    static constexpr std::uintptr_t kMargin = 2 * kStep;

    static std::uintptr_t RoundUp(std::uintptr_t p) { return (p + kStep - 1) & ~(kStep - 1); }

    void Run() {
#ifdef MADV_POPULATE_WRITE
        for (std::uintptr_t at = end_; at > floor_ && !stop_.load(std::memory_order_relaxed);) {
            const std::uintptr_t from = at - kStep;
            if (reached_.load(std::memory_order_relaxed) + kMargin > from) break;
            // Where the kernel cannot (before Linux 5.14) or memory runs
            // out, the reader touches the rest itself and meets the error
            // there, if any.
            if (::madvise(reinterpret_cast<void*>(from), kStep, MADV_POPULATE_WRITE) != 0) break;
            at = from;
            lowest_ = at;  // read after the join
        }
#endif
    }

    const std::uintptr_t floor_;
    const std::uintptr_t end_;
    std::atomic<std::uintptr_t> reached_;
    std::atomic<bool> stop_{false};
    std::uintptr_t lowest_;
    std::thread thread_;  // last: starts once the rest is set
};

TextReader::TextReader(std::size_t reserveBytes, std::size_t expectedLines) {
    text_.reserve(reserveBytes);
    starts_.reserve(expectedLines + 1);
    AdviseHugePages(text_.data(), text_.capacity());
    AdviseHugePages(starts_.data(), starts_.capacity() * sizeof(std::uint32_t));
}

// The thread stops before the buffer goes: warmer_ is the first member, so a
// move assignment replaces it (joining the old thread) before the text.
TextReader::~TextReader() { warmer_.reset(); }
TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;

void TextReader::WarmAhead(std::size_t bytes) {
    if (warmer_ || filled_ > 0) return;
    const char* const begin = text_.data();
    try {
        warmer_ = std::make_unique<Warmer>(begin, begin + std::min(bytes, text_.capacity()));
    } catch (const std::system_error&) {
        // No thread: the reader touches every page itself, as without.
    }
}

void TextReader::StopWarming() {
    if (!warmer_) return;
    warmer_->Stop();
    // Gives back the whole pages made resident behind the text, its
    // terminating 0 and the two bytes a convert in place may add: a text
    // that ended early (at a 0 byte, or a file that shrank) holds no more
    // memory than its size.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto keep = reinterpret_cast<std::uintptr_t>(text_.data()) + text_.size() + 3;
    const std::uintptr_t from = (std::max(keep, warmer_->lowest()) + page - 1) & ~(page - 1);
    if (from < warmer_->end()) {
        ::madvise(reinterpret_cast<void*>(from), warmer_->end() - from, MADV_DONTNEED);
    }
    warmer_.reset();
}

void TextReader::Grow(std::size_t size) {
    // A text that outgrows the room (a file that grew while it was read)
    // moves: the thread must not touch the old buffer.
    if (warmer_ && size > text_.capacity()) StopWarming();
    text_.resize(size);
}

char* TextReader::Room(std::size_t n) {
    // The room is zeroed before the read fills it: pages the text takes
    // anyway, in the cache.
    Grow(filled_ + n);
    if (warmer_) warmer_->Reached(text_.data() + filled_ + n);
    return text_.data() + filled_;
}

void TextReader::Commit(std::size_t n) {
    if (ended_ || n == 0) {
        text_.resize(filled_);
        return;
    }
    // The new bytes (and a CR held back) at most double.
    const std::size_t fresh = filled_ + n - scanned_;
    if (filled_ + n + fresh > kMaxIndexedBytes) {
        throw std::length_error("TextReader: a text too large for 32-bit line starts");
    }
    filled_ += n;
    // A CR at the end waits for the next chunk, whose first byte may be its LF.
    Scan(text_[filled_ - 1] == '\r' ? filled_ - 1 : filled_);
    text_.resize(filled_);
}

void TextReader::Feed(std::string_view chunk) {
    if (ended_ || chunk.empty()) return;
    std::memcpy(Room(chunk.size()), chunk.data(), chunk.size());
    Commit(chunk.size());
}

void TextReader::Finish() {
    if (!ended_) Scan(filled_);
    text_.resize(filled_);
    StopWarming();
}

LoadedText TextReader::Take() {
    StopWarming();
    LoadedText taken{std::move(text_), std::move(starts_)};
    *this = TextReader();
    return taken;
}

void TextReader::Scan(std::size_t end) {
    const char* const base = text_.data();
    std::size_t textEnd = filled_;
    inserts_.clear();
    // The break bytes of a block at a time, found by the conversion kernels'
    // compares; each one is a line's end, but for the LF of a CR LF pair.
    if (breaks_.empty()) breaks_.resize(kScanBlock + 4);
    std::size_t from = scanned_;  // the next line's start
    while (from < end && !ended_) {
        const std::size_t block = std::min(end - from, kScanBlock);
        const std::size_t found = sjisconv::FindBreakBytes(base + from, block, breaks_.data());
        std::size_t next = from + block;  // the first byte the next block looks at
        for (std::size_t k = 0; k < found; ++k) {
            const std::size_t b = from + breaks_[k];
            if (base[b] == '\0') {
                ended_ = true;
                textEnd = b;
                break;
            }
            // A lone CR gets its LF behind it, a lone LF its CR before it.
            // The scan stops short of the chunk's end where it ends in a CR,
            // so a CR without an LF behind it here is lone.
            std::size_t lineEnd = b + 1;
            if (base[b] == '\n') {
                inserts_.push_back({b, '\r'});
            } else if (b + 1 < end && base[b + 1] == '\n') {
                lineEnd = b + 2;
                if (k + 1 < found && breaks_[k + 1] == breaks_[k] + 1) ++k;  // the pair's LF
            } else {
                inserts_.push_back({b + 1, '\n'});
            }
            starts_.push_back(static_cast<std::uint32_t>(lineEnd + inserts_.size()));
            next = std::max(next, lineEnd);
        }
        from = next;
    }
    // From the back, each run of bytes moves behind the bytes put before it.
    const std::size_t grown = inserts_.size();
    if (grown > 0) {
        Grow(textEnd + grown);
        char* const b = text_.data();
        std::size_t runEnd = textEnd;
        for (std::size_t k = grown; k-- > 0;) {
            const std::size_t at = inserts_[k].at;
            std::memmove(b + at + k + 1, b + at, runEnd - at);
            b[at + k] = inserts_[k].byte;
            runEnd = at;
        }
    }
    filled_ = textEnd + grown;
    scanned_ = ended_ ? filled_ : end + grown;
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

// The number of lines of a file of size bytes, guessed from a few samples
// spread over it, with an eighth more: room for its line starts that seldom
// has to grow. A file too small to sample gets no guess.
std::size_t GuessLines(int fd, std::size_t size) {
    constexpr std::size_t kSamples = 8;
    constexpr std::size_t kSampleBytes = 8192;
    if (size < 4 * kSamples * kSampleBytes) return 0;
    char sample[kSampleBytes];
    std::size_t breaks = 0;
    std::size_t sampled = 0;
    for (std::size_t k = 0; k < kSamples; ++k) {
        const auto at = static_cast<off_t>((size - kSampleBytes) / (kSamples - 1) * k);
        const ssize_t n = ::pread(fd, sample, kSampleBytes, at);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // A CR LF counts once, at its LF.
            if (sample[i] == '\n' || (sample[i] == '\r' && (i + 1 == n || sample[i + 1] != '\n'))) {
                ++breaks;
            }
        }
        sampled += static_cast<std::size_t>(n);
    }
    if (sampled == 0) return 0;
    const double perByte = static_cast<double>(breaks) / static_cast<double>(sampled);
    return static_cast<std::size_t>(perByte * static_cast<double>(size) * 9 / 8) + 64;
}

}  // namespace

LoadedText LoadTextFile(const std::string& path, std::size_t maxBytes) {
    const auto cannotOpen = [&] { return Error(FormatMessage(msg::kCannotOpen, path)); };
    const auto tooLarge = [] { return Error(std::string(msg::kMemoTooLarge)); };
    maxBytes = std::min(maxBytes, kMaxIndexedBytes);

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below like every other file that is not a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) throw cannotOpen();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw cannotOpen();
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLarge();
    const auto size = static_cast<std::size_t>(info.st_size);

    // Room for the largest text the file can give (every byte a lone CR or
    // LF) within the limit, and for the CR LF that a convert in place adds
    // behind a last line without one: reserved, not touched, so it costs
    // only what the text fills, and the text never moves. The size is only
    // a hint: the file may shrink or grow while it is read, and some files
    // (those of /proc) report 0. Read to the end, and count.
    constexpr std::size_t kChunk = std::size_t{1} << 18;
    const std::size_t chunkSize = std::min(kChunk, std::max<std::size_t>(size + 1, 4096));
    TextReader reader(std::min(2 * size, maxBytes) + kCrLf.size(), GuessLines(file.get(), size));
    if (size >= kWarmFrom) reader.WarmAhead(size);
    std::size_t total = 0;
    while (!reader.Ended()) {
        const ssize_t n = ::read(file.get(), reader.Room(chunkSize), chunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw cannotOpen();
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > maxBytes) throw tooLarge();
        reader.Commit(static_cast<std::size_t>(n));
        if (reader.Size() > maxBytes) throw tooLarge();
    }
    reader.Finish();
    if (reader.Size() > maxBytes) throw tooLarge();
    return reader.Take();
}

void SaveTextFile(const std::string& path, const TextPieces& pieces) {
    AtomicFileWriter file(path);
    pieces([&file](std::string_view piece) { file.Write(piece); });
    file.Commit();
}

std::string LinesToText(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + kCrLf.size();
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += kCrLf;
    }
    return text;
}

}  // namespace velloran
