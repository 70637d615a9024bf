#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/convertstream.h"
#include "conv/sjisconv.h"
#include "platform/error.h"
#include "tests/support/printedreport.h"
#include "tests/support/streamtexts.h"
#include "tests/support/tempdir.h"
#include "textfile/atomicfile.h"

using namespace velloran;
using namespace velloran::cli;
using velloran::testutil::DesktopRoad;
using velloran::testutil::RandomText;
using velloran::testutil::TempDir;
using velloran::testutil::TextWithUtf8Lines;
using velloran::testutil::WriteFile;

namespace {

using sjisconv::ResetShiftState;

}  // namespace

class ConvertFdTest : public ::testing::Test {
protected:
    std::string Convert(int fd, std::size_t chunkSize) {
        ResetShiftState();
        sjisconv::TAutoSjisConv conv(nullptr);
        std::string out;
        ConvertOptions options;
        options.chunkSize = chunkSize;
        ConvertFd(
            fd, "input", conv.State(), [&out](std::string_view bytes) { out += bytes; }, options);
        return out;
    }
    TempDir dir_;
};

TEST_F(ConvertFdTest, FileInSmallChunks) {
    std::mt19937 random(31);
    const std::string raw = RandomText(random, 400);
    const std::string path = dir_ / "in.txt";
    WriteFile(path, raw);
    for (std::size_t size : {1, 2, 3, 5, 8, 4096}) {
        const int fd = OpenInput(path);
        EXPECT_EQ(Convert(fd, size), DesktopRoad(raw)) << "chunk size " << size;
        ::close(fd);
    }
}

// The UTF-8 road reads a large file ahead on a thread, and looks there for
// the lines that may be UTF-8: the same bytes and warnings as the text fed
// whole, whatever the chunks.
TEST_F(ConvertFdTest, Utf8RoadReadsAhead) {
    std::mt19937 random(41);
    // Lines of 8 bytes, EUC-JP and UTF-8 in random order: chunks of 8 and
    // 16 bytes each start a line, and many start a UTF-8 line.
    std::string aligned;
    for (int i = 0; i < 200; ++i)
        aligned += random() % 2 ? "\xC6\xFC\xCB\xDC"
                                  "abc\n"
                                : "\xE6\x97\xA5"
                                  "abcd\n";
    const std::string texts[] = {TextWithUtf8Lines(random) + TextWithUtf8Lines(random), aligned};
    const std::string path = dir_ / "in.txt";
    LineForm form;
    form.utf8 = true;
    for (const std::string& raw : texts) {
        WriteFile(path, raw);
        const auto run = [&](std::size_t chunk, std::string& warnings) {
            ResetShiftState();
            sjisconv::TAutoSjisConv conv(nullptr);
            report::FileReport report(Printed("in", [&warnings](std::string_view w) { warnings += w; }));
            report.SetForm(false, true);
            std::string out;
            const auto sink = [&out](std::string_view bytes) { out += bytes; };
            if (chunk == 0) {
                StreamConverter converter(conv.State(), sink, &report, form);
                converter.Feed(raw);
                converter.Finish();
                return out;
            }
            ConvertOptions options;
            options.chunkSize = chunk;
            options.report = &report;
            options.form = form;
            const int fd = OpenInput(path);
            ConvertFd(fd, "in", conv.State(), sink, options);
            ::close(fd);
            return out;
        };
        std::string wantWarnings;
        const std::string want = run(0, wantWarnings);
        // The random text holds bytes that are no character: warnings too.
        if (&raw == &texts[0]) {
            ASSERT_NE(wantWarnings.find("in:"), std::string::npos);
        }
        for (const std::size_t chunk : {1, 7, 8, 16, 64, 65, 1000, 4096}) {
            std::string warnings;
            EXPECT_EQ(run(chunk, warnings), want) << "chunks of " << chunk;
            EXPECT_EQ(warnings, wantWarnings) << "chunks of " << chunk;
        }
    }
}

TEST_F(ConvertFdTest, ReadErrorIsCannotOpen) {
    // Reading a folder fails with EISDIR.
    const int fd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    try {
        Convert(fd, 16);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), FormatMessage(msg::kCannotOpen, "input"));
    }
    ::close(fd);
}

TEST_F(ConvertFdTest, SinkErrorsPassThrough) {
    WriteFile(dir_ / "in.txt", "a\nb\n");
    const int fd = OpenInput(dir_ / "in.txt");
    sjisconv::TAutoSjisConv conv(nullptr);
    EXPECT_THROW(ConvertFd(fd, "in", conv.State(),
                           [](std::string_view) { throw Error(std::string(msg::kWriteError)); }),
                 Error);
    ::close(fd);
}

// Endless input after the 0 byte that ends the text: nothing after the 0
// is read, so the run ends and its writer meets a closed pipe.
TEST_F(ConvertFdTest, ReadingStopsAtTheZero) {
    ::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int writeErrno = 0;
    std::thread writer([&] {
        const std::string head("ab\nc\0", 5);
        const std::string tail(4096, 'x');
        ssize_t n = ::write(ends[1], head.data(), head.size());
        while (n > 0) n = ::write(ends[1], tail.data(), tail.size());
        writeErrno = errno;
        ::close(ends[1]);
    });
    const std::string out = Convert(ends[0], 4096);
    ::close(ends[0]);
    writer.join();
    EXPECT_EQ(out, "ab\r\nc\r\n");
    EXPECT_EQ(writeErrno, EPIPE);
}

// A reader at the other end sees every line the input has completed as
// soon as the input pauses. The sink answers the first line by sending the
// rest; the read end does not wait, so a line held back until the end of the
// input fails the read instead of hanging.
TEST_F(ConvertFdTest, FlushesWhenTheInputPauses) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::write(ends[1], "a\nb", 3), 3);
    std::vector<std::string> deliveries;
    ConvertOptions options;
    options.chunkSize = 4096;
    options.flushOnPause = true;
    ResetShiftState();
    sjisconv::TAutoSjisConv conv(nullptr);
    ConvertFd(
        ends[0], "pipe", conv.State(),
        [&](std::string_view bytes) {
            deliveries.emplace_back(bytes);
            if (deliveries.size() == 1) {
                EXPECT_EQ(::write(ends[1], "c\n\xB4\xC1", 4), 4);
                ::close(ends[1]);
            }
        },
        options);
    ::close(ends[0]);
    EXPECT_EQ(deliveries, (std::vector<std::string>{"a\r\n", "bc\r\n", "\x8A\xBF\r\n"}));
}

// With zeroIsError (the input is to be replaced by the result), a 0 byte is
// an error that names its offset, found however the input is cut.
TEST_F(ConvertFdTest, ZeroIsAnErrorWhereTheInputIsReplaced) {
    const std::string path = dir_ / "in.txt";
    WriteFile(path, std::string("abc\ndef\0ghi", 11));
    for (std::size_t size : {1, 5, 4096}) {
        const int fd = OpenInput(path);
        ResetShiftState();
        sjisconv::TAutoSjisConv conv(nullptr);
        ConvertOptions options;
        options.chunkSize = size;
        options.zeroIsError = true;
        try {
            ConvertFd(
                fd, "in.txt", conv.State(), [](std::string_view) {}, options);
            ADD_FAILURE() << "no error by " << size;
        } catch (const FileError& e) {
            EXPECT_EQ(e.Name(), "in.txt");
            EXPECT_EQ(e.Reason(), "binary file (0 byte at offset 7); left as it is") << size;
        }
        ::close(fd);
    }
}

TEST_F(ConvertFdTest, OpenInputTakesFilesAndFifos) {
    const std::string file = dir_ / "in.txt";
    WriteFile(file, "x");
    const int fd = OpenInput(file);
    EXPECT_GE(fd, 0);
    ::close(fd);

    // A FIFO is waited for and read like a pipe.
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { WriteFile(fifo, "\xB4\xC1\n"); });
    const int fifoFd = OpenInput(fifo);
    EXPECT_EQ(Convert(fifoFd, 2), "\x8A\xBF\r\n");
    ::close(fifoFd);
    writer.join();

    // A device is read as it comes, like a terminal behind /dev/stdin.
    const int device = OpenInput("/dev/null");
    EXPECT_EQ(Convert(device, 16), "");
    ::close(device);

    // A socket cannot be opened; a folder is no input.
    const std::string socketPath = dir_ / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const std::string& name : {dir_ / "missing", dir_.path().string(), socketPath}) {
        try {
            ::close(OpenInput(name));
            ADD_FAILURE() << "opened " << name;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), FormatMessage(msg::kCannotOpen, name));
        }
    }
    ::close(listener);
}
