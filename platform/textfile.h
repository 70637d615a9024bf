// The text file: the system's one file format. A plain sequence of bytes
// whose lines the reader separates by CR LF, and the memo's view of a text
// as a list of lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "leadbyte.h"

namespace velloran {

// Forms a text from the bytes of a text file, fed in chunks of any size:
//  - every line break becomes CR LF: CR LF stays, a lone CR and a lone LF
//    each become CR LF (so CR CR LF and LF CR each give two breaks);
//  - a lead byte takes the byte after it along unexamined, unless that
//    byte is CR, LF or 0: a CR or LF is always a line break (it is never a
//    second byte in code page 932, and EUC-JP text with LF ends would
//    otherwise lose its breaks), and a 0 always ends the text;
//  - the text ends at the first 0 byte; the rest of the input is ignored.
// The output does not depend on how the input is cut into chunks.
//
// Since the byte after a lead byte is examined for CR, LF and 0 all the
// same, and no other byte acts, the lead bytes never change the text: the
// reader only looks for CR, LF and 0, and copies what lies between them.
class TextReader {
public:
    explicit TextReader(const LeadBytes& lead);

    // Appends to text what the chunk adds to it. A CR at the chunk's end
    // is held back until the next byte shows whether an LF follows.
    void Feed(std::string_view chunk, std::string& text);
    // Appends what is held back; call once, after the last chunk.
    void Finish(std::string& text);
    // True once a 0 byte has ended the text: more input changes nothing.
    bool Ended() const { return ended_; }

private:
    bool pendingCr_ = false;  // the last byte fed was a CR
    bool ended_ = false;
};

// The text formed from a whole file's bytes.
std::string ReadText(std::string_view raw, const LeadBytes& lead);

// Reads the file into a text. Throws Error with msg::kCannotOpen when it
// cannot be opened, is not a regular file (a folder, a FIFO, a device) or a
// read fails, and with msg::kMemoTooLarge as soon as the file or the text
// formed from it holds more than maxBytes bytes. Reads to the end of the
// file: a file that changes while it is read gives the text of the bytes
// actually read.
std::string LoadTextFile(const std::string& path, std::size_t maxBytes, const LeadBytes& lead);

// The memo's line list over a CR LF text. Only CR LF pairs separate lines;
// any other CR or LF belongs to its line.

// Number of CR LF pairs, plus one when the text is not empty and does not
// end with CR LF: an empty last line is not counted.
std::size_t CountLines(std::string_view text);
// The lines without their CR LF; as many as CountLines says.
std::vector<std::string> SplitLines(std::string_view text);
bool EndsWithLineBreak(std::string_view text);
// Lines joined by CR LF, with a CR LF after the last one only when
// finalBreak is set: JoinLines(SplitLines(t), EndsWithLineBreak(t)) == t.
std::string JoinLines(const std::vector<std::string>& lines, bool finalBreak);
// Every line followed by CR LF: the text of a memo rebuilt line by line.
// No lines give an empty text.
std::string LinesToText(const std::vector<std::string>& lines);

}  // namespace velloran
