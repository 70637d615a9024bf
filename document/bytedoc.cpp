#include "document/bytedoc.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "conv/breaks.h"

namespace velloran {

namespace {

// How many bytes of a rewritten run the break scan looks at in one call.
constexpr std::size_t kBreakBlock = std::size_t{1} << 14;

// Grows a vector or string geometrically before an edit, so that the edit
// itself cannot throw: reserve alone would allocate exactly what is asked,
// once per keystroke.
template <class Container>
void Grow(Container& c, std::size_t extra) {
    const std::size_t need = c.size() + extra;
    if (need > c.capacity()) c.reserve(std::max(need, c.capacity() + c.capacity() / 2));
}

// The line starts of text: 0, then the offset after each CR LF pair; and
// whether every CR and LF of text is half of such a pair.
struct ScannedLines {
    std::vector<std::uint32_t> starts;
    bool paired = true;
};

ScannedLines ScanLineStarts(const std::string& text) {
    ScannedLines scanned;
    std::vector<std::uint32_t>& starts = scanned.starts;
    starts.reserve(sjisconv::GuessLineCount(text.size(), [&text](std::size_t at, char* into, std::size_t n) {
        return text.copy(into, n, at);
    }));
    starts.push_back(0);
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (p == nullptr) break;
        if (p > begin && p[-1] == '\r') {
            starts.push_back(static_cast<std::uint32_t>(p - begin + 1));
        } else {
            scanned.paired = false;
        }
    }
    // With every LF behind a CR, a CR stands alone where there are more CRs
    // than pairs; looked for only as long as none has been found.
    if (scanned.paired) {
        std::size_t crs = 0;
        for (const char* p = begin; p < end; ++p, ++crs) {
            p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
            if (p == nullptr) break;
        }
        scanned.paired = crs == starts.size() - 1;
    }
    return scanned;
}

// The line starts behind the LFs of written[0, n), which lies at the
// document's offset base, put into into[0, lines) when there are exactly
// lines LFs; false, with into[0, lines) holding anything, when there are more
// or fewer. breaks has room for the scan of a block.
bool StartsBehindLineFeeds(const char* written, std::size_t n, std::size_t base,
                           std::size_t lines, std::uint32_t* into, std::uint32_t* breaks) {
    std::size_t placed = 0;
    for (std::size_t from = 0; from < n; from += kBreakBlock) {
        const std::size_t found =
            sjisconv::FindLineFeeds(written + from, std::min(n - from, kBreakBlock), breaks);
        if (found > lines - placed) return false;
        const auto behind = static_cast<std::uint32_t>(base + from + 1);
        for (std::size_t k = 0; k < found; ++k) into[placed + k] = behind + breaks[k];
        placed += found;
    }
    return placed == lines;
}

}  // namespace

// ---------------------------------------------------------------- LineStarts

void ByteDocument::LineStarts::Reset(std::vector<std::uint32_t>&& starts) {
    count_ = starts.size();
    buffer_ = std::move(starts);
    // Within the capacity: no reallocation. The gap is what the lines an
    // edit adds need for a long while; the capacity behind it (a guess that
    // was high) is never written, so it costs no memory.
    buffer_.resize(std::min(buffer_.capacity(), count_ + count_ / 64 + 4096));
    gap_start_ = count_;
    gap_length_ = buffer_.size() - count_;
    step_index_ = count_ - 1;
    step_delta_ = 0;
}

std::vector<std::uint32_t> ByteDocument::LineStarts::Release() {
    ApplyStepTo(count_ - 1);
    MoveGap(count_);
    buffer_.resize(count_);
    std::vector<std::uint32_t> entries = std::move(buffer_);
    *this = LineStarts();
    return entries;
}

std::size_t ByteDocument::LineStarts::UpperBound(std::uint64_t pos) const {
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (Get(mid) <= pos) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void ByteDocument::LineStarts::AddRange(std::size_t begin, std::size_t end, std::uint32_t delta) {
    if (delta == 0 || begin >= end) return;
    // The entries before the gap, then those behind it.
    for (std::size_t i = begin; i < std::min(end, gap_start_); ++i) buffer_[i] += delta;
    for (std::size_t i = std::max(begin, gap_start_); i < end; ++i) {
        buffer_[i + gap_length_] += delta;
    }
}

// Gives the pending shift to the entries up to index, which becomes the
// step's place.
void ByteDocument::LineStarts::ApplyStepTo(std::size_t index) {
    AddRange(step_index_ + 1, index + 1, step_delta_);
    step_index_ = index;
}

// Takes the pending shift back from the entries after index, up to the
// step's place: cheaper than applying it to every entry behind the step.
void ByteDocument::LineStarts::BackStepTo(std::size_t index) {
    AddRange(index + 1, step_index_ + 1, 0u - step_delta_);
    step_index_ = index;
}

void ByteDocument::LineStarts::Shift(std::size_t from, std::uint32_t delta) {
    const std::size_t index = from - 1;  // the entries after it move
    if (step_delta_ == 0) {
        step_index_ = index;
        step_delta_ = delta;
    } else if (index >= step_index_) {
        ApplyStepTo(index);
        step_delta_ += delta;
    } else if (step_index_ - index <= count_ / 10) {
        BackStepTo(index);
        step_delta_ += delta;
    } else {
        ApplyStepTo(count_ - 1);
        step_index_ = index;
        step_delta_ = delta;
    }
    if (step_index_ + 1 >= count_) {
        // Nothing is behind the step: nothing is pending.
        step_index_ = count_ - 1;
        step_delta_ = 0;
    }
}

void ByteDocument::LineStarts::MoveGap(std::size_t at) {
    if (at == gap_start_) return;
    std::uint32_t* b = buffer_.data();
    if (at < gap_start_) {
        std::memmove(b + at + gap_length_, b + at, (gap_start_ - at) * sizeof *b);
    } else {
        std::memmove(b + gap_start_, b + gap_start_ + gap_length_, (at - gap_start_) * sizeof *b);
    }
    gap_start_ = at;
}

void ByteDocument::LineStarts::Reserve(std::size_t count) {
    if (count <= gap_length_) return;
    // A new buffer with a gap of a quarter of the entries more than needed,
    // at the same place.
    const std::size_t gap = count + count_ / 4 + 64;
    std::vector<std::uint32_t> grown(count_ + gap);
    std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(gap_start_),
              grown.begin());
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(gap_start_ + gap_length_),
              buffer_.end(), grown.begin() + static_cast<std::ptrdiff_t>(gap_start_ + gap));
    buffer_.swap(grown);
    gap_length_ = gap;
}

void ByteDocument::LineStarts::Insert(std::size_t at, const std::uint32_t* values,
                                      std::size_t count) {
    if (count == 0) return;
    Reserve(count);
    // The new entries land at or before the step's place, where entries
    // hold true offsets; those behind them keep lacking the pending shift.
    if (step_index_ + 1 < at) ApplyStepTo(at - 1);
    MoveGap(at);
    std::copy(values, values + count, buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    gap_start_ += count;
    gap_length_ -= count;
    count_ += count;
    step_index_ += count;
    if (step_delta_ == 0) step_index_ = count_ - 1;
}

void ByteDocument::LineStarts::Remove(std::size_t at, std::size_t count) {
    if (count == 0) return;
    if (step_index_ >= at + count - 1) {
        step_index_ -= count;  // every removed entry was at or before the step
    } else if (step_index_ >= at) {
        step_index_ = at - 1;  // the step was among them
    }
    MoveGap(at);
    gap_length_ += count;
    count_ -= count;
    if (step_index_ + 1 >= count_) {
        step_index_ = count_ - 1;
        step_delta_ = 0;
    }
}

// -------------------------------------------------------------- ByteDocument

ByteDocument::ByteDocument() = default;

void ByteDocument::AddObserver(Observer* observer) { observers_.list.push_back(observer); }

void ByteDocument::RemoveObserver(Observer* observer) {
    std::erase(observers_.list, observer);
}

void ByteDocument::TellRemoving(std::size_t pos, std::size_t n) const {
    for (Observer* observer : observers_.list) observer->Removing(pos, n);
}

void ByteDocument::TellChanged(std::size_t pos, std::size_t removed, std::size_t inserted) const {
    for (Observer* observer : observers_.list) observer->Changed(pos, removed, inserted);
}

void ByteDocument::CheckPosition(std::size_t pos, const char* what) const {
    if (pos > size_) throw std::out_of_range(what);
}

void ByteDocument::Assign(std::string&& bytes) {
    if (bytes.size() > max_bytes_) {
        throw std::length_error("ByteDocument::Assign: more bytes than a document holds");
    }
    // Everything that allocates comes before the first change, and bytes
    // stays untouched until nothing can fail.
    ScannedLines scanned = ScanLineStarts(bytes);
    Assign(std::move(bytes), std::move(scanned.starts),
           scanned.paired ? Breaks::kPaired : Breaks::kAny);
}

void ByteDocument::Assign(std::string&& bytes, std::vector<std::uint32_t>&& lineStarts,
                          Breaks breaks) {
    if (bytes.size() > max_bytes_) {
        throw std::length_error("ByteDocument::Assign: more bytes than a document holds");
    }
    if (lineStarts.empty() || lineStarts.front() != 0 || lineStarts.back() > bytes.size()) {
        throw std::invalid_argument("ByteDocument::Assign: line starts that do not fit the bytes");
    }
    std::vector<Piece> pieces;
    if (!bytes.empty()) {
        pieces.push_back({0, static_cast<std::uint32_t>(bytes.size()), 0, false});
    }
    const std::size_t oldSize = size_;
    TellRemoving(0, oldSize);
    size_ = static_cast<std::uint32_t>(bytes.size());
    original_ = std::move(bytes);
    add_ = std::string();
    pieces_ = std::move(pieces);
    lines_.Reset(std::move(lineStarts));
    paired_ = breaks == Breaks::kPaired;
    TellChanged(0, oldSize, size_);
}

std::size_t ByteDocument::Size() const { return size_; }

bool ByteDocument::Unedited() const {
    if (pieces_.empty()) return true;
    const Piece& piece = pieces_.front();
    return pieces_.size() == 1 && !piece.added && piece.start == 0 &&
           piece.length == original_.size();
}

void ByteDocument::RewriteLines(const LineRewrite& rewrite) {
    if (!Unedited()) throw std::logic_error("ByteDocument::RewriteLines: the document is edited");
    if (size_ == 0) return;
    TellRemoving(0, size_);
    // Room for the CR LF that a last line without one may get.
    original_.resize(std::size_t{size_} + 2);
    std::vector<std::uint32_t> starts = lines_.Release();
    const std::size_t oldCount = starts.size();
    const std::size_t size = size_;
    // Every line but an empty last one.
    const std::size_t lines = starts.back() == size ? oldCount - 1 : oldCount;

    // The new line starts go into the entries of the old ones, each once the
    // old entry has been read. A rewritten line holds a CR LF of its own so
    // seldom that the entries it adds wait in a queue until entries free up.
    char* const b = original_.data();
    std::size_t filled = 1;  // starts[0, filled) are new; starts[0] is 0 either way
    std::vector<std::uint32_t> waiting;
    std::size_t waited = 0;  // waiting[0, waited) are placed
    std::vector<std::uint32_t> breaks(kBreakBlock + 4);  // the break scan's offsets
    std::size_t read = 1;    // starts[0, read) have been read
    const auto place = [&](std::uint32_t start) {
        if (waited == waiting.size() && filled < read) {
            starts[filled++] = start;
        } else {
            waiting.push_back(start);
        }
    };
    std::size_t w = 0;
    std::size_t i = 0;          // the first line not yet rewritten
    std::size_t lineStart = 0;  // where it starts
    while (i < lines) {
        // The line's end, from the index: the next line's start less its
        // CR LF, or the text's end.
        const std::size_t lineEnd = i + 1 < oldCount ? starts[i + 1] - 2 : size;
        const Rewritten done =
            rewrite(RewriteRun{b + lineStart, size - lineStart, lineEnd - lineStart, paired_});
        // The lines taken: up to the line that starts where they end.
        const std::size_t to = lineStart + done.read;
        std::size_t next = i + 1;
        while (next < oldCount && starts[next] < to) ++next;
        read = std::min(next + 1, oldCount);
        for (; waited < waiting.size() && filled < read; ++waited)
            starts[filled++] = waiting[waited];
        std::memcpy(b + w, done.bytes.data(), done.bytes.size());
        if (done.kept && waited == waiting.size() && filled == i + 1) {
            // The same lines, as far before their old places as the text
            // has shrunk so far: the index moves with them.
            const auto shift = static_cast<std::uint32_t>(lineStart - w);
            const std::size_t last = next < oldCount ? next : next - 1;
            if (shift != 0) {
                for (std::size_t k = filled; k <= last; ++k) starts[k] -= shift;
            }
            filled = last + 1;
        } else if (const std::size_t taken = next - i;
                   done.ended && waited == waiting.size() && filled + taken <= read &&
                   StartsBehindLineFeeds(b + w, done.bytes.size(), w, taken, starts.data() + filled,
                                         breaks.data())) {
            // As many LFs as lines: each is the one behind a line, and the
            // starts behind them take the entries already read, in order.
            filled += taken;
        } else {
            // The pairs in what was written: each LF, found by the
            // converter's scan a block at a time, with a CR before it (the
            // first may be the byte before the block).
            for (std::size_t from = w; from < w + done.bytes.size(); from += kBreakBlock) {
                const std::size_t block = std::min(w + done.bytes.size() - from, kBreakBlock);
                const std::size_t found = sjisconv::FindLineFeeds(b + from, block, breaks.data());
                for (std::size_t k = 0; k < found; ++k) {
                    const std::size_t at = from + breaks[k];
                    if (at > 0 && b[at - 1] == '\r') place(static_cast<std::uint32_t>(at + 1));
                }
            }
        }
        w += done.bytes.size();
        i = next;
        lineStart = to;
    }
    for (; waited < waiting.size(); ++waited) {
        if (filled < starts.size()) {
            starts[filled] = waiting[waited];
        } else {
            starts.push_back(waiting[waited]);
        }
        ++filled;
    }
    starts.resize(filled);

    size_ = static_cast<std::uint32_t>(w);
    original_.resize(w);
    pieces_.clear();
    if (w > 0) pieces_.push_back({0, size_, 0, false});
    lines_.Reset(std::move(starts));
    // A converted line may hold a CR or LF of its own; not looked for.
    paired_ = false;
    TellChanged(0, size, size_);
}

std::size_t ByteDocument::PieceAt(std::size_t pos) const {
    const auto it =
        std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                         [](std::size_t p, const Piece& piece) { return p < piece.offset; });
    return static_cast<std::size_t>(it - pieces_.begin()) - 1;
}

char ByteDocument::At(std::size_t pos) const {
    if (pos >= size_) throw std::out_of_range("ByteDocument::At: position past the end");
    const Piece& piece = pieces_[PieceAt(pos)];
    return Data(piece)[pos - piece.offset];
}

void ByteDocument::ForEachPiece(std::size_t pos, std::size_t n,
                                const std::function<void(std::string_view)>& visit) const {
    if (pos >= size_) return;
    n = std::min<std::size_t>(n, size_ - pos);
    for (std::size_t k = PieceAt(pos); n > 0; ++k) {
        const Piece& piece = pieces_[k];
        const std::size_t skip = pos - piece.offset;
        const std::size_t take = std::min<std::size_t>(n, piece.length - skip);
        visit(std::string_view(Data(piece) + skip, take));
        pos += take;
        n -= take;
    }
}

bool ByteDocument::Matches(std::size_t pos, std::string_view bytes) const {
    if (pos > size_ || size_ - pos < bytes.size()) return false;
    bool same = true;
    ForEachPiece(pos, bytes.size(), [&](std::string_view run) {
        same = same && std::memcmp(run.data(), bytes.data(), run.size()) == 0;
        bytes.remove_prefix(run.size());
    });
    return same;
}

std::string ByteDocument::Bytes(std::size_t pos, std::size_t n) const {
    std::string out;
    if (pos >= size_) return out;
    out.reserve(std::min<std::size_t>(n, size_ - pos));
    ForEachPiece(pos, n, [&out](std::string_view run) { out.append(run); });
    return out;
}

std::string ByteDocument::Text() const { return Bytes(0, size_); }

std::size_t ByteDocument::LineCount() const { return lines_.Count(); }

std::size_t ByteDocument::LineStart(std::size_t line) const {
    if (line >= lines_.Count()) throw std::out_of_range("ByteDocument::LineStart: no such line");
    return lines_.Get(line);
}

std::size_t ByteDocument::LineEnd(std::size_t line) const {
    if (line >= lines_.Count()) throw std::out_of_range("ByteDocument::LineEnd: no such line");
    // The next line starts behind this one's CR LF.
    return line + 1 < lines_.Count() ? lines_.Get(line + 1) - 2 : size_;
}

std::string ByteDocument::Line(std::size_t line) const {
    const std::size_t start = LineStart(line);
    return Bytes(start, LineEnd(line) - start);
}

std::size_t ByteDocument::LineOf(std::size_t pos) const {
    CheckPosition(pos, "ByteDocument::LineOf: position past the end");
    return lines_.UpperBound(pos) - 1;
}

void ByteDocument::InsertPieces(std::uint32_t pos, std::string_view bytes) {
    const std::size_t added = add_.size();
    const auto n = static_cast<std::uint32_t>(bytes.size());
    add_.append(bytes);
    // k: the index of the first piece that lies behind pos.
    std::size_t k = pieces_.size();
    if (pos < size_) {
        k = PieceAt(pos);
        Piece& piece = pieces_[k];
        if (pos > piece.offset) {
            // pos falls inside the piece: split it in two.
            const std::uint32_t left = pos - piece.offset;
            const Piece right{piece.start + left, piece.length - left, pos, piece.added};
            piece.length = left;
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(k) + 1, right);
            ++k;
        }
    }
    Piece* before = k > 0 ? &pieces_[k - 1] : nullptr;
    if (before != nullptr && before->added && before->start + before->length == added) {
        // Typing on: the bytes follow in the add buffer the piece that ends
        // here, which grows instead of a new piece.
        before->length += n;
    } else {
        pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(k),
                       Piece{added, n, pos, true});
        ++k;
    }
    for (; k < pieces_.size(); ++k) pieces_[k].offset += n;
    size_ += n;
}

void ByteDocument::ErasePieces(std::uint32_t pos, std::uint32_t n) {
    const std::uint32_t end = pos + n;
    const std::size_t first = PieceAt(pos);
    const std::size_t last = PieceAt(end - 1);
    // What is left of the first and the last piece.
    Piece kept[2]{};
    std::size_t keep = 0;
    if (const Piece& head = pieces_[first]; head.offset < pos) {
        kept[keep++] = {head.start, pos - head.offset, head.offset, head.added};
    }
    if (const Piece& tail = pieces_[last]; tail.offset + tail.length > end) {
        const std::uint32_t cut = end - tail.offset;
        kept[keep++] = {tail.start + cut, tail.length - cut, pos, tail.added};
    }
    // Bytes at the very end of the add buffer that the erase takes from the
    // end of their piece belong to no piece any more: give them back, so
    // that typing after a Backspace goes on in the same piece.
    std::size_t add_size = add_.size();
    if (const Piece& head = pieces_[first];
        head.added && head.start + head.length == add_.size() && head.offset + head.length <= end) {
        add_size = head.start + (pos - head.offset);
    }
    const std::size_t dropped = last - first + 1;
    const auto at = pieces_.begin() + static_cast<std::ptrdiff_t>(first);
    if (keep <= dropped) {
        std::copy(kept, kept + keep, at);
        pieces_.erase(at + static_cast<std::ptrdiff_t>(keep),
                      at + static_cast<std::ptrdiff_t>(dropped));
    } else {
        // One piece cut in two by an erase inside it.
        *at = kept[0];
        pieces_.insert(at + 1, kept[1]);
    }
    for (std::size_t k = first + keep; k < pieces_.size(); ++k) pieces_[k].offset -= n;
    add_.resize(add_size);
    size_ -= n;
    if (size_ == 0) {
        // Nothing refers to either buffer any more.
        pieces_.clear();
        original_ = std::string();
        add_ = std::string();
    }
}

void ByteDocument::Insert(std::size_t pos, std::string_view bytes) {
    CheckPosition(pos, "ByteDocument::Insert: position past the end");
    if (bytes.size() > max_bytes_ - size_) {
        throw std::length_error("ByteDocument::Insert: the document would pass its largest size");
    }
    if (bytes.empty()) return;

    // Bytes that lie in the add buffer (a copy within the document) move
    // when it grows: take them out first.
    std::string own;
    const std::less<const char*> less;
    if (!less(bytes.data(), add_.data()) && less(bytes.data(), add_.data() + add_.size())) {
        own.assign(bytes);
        bytes = own;
    }

    const auto at = static_cast<std::uint32_t>(pos);
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const char left = pos > 0 ? At(pos - 1) : '\0';
    const char right = pos < size_ ? At(pos) : '\0';

    // The CR LF pairs that hold an inserted byte: one across each end of the
    // insertion, and those within it.
    std::vector<std::uint32_t> fresh;
    if (left == '\r' && bytes.front() == '\n') fresh.push_back(at + 1);
    for (const char* p = bytes.data() + 1; p < bytes.data() + bytes.size(); ++p) {
        p = static_cast<const char*>(
            std::memchr(p, '\n', static_cast<std::size_t>(bytes.data() + bytes.size() - p)));
        if (p == nullptr) break;
        if (p[-1] == '\r') fresh.push_back(at + static_cast<std::uint32_t>(p - bytes.data()) + 1);
    }
    if (bytes.back() == '\r' && right == '\n') fresh.push_back(at + n + 1);

    // Room first, so that nothing below throws halfway through.
    Grow(add_, bytes.size());
    Grow(pieces_, 2);
    lines_.Reserve(fresh.size());

    InsertPieces(at, bytes);
    const std::size_t line = lines_.UpperBound(at);  // the first start behind pos
    // An insertion between a CR and its LF parts them: the line that began
    // behind the LF joins this one.
    if (left == '\r' && right == '\n') lines_.Remove(line, 1);
    lines_.Shift(line, n);
    lines_.Insert(line, fresh.data(), fresh.size());
    TellChanged(pos, 0, n);
}

void ByteDocument::Erase(std::size_t pos, std::size_t n) {
    if (pos >= size_) return;
    n = std::min<std::size_t>(n, size_ - pos);
    if (n == 0) return;
    const auto at = static_cast<std::uint32_t>(pos);
    const auto count = static_cast<std::uint32_t>(n);
    const char left = pos > 0 ? At(pos - 1) : '\0';
    const char right = pos + n < size_ ? At(pos + n) : '\0';

    Grow(pieces_, 1);
    lines_.Reserve(1);
    TellRemoving(pos, n);

    // Every pair with a removed byte is gone: the starts behind them lie in
    // [pos + 1, pos + n + 1].
    const std::size_t first = lines_.UpperBound(at);
    const std::size_t last = lines_.UpperBound(std::uint64_t{at} + count + 1);
    lines_.Remove(first, last - first);
    lines_.Shift(first, 0u - count);
    ErasePieces(at, count);
    // A CR and a LF that the removed bytes kept apart form a pair now.
    if (left == '\r' && right == '\n') {
        const std::uint32_t start = at + 1;
        lines_.Insert(first, &start, 1);
    }
    TellChanged(pos, n, 0);
}

}  // namespace velloran
