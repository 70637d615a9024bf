#include "cli/convertfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cli/convertstream.h"
#include "cli/quote.h"
#include "cli/report.h"
#include "conv/sjisconv.h"
#include "platform/error.h"
#include "textfile/atomicfile.h"

namespace velloran::cli {

namespace {

// Diagnostics are gathered and written in blocks of about this size.
constexpr std::size_t kDiagnosticBlock = std::size_t{1} << 16;

// A failed write to standard output.
class StdoutError : public FileError {
public:
    explicit StdoutError(const FileError& e) : FileError(e) {}
};

constexpr const char* kMemoryExhausted = "memory exhausted";

// "sjisconv: NAME: REASON", or "sjisconv: write error: REASON" for
// standard output, as the GNU tools say it.
void Complain(const FileError& e) {
    const bool toStdout = dynamic_cast<const StdoutError*>(&e) != nullptr;
    const std::string text =
        "sjisconv: " + (toStdout ? std::string("write error") : QuoteFileName(e.Name())) + ": " +
        e.Reason() + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

FileError InputError(const std::string& name, const std::string& reason) {
    return FileError(FormatMessage(msg::kCannotOpen, name), name, reason);
}

// Closes a descriptor of an input that is not standard input.
struct Input {
    int fd;
    ~Input() {
        if (fd != STDIN_FILENO) ::close(fd);
    }
};

class Run {
public:
    explicit Run(const Options& options) : options_(options) {
        struct stat info {};
        if (::fstat(STDOUT_FILENO, &info) == 0) {
            stdoutRegular_ = S_ISREG(info.st_mode);
            stdoutDev_ = info.st_dev;
            stdoutIno_ = info.st_ino;
            // A reader at the other end wants lines as they come.
            live_ = S_ISFIFO(info.st_mode) || ::isatty(STDOUT_FILENO);
        }
    }
    ~Run() { FlushDiagnostics(); }

    int Go() {
        std::vector<std::string> files = options_.files;
        if (files.empty()) files.emplace_back("-");
        try {
            if (options_.output) output_ = std::make_unique<AtomicFileWriter>(*options_.output);
        } catch (const FileError& e) {
            Complain(e);
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            Complain(FileError("", *options_.output, kMemoryExhausted));
            return kExitFailure;
        }
        bool failed = false;
        for (const std::string& file : files) {
            bool toStdout = false;
            try {
                ConvertOne(file);
            } catch (const FileError& e) {
                FlushDiagnostics();
                Complain(e);
                failed = true;
                toStdout = dynamic_cast<const StdoutError*>(&e) != nullptr;
            } catch (const std::bad_alloc&) {
                // The file's buffers are gone with the stack: the next file
                // starts afresh.
                FlushDiagnostics();
                Complain(FileError("", file, kMemoryExhausted));
                failed = true;
            }
            // Without standard output or the one -o file there is nowhere
            // left to write.
            if (failed && (toStdout || output_)) return kExitFailure;
        }
        try {
            if (output_) output_->Commit();
        } catch (const FileError& e) {
            Complain(e);
            return kExitFailure;
        }
        if (failed) return kExitFailure;
        return options_.strict && warned_ ? kExitWarnings : kExitOk;
    }

private:
    void ConvertOne(const std::string& file) {
        // Each file as by a run of its own: no shift mode carries into it.
        sjisconv::KanjiMode = sjisconv::KanaMode = 0;
        sjisconv::DetectedCode = 0;

        const bool fromStdin = file == "-";
        if (fromStdin && options_.inPlace) {
            throw InputError(file, "standard input cannot be converted in place");
        }
        // The writer of -i opens the file first and locks it; the file that
        // it replaces is the one read.
        std::unique_ptr<AtomicFileWriter> inPlace;
        if (options_.inPlace) {
            // Only a regular file can be replaced; a FIFO would be waited
            // for before it is refused.
            struct stat info {};
            if (::stat(file.c_str(), &info) != 0) throw InputError(file, std::strerror(errno));
            if (!S_ISREG(info.st_mode)) {
                throw InputError(
                    file, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
            }
            inPlace = std::make_unique<AtomicFileWriter>(file);
            if (inPlace->GetWay() == AtomicFileWriter::Way::kDirect) {
                throw InputError(file, "not a regular file");
            }
            inPlace->KeepOriginalWithSuffix(options_.suffix);
        }
        const Input in{inPlace     ? inPlace->OpenOriginal()
                       : fromStdin ? STDIN_FILENO
                                   : OpenInput(file)};

        report::FileReport report(QuoteFileName(file), [this](std::string_view text) {
            diagnostics_ += text;
            if (diagnostics_.size() >= kDiagnosticBlock) FlushDiagnostics();
        });
        ConvertOptions convert;
        if (options_.report) {
            convert.report = &report;
            convert.onPause = [this] { FlushDiagnostics(); };
        }

        sjisconv::TAutoSjisConv conv(nullptr);
        if (inPlace) {
            convert.zeroIsError = true;
            ConvertFd(
                in.fd, file, conv, [&inPlace](std::string_view b) { inPlace->Write(b); }, convert);
            inPlace->Commit();
        } else if (output_) {
            convert.zeroIsError = output_->IsOriginal(in.fd);
            ConvertFd(
                in.fd, file, conv, [this](std::string_view b) { output_->Write(b); }, convert);
        } else {
            if (IsStandardOutput(in.fd)) throw InputError(file, "input file is output file");
            convert.flushOnPause = live_;
            ConvertFd(
                in.fd, file, conv,
                [](std::string_view b) {
                    try {
                        WriteAll(STDOUT_FILENO, b);
                    } catch (const FileError& e) {
                        throw StdoutError(e);
                    }
                },
                convert);
        }
        if (options_.report) report.Finish();
        FlushDiagnostics();
        warned_ = warned_ || report.Counts().warnings > 0;
    }

    // Whether reading fd would read what we write to standard output: the
    // same regular file, with bytes still to read (as cat decides it). The
    // output would then be read again and again, until the disk is full.
    bool IsStandardOutput(int fd) const {
        struct stat info {};
        if (!stdoutRegular_ || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if (info.st_dev != stdoutDev_ || info.st_ino != stdoutIno_) return false;
        return ::lseek(fd, 0, SEEK_CUR) < info.st_size;
    }

    void FlushDiagnostics() {
        if (diagnostics_.empty()) return;
        [[maybe_unused]] const ssize_t ignored =
            ::write(STDERR_FILENO, diagnostics_.data(), diagnostics_.size());
        diagnostics_.clear();
    }

    const Options& options_;
    std::unique_ptr<AtomicFileWriter> output_;
    bool stdoutRegular_ = false;
    dev_t stdoutDev_ = 0;
    ino_t stdoutIno_ = 0;
    bool live_ = false;
    bool warned_ = false;
    std::string diagnostics_;
};

}  // namespace

int ConvertFiles(const Options& options) { return Run(options).Go(); }

}  // namespace velloran::cli
