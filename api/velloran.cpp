// libvelloran: the C interface over the one road. Each converter is a
// StreamConverter of its own, with its own shift state, its own report and
// its own buffer of output waiting to be taken; no call lets an exception
// out.
// The library is compiled with hidden symbols; the functions of its
// interface, declared here, are the ones it shows.
#pragma GCC visibility push(default)
#include "velloran/velloran.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "conv/sjisconv.h"
#include "textfile/linereport.h"
#include "textfile/streamconvert.h"

namespace {

using velloran::StreamConverter;
using velloran::report::FileReport;
using velloran::report::Warning;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// At most this many bytes come out for every byte that goes in (a byte of
// half-width katakana or one that is no character, written in UTF-8 as
// three; a lone LF written as CR LF), and a few for the break that the
// last line gains.
constexpr std::size_t kMostOutPerByte = 3;
constexpr std::size_t kMostOutAtEnd = 2;

// Output waiting to be taken, from start to size of a buffer from malloc,
// so that the one-shot call hands it on as it is.
class Pending {
public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { std::free(data_); }

    std::size_t Size() const { return size_ - start_; }
    // The end of the output, to cut back to when a feed is undone.
    std::size_t End() const { return size_; }
    void CutTo(std::size_t end) { size_ = end; }

    void Append(std::string_view bytes) {
        if (bytes.empty()) return;
        if (capacity_ - size_ < bytes.size()) Grow(bytes.size());
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

    std::size_t Take(void* out, std::size_t capacity) {
        const std::size_t n = std::min(capacity, Size());
        if (n != 0) std::memcpy(out, data_ + start_, n);
        return Skip(n);
    }

    const char* Peek() const { return Size() == 0 ? nullptr : data_ + start_; }

    std::size_t Skip(std::size_t count) {
        const std::size_t n = std::min(count, Size());
        start_ += n;
        if (start_ == size_) start_ = size_ = 0;
        return n;
    }

    // Hands the whole buffer on (never null), leaving this one empty.
    void* Release(std::size_t* size) {
        if (data_ == nullptr) Grow(1);
        if (start_ != 0) std::memmove(data_, data_ + start_, Size());
        *size = Size();
        void* data = data_;
        data_ = nullptr;
        start_ = size_ = capacity_ = 0;
        return data;
    }

private:
    void Grow(std::size_t n) {
        // What was taken goes first, so that the buffer grows with what
        // waits, not with all that ever went through it.
        if (start_ != 0) {
            std::memmove(data_, data_ + start_, Size());
            size_ -= start_;
            start_ = 0;
            if (capacity_ - size_ >= n) return;
        }
        const std::size_t capacity = std::max(2 * capacity_, size_ + n);
        void* data = std::realloc(data_, capacity);
        if (data == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(data);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

velloran::StreamChoice ChoiceOf(const velloran_options& options) {
    velloran::StreamChoice choice;
    switch (options.source) {
        case VELLORAN_SOURCE_JIS:
            choice.from = sjisconv::kCodeJis;
            break;
        case VELLORAN_SOURCE_EUC_JP:
            choice.from = sjisconv::kCodeEuc;
            break;
        case VELLORAN_SOURCE_SHIFT_JIS:
            choice.from = sjisconv::kCodeSjis;
            break;
        case VELLORAN_SOURCE_UTF_8:
            choice.fromUtf8 = true;
            break;
        case VELLORAN_SOURCE_AUTO:
            break;
    }
    choice.utf8 = options.target == VELLORAN_TARGET_UTF_8;
    choice.lf = options.eol == VELLORAN_EOL_LF;
    choice.bom = options.bom != 0;
    choice.report = options.report != 0;
    return choice;
}

// The value that a C caller stored in an enum field, read as its integer:
// a value outside the enum may not be loaded as the enum in C++.
template <typename Enum>
std::underlying_type_t<Enum> Raw(const Enum& field) {
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The options as sjisconv would take them: known values, and a byte order
// mark only before UTF-8.
bool Valid(const velloran_options& options) {
    const auto source = Raw(options.source);
    const auto target = Raw(options.target);
    const auto eol = Raw(options.eol);
    return source >= VELLORAN_SOURCE_AUTO && source <= VELLORAN_SOURCE_UTF_8 &&
           (target == VELLORAN_TARGET_SHIFT_JIS || target == VELLORAN_TARGET_UTF_8) &&
           (eol == VELLORAN_EOL_CRLF || eol == VELLORAN_EOL_LF) &&
           (options.bom == 0 || target == VELLORAN_TARGET_UTF_8);
}

}  // namespace

struct velloran_converter {
    explicit velloran_converter(const velloran_options& options)
        : maxPending(options.max_pending),
          setup(velloran::SetUp(ChoiceOf(options))),
          report(MakeReport()),
          stream(
              state, [this](std::string_view bytes) { Put(bytes); },
              setup.giveReport ? &report : nullptr, setup.form) {
        if (options.bom) pending.Append(kBom);
    }

    // Converted bytes: to the output handler, or waiting to be taken.
    void Put(std::string_view bytes) {
        if (output != nullptr) {
            output(outputContext, bytes.data(), bytes.size());
        } else {
            pending.Append(bytes);
        }
    }

    // The report in its form before the stream is made: how the stream
    // takes its lines depends on whether the report examines them.
    FileReport MakeReport() {
        FileReport made([this](std::uint64_t line, const Warning& warning) {
            found.emplace_back(line, warning);
        });
        made.SetForm(setup.examine, setup.utf8Out);
        return made;
    }

    // Runs step (a feed or the finish) as one whole: when the output would
    // pass the limit, or memory runs out, everything is as it was before
    // and no warning is given; else the warnings that it found go to the
    // handler.
    template <typename Step>
    velloran_status Run(std::size_t in, Step&& step) {
        if (broken) return VELLORAN_ERROR_MEMORY;
        if (output != nullptr) {
            // What went to the handler cannot come back: no undo.
            try {
                found.clear();
                step();
                stream.Flush();
            } catch (...) {
                found.clear();
                broken = true;
                return VELLORAN_ERROR_MEMORY;
            }
            Tell();
            return VELLORAN_OK;
        }
        const std::size_t end = pending.End();
        // Where the output cannot pass the limit, and the line held is no
        // longer than the feed itself, keeping the place costs less than
        // the feed; else only a limit near enough is worth the copy.
        const std::size_t most = kMostOutPerByte * (in + stream.Held()) + kMostOutAtEnd;
        const bool mayPass = maxPending != 0 && pending.Size() + most > maxPending;
        std::optional<StreamConverter::Resume> resume;
        std::optional<FileReport> reportBefore;
        try {
            if (mayPass || stream.Held() <= std::max<std::size_t>(in, kCheapHold)) {
                resume.emplace(stream.Here());
                reportBefore.emplace(report);
            }
            found.clear();
            step();
            stream.Flush();
        } catch (...) {
            // Memory ran out: undone where the place was kept; else the
            // converter can go on no more.
            Undo(end, resume, reportBefore);
            return VELLORAN_ERROR_MEMORY;
        }
        if (maxPending != 0 && pending.Size() > maxPending) {
            Undo(end, resume, reportBefore);
            return VELLORAN_ERROR_LIMIT;
        }
        Tell();
        return VELLORAN_OK;
    }

    void Undo(std::size_t end, std::optional<StreamConverter::Resume>& resume,
              std::optional<FileReport>& reportBefore) {
        found.clear();
        if (!resume) {
            broken = true;
            return;
        }
        stream.Rewind(std::move(*resume));
        report = std::move(*reportBefore);
        pending.CutTo(end);
    }

    // The warnings found, in order, to the handler, each with its text.
    void Tell() {
        for (const auto& [line, warning] : found) {
            ++warnings;
            if (handler == nullptr) continue;
            try {
                const std::string text = velloran::report::Describe(warning);
                const velloran_warning given{line, warning.column, text.c_str()};
                handler(context, &given);
            } catch (...) {
                // Without memory for its text the warning is only counted.
            }
        }
        found.clear();
    }

    // A line begun of at most this many bytes is copied for each feed,
    // whatever the feed's size, so that the feed can be undone.
    static constexpr std::size_t kCheapHold = std::size_t{1} << 12;

    const std::size_t maxPending;
    const velloran::StreamSetup setup;
    sjisconv::ShiftState state;
    Pending pending;
    std::vector<std::pair<std::uint64_t, Warning>> found;  // by the step under way
    FileReport report;
    StreamConverter stream;
    velloran_warning_handler handler = nullptr;
    void* context = nullptr;
    velloran_output_handler output = nullptr;
    void* outputContext = nullptr;
    std::uint64_t warnings = 0;
    bool finished = false;
    bool broken = false;  // memory ran out where the feed could not be undone
};

extern "C" {

int velloran_version(void) { return VELLORAN_VERSION_NUMBER; }

const char* velloran_version_string(void) { return VELLORAN_VERSION_TEXT; }

const char* velloran_status_text(velloran_status status) {
    switch (status) {
        case VELLORAN_OK:
            return "success";
        case VELLORAN_ERROR_ARGUMENT:
            return "invalid argument";
        case VELLORAN_ERROR_MEMORY:
            return "memory exhausted";
        case VELLORAN_ERROR_FINISHED:
            return "the text was already finished";
        case VELLORAN_ERROR_LIMIT:
            return "the output would pass the limit of waiting bytes";
    }
    return "unknown status";
}

void velloran_options_init(velloran_options* options) {
    if (options == nullptr) return;
    *options = velloran_options{
        VELLORAN_SOURCE_AUTO, VELLORAN_TARGET_SHIFT_JIS, VELLORAN_EOL_CRLF, 0, 0, 0};
}

velloran_status velloran_converter_new(const velloran_options* options, velloran_converter** out) {
    if (out == nullptr) return VELLORAN_ERROR_ARGUMENT;
    *out = nullptr;
    velloran_options given;
    velloran_options_init(&given);
    if (options != nullptr) given = *options;
    if (!Valid(given)) return VELLORAN_ERROR_ARGUMENT;
    try {
        *out = new velloran_converter(given);
    } catch (...) {
        return VELLORAN_ERROR_MEMORY;
    }
    return VELLORAN_OK;
}

void velloran_converter_free(velloran_converter* converter) { delete converter; }

void velloran_converter_set_warning_handler(velloran_converter* converter,
                                            velloran_warning_handler handler, void* context) {
    if (converter == nullptr) return;
    converter->handler = handler;
    converter->context = context;
}

void velloran_converter_set_output_handler(velloran_converter* converter,
                                           velloran_output_handler handler, void* context) {
    if (converter == nullptr) return;
    converter->output = handler;
    converter->outputContext = context;
    if (handler == nullptr) return;
    std::size_t size = 0;
    const void* waiting = velloran_converter_peek(converter, &size);
    if (size != 0) {
        handler(context, waiting, size);
        velloran_converter_skip(converter, size);
    }
}

uint64_t velloran_converter_warnings(const velloran_converter* converter) {
    return converter == nullptr ? 0 : converter->warnings;
}

velloran_status velloran_converter_feed(velloran_converter* converter, const void* data,
                                        size_t size) {
    if (converter == nullptr || (data == nullptr && size != 0)) return VELLORAN_ERROR_ARGUMENT;
    if (converter->finished) return VELLORAN_ERROR_FINISHED;
    if (size == 0 || converter->stream.Ended()) return VELLORAN_OK;
    const std::string_view bytes(static_cast<const char*>(data), size);
    return converter->Run(size, [&] { converter->stream.Feed(bytes); });
}

velloran_status velloran_converter_finish(velloran_converter* converter) {
    if (converter == nullptr) return VELLORAN_ERROR_ARGUMENT;
    if (converter->finished) return VELLORAN_ERROR_FINISHED;
    const velloran_status status = converter->Run(0, [&] { converter->stream.Finish(); });
    if (status == VELLORAN_OK) converter->finished = true;
    return status;
}

int velloran_converter_ended(const velloran_converter* converter, uint64_t* offset) {
    if (converter == nullptr) return 0;
    const std::optional<std::uint64_t> zero = converter->stream.ZeroAt();
    if (zero && offset != nullptr) *offset = *zero;
    return zero ? 1 : 0;
}

size_t velloran_converter_pending(const velloran_converter* converter) {
    return converter == nullptr ? 0 : converter->pending.Size();
}

size_t velloran_converter_take(velloran_converter* converter, void* out, size_t capacity) {
    if (converter == nullptr || (out == nullptr && capacity != 0)) return 0;
    return converter->pending.Take(out, capacity);
}

const void* velloran_converter_peek(const velloran_converter* converter, size_t* size) {
    if (size != nullptr) *size = converter == nullptr ? 0 : converter->pending.Size();
    return converter == nullptr ? nullptr : converter->pending.Peek();
}

size_t velloran_converter_skip(velloran_converter* converter, size_t count) {
    return converter == nullptr ? 0 : converter->pending.Skip(count);
}

velloran_status velloran_convert(const velloran_options* options, const void* data, size_t size,
                                 void** out, size_t* out_size) {
    if (out == nullptr || out_size == nullptr || (data == nullptr && size != 0))
        return VELLORAN_ERROR_ARGUMENT;
    *out = nullptr;
    *out_size = 0;
    velloran_converter* converter = nullptr;
    velloran_status status = velloran_converter_new(options, &converter);
    if (status != VELLORAN_OK) return status;
    status = velloran_converter_feed(converter, data, size);
    if (status == VELLORAN_OK) status = velloran_converter_finish(converter);
    if (status == VELLORAN_OK) {
        try {
            *out = converter->pending.Release(out_size);
        } catch (...) {
            status = VELLORAN_ERROR_MEMORY;
        }
    }
    velloran_converter_free(converter);
    return status;
}

void velloran_free(void* buffer) { std::free(buffer); }

}  // extern "C"
