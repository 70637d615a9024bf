// The printer text channel's page layout over a device that records what is
// drawn, with every character cw pixels wide per byte and ch pixels high.
//
// Input: page width, page height, character width and character height from
// the first four bytes (small values, at least 1); the fifth byte is the size
// of the pieces the rest is written in (0: all at once); the rest is written.
//
// Checked: the layout ends (a bound on the device calls); every draw lies on
// the page (x >= 0, y >= 0, x + w <= page width), except a single character
// wider than the page, drawn alone at the left edge; the draws give back every
// byte of every run (the bytes between TAB, LF, FF and CR) in order, each draw
// within one run; a run is cut only between whole code page 932 characters
// (a lead byte keeps its trail byte) and only where the next character would
// not have fitted; the page count matches the device's page turns; the
// document is begun and ended once and never dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/leadbyte.h"
#include "fuzz/fuzzcheck.h"
#include "platform/error.h"
#include "printing/printchannel.h"

namespace {

using velloran::fuzz::Check;
using velloran::fuzz::Fail;

bool IsControl(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Drawn {
    int x;
    int y;
    std::string bytes;
};

class RecordingDevice : public velloran::PrintDevice {
public:
    RecordingDevice(int pageWidth, int pageHeight, int charWidth, int charHeight,
                    std::size_t maxCalls)
        : page_width_(pageWidth),
          page_height_(pageHeight),
          char_width_(charWidth),
          char_height_(charHeight),
          max_calls_(maxCalls) {}

    void BeginDocument() override {
        Tick();
        ++begun;
    }
    void NewPage() override {
        Tick();
        ++page_turns;
    }
    void EndDocument() override {
        Tick();
        ++ended;
    }
    void AbortDocument() noexcept override { ++aborted; }

    velloran::TextExtent MeasureText(std::string_view bytes) override {
        Tick();
        Check(!bytes.empty(), "an empty run was measured");
        return {Width(bytes), char_height_};
    }
    void DrawText(int x, int y, std::string_view bytes) override {
        Tick();
        Check(!bytes.empty(), "an empty run was drawn");
        Check(x >= 0 && y >= 0, "a draw starts outside the page", bytes);
        if (x + Width(bytes) > page_width_) {
            // Only a single character wider than the page may stick out, at
            // the left edge.
            Check(x == 0 && IsOneCharacter(bytes), "a draw passes the right edge", bytes);
        }
        draws.push_back({x, y, std::string(bytes)});
    }

    int AverageCharWidth() override { return char_width_; }
    int CharHeight() override { return char_height_; }
    int PageWidth() override { return page_width_; }
    int PageHeight() override { return page_height_; }

    int Width(std::string_view bytes) const { return static_cast<int>(bytes.size()) * char_width_; }
    bool IsOneCharacter(std::string_view bytes) const {
        return bytes.size() == 1 || (bytes.size() == 2 && lead_.IsLead(bytes[0]));
    }

    int begun = 0;
    int ended = 0;
    int aborted = 0;
    int page_turns = 0;
    std::vector<Drawn> draws;

private:
    void Tick() {
        if (++calls_ > max_calls_) Fail("the layout does not end");
    }

    int page_width_;
    int page_height_;
    int char_width_;
    int char_height_;
    std::size_t max_calls_;
    std::size_t calls_ = 0;
    velloran::LeadBytes lead_ = velloran::LeadBytes::Cp932();
};

// Byte offsets where the characters of run end: a lead byte takes the next
// byte along, except as the run's last byte.
std::vector<std::size_t> CharacterEnds(std::string_view run) {
    const velloran::LeadBytes lead = velloran::LeadBytes::Cp932();
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < run.size();) {
        i += (lead.IsLead(run[i]) && i + 1 < run.size()) ? 2 : 1;
        ends.push_back(i);
    }
    return ends;
}

// Every run must come back from the draws whole, in order, cut only between
// characters and only where the next character would not have fitted.
void CheckRuns(std::string_view text, const RecordingDevice& device, int pageWidth) {
    std::size_t next = 0;  // the draw to match next
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsControl(text[end])) ++end;
        const std::string_view run = text.substr(start, end - start);
        start = end + 1;
        if (run.empty()) continue;

        const std::vector<std::size_t> ends = CharacterEnds(run);
        std::size_t at = 0;  // bytes of run drawn so far
        std::size_t character = 0;
        while (at < run.size()) {
            Check(next < device.draws.size(), "a run was not drawn whole", run);
            const Drawn& d = device.draws[next++];
            Check(run.substr(at, d.bytes.size()) == d.bytes, "a draw is not the run's next bytes",
                  run);
            at += d.bytes.size();
            while (character < ends.size() && ends[character] < at) ++character;
            Check(character < ends.size() && ends[character] == at,
                  "a run was cut inside a double-byte character", run);
            ++character;
            if (at < run.size() && !(d.x == 0 && device.IsOneCharacter(d.bytes) &&
                                     device.Width(d.bytes) > pageWidth)) {
                const std::size_t more = ends[character] - at;
                Check(d.x + device.Width(run.substr(at - d.bytes.size(), d.bytes.size() + more)) >
                          pageWidth,
                      "a run was cut although its next character fitted", run);
            }
        }
    }
    Check(next == device.draws.size(), "more was drawn than was written", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int pageWidth = 1 + data[0] % 96;
    const int pageHeight = 1 + data[1] % 96;
    const int charWidth = 1 + data[2] % 16;
    const int charHeight = 1 + data[3] % 16;
    const std::size_t piece = data[4];
    const std::string_view text(reinterpret_cast<const char*>(data) + 5, size - 5);

    RecordingDevice device(pageWidth, pageHeight, charWidth, charHeight, 64 * (text.size() + 16));
    int hooks = 0;
    {
        velloran::PrinterTextChannel channel(device);
        channel.SetBetweenPages([&] {
            // Refusing a second job costs an exception: try it on the first
            // page turn only.
            if (++hooks > 1) return;
            try {
                channel.Open();
                Fail("a second Open of an open channel did not throw");
            } catch (const velloran::Error&) {
            }
        });
        channel.Open();
        if (piece == 0) {
            channel.Write(text);
        } else {
            for (std::size_t at = 0; at < text.size(); at += piece) {
                channel.Write(text.substr(at, piece));
            }
        }
        channel.Close();
        Check(!channel.IsOpen(), "the channel is open after Close", text);
        Check(channel.PageNumber() == 1 + device.page_turns, "the page number is not the count",
              text);
        Check(hooks == device.page_turns, "the page hook ran other than once per page", text);
    }
    Check(device.begun == 1 && device.ended == 1 && device.aborted == 0,
          "the document was not begun and ended once", text);
    CheckRuns(text, device, pageWidth);
    return 0;
}
