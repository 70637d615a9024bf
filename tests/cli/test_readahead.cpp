// Reading in chunks, ahead on a thread for a large regular file where asked:
// the chunks are the file's bytes in order, cut where plain reads cut them,
// whichever way it is read, and the reader may be left at any point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <thread>

#include "cli/readahead.h"
#include "tests/support/tempdir.h"

using velloran::cli::ReadAhead;
using velloran::testutil::TempDir;
using velloran::testutil::WriteFile;

namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// Every chunk of the reader, joined; the end must stay the end.
std::string ReadAll(ReadAhead& reader) {
    std::string all;
    for (;;) {
        const ReadAhead::Chunk chunk = reader.Next();
        EXPECT_EQ(chunk.error, 0);
        if (chunk.bytes.empty()) break;
        EXPECT_LE(chunk.bytes.size(), 1000u);
        all += chunk.bytes;
    }
    EXPECT_TRUE(reader.Next().bytes.empty());
    return all;
}

TEST(ReadAhead, RegularFilesAheadOrNotGiveTheirBytesInOrder) {
    TempDir dir;
    const std::string path = dir / "in";
    // Sizes around whole numbers of chunks, below and above the size that
    // starts the thread.
    constexpr std::size_t kAhead = ReadAhead::kAheadChunks;
    for (const std::size_t chunk : {1, 7, 64, 4096}) {
        for (const std::size_t chunks :
             {std::size_t{0}, std::size_t{1}, kAhead - 1, kAhead, kAhead + 5, 3 * kAhead}) {
            for (const std::size_t extra : {std::size_t{0}, chunk / 2 + (chunk > 1 ? 1 : 0)}) {
                const std::size_t size = chunks * chunk + extra;
                const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
                WriteFile(path, bytes);
                const int fd = ::open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                {
                    const bool ahead = size % 2 == 0 || chunk == 1;
                    // The look sees the chunks in order: it gives each one's
                    // place in the file.
                    std::size_t seen = 0;
                    ReadAhead reader(fd, chunk, ahead, [&seen](std::string_view c) {
                        seen += c.size();
                        return seen - c.size();
                    });
                    EXPECT_EQ(reader.Ahead(), ahead && size >= ReadAhead::kAheadChunks * chunk)
                        << chunk << " " << size;
                    std::size_t chunksSeen = 0;
                    std::string all;
                    for (;;) {
                        const ReadAhead::Chunk got = reader.Next();
                        ASSERT_EQ(got.error, 0);
                        if (got.bytes.empty()) break;
                        // A regular file's reads are whole chunks but the last.
                        if (all.size() + got.bytes.size() < size) {
                            EXPECT_EQ(got.bytes.size(), chunk);
                        }
                        EXPECT_EQ(got.looked, all.size());
                        all += got.bytes;
                        ++chunksSeen;
                    }
                    EXPECT_TRUE(reader.Next().bytes.empty());
                    EXPECT_EQ(all, bytes) << chunk << " " << size;
                    EXPECT_EQ(chunksSeen, (size + chunk - 1) / chunk);
                }
                ::close(fd);
            }
        }
    }
}

// A pipe is read as it comes, never ahead: a read that waits for a writer
// must not keep the reader from being left.
TEST(ReadAhead, PipesAreReadAsTheyCome) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes = RandomBytes(100000, 5);
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n =
                ::write(ends[1], bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    {
        ReadAhead reader(ends[0], 1000, true);
        EXPECT_FALSE(reader.Ahead());
        EXPECT_EQ(ReadAll(reader), bytes);
    }
    writer.join();
    ::close(ends[0]);
}

// Left after its first chunk, or before any, while the thread reads ahead:
// it stops without waiting for the file's end (and, under the address
// sanitizer, without touching freed chunks).
TEST(ReadAhead, LeftEarly) {
    TempDir dir;
    const std::string path = dir / "in";
    const std::string bytes = RandomBytes(1 << 20, 9);
    WriteFile(path, bytes);
    for (const int taken : {0, 1, 2, 5}) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        {
            ReadAhead reader(fd, 64, true);
            ASSERT_TRUE(reader.Ahead());
            std::string all;
            for (int i = 0; i < taken; ++i) all += reader.Next().bytes;
            EXPECT_EQ(all, bytes.substr(0, all.size()));
            EXPECT_EQ(all.size(), 64u * static_cast<unsigned>(taken));
        }
        ::close(fd);
    }
}

// A descriptor that cannot be read gives its error, and again after.
TEST(ReadAhead, ReadErrorIsGiven) {
    TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ReadAhead reader(fd, 64, true);
    EXPECT_EQ(reader.Next().error, EISDIR);
    EXPECT_EQ(reader.Next().error, EISDIR);
    ::close(fd);
}

}  // namespace
