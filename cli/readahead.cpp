#include "cli/readahead.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace velloran::cli {

namespace {

// The reader needs little stack; a small one leaves the address space to
// the conversion under a tight limit.
constexpr std::size_t kStack = std::size_t{1} << 16;

}  // namespace

bool ReadAhead::ProcessorToSpare() {
    static const bool spare = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
        return CPU_COUNT(&set) >= 3;
    }();
    return spare;
}

ReadAhead::ReadAhead(int fd, std::size_t chunkSize, bool ahead, Look look)
    : fd_(fd), chunkSize_(chunkSize), look_(std::move(look)) {
    slots_[0].bytes.reset(new char[chunkSize]);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; failure is harmless
    // Dividing the size avoids an overflow in the product: with chunks of 1000 bytes, 8000 bytes
    // give 1000 and go ahead, 7999 give 999 and do not.
    if (!ahead || static_cast<std::uint64_t>(info.st_size) / kAheadChunks < chunkSize) return;
    for (unsigned i = 1; i < kSlots; ++i) slots_[i].bytes.reset(new char[chunkSize]);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kStack);
    // Signals stay with the caller's thread, whose handlers expect them.
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so everything is blocked just across
    // pthread_create.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The thread may run before this assignment is done, so ReadAll must not read threaded_.
    threaded_ = pthread_create(&thread_, &attr, &ReadAhead::Run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
}

ReadAhead::~ReadAhead() {
    if (!threaded_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joined even when the thread has already returned, and before the members it uses are
    // destroyed.
    pthread_join(thread_, nullptr);
}

void* ReadAhead::Run(void* self) {
    static_cast<ReadAhead*>(self)->ReadAll();
    return nullptr;
}

void ReadAhead::Fill(Slot& slot) {
    ssize_t n;
    do {
        n = ::read(fd_, slot.bytes.get(), chunkSize_);
    } while (n < 0 && errno == EINTR);
    slot.size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Taken before look_ runs, which could change errno.
    slot.error = n < 0 ? errno : 0;
    slot.last = n <= 0;
    if (look_ && !slot.last) slot.looked = look_(std::string_view(slot.bytes.get(), slot.size));
}

void ReadAhead::ReadAll() {
    unsigned tail = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (filled_ == kSlots)
                changed_.wait(lock, [this] { return stop_ || kSlots - filled_ >= kRefill; });
            if (stop_) return;
        }
        // The slot at tail is free: the caller neither holds nor waits on it.
        Slot& slot = slots_[tail];
        Fill(slot);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++filled_;
        }
        changed_.notify_all();
        if (slot.last) return;
        tail = (tail + 1) % kSlots;
    }
}

ReadAhead::Chunk ReadAhead::Next() {
    if (!threaded_) {
        Slot& slot = slots_[0];
        if (!slot.last) Fill(slot);
        return {{slot.bytes.get(), slot.size}, slot.error, slot.looked};
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
        if (slots_[head_].last) return {{}, slots_[head_].error};
        holding_ = false;
        --filled_;
        head_ = (head_ + 1) % kSlots;
        // The reader sleeps only with every slot full, and is woken as the
        // free ones reach kRefill.
        if (kSlots - filled_ == kRefill) changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > 0; });
    holding_ = true;
    const Slot& slot = slots_[head_];
    return {{slot.bytes.get(), slot.size}, slot.error, slot.looked};
}

}  // namespace velloran::cli
