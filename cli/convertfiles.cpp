#include "cli/convertfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "cli/convertstream.h"
#include "cli/i18n.h"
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
// standard output, as the GNU tools say it, in the user's language.
void Complain(const FileError& e) {
    const bool toStdout = dynamic_cast<const StdoutError*>(&e) != nullptr;
    const std::string text =
        "sjisconv: " + (toStdout ? std::string(_("write error")) : QuoteFileName(e.Name())) + ": " +
        LocalReason(e.Reason()) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

FileError InputError(const std::string& name, const std::string& reason) {
    return FileError(FormatMessage(msg::kCannotOpen, name), name, reason);
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whether a conversion gives back the bytes it read: the bytes read and the
// bytes written are matched as they come; only what one side has ahead of
// the other is held.
class Comparer {
public:
    void Read(std::string_view bytes) { Take(read_, bytes); }
    void Written(std::string_view bytes) { Take(written_, bytes); }
    bool Differs() const { return differs_ || !read_.empty() || !written_.empty(); }

private:
    void Take(std::string& side, std::string_view bytes) {
        if (differs_) return;
        side += bytes;
        const std::size_t n = std::min(read_.size(), written_.size());
        if (read_.compare(0, n, written_, 0, n) != 0) {
            differs_ = true;
            read_.clear();
            written_.clear();
            return;
        }
        read_.erase(0, n);
        written_.erase(0, n);
    }

    std::string read_;
    std::string written_;
    bool differs_ = false;
};

// How many files -i converts before it replaces them: their new contents
// go to disk together, so that the flush of each before its rename finds
// the others' work done.
constexpr std::size_t kReplaceBatch = 16;

// Whether a folder met in a walk is a version-control store.
bool IsVersionControl(const std::filesystem::path& name) {
    return name == ".git" || name == ".hg" || name == ".svn";
}

// An input's descriptor, closed at the end when it is ours.
struct Input {
    int fd;
    bool owned;
    ~Input() {
        if (owned) ::close(fd);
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
        int status = ConvertAll();
        if (!pending_.empty()) {
            // Only -i leaves files waiting, and its failures exit with 1.
            ReplacePending();
            if (failed_) status = kExitFailure;
        }
        // The files replaced by -i are there, each whole; what remains is
        // to make their new names last, one flush for each folder.
        const std::vector<FileError> unsynced = folderSync_.Flush();
        for (const FileError& e : unsynced) Complain(e);
        return unsynced.empty() ? status : kExitFailure;
    }

private:
    int ConvertAll() {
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
        for (const std::string& file : files) {
            struct stat info {};
            if (options_.recursive && file != "-" && ::stat(file.c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode)) {
                Walk(file);
            } else {
                Convert(file, false);
            }
            // Without standard output or the one -o file there is nowhere
            // left to write.
            if (failed_ && (stdoutFailed_ || output_)) return kExitFailure;
        }
        try {
            if (output_) output_->Commit();
        } catch (const FileError& e) {
            Complain(e);
            return kExitFailure;
        }
        if (options_.check) {
            if (failed_) return kExitUsage;
            if (options_.strict && warned_) return kExitWarnings;
            return changed_ ? kExitFailure : kExitOk;
        }
        if (failed_) return kExitFailure;
        return options_.strict && warned_ ? kExitWarnings : kExitOk;
    }

    // Converts one file as the options say; a failure is reported and
    // remembered. walked: the file was found in a folder, where a binary
    // file is passed over with a note.
    void Convert(const std::string& file, bool walked) {
        try {
            ConvertOne(file);
        } catch (const BinaryFileError& e) {
            FlushDiagnostics();
            Complain(e);
            if (!walked) failed_ = true;
        } catch (const FileError& e) {
            FlushDiagnostics();
            Complain(e);
            failed_ = true;
            stdoutFailed_ = stdoutFailed_ || dynamic_cast<const StdoutError*>(&e) != nullptr;
        } catch (const std::bad_alloc&) {
            // The file's buffers are gone with the stack: the next file
            // starts afresh.
            FlushDiagnostics();
            Complain(FileError("", file, kMemoryExhausted));
            failed_ = true;
        }
    }

    // Every regular file in folder and its subfolders, in the order of
    // their names; symbolic links are not followed, version-control stores
    // are passed over.
    void Walk(const std::string& folder) {
        namespace fs = std::filesystem;
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(*it);
        }
        if (error) {
            Complain(FileError("", folder, error.message()));
            failed_ = true;
            return;
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            const fs::file_status status = entry.symlink_status(error);
            const std::string path = entry.path().string();
            if (error) {
                Complain(FileError("", path, error.message()));
                failed_ = true;
            } else if (fs::is_directory(status)) {
                if (!IsVersionControl(entry.path().filename())) Walk(path);
            } else if (fs::is_regular_file(status)) {
                Convert(path, true);
            }
            if (failed_ && stdoutFailed_) return;
        }
    }

    void ConvertOne(const std::string& file) {
        // Each file as by a run of its own: no shift mode carries into it.
        sjisconv::ResetShiftState();
        sjisconv::DetectedCode = 0;

        const bool fromStdin = file == "-";
        if (options_.check) return Check(file);
        if (fromStdin && options_.inPlace) {
            throw InputError(file, "standard input cannot be converted in place");
        }
        // The writer of -i opens the file first and locks it; the file that
        // it replaces is the one read.
        std::unique_ptr<AtomicFileWriter> inPlace;
        struct stat info {};
        if (options_.inPlace) {
            // Only a regular file can be replaced; a FIFO would be waited
            // for before it is refused.
            if (::stat(file.c_str(), &info) != 0) throw InputError(file, std::strerror(errno));
            if (!S_ISREG(info.st_mode)) {
                throw InputError(
                    file, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
            }
            // A file met again (another name of it, or the same name) is
            // read as the first conversion left it; and a writer of ours
            // holds its lock until then.
            for (const Pending& p : pending_) {
                if (p.dev == info.st_dev && p.ino == info.st_ino) {
                    ReplacePending();
                    break;
                }
            }
            inPlace = std::make_unique<AtomicFileWriter>(file);
            if (inPlace->GetWay() == AtomicFileWriter::Way::kDirect) {
                throw InputError(file, "not a regular file");
            }
            inPlace->KeepOriginalWithSuffix(options_.suffix);
            inPlace->DeferFolderSync(folderSync_);
        }
        const Input in = inPlace     ? Input{inPlace->Original(), false}
                         : fromStdin ? Input{STDIN_FILENO, false}
                                     : Input{OpenInput(file), true};

        report::FileReport report = MakeReport(file);
        ConvertOptions convert = MakeConvertOptions(report);

        sjisconv::TAutoSjisConv conv(nullptr);
        if (inPlace) {
            convert.zeroIsError = true;
            if (options_.bom) inPlace->Write(kBom);
            ConvertFd(
                in.fd, file, conv, [&inPlace](std::string_view b) { inPlace->Write(b); }, convert);
            inPlace->StartFlush();
            pending_.push_back({file, std::move(inPlace), info.st_dev, info.st_ino});
            FinishReport(report);
            if (pending_.size() >= kReplaceBatch) ReplacePending();
        } else if (output_) {
            convert.zeroIsError = output_->IsOriginal(in.fd);
            if (options_.bom && !bomWritten_) output_->Write(kBom);
            bomWritten_ = true;
            ConvertFd(
                in.fd, file, conv, [this](std::string_view b) { output_->Write(b); }, convert);
            FinishReport(report);
        } else {
            if (IsStandardOutput(in.fd)) throw InputError(file, "input file is output file");
            convert.flushOnPause = live_;
            if (options_.bom && !bomWritten_) ToStdout(kBom);
            bomWritten_ = true;
            ConvertFd(in.fd, file, conv, ToStdout, convert);
            FinishReport(report);
        }
    }

    // Puts the converted files that wait in their places, in the order in
    // which they were converted; a file that fails is reported and left as
    // it was, the others are still replaced.
    void ReplacePending() {
        for (Pending& p : pending_) p.writer->WaitFlush();
        for (Pending& p : pending_) {
            try {
                p.writer->Commit();
            } catch (const FileError& e) {
                FlushDiagnostics();
                Complain(e);
                failed_ = true;
            } catch (const std::bad_alloc&) {
                FlushDiagnostics();
                Complain(FileError("", p.file, kMemoryExhausted));
                failed_ = true;
            }
            p.writer.reset();  // its descriptors and its lock go at once
        }
        pending_.clear();
    }

    // --check: the file converted as -i would convert it, the result only
    // compared with the file.
    void Check(const std::string& file) {
        const Input in = file == "-" ? Input{STDIN_FILENO, false} : Input{OpenInput(file), true};
        report::FileReport report = MakeReport(file);
        ConvertOptions convert = MakeConvertOptions(report);
        convert.zeroIsError = true;
        Comparer comparer;
        convert.onRead = [&comparer](std::string_view b) { comparer.Read(b); };
        if (options_.bom) comparer.Written(kBom);
        sjisconv::TAutoSjisConv conv(nullptr);
        ConvertFd(
            in.fd, file, conv, [&comparer](std::string_view b) { comparer.Written(b); }, convert);
        FinishReport(report);
        if (comparer.Differs()) {
            changed_ = true;
            ToStdout(QuoteFileName(file) + "\n");
        }
    }

    static void ToStdout(std::string_view bytes) {
        try {
            WriteAll(STDOUT_FILENO, bytes);
        } catch (const FileError& e) {
            throw StdoutError(e);
        }
    }

    report::FileReport MakeReport(const std::string& file) {
        report::FileReport report(QuoteFileName(file), [this](std::string_view text) {
            diagnostics_ += text;
            if (diagnostics_.size() >= kDiagnosticBlock) FlushDiagnostics();
        });
        report.SetForm(options_.report, options_.utf8);
        return report;
    }

    ConvertOptions MakeConvertOptions(report::FileReport& report) {
        ConvertOptions convert;
        convert.form.from = options_.from;
        convert.form.utf8 = options_.utf8;
        convert.form.lf = options_.lf;
        // In UTF-8 the report also carries the warnings of bytes written as
        // U+FFFD, which are given without --report too.
        if (options_.report || options_.utf8) {
            convert.report = &report;
            convert.onPause = [this] { FlushDiagnostics(); };
        }
        return convert;
    }

    void FinishReport(report::FileReport& report) {
        report.Finish();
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

    // A file that -i has converted and not yet replaced.
    struct Pending {
        std::string file;
        std::unique_ptr<AtomicFileWriter> writer;
        dev_t dev;
        ino_t ino;
    };

    const Options& options_;
    FolderSync folderSync_;  // the folders of the files replaced by -i; outlives pending_
    std::vector<Pending> pending_;
    std::unique_ptr<AtomicFileWriter> output_;
    bool stdoutRegular_ = false;
    dev_t stdoutDev_ = 0;
    ino_t stdoutIno_ = 0;
    bool live_ = false;
    bool warned_ = false;
    bool failed_ = false;
    bool stdoutFailed_ = false;
    bool changed_ = false;     // --check: a FILE would change
    bool bomWritten_ = false;  // to standard output or the -o file
    std::string diagnostics_;
};

}  // namespace

int ConvertFiles(const Options& options) { return Run(options).Go(); }

}  // namespace velloran::cli
