/*
 * Checks the layout and job handling of PrinterTextChannel without a printer, and the number
 * formatting of RightAlignNumber. Text written to the channel is measured by a RecordingDevice
 * with fixed byte sizes, and the resulting begin, page, draw and end calls come back as one trace
 * string to compare. Hand-written traces pin single rules, while sweeps and random runs are held
 * against a separately computed result. Further tests cover failures, refused calls and the amount
 * of measuring. A trace keeps growing for the life of its device, so a new expectation needs a
 * fresh or reset device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codepage/leadbyte.h"
#include "platform/error.h"
#include "printing/printchannel.h"

namespace velloran {
namespace {

// Every byte is 10 px wide and 10 px high, so a double-byte character is
// 20 px and a line of text is 12 px high. A few bytes differ so that single
// rules can be reached: '.' is 1 px wide, 'W' is 150 px wide (wider than the
// usual 100 px page), 'T' is 20 px high, 'M' 12 px high.
int ByteWidth(char b) {
    // One pixel per '.' lets a test put x at any chosen pixel.
    if (b == '.') return 1;
    if (b == 'W') return 150;
    return 10;
}
int ByteHeight(char b) {
    if (b == 'T') return 20;
    if (b == 'M') return 12;
    return 10;
}

// One drawn run. The bytes are copied, because the view passed to DrawText need not outlive the
// call.
struct Draw {
    int x;
    int y;
    std::string bytes;
};

// Records what the channel asks of it as a trace: B begin, P new page,
// E end, A abort, and "x,y:text" per drawn run (bytes >= 0x80 as <HH>).
class RecordingDevice : public PrintDevice {
public:
    // The defaults give ten normal bytes per line and four text lines per page.
    int page_width = 100;
    int page_height = 60;
    // Tab stops lie eight of these apart, hence every 80 px.
    int average = 10;
    // Height of a line on which nothing was drawn; such a line does not get the extra 2 px.
    int cell_height = 10;
    // Compared with draws.size(), so -1 never matches, and clearing draws starts the count again.
    int fail_on_draw = -1;  // throw at this draw (counted from 0)
    bool fail_on_begin = false;
    bool fail_on_new_page = false;

    std::string trace;
    std::vector<Draw> draws;
    // The two counters let the linearity test bound the work by calls and bytes instead of by
    // time.
    long long measure_calls = 0;
    long long measured_bytes = 0;

    void BeginDocument() override {
        // Noted before the throw, so a failed begin still shows as B in the trace; NewPage does
        // the same with P.
        Add("B");
        if (fail_on_begin) throw Error("begin failed");
    }
    void NewPage() override {
        Add("P");
        if (fail_on_new_page) throw Error("new page failed");
    }
    void EndDocument() override { Add("E"); }
    void AbortDocument() noexcept override { Add("A"); }
    // Widths add up and the highest byte sets the height, so "aT" measures 20 x 20.
    TextExtent MeasureText(std::string_view bytes) override {
        ++measure_calls;
        measured_bytes += static_cast<long long>(bytes.size());
        TextExtent e;
        for (char b : bytes) {
            e.width += ByteWidth(b);
            e.height = std::max(e.height, ByteHeight(b));
        }
        return e;
    }
    void DrawText(int x, int y, std::string_view bytes) override {
        // Thrown before anything is recorded: a failed draw leaves neither a trace entry nor a
        // Draw.
        if (static_cast<int>(draws.size()) == fail_on_draw) throw Error("draw failed");
        draws.push_back({x, y, std::string(bytes)});
        std::string e = std::to_string(x) + "," + std::to_string(y) + ":";
        for (char b : bytes) {
            // The cast keeps bytes from 0x80 up from counting as negative, and so as ASCII, where
            // char is signed.
            if (static_cast<unsigned char>(b) < 0x80) {
                e += b;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02X>", static_cast<unsigned char>(b));
                e += hex;
            }
        }
        Add(e);
    }
    int AverageCharWidth() override { return average; }
    int CharHeight() override { return cell_height; }
    int PageWidth() override { return page_width; }
    int PageHeight() override { return page_height; }

    // Public so that a test can put its own marks between the device's, as the page hook test does
    // with "H".
    void Add(const std::string& event) {
        if (!trace.empty()) trace += ' ';
        trace += event;
    }
};

// Close is part of the job: it draws the run still pending after the last Write, without which
// "abc" would never show in the trace.
std::string Print(RecordingDevice& device, std::string_view text) {
    PrinterTextChannel channel(device);
    channel.Open();
    channel.Write(text);
    channel.Close();
    return device.trace;
}

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Page size in pixels, the text of one whole job and the trace it must give.
struct LayoutCase {
    const char* name;
    int page_width;
    int page_height;
    std::string text;
    std::string trace;
};

// Expected tab positions: from x = 70 the stop at 80 is taken, and from 78 as well. From 79 it is
// only one pixel away, so the next stop is 160; that lies beyond a 100 px page, and the line ends
// instead. On a 160 px page the same stop is exactly the right edge and x stays there until more
// text comes.
TEST(PrinterTextChannel, Layout) {
    // Exactly 100 px, one full line on the usual page.
    const std::string ten = "abcdefghij";
    // The expected page turns fit one sum: y after the line end plus twice the height of the
    // finished line may not exceed the page height. With 12 px lines, 36 + 24 = 60 stays and 48 +
    // 24 = 72 turns. A 'T' line gives 22 + 44 = 66 and turns at once. Empty lines move y by 10 but
    // count as 0 in the sum, so y = 60 stays and 70 turns. A form feed resets y but keeps the line
    // height, which is why "b" stands at 22 after "T\fa\n".
    const LayoutCase cases[] = {
        {"plain run", 100, 60, "abc", "B 0,0:abc E"},
        {"CR draws and keeps x", 100, 60, "abc\rde", "B 0,0:abc 30,0:de E"},
        {"LF ends the line", 100, 60, "abc\nde", "B 0,0:abc 0,12:de E"},
        {"CR LF", 100, 60, "abc\r\nde", "B 0,0:abc 0,12:de E"},
        {"empty line is a cell high", 100, 60, "\nab", "B 0,10:ab E"},
        {"CR alone draws nothing", 100, 60, "\r\r", "B E"},
        // Tabs: stops every 80 px, more than one pixel to the right of x.
        {"tab from the left edge", 100, 60, "\tx", "B 80,0:x E"},
        {"tab from 70", 100, 60, "abcdefg\tx", "B 0,0:abcdefg 80,0:x E"},
        {"tab two pixels before a stop", 100, 60, "abcdefg........\tx",
         "B 0,0:abcdefg........ 80,0:x E"},
        {"tab one pixel before a stop skips it", 100, 60, "abcdefg.........\tx",
         "B 0,0:abcdefg......... 0,12:x E"},
        {"tab past the right edge ends the line", 100, 60, "\t\t\nx", "B 0,20:x E"},
        {"tab onto the right edge stays", 160, 60, "\t\t\nx", "B 0,10:x E"},
        {"text after a tab on the right edge wraps", 160, 60, "\t\tx", "B 0,10:x E"},
        // Form feeds.
        {"FF in the middle of a line", 100, 60, "ab\fcd", "B 0,0:ab P 0,0:cd E"},
        {"FF at the end of a line leaves a blank first line", 100, 60, "ab\f\r\ncd",
         "B 0,0:ab P 0,12:cd E"},
        {"FF keeps the line height", 100, 120, "T\fa\nb", "B 0,0:T P 0,0:a 0,22:b E"},
        // Wrapping.
        {"run that fits exactly", 100, 60, ten + "\nk", "B 0,0:abcdefghij 0,12:k E"},
        {"wrapped run goes on at the left edge", 100, 60, ten + "klm",
         "B 0,0:abcdefghij 0,12:klm E"},
        {"wrap from the middle of a line", 100, 60, "abc\rdefghijklmn",
         "B 0,0:abc 30,0:defghij 0,12:klmn E"},
        {"nothing fits after a full line", 100, 60, ten + "\rk", "B 0,0:abcdefghij 0,12:k E"},
        {"wrap over a page end", 100, 60, Repeat(ten, 4) + "abcde",
         "B 0,0:abcdefghij 0,12:abcdefghij 0,24:abcdefghij 0,36:abcdefghij P 0,0:abcde E"},
        // Double-byte characters.
        {"double-byte character moves whole", 100, 60, "abcdefghi\x82\xA0",
         "B 0,0:abcdefghi 0,12:<82><A0> E"},
        {"lead byte takes an ASCII byte along", 100, 60,
         "abcdefghi\x82"
         "A",
         "B 0,0:abcdefghi 0,12:<82>A E"},
        {"lead byte at the end of a run stands alone", 100, 60, "abcdefghi\x82\r\n",
         "B 0,0:abcdefghi<82> E"},
        {"lone lead byte wraps alone", 100, 60, ten + "\x82", "B 0,0:abcdefghij 0,12:<82> E"},
        {"control byte after a lead byte still acts", 100, 60, "\x82\nA", "B 0,0:<82> 0,12:A E"},
        // Line height: h + 2 whenever a run is higher than the line so far.
        {"tall line ends the page sooner", 100, 60, "T\na", "B 0,0:T P 0,0:a E"},
        {"taller run raises the line", 100, 120, "a\rT\nb", "B 0,0:a 10,0:T 0,22:b E"},
        {"run as high as h+2 keeps it", 100, 120, "a\rM\nb", "B 0,0:a 10,0:M 0,12:b E"},
        {"lower run keeps it", 100, 120, "T\ra\nb", "B 0,0:T 10,0:a 0,22:b E"},
        {"wrapped run: each line its own height", 100, 120, "T" + ten + "\nb",
         "B 0,0:Tabcdefghi 0,22:j 0,34:b E"},
        // Pages: 60 px hold four 12 px lines, the foot keeps two lines free.
        {"fifth line starts a page", 100, 60, "a\na\na\na\na",
         "B 0,0:a 0,12:a 0,24:a 0,36:a P 0,0:a E"},
        {"last line fills its page: empty last page", 100, 60, "a\na\na\na\n",
         "B 0,0:a 0,12:a 0,24:a 0,36:a P E"},
        {"empty lines: six fit", 100, 60, Repeat("\n", 6) + "a", "B 0,60:a E"},
        {"empty lines: the seventh starts a page", 100, 60, Repeat("\n", 7) + "a", "B P 0,0:a E"},
        // A character wider than the page is drawn alone on its own line.
        {"wide character gets its own line", 100, 60, "aWb", "B 0,0:a 0,12:W 0,24:b E"},
        {"text after a wide character wraps", 100, 60, "W\rc", "B 0,0:W 0,12:c E"},
        {"tab after a wide character wraps", 100, 60, "W\tc", "B 0,0:W 0,12:c E"},
        {"wide characters only", 100, 60, "WW", "B 0,0:W 0,12:W E"},
        {"zero page width", 0, 60, "ab", "B 0,0:a 0,12:b E"},
    };
    for (const LayoutCase& c : cases) {
        // A new device for each case, as traces would otherwise run together.
        RecordingDevice device;
        device.page_width = c.page_width;
        device.page_height = c.page_height;
        EXPECT_EQ(Print(device, c.text), c.trace) << "case: " << c.name;
    }
}

TEST(PrinterTextChannel, RunMayBeSplitAcrossWrites) {
    RecordingDevice device;
    PrinterTextChannel channel(device);
    channel.Open();
    // Nothing may be drawn at the end of a Write. The lone lead byte would still fit at 90 px, but
    // together with its second byte it needs 20 px and must go to the next line.
    channel.Write("abcdefghi\x82");
    channel.Write("\xA0");
    channel.Write("\r\n");
    channel.Write("x");
    channel.Close();
    EXPECT_EQ(device.trace, "B 0,0:abcdefghi 0,12:<82><A0> 0,24:x E");
}

// The character walk of a text: byte offsets where characters begin.
std::vector<std::size_t> CharStarts(std::string_view s) {
    const LeadBytes rule = LeadBytes::Cp932();
    std::vector<std::size_t> starts;
    // A lead byte takes whatever byte follows it; as the last byte of the text it counts as a
    // character of its own, which also keeps the walk inside the string.
    for (std::size_t i = 0; i < s.size(); i += (rule.IsLead(s[i]) && i + 1 < s.size()) ? 2 : 1) {
        starts.push_back(i);
    }
    return starts;
}

int Width(std::string_view s) {
    int w = 0;
    for (char b : s) w += ByteWidth(b);
    return w;
}

TEST(PrinterTextChannel, DoubleByteCharacterAtEveryBreakPosition) {
    // 0..12 single bytes before a row of double-byte characters puts a
    // character boundary and a character middle on every possible break.
    for (int lead_in = 0; lead_in <= 12; ++lead_in) {
        // The '.' in the middle shifts everything after it by one pixel, so later lines cannot
        // fill the page exactly.
        const std::string text =
            std::string(lead_in, 'a') + Repeat("\x88\x9F", 12) + "." + Repeat("\x82\xA0", 5);
        RecordingDevice device;
        Print(device, text);
        std::string joined;
        std::vector<std::size_t> breaks;
        for (const Draw& d : device.draws) {
            // The bytes drawn so far are the offset at which this draw begins in the text.
            breaks.push_back(joined.size());
            joined += d.bytes;
        }
        // Stops the test on a mismatch, because the offsets only mean something if the draws
        // together give back the text.
        ASSERT_EQ(joined, text) << "lead-in " << lead_in;
        const std::vector<std::size_t> starts = CharStarts(text);
        for (std::size_t i = 0; i < device.draws.size(); ++i) {
            const Draw& d = device.draws[i];
            EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), breaks[i]))
                << "lead-in " << lead_in << ": draw " << i << " starts inside a character";
            EXPECT_EQ(d.x, 0) << "lead-in " << lead_in << ": draw " << i;
            EXPECT_LE(Width(d.bytes), device.page_width) << "lead-in " << lead_in;
            // The last draw is left out, since it may be short. With one single byte in front, the
            // first line holds 10 + 4 * 20 = 90 px, and the next 20 px character would make 110.
            if (i + 1 < device.draws.size()) {
                // The line is full: the next character would not have fitted.
                const std::string& next = device.draws[i + 1].bytes;
                // Length of the next line's first character: where its second character starts, or
                // the whole piece if there is just one.
                const std::size_t next_char =
                    CharStarts(next).size() > 1 ? CharStarts(next)[1] : next.size();
                EXPECT_GT(Width(d.bytes) + Width(next.substr(0, next_char)), device.page_width)
                    << "lead-in " << lead_in << ": draw " << i << " broke early";
            }
        }
    }
}

// The breaking rule taken literally: measure the rest, drop its last
// character while it does not fit; a character wider than an empty line
// goes alone. Returns the pieces drawn, starting at x on the first line.
std::vector<std::string> ReferenceBreaks(std::string_view run, int x, int page_width) {
    std::vector<std::string> pieces;
    while (!run.empty()) {
        std::vector<std::size_t> starts = CharStarts(run);
        // With the end added, starts[n] is the length in bytes of the first n characters, for n
        // from 0 to the character count.
        starts.push_back(run.size());
        std::size_t n = starts.size() - 1;
        while (n > 0 && x + Width(run.substr(0, starts[n])) > page_width) --n;
        // Guarantees progress: on an empty line one character is taken even if it is too wide. If
        // x is above 0 nothing is taken, and the loop tries again from the left edge. For "aW" at
        // x = 95 on a 100 px page, the first pass takes nothing, then "a" and "W" each become a
        // piece.
        if (n == 0 && x == 0) n = 1;
        if (n > 0) pieces.emplace_back(run.substr(0, starts[n]));
        if (starts[n] == run.size()) break;
        run.remove_prefix(starts[n]);
        x = 0;
    }
    return pieces;
}

TEST(PrinterTextChannel, BreaksMatchTheLiteralRuleOnRandomRuns) {
    // The fixed seed gives the same runs each time, so a reported round can be repeated.
    std::mt19937 random(20240611);
    // Has a lead byte, a byte that can follow one, and narrow, wide and high bytes, but no control
    // bytes, so each text stays a single run.
    const char alphabet[] = {'a', '.', 'W', '\x82', '\xA0', 'M'};
    for (int round = 0; round < 2000; ++round) {
        std::string run(random() % 60 + 1, ' ');
        for (char& b : run) b = alphabet[random() % sizeof alphabet];
        const int page_width = static_cast<int>(random() % 200);
        // From 0 up to and including the right edge; the + 1 also avoids a division by zero at
        // page width 0.
        const int x = static_cast<int>(random() % (page_width + 1));

        RecordingDevice device;
        device.page_width = page_width;
        // High enough that no page turn comes between the pieces.
        device.page_height = 1 << 30;
        PrinterTextChannel channel(device);
        channel.Open();
        // The carriage return forces the dots out and leaves x behind them; for x = 0 nothing is
        // drawn.
        channel.Write(Repeat(".", x) + "\r");  // moves x without a tab
        // Drops the dots used for positioning, so that only the pieces of the run are compared.
        device.draws.clear();
        channel.Write(run);
        channel.Close();

        const std::vector<std::string> expected = ReferenceBreaks(run, x, page_width);
        std::vector<std::string> actual;
        for (const Draw& d : device.draws) actual.push_back(d.bytes);
        ASSERT_EQ(actual, expected)
            << "round " << round << ", page width " << page_width << ", x " << x;
    }
}

TEST(PrinterTextChannel, PageHoldsAsManyLinesAsTheFootAllows) {
    // With every line h + 2 = 12 px high a page holds floor(H / 12) - 1 lines,
    // and always at least one.
    for (int page_height = 1; page_height <= 150; ++page_height) {
        RecordingDevice device;
        device.page_height = page_height;
        // 30 lines exceed the 11 that fit at 150 px, so a second page is reached at every height.
        Print(device, Repeat("a\r\n", 30));
        const std::size_t first_page = device.trace.find(" P");
        ASSERT_NE(first_page, std::string::npos) << "height " << page_height;
        // Each draw puts one colon into the trace, so the colons before the first page turn are
        // the lines on page one.
        const long lines = std::count(device.trace.begin(), device.trace.begin() + first_page, ':');
        // 35 px give 1 line and 36 px give 2. Below 24 px the formula falls to 0 or less, and the
        // one guaranteed line takes over.
        EXPECT_EQ(lines, std::max(1, page_height / 12 - 1)) << "height " << page_height;
    }
}

TEST(PrinterTextChannel, PagesAndHookBetweenThem) {
    RecordingDevice device;
    PrinterTextChannel channel(device);
    std::vector<int> pages_seen;
    // The hook runs after the device has the new page and before text is drawn on it, with the
    // page number already raised. The first page does not trigger it, hence 2 and 3.
    channel.SetBetweenPages([&] {
        device.Add("H");
        pages_seen.push_back(channel.PageNumber());
        // A second job during the first is refused and changes nothing.
        EXPECT_THROW(channel.Open(), Error);
    });
    channel.Open();
    EXPECT_EQ(channel.PageNumber(), 1);
    channel.Write("a\fb\fc");
    channel.Close();
    EXPECT_EQ(device.trace, "B 0,0:a P H 0,0:b P H 0,0:c E");
    EXPECT_EQ(pages_seen, (std::vector<int>{2, 3}));
    EXPECT_FALSE(channel.IsOpen());
}

TEST(PrinterTextChannel, SecondOpenIsRefusedWithPrintingMessage) {
    RecordingDevice device;
    PrinterTextChannel channel(device);
    channel.Open();
    channel.Write("a");
    try {
        channel.Open();
        FAIL() << "second Open did not throw";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "印刷中");
    }
    EXPECT_TRUE(channel.IsOpen());
    // Joins the "a" still pending from before the refused Open; the single draw "ab" shows that
    // the refusal left the run alone.
    channel.Write("b\r\n");
    channel.Close();
    EXPECT_EQ(device.trace, "B 0,0:ab E");
}

TEST(PrinterTextChannel, FailureDropsTheJobAndALaterJobStarts) {
    struct Failure {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*arm)(RecordingDevice&);
        std::string trace;
    };
    const Failure failures[] = {
        {"begin", [](RecordingDevice& d) { d.fail_on_begin = true; }, "B A"},
        {"second draw", [](RecordingDevice& d) { d.fail_on_draw = 1; }, "B 0,0:a P A"},
        {"new page", [](RecordingDevice& d) { d.fail_on_new_page = true; }, "B 0,0:a P A"},
    };
    for (const Failure& f : failures) {
        RecordingDevice device;
        PrinterTextChannel channel(device);
        f.arm(device);
        // The throw comes from Open in the first case and from Write in the others. For the second
        // draw, "a" is draw 0 and the form feed turns the page, so "b" fails after P. In each case
        // A follows and E is missing.
        EXPECT_THROW(
            {
                channel.Open();
                channel.Write("a\fb\r\nc\r\n");
                channel.Close();
            },
            Error)
            << f.name;
        EXPECT_FALSE(channel.IsOpen()) << f.name;
        EXPECT_EQ(device.trace, f.trace) << f.name;

        // Assigned in place because the channel keeps working on this same object; it clears the
        // armed failure along with the trace and the draws.
        device = RecordingDevice();
        channel.Open();
        channel.Write("x\r\n");
        channel.Close();
        EXPECT_EQ(device.trace, "B 0,0:x E") << f.name << ": later job";
    }
}

TEST(PrinterTextChannel, FailingHookDropsTheJob) {
    RecordingDevice device;
    PrinterTextChannel channel(device);
    channel.SetBetweenPages([] { throw Error("hook"); });
    channel.Open();
    // The device's own page turn has succeeded, yet an error from the hook drops the job like a
    // device error, and "b" is not drawn.
    EXPECT_THROW(channel.Write("a\fb"), Error);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(device.trace, "B 0,0:a P A");
}

TEST(PrinterTextChannel, LifecycleEdges) {
    RecordingDevice device;
    {
        // The inner scope destroys the channel before the trace is read.
        PrinterTextChannel channel(device);
        EXPECT_THROW(channel.Write("a"), std::logic_error);
        channel.Close();  // nothing open: nothing happens
        channel.Abort();
        channel.Open();
        // The destructor ends the job but does not draw the pending run, so "b" is absent from the
        // expected trace; only Close prints it.
        channel.Write("a\r\nb");  // "b" is still pending
    }
    // An open job is ended when its channel goes away.
    EXPECT_EQ(device.trace, "B 0,0:a E");
}

TEST(PrinterTextChannel, ZeroAverageWidthStillTabs) {
    RecordingDevice device;
    device.average = 0;
    // A width of 0 acts as 1, which puts the stops 8 px apart; a distance of 0 would offer no stop
    // to move to. After the first "x" the position is 18, so the next stop is 24.
    EXPECT_EQ(Print(device, "\tx\ty"), "B 8,0:x 24,0:y E");
}

TEST(PrinterTextChannel, MeasuringStaysLinearInTheRunLength) {
    // One run of 200,000 bytes over 20,000 printed lines, each filled by
    // narrow or normal characters.
    for (const char b : {'a', '.'}) {
        RecordingDevice device;
        // Keeps page turns out of the count.
        device.page_height = 1 << 30;
        const long long n = 200000;
        Print(device, std::string(n, b));
        const long long lines = static_cast<long long>(device.draws.size());
        // 100 px hold ten 'a' or a hundred '.', which makes 20,000 or 2,000 lines.
        ASSERT_EQ(lines, b == 'a' ? n / 10 : n / 100) << b;
        // The limits allow a few tries for each line break. Measuring the whole rest of the run
        // for each line would come to about 2 billion bytes for 'a', against the 3.2 million
        // permitted.
        EXPECT_LE(device.measure_calls, 12 * lines) << b;
        EXPECT_LE(device.measured_bytes, 16 * n) << b;
    }
}

TEST(RightAlignNumber, WidthSeven) {
    // Numbers too long for the width keep their last digits and lose the front, sign included:
    // -1234567 becomes "1234567". INT_MIN is listed because its positive counterpart does not fit
    // in an int.
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {0, "      0"},        {9, "      9"},        {10, "     10"},      {9999999, "9999999"},
        {10000000, "0000000"}, {12345678, "2345678"}, {-1, "     -1"},      {-123456, "-123456"},
        {-1234567, "1234567"}, {INT_MIN, "7483648"},  {INT_MAX, "7483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RightAlignNumber(7, c.number), c.text) << "number " << c.number;
    }
}

TEST(RightAlignNumber, OtherWidths) {
    EXPECT_EQ(RightAlignNumber(1, 42), "2");
    EXPECT_EQ(RightAlignNumber(3, 5), "  5");
    // INT_MIN takes 11 characters with its sign, so one space is left to fill.
    EXPECT_EQ(RightAlignNumber(12, INT_MIN), " -2147483648");
    // Widths of zero or less give an empty string, down to INT_MIN, which cannot be negated
    // without overflow.
    EXPECT_EQ(RightAlignNumber(0, 5), "");
    EXPECT_EQ(RightAlignNumber(-3, 5), "");
    EXPECT_EQ(RightAlignNumber(INT_MIN, 5), "");
}

}  // namespace
}  // namespace velloran
