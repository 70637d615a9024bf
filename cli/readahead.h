// Reading a file in chunks, a large regular file ahead of its reader: a
// thread of its own copies the next chunks out of the page cache while the
// caller converts the one it has, so the copy runs beside the conversion
// instead of before it.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace velloran::cli {

class ReadAhead {
public:
    // Reads fd in chunks of chunkSize: ahead, on a thread, when ahead is
    // asked for and fd is a regular file (whose reads never wait long) of
    // kAheadChunks chunks or more; else (a small file, a pipe, a device),
    // or when no thread can be started (a limit on threads or on memory),
    // in Next on the caller's thread, with the same results.
    // look, when given, is called on each chunk where it is read (on the
    // reading thread, when there is one), in order; what it gives comes
    // with the chunk.
    using Look = std::function<std::size_t(std::string_view chunk)>;
    ReadAhead(int fd, std::size_t chunkSize, bool ahead, Look look = {});
    // Stops the thread after the read it is in, if any.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    struct Chunk {
        std::string_view bytes;  // empty at the end of the file, or on an error
        int error = 0;           // the errno of a failed read
        std::size_t looked = 0;  // what look gave for bytes
    };
    // The next chunk, valid until the next call; after an empty one, every
    // call gives the same.
    Chunk Next();
    // Whether a thread reads ahead.
    bool Ahead() const { return threaded_; }

    // Whether this process may run on three processors or more, so that a
    // thread reading ahead has one to itself while two others are free for
    // the converting thread and the rest of the machine. Where it may run
    // on two at most, handing chunks from one to the other costs about what
    // the copy off the converting thread saves, but on the slowest road.
    static bool ProcessorToSpare();

    // A file of fewer chunks is read in a few calls on the caller's thread:
    // a run over many small files starts no thread at all.
    static constexpr unsigned kAheadChunks = 8;

private:
    // The chunks read and not yet given back, the one the caller holds
    // among them. A reader that finds every slot full sleeps until kRefill
    // of them are free and then fills them in one go: the caller wakes it
    // once for kRefill chunks, not once for each, and each wake-up costs
    // the caller a system call. Two chunks are still ready when it wakes,
    // the held one and the next, and the reader copies one from the page
    // cache faster than the fastest road converts one.
    static constexpr unsigned kSlots = 6;
    static constexpr unsigned kRefill = 4;
    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        int error = 0;
        std::size_t looked = 0;
        bool last = false;  // the end of the file or an error: nothing follows
    };

    static void* Run(void* self);
    void Fill(Slot& slot);
    void ReadAll();

    int fd_;
    std::size_t chunkSize_;
    Look look_;
    Slot slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned filled_ = 0;   // slots read and not yet given back, the one held included
    unsigned head_ = 0;     // the slot that the caller holds or gets next
    bool holding_ = false;  // the caller holds slots_[head_]
    bool stop_ = false;
    bool threaded_ = false;
    pthread_t thread_{};
};

}  // namespace velloran::cli
