#include "printing/printchannel.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "platform/error.h"

namespace velloran {

namespace {

constexpr char kTab = 0x09;
constexpr char kLf = 0x0A;
constexpr char kFf = 0x0C;
constexpr char kCr = 0x0D;

bool IsControl(char c) { return c == kTab || c == kLf || c == kFf || c == kCr; }

long long FloorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

PrinterTextChannel::PrinterTextChannel(PrintDevice& device, LeadBytes rule)
    : device_(device), rule_(rule) {}

PrinterTextChannel::~PrinterTextChannel() {
    if (!open_) return;
    // A job still open when its channel goes away is ended, not dropped:
    // what was laid out gets printed.
    try {
        device_.EndDocument();
    } catch (...) {
        device_.AbortDocument();
    }
}

template <typename Body>
void PrinterTextChannel::Guarded(Body body) {
    try {
        body();
    } catch (...) {
        Abort();
        throw;
    }
}

void PrinterTextChannel::Open() {
    if (open_) throw Error(std::string(msg::kPrinting));
    open_ = true;
    page_number_ = 1;
    x_ = 0;
    y_ = 0;
    line_height_ = 0;
    pending_.clear();
    Guarded([this] {
        device_.BeginDocument();
        page_width_ = device_.PageWidth();
        page_height_ = device_.PageHeight();
    });
}

void PrinterTextChannel::Write(std::string_view bytes) {
    if (!open_) throw std::logic_error("write to a closed printer channel");
    Guarded([this, bytes] {
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (!IsControl(c)) continue;
            const std::string_view piece = bytes.substr(start, i - start);
            if (pending_.empty()) {
                LayoutRun(piece);
            } else {
                pending_.append(piece);
                FlushPending();
            }
            start = i + 1;
            switch (c) {
                case kTab:
                    Tab();
                    break;
                case kLf:
                    LineEnd();
                    break;
                case kFf:
                    NewPage();
                    break;
                default:  // CR only ends the run.
                    break;
            }
        }
        pending_.append(bytes.substr(start));
    });
}

void PrinterTextChannel::Close() {
    if (!open_) return;
    Guarded([this] {
        FlushPending();
        device_.EndDocument();
    });
    open_ = false;
}

void PrinterTextChannel::Abort() noexcept {
    if (!open_) return;
    open_ = false;
    pending_.clear();
    device_.AbortDocument();
}

void PrinterTextChannel::FlushPending() {
    std::string run;
    run.swap(pending_);
    LayoutRun(run);
}

std::size_t PrinterTextChannel::CharEnd(std::string_view run, std::size_t chars) {
    std::size_t pos = char_ends_.empty() ? 0 : char_ends_.back();
    while (char_ends_.size() < chars && pos < run.size()) {
        // A lead byte takes the next byte along; as the run's last byte it
        // stands alone.
        pos += (rule_.IsLead(run[pos]) && pos + 1 < run.size()) ? 2 : 1;
        char_ends_.push_back(pos);
    }
    if (chars == 0) return 0;
    return char_ends_[std::min(chars, char_ends_.size()) - 1];
}

PrinterTextChannel::Fit PrinterTextChannel::LongestFittingPrefix(std::string_view run) {
    char_ends_.clear();
    auto fits = [this](const TextExtent& e) {
        return static_cast<long long>(x_) + e.width <= page_width_;
    };
    auto measure = [&](std::size_t chars) {
        const std::size_t end = CharEnd(run, chars);
        return Fit{std::min(chars, char_ends_.size()), end,
                   device_.MeasureText(run.substr(0, end))};
    };

    // Start from a prefix a little longer than the line can usually hold and
    // double it while it fits, so a short run is measured once and a very long
    // one costs about one line's worth of measuring per printed line.
    const long long room = static_cast<long long>(page_width_) - x_;
    const long long average = std::max(1, device_.AverageCharWidth());
    std::size_t chars = static_cast<std::size_t>(std::max(0LL, room) / average) * 2 + 8;
    Fit best;
    std::size_t too_many = 0;
    for (;;) {
        Fit f = measure(chars);
        if (!fits(f.extent)) {
            too_many = f.chars;
            break;
        }
        best = f;
        if (f.bytes == run.size()) return best;
        chars = f.chars * 2;
    }
    // best.chars fit, too_many do not: bisect between them.
    while (too_many - best.chars > 1) {
        Fit f = measure(best.chars + (too_many - best.chars) / 2);
        if (fits(f.extent)) {
            best = f;
        } else {
            too_many = f.chars;
        }
    }
    return best;
}

void PrinterTextChannel::LayoutRun(std::string_view run) {
    while (!run.empty()) {
        Fit fit = LongestFittingPrefix(run);
        if (fit.chars == 0 && x_ <= 0) {
            // Not even one character fits on an empty line: it is wider than
            // the printable area. It is drawn alone at the left edge (the
            // device clips it) so that the layout moves on.
            const std::size_t end = CharEnd(run, 1);
            fit = Fit{1, end, device_.MeasureText(run.substr(0, end))};
        }
        if (fit.chars > 0) {
            if (fit.extent.height > line_height_) line_height_ = fit.extent.height + 2;
            device_.DrawText(x_, y_, run.substr(0, fit.bytes));
        }
        if (fit.bytes == run.size()) {
            x_ += fit.extent.width;
            return;
        }
        // The rest goes on at the left edge of the next line.
        LineEnd();
        run.remove_prefix(fit.bytes);
    }
}

void PrinterTextChannel::Tab() {
    // Next multiple of eight average widths that lies more than one pixel to
    // the right, counted from the left edge of the printable area.
    const long long stop = 8LL * std::max(1, device_.AverageCharWidth());
    const long long x = stop * (FloorDiv(static_cast<long long>(x_) + 1, stop) + 1);
    x_ = static_cast<int>(std::min<long long>(x, INT_MAX));
    if (x_ > page_width_) LineEnd();
}

void PrinterTextChannel::LineEnd() {
    x_ = 0;
    y_ += line_height_ != 0 ? line_height_ : device_.CharHeight();
    // The foot of the page keeps room for two lines of the height just used.
    if (static_cast<long long>(y_) > static_cast<long long>(page_height_) - 2LL * line_height_) {
        NewPage();
    }
    line_height_ = 0;
}

void PrinterTextChannel::NewPage() {
    x_ = 0;
    y_ = 0;
    device_.NewPage();
    ++page_number_;
    if (between_pages_) between_pages_();
}

std::string RightAlignNumber(int width, int number) {
    const std::string digits = std::to_string(number);
    const long long length = static_cast<long long>(digits.size());
    long long start = length - width + 1;  // 1-based
    if (start < 1) start = 1;
    std::string out;
    if (width - length > 0) out.assign(static_cast<std::size_t>(width - length), ' ');
    if (width > 0 && start <= length) {
        out.append(digits, static_cast<std::size_t>(start - 1), static_cast<std::size_t>(width));
    }
    return out;
}

}  // namespace velloran
