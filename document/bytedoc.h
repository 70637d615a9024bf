// The memo's document: its bytes, editable, with an index of its lines.
//
// The bytes are whatever the memo holds, in code page 932 or not; nothing
// here decodes them. Lines are separated by CR LF pairs; any other CR or LF
// belongs to its line, as in the memo's line list. A text of n CR LF pairs
// has n + 1 lines, the last of which may be empty (the empty line after a
// final line break is a line of the document, one the caret can stand on,
// though the memo's line list does not count it).
//
// The bytes are kept as a piece table: the bytes given to Assign stay where
// they are, as the original buffer, which edits never write to; what edits
// insert is appended to a second buffer; a short list of pieces, each a run
// of one of the two buffers, says what the document is. An edit splits,
// trims or drops pieces and never moves the original's bytes. The one step
// that writes the original buffer is RewriteLines on a document that is
// still that one piece (the window's convert, in place).
//
// An edit updates the line index where it happened: the line starts behind
// it are moved by a pending shift that is applied lazily, so typing into a
// text of millions of lines costs no more than into a short one.
//
// A position or line past the end (where the contract below asks for one
// within the document) throws std::out_of_range and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

class ByteDocument {
public:
    // The largest document, in bytes: positions and line starts are kept
    // in 32 bits.
    static constexpr std::size_t kMaxBytes = std::size_t{0xFFFFFFFF};

    ByteDocument();

    // Told of every change of the bytes, so that what is derived from them
    // (an index of characters, a screen reader's view) keeps in step. An
    // observer must not throw.
    class Observer {
    public:
        // [pos, pos + n) is about to be removed: erased, or replaced with
        // the whole content (then pos is 0 and n the old size).
        virtual void Removing(std::size_t pos, std::size_t n) = 0;
        // The bytes [pos, pos + removed) of before are now [pos, pos + inserted).
        virtual void Changed(std::size_t pos, std::size_t removed, std::size_t inserted) = 0;

    protected:
        ~Observer() = default;
    };
    // Observers are told in the order they were added; a copy of the
    // document has none.
    void AddObserver(Observer* observer);
    void RemoveObserver(Observer* observer);

    // Replaces the whole content. Takes the bytes over without copying
    // them, and builds the line index in one scan. Throws std::length_error
    // when bytes holds more than kMaxBytes; then bytes and the document stay
    // as they were.
    void Assign(std::string&& bytes);
    // What the caller of Assign knows of the bytes' CRs and LFs.
    enum class Breaks : unsigned char {
        kAny,     // nothing: any CR or LF may stand alone
        kPaired,  // each is one half of a CR LF pair, as a text file's reader forms a text
    };
    // The same for bytes whose line index the caller found while it formed
    // them: lineStarts holds 0 and the offset behind each CR LF pair, in
    // order. Takes both over without copying and without a scan. Throws
    // std::invalid_argument, changing nothing, when lineStarts does not
    // begin with 0 or reaches past the bytes.
    void Assign(std::string&& bytes, std::vector<std::uint32_t>&& lineStarts,
                Breaks breaks = Breaks::kAny);

    std::size_t Size() const;
    // The byte at pos (pos < Size()).
    char At(std::size_t pos) const;
    // Copies out [pos, pos + n), clipped to the document.
    std::string Bytes(std::size_t pos, std::size_t n) const;
    // The whole content.
    std::string Text() const;
    // Hands [pos, pos + n) to visit as one or more contiguous pieces, in
    // order, without copying: what a save writes. The range is clipped to
    // the document; visit sees no empty piece, and is not called for an
    // empty range. A piece's bytes stay valid until the next edit.
    void ForEachPiece(std::size_t pos, std::size_t n,
                      const std::function<void(std::string_view)>& visit) const;
    // Whether the document holds bytes at pos, all of them (false where it
    // ends before their end), without copying its own out.
    bool Matches(std::size_t pos, std::string_view bytes) const;

    // Number of lines: CR LF pairs + 1, so never 0.
    std::size_t LineCount() const;
    // Offset of the first byte of line (line < LineCount()).
    std::size_t LineStart(std::size_t line) const;
    // Offset of the CR of the line's CR LF, or Size() for the last line.
    std::size_t LineEnd(std::size_t line) const;
    // The line's bytes without its CR LF.
    std::string Line(std::size_t line) const;
    // The line that holds pos (0 <= pos <= Size()); the CR and the LF of a
    // CR LF belong to the line they end.
    std::size_t LineOf(std::size_t pos) const;

    // True when the document holds the bytes that Assign took, in their
    // buffer, whole and unchanged: no edit has cut them into pieces.
    bool Unedited() const;

    // Rewrites an unedited document in its own buffer, from its start, a
    // line or a run of lines at a time, and its line index in the same walk.
    // Each step, rewrite(run) gets the rest of the text from the first line
    // not yet rewritten (an empty last line is never handed on), which it
    // must not change, and gives back what replaces the whole lines at its
    // start (their line breaks included) in a buffer of its own: the first
    // line, or, when run.paired says that every CR and LF of the rest ends
    // one of its lines as a CR LF pair, any number of whole lines. What it
    // gives may not be longer than what it took, but for the text's last
    // line, which may gain a CR LF. The lines are found by the index, never
    // by reading the bytes already rewritten; the new line starts are
    // searched for in the bytes given, unless the step says they are kept;
    // where it says that each line ends in a CR LF and the bytes hold as
    // many LFs as lines, a line starts behind each LF found.
    // rewrite must not throw. The document is then the bytes given, in one
    // piece. Throws std::logic_error, changing nothing, when the document is
    // edited.
    struct RewriteRun {
        const char* text;  // the first line not yet rewritten, then the rest
        std::size_t size;  // bytes from text to the document's end
        std::size_t line;  // the first line's size, without its CR LF
        bool paired;       // every CR and LF in the rest is half of a CR LF pair
    };
    struct Rewritten {
        std::size_t read;        // whole lines taken from text: up to a line's start, or size
        std::string_view bytes;  // what replaces them; outside the document
        // bytes are the lines taken, each as long as it was and ended as it
        // was, and hold no other CR LF pair: their starts need no search.
        bool kept = false;
        // bytes are the lines taken, each followed by a CR LF (its own may
        // hold other CRs and LFs): where they hold no other LF, a new line
        // starts behind each LF, with no look at the byte before it.
        bool ended = false;
    };
    using LineRewrite = std::function<Rewritten(const RewriteRun& run)>;
    void RewriteLines(const LineRewrite& rewrite);

    // Inserts bytes at pos (pos <= Size()). Throws std::length_error, and
    // changes nothing, when the document would grow beyond kMaxBytes.
    void Insert(std::size_t pos, std::string_view bytes);
    // Removes [pos, pos + n), clipped to the document.
    void Erase(std::size_t pos, std::size_t n);

private:
    // Lets the tests lower max_bytes_, to reach the size limit without
    // allocating 4 GiB.
    friend struct ByteDocumentTestAccess;

    // A run of bytes of one of the two buffers.
    struct Piece {
        std::size_t start;     // offset in its buffer (the add buffer may pass 4 GiB)
        std::uint32_t length;  // never 0
        std::uint32_t offset;  // document offset of its first byte
        bool added;            // in add_, else in original_
    };

    // The line starts, as offsets: Scintilla's Partitioning in small. The
    // entries live in a gap buffer, so that the lines an edit adds or
    // removes cost a move of the gap, which stays where the edits are. An
    // edit moves every start behind it by one pending shift: the entries
    // after step_index_ still lack step_delta_, and the next edit applies
    // the old shift only to the entries between the two edits (or takes it
    // back, when the new edit is a little before the old one). Arithmetic is
    // modulo 2^32: a start and its pending shift always sum to a true offset.
    class LineStarts {
    public:
        // Takes over starts (sorted, starts[0] == 0); a part of its spare
        // capacity becomes the gap, the rest stays untouched.
        void Reset(std::vector<std::uint32_t>&& starts);
        // Gives up the entries, in order and without a gap, every shift
        // applied; leaves a single entry 0.
        std::vector<std::uint32_t> Release();
        std::size_t Count() const { return count_; }
        std::uint32_t Get(std::size_t i) const {
            return Raw(i) + (i > step_index_ ? step_delta_ : 0);
        }
        // Index of the first entry greater than pos (Count() if none).
        std::size_t UpperBound(std::uint64_t pos) const;
        // Adds delta (modulo 2^32) to the entries from index from (>= 1) on.
        void Shift(std::size_t from, std::uint32_t delta);
        // Puts count true offsets before entry at (>= 1).
        void Insert(std::size_t at, const std::uint32_t* values, std::size_t count);
        // Drops the entries [at, at + count), at >= 1.
        void Remove(std::size_t at, std::size_t count);
        // Makes room for count more entries, so that Insert cannot throw.
        void Reserve(std::size_t count);

    private:
        std::size_t Physical(std::size_t i) const { return i < gap_start_ ? i : i + gap_length_; }
        std::uint32_t Raw(std::size_t i) const { return buffer_[Physical(i)]; }
        // Adds delta to the stored entries [begin, end).
        void AddRange(std::size_t begin, std::size_t end, std::uint32_t delta);
        void ApplyStepTo(std::size_t index);
        void BackStepTo(std::size_t index);
        void MoveGap(std::size_t at);

        std::vector<std::uint32_t> buffer_{0};  // the entries, with the gap
        std::size_t count_ = 1;                 // entries, the gap aside
        std::size_t gap_start_ = 1;             // index of the first entry after the gap
        std::size_t gap_length_ = 0;
        std::size_t step_index_ = 0;    // the entries after it lack step_delta_
        std::uint32_t step_delta_ = 0;  // 0 when nothing is pending
    };

    const char* Data(const Piece& piece) const {
        return (piece.added ? add_.data() : original_.data()) + piece.start;
    }
    // Index of the piece that holds pos (pos < Size()).
    std::size_t PieceAt(std::size_t pos) const;
    // The piece table part of Insert and Erase; the caller has reserved the
    // room, so that neither can throw.
    void InsertPieces(std::uint32_t pos, std::string_view bytes);
    void ErasePieces(std::uint32_t pos, std::uint32_t n);
    void CheckPosition(std::size_t pos, const char* what) const;

    std::string original_;  // the bytes Assign took over; read only
    std::string add_;       // the bytes edits inserted, appended in turn
    std::vector<Piece> pieces_;
    std::uint32_t size_ = 0;
    LineStarts lines_;
    // Every CR and LF of original_ is half of a CR LF pair; kept only while
    // the document is unedited.
    bool paired_ = true;
    std::size_t max_bytes_ = kMaxBytes;

    // The observers, which a copy of the document does not take along.
    struct Observers {
        Observers() = default;
        Observers(const Observers&) {}
        Observers& operator=(const Observers&) { return *this; }
        std::vector<Observer*> list;
    };
    Observers observers_;
    void TellRemoving(std::size_t pos, std::size_t n) const;
    void TellChanged(std::size_t pos, std::size_t removed, std::size_t inserted) const;
};

}  // namespace velloran
