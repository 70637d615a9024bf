// The text file: the system's one file format. A plain sequence of bytes
// whose lines the reader separates by CR LF, and the memo's view of a text
// as a list of lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/linesplit.h"

namespace velloran {

// Forms a text from the bytes of a text file, fed in chunks of any size: the
// lines that LineSplitter finds, each followed by CR LF but the last line
// when the file does not end with a line break. So every line break becomes
// CR LF (CR LF stays, a lone CR and a lone LF each become CR LF), the text
// ends at the first 0 byte, and the output does not depend on how the input
// is cut into chunks.
class TextReader {
public:
    // Appends to text what the chunk adds to it.
    void Feed(std::string_view chunk, std::string& text);
    // Appends what is held back; call once, after the last chunk.
    void Finish(std::string& text);
    // True once a 0 byte has ended the text: more input changes nothing.
    bool Ended() const { return splitter_.Ended(); }

private:
    LineSplitter splitter_;
};

// The text formed from a whole file's bytes.
std::string ReadText(std::string_view raw);

// Reads the file into a text. Throws Error with msg::kCannotOpen when it
// cannot be opened, is not a regular file (a folder, a FIFO, a device) or a
// read fails, and with msg::kMemoTooLarge as soon as the file or the text
// formed from it holds more than maxBytes bytes. Reads to the end of the
// file: a file that changes while it is read gives the text of the bytes
// actually read.
std::string LoadTextFile(const std::string& path, std::size_t maxBytes);

// A text handed over in pieces: a call with write gives it every piece, in
// order, without gathering them first.
using TextPieces = std::function<void(const std::function<void(std::string_view)>& write)>;

// Writes a text to the file through AtomicFileWriter: the file is replaced
// only once every piece is written, and stays as it was when anything
// fails, the pieces' own source included. Throws FileError as the writer
// does.
void SaveTextFile(const std::string& path, const TextPieces& pieces);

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
