// The window's convert: the memo document's lines through the one text
// converter.
#pragma once

#include <cstddef>

#include "document/bytedoc.h"
#include "textfile/textconvert.h"

namespace velloran {

// Feeds the first count lines of the memo's document, in order, to
// converter. A line that lies in one piece of the document goes straight
// from it; one that spans pieces is copied first.
void ConvertDocumentLines(const ByteDocument& doc, std::size_t count, TextConverter& converter);

}  // namespace velloran
