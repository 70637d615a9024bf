// The window's convert: the memo document's lines through the one text
// converter.
#pragma once

#include <cstddef>

#include "document/bytedoc.h"
#include "textfile/textconvert.h"

namespace velloran {

// Whether ConvertDocumentInPlace can take the document: one unedited piece
// (the usual case right after a load), whose text stays within maxBytes
// even when its last line gains a CR LF.
bool ConvertsInPlace(const ByteDocument& doc, std::size_t maxBytes);

// Converts the memo's lines (every line but an empty last one) where they
// lie, each followed by CR LF: the document becomes what converter writes
// for them, with no second copy of the text. Where every CR and LF of the
// text is half of a line break (a text as loaded from a file), runs of
// lines go through the converter's bulk road; else the lines go one by one,
// found by the document's index. The document must be as ConvertsInPlace
// asks.
void ConvertDocumentInPlace(ByteDocument& doc, TextConverter& converter);

// Feeds the first count lines of the memo's document, in order, to
// converter: the road of an edited document, into a new text. A line that
// lies in one piece of the document goes straight from it; one that spans
// pieces is copied first.
void ConvertDocumentLines(const ByteDocument& doc, std::size_t count, TextConverter& converter);

}  // namespace velloran
