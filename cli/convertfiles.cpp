#include "cli/convertfiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cli/convertstream.h"
#include "cli/i18n.h"
#include "cli/quote.h"
#include "cli/report.h"
#include "conv/sjisconv.h"
#include "platform/error.h"
#include "textfile/atomicfile.h"
#include "textfile/folderwalk.h"
#include "textfile/tempname.h"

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

FileError InputError(const std::string& name, const std::string& reason, int error = 0) {
    return FileError(FormatMessage(msg::kCannotOpen, name), name, reason, error);
}

constexpr const char* kChangedWhileWalked = "changed while it was walked; left as it is";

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
// the others' work done. Each waiting file holds about this many
// descriptors (the file, its folder, the new file, and one to spare for
// its backup), so a low limit on descriptors makes the batch smaller.
constexpr std::size_t kReplaceBatch = kMaxWaitingWriters;
constexpr std::size_t kDescriptorsPerWaitingFile = 4;

std::size_t ReplaceBatch() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kReplaceBatch;
    }
    // The standard streams, the walk's folders, the folders waiting for
    // their flush and the file being converted come first.
    const std::size_t reserved = 3 + FolderWalk::kMaxOpenFolders + FolderSync::kMaxWaitingFolders +
                                 kDescriptorsPerWaitingFile;
    const std::size_t spare = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 0;
    return std::clamp<std::size_t>(spare / kDescriptorsPerWaitingFile, 1, kReplaceBatch);
}

// Whether a folder met in a walk is a version-control store.
bool IsVersionControl(std::string_view name) {
    return name == ".git" || name == ".hg" || name == ".svn";
}

bool EndsWith(std::string_view name, std::string_view end) {
    return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
}

// A file's identity: its device and inode.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};
struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<ino_t>()(id.ino) * 31 + std::hash<dev_t>()(id.dev);
    }
};
FileId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// A FILE to convert: a name given, or a file found in a walk.
struct Source {
    const std::string& shown;                  // as given or found, for messages
    const FolderWalk::File* walked = nullptr;  // found in a walk
};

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
    explicit Run(const Options& options)
        : options_(options),
          setup_(SetUp(StreamChoice{options.from, options.fromUtf8, options.utf8, options.lf,
                                    options.bom, options.report})),
          batch_(ReplaceBatch()) {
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
        if (!BackupNamesAreFree(files)) return kExitUsage;
        try {
            if (options_.output) output_ = std::make_unique<AtomicFileWriter>(*options_.output);
        } catch (const FileError& e) {
            Complain(e);
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            Complain(FileError("", *options_.output, kMemoryExhausted));
            return kExitFailure;
        }
        // Without standard output or the one -o file there is nowhere left
        // to write.
        const auto nowhereToWrite = [this] { return failed_ && (stdoutFailed_ || output_); };
        for (const std::string& file : files) {
            struct stat info {};
            if (options_.recursive && file != "-" && ::stat(file.c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode)) {
                Walk(file);
            } else {
                Convert(Source{file});
            }
            if (nowhereToWrite()) return options_.check ? kExitUsage : kExitFailure;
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

    // With -iSUFFIX, a FILE whose backup name is another FILE of the run
    // would lose that file's bytes to the backup: the run is refused before
    // anything is written. The FILEs' identities stay for the walks, whose
    // files are held to the same rule.
    bool BackupNamesAreFree(const std::vector<std::string>& files) {
        if (!options_.inPlace || options_.suffix.empty()) return true;
        std::vector<std::pair<const std::string*, FileId>> named;
        for (const std::string& file : files) {
            struct stat info {};
            if (file == "-" || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            named.emplace_back(&file, IdOf(info));
            namedFiles_.insert(IdOf(info));
        }
        bool free = true;
        for (const auto& [file, id] : named) {
            struct stat backup {};
            if (!BackupOf(*file, backup)) continue;
            for (const auto& [other, otherId] : named) {
                if (otherId == IdOf(backup) && otherId != id) {
                    Complain(FileError("", *file, BackupIsAFile(*other)));
                    free = false;
                    break;
                }
            }
        }
        return free;
    }

    // The status of the file that the backup of the named FILE would
    // replace (beside the file that a link leads to); false when there is
    // none.
    bool BackupOf(const std::string& file, struct stat& backup) const {
        std::string target = file;
        struct stat link {};
        if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr),
                                                                 &std::free);
            if (!resolved) return false;
            target = resolved.get();
        }
        return ::lstat((target + options_.suffix).c_str(), &backup) == 0;
    }

    static std::string BackupIsAFile(const std::string& other) {
        return Format(_("the backup name is the FILE %s, whose bytes it would replace; nothing "
                        "converted"),
                      QuoteFileName(other).c_str());
    }

    // Converts one file as the options say; a failure is reported and
    // remembered. A walked file that holds a 0 byte is passed over with a
    // note. Where the process has run out of descriptors, the files that
    // wait give theirs back and the file is tried once more.
    void Convert(const Source& source) {
        for (bool retried = false;; retried = true) {
            try {
                ConvertOne(source);
            } catch (const BinaryFileError& e) {
                FlushDiagnostics();
                Complain(e);
                if (!source.walked) failed_ = true;
            } catch (const FileError& e) {
                // Only -i and --check have written nothing yet when they
                // open their files.
                if (e.OutOfDescriptors() && !retried && (options_.inPlace || options_.check)) {
                    Relieve();
                    continue;
                }
                FlushDiagnostics();
                Complain(e);
                failed_ = true;
                stdoutFailed_ = stdoutFailed_ || dynamic_cast<const StdoutError*>(&e) != nullptr;
            } catch (const std::bad_alloc&) {
                // The file's buffers are gone with the stack: the next file
                // starts afresh.
                FlushDiagnostics();
                Complain(FileError("", source.shown, kMemoryExhausted));
                failed_ = true;
            }
            return;
        }
    }

    // Gives back every descriptor that the run can do without: the files
    // that wait are put in place, the folders that wait are flushed, and
    // the walk closes the folders above the one it walks.
    void Relieve() {
        ReplacePending();
        for (const FileError& e : folderSync_.Flush()) {
            Complain(e);
            failed_ = true;
        }
        if (walk_) walk_->ReleaseDescriptors();
    }

    // Every regular file in folder and its subfolders, by descriptor, in
    // the order of their names; symbolic links are not followed,
    // version-control stores, backups (names ending in the -i suffix) and
    // the hidden files that a writer killed meanwhile can leave are passed
    // over.
    void Walk(const std::string& folder) {
        FolderWalk::Rules rules;
        rules.skipFolder = IsVersionControl;
        rules.skipFile = [this](std::string_view name) {
            return IsHiddenName(name) ||
                   (!options_.suffix.empty() && EndsWith(name, options_.suffix));
        };
        rules.visit = [this](const FolderWalk::File& file) {
            Convert(Source{file.shown, &file});
            return !(failed_ && stdoutFailed_);
        };
        rules.complain = [this](const FileError& e) {
            FlushDiagnostics();
            Complain(e);
            failed_ = true;
        };
        rules.relieve = [this] { Relieve(); };
        FolderWalk walk(std::move(rules));
        walk_ = &walk;
        walk.Walk(folder);
        walk_ = nullptr;
    }

    // The writer that replaces source, opened and locked; the file that it
    // replaces is the one read. A file that a writer of ours waits to
    // replace (met again by another name, or swapped in by another
    // program) is put in place first, so that the run never waits for a
    // lock of its own and reads the file as the first conversion left it.
    std::unique_ptr<AtomicFileWriter> OpenInPlace(const Source& source) {
        AtomicFileWriter::Setup setup;
        setup.beforeLock = [this](const struct stat& info) {
            for (const Pending& p : pending_) {
                if (p.id == IdOf(info)) return ReplacePending();
            }
        };
        std::unique_ptr<AtomicFileWriter> writer;
        if (source.walked) {
            const FolderWalk::File& file = *source.walked;
            if (!options_.suffix.empty()) RefuseNamedBackup(file);
            writer = std::make_unique<AtomicFileWriter>(file.dir, file.name, file.shown, setup);
        } else {
            // Only a regular file can be replaced; a FIFO would be waited
            // for before it is refused.
            struct stat info {};
            if (::stat(source.shown.c_str(), &info) != 0) {
                throw InputError(source.shown, std::strerror(errno), errno);
            }
            if (!S_ISREG(info.st_mode)) {
                throw InputError(source.shown, S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                                                                     : "not a regular file");
            }
            writer = std::make_unique<AtomicFileWriter>(source.shown, setup);
        }
        if (writer->GetWay() == AtomicFileWriter::Way::kDirect) {
            throw InputError(source.shown, "not a regular file");
        }
        writer->KeepOriginalWithSuffix(options_.suffix);
        writer->DeferFolderSync(folderSync_);
        return writer;
    }

    // A walked file whose backup name is a FILE named on the command line.
    void RefuseNamedBackup(const FolderWalk::File& file) const {
        struct stat backup {};
        if (::fstatat(file.dir, (file.name + options_.suffix).c_str(), &backup,
                      AT_SYMLINK_NOFOLLOW) != 0 ||
            namedFiles_.count(IdOf(backup)) == 0) {
            return;
        }
        throw InputError(file.shown, BackupIsAFile(file.shown + options_.suffix));
    }

    // Opens a walked file for reading: the file that its folder listed,
    // never through a link.
    static int OpenWalked(const FolderWalk::File& file) {
        const int fd = ::openat(file.dir, file.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP) throw InputError(file.shown, kChangedWhileWalked);
            throw InputError(file.shown, std::strerror(errno), errno);
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            !(IdOf(info) == IdOf(file.listed))) {
            ::close(fd);
            throw InputError(file.shown, kChangedWhileWalked);
        }
        return fd;
    }

    Input OpenSource(const Source& source) const {
        if (source.shown == "-" && !source.walked) return Input{STDIN_FILENO, false};
        return Input{source.walked ? OpenWalked(*source.walked) : OpenInput(source.shown), true};
    }

    void ConvertOne(const Source& source) {
        const std::string& file = source.shown;
        if (options_.check) return Check(source);
        if (file == "-" && !source.walked && options_.inPlace) {
            throw InputError(file, "standard input cannot be converted in place");
        }
        std::unique_ptr<AtomicFileWriter> inPlace;
        if (options_.inPlace) inPlace = OpenInPlace(source);
        const Input in = inPlace ? Input{inPlace->Original(), false} : OpenSource(source);

        report::FileReport report = MakeReport(file);
        ConvertOptions convert = MakeConvertOptions(report);

        // Each file as by a run of its own: its own shift state, both modes
        // off at its start.
        sjisconv::ShiftState state;
        if (inPlace) {
            convert.zeroIsError = true;
            if (options_.bom) inPlace->Write(kBom);
            ConvertFd(
                in.fd, file, state, [&inPlace](std::string_view b) { inPlace->Write(b); }, convert);
            inPlace->StartFlush();
            const FileId id{inPlace->Device(), inPlace->Inode()};
            pending_.push_back({file, std::move(inPlace), id});
            FinishReport(file, report);
            if (pending_.size() >= batch_) ReplacePending();
            return;
        }
        std::optional<std::uint64_t> zeroAt;
        if (output_) {
            convert.zeroIsError = output_->IsOriginal(in.fd);
            if (options_.bom && !bomWritten_) output_->Write(kBom);
            bomWritten_ = true;
            zeroAt = ConvertFd(
                in.fd, file, state, [this](std::string_view b) { output_->Write(b); }, convert);
        } else {
            if (IsStandardOutput(in.fd)) throw InputError(file, "input file is output file");
            convert.flushOnPause = live_;
            if (options_.bom && !bomWritten_) ToStdout(kBom);
            bomWritten_ = true;
            zeroAt = ConvertFd(in.fd, file, state, ToStdout, convert);
        }
        FinishReport(file, report);
        // The report names the 0 byte among its warnings; without it the
        // text cut short is still said.
        if (zeroAt && !report.Examines()) {
            diagnostics_ += "sjisconv: " + QuoteFileName(file) + ": " +
                            Format(_("warning: the text ends at a 0 byte (offset %s); what "
                                     "follows is not converted"),
                                   std::to_string(*zeroAt).c_str()) +
                            "\n";
            FlushDiagnostics();
            warned_ = true;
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
    void Check(const Source& source) {
        const std::string& file = source.shown;
        const Input in = OpenSource(source);
        report::FileReport report = MakeReport(file);
        ConvertOptions convert = MakeConvertOptions(report);
        convert.zeroIsError = true;
        Comparer comparer;
        convert.onRead = [&comparer](std::string_view b) { comparer.Read(b); };
        if (options_.bom) comparer.Written(kBom);
        // Each file as by a run of its own: its own shift state, both modes
        // off at its start.
        sjisconv::ShiftState state;
        ConvertFd(
            in.fd, file, state, [&comparer](std::string_view b) { comparer.Written(b); }, convert);
        FinishReport(file, report);
        if (comparer.Differs()) {
            changed_ = true;
            // The name as it is, for scripts: one a line, or ended by a 0
            // byte, which no name holds.
            ToStdout(file + (options_.null ? '\0' : '\n'));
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
        report::FileReport report(
            [this, name = QuoteFileName(file)](std::uint64_t line, const report::Warning& w) {
                diagnostics_ += FormatWarning(name, line, w);
                if (diagnostics_.size() >= kDiagnosticBlock) FlushDiagnostics();
            });
        report.SetForm(setup_.examine, setup_.utf8Out);
        return report;
    }

    ConvertOptions MakeConvertOptions(report::FileReport& report) {
        ConvertOptions convert;
        convert.form = setup_.form;
        if (setup_.giveReport) {
            convert.report = &report;
            convert.onPause = [this] { FlushDiagnostics(); };
        }
        return convert;
    }

    void FinishReport(const std::string& file, report::FileReport& report) {
        if (report.Examines()) diagnostics_ += FormatSummary(QuoteFileName(file), report.Counts());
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
        FileId id;
    };

    const Options& options_;
    const StreamSetup setup_;  // how the lines are taken, written and examined
    const std::size_t batch_;  // how many files wait at most
    FolderSync folderSync_;    // the folders of the files replaced by -i; outlives pending_
    std::vector<Pending> pending_;
    std::unordered_set<FileId, FileIdHash> namedFiles_;  // -iSUFFIX: the FILEs named
    FolderWalk* walk_ = nullptr;                         // the walk under way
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
