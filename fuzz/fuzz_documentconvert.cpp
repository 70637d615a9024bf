// The window's convert of a memo as loaded, where it lies (runs of lines
// through the bulk road where every CR and LF of the text is half of a
// CR LF pair, else line by line), with each kernel set that the machine
// runs and each set's bulk kernel forced into use, against the plain walk:
// the memo's lines, each converted by the step routines and followed by
// CR LF. The document's line index afterwards must be the one a scan of the
// converted text finds.
//
// Input: the first byte sets the modes to start with (bit 0 kanji, bit 1
// katakana) and whether every lone CR and LF of the text is made a pair
// first, as a file's load makes them (bit 2); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/documentconvert.h"
#include "conv/internal/dispatch.h"
#include "conv/internal/reference.h"
#include "conv/sjisconv.h"
#include "document/bytedoc.h"
#include "fuzz/fuzzcheck.h"
#include "tests/support/bytes.h"
#include "tests/support/convstate.h"
#include "tests/support/textlines.h"
#include "textfile/textfile.h"

using velloran::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::vector<sjisconv::KernelSet> sets = sjisconv::AvailableKernelSets();
    const std::uint8_t kanji = (data[0] & 1) ? 0x80 : 0;
    const std::uint8_t kana = (data[0] & 2) ? 0x80 : 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = (data[0] & 4) ? velloran::testutil::PairBreaks(raw) : std::string(raw);

    velloran::testutil::Set({kanji, kana, 0});
    std::string want;
    for (const std::string& line : velloran::testutil::SplitLines(text))
        want += sjisconv::ReferenceConvertToSjis(line) + "\r\n";
    const velloran::testutil::ConvState wantState = velloran::testutil::Now();

    sjisconv::ForceLinesInBulk(true);
    sjisconv::TAutoSjisConv conv(nullptr);
    for (const sjisconv::KernelSet set : sets) {
        sjisconv::ForceKernelSet(set);
        velloran::ByteDocument doc;
        doc.Assign(std::string(text));
        Check(velloran::ConvertsInPlace(doc, text.size() + 2), "not converted in place", text);
        velloran::TextConverter converter(conv.State(), [&text](std::string_view) {
            Check(false, "the convert in place handed bytes to the sink", text);
        });
        velloran::testutil::Set({kanji, kana, 0});
        velloran::ConvertDocumentInPlace(doc, converter);
        Check(doc.Text() == want, "converted in place, other bytes than the line walk", text);
        Check(velloran::testutil::Now() == wantState,
              "converted in place, another state than the line walk", text);
        velloran::ByteDocument fresh;
        fresh.Assign(doc.Text());
        Check(fresh.LineCount() == doc.LineCount(), "another line count than a scan finds", text);
        for (std::size_t i = 0; i < doc.LineCount(); ++i)
            Check(fresh.LineStart(i) == doc.LineStart(i), "another line start than a scan finds",
                  text);
    }
    return 0;
}
