/*
 * Passes the document's lines to a text converter, either rewriting the document from the
 * converter's results or only reading it, line by line.
 */
#include "app/documentconvert.h"

#include <string>
#include <string_view>

#include "conv/sjisconv.h"

namespace velloran {

bool ConvertsInPlace(const ByteDocument& doc, std::size_t maxBytes) {
    // With maxBytes 100, a document of 98 bytes passes and one of 99 does not.
    return doc.Unedited() && doc.Size() + 2 <= maxBytes;
}

void ConvertDocumentInPlace(ByteDocument& doc, TextConverter& converter) {
    doc.RewriteLines([&converter](const ByteDocument::RewriteRun& run) {
        const TextConverter::Taken taken =
            converter.LinesApart(std::string_view(run.text, run.size), run.line, run.paired);
        return ByteDocument::Rewritten{taken.read, taken.bytes, taken.kept, taken.ended};
    });
}

void ConvertDocumentLines(const ByteDocument& doc, std::size_t count, TextConverter& converter) {
    std::string pieced;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = doc.LineStart(i);
        const std::size_t length = doc.LineEnd(i) - start;
        // Ask for the padding behind the line too: when it comes in one
        // piece, the converter may load the line's end a block at a time.
        std::string_view whole;
        std::size_t visits = 0;
        pieced.clear();
        doc.ForEachPiece(start, length + sjisconv::kLinePadding, [&](std::string_view piece) {
            if (++visits == 1) {
                whole = piece;
                return;
            }
            // The first piece is copied only once a second arrives, so a line in one piece costs
            // no copy.
            if (visits == 2) pieced.assign(whole);
            pieced += piece;
        });
        const std::string_view bytes = visits == 1 ? whole : std::string_view(pieced);
        // The second argument counts the bytes readable past the line: 13 gathered for a line of
        // 10 give 3, fewer than asked for near the text's end.
        converter.Line(bytes.substr(0, length), bytes.size() - length);
    }
}

}  // namespace velloran
