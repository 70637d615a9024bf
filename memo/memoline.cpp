#include "memo/memoline.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "codepage/cp932codec.h"
#include "memo/cellglyphs.h"

namespace velloran {

namespace {

// What stands in a layout for a cell that is drawn with the memo's own
// glyphs (a byte that is no character, a control byte): a blank as wide as a
// double-byte character, room for its hex value or its abbreviation.
constexpr char16_t kDrawnPlaceholder = 0x3000;

// A layout line is never wrapped; its width only has to exceed any chunk.
constexpr qreal kUnwrapped = 1e7;

bool IsDrawnCell(char16_t shown) {
    const cp932::CellKind kind = cp932::KindOf(shown);
    return kind == cp932::CellKind::kByte || kind == cp932::CellKind::kControl;
}

}  // namespace

// ---- metrics ----

MemoMetrics::MemoMetrics(const QFont& font) : font_(font), advances_(0x10000, -1.0f) {
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.ascent() + metrics.descent())));
    tabWidth_ = 8 * metrics.horizontalAdvance(QLatin1Char(' '));
    if (tabWidth_ <= 0) tabWidth_ = 8;
    controlSpacing_ =
        std::max(1.0, std::round(metrics.horizontalAdvance(QChar(kDrawnPlaceholder)) / 2));
}

qreal MemoMetrics::Measure(char16_t shown) const {
    // The QChar overload looks the glyph up, in a fallback font where the
    // font has none, without shaping a string.
    const bool control = cp932::KindOf(shown) == cp932::CellKind::kControl;
    const float advance =
        static_cast<float>(QFontMetricsF(font_).horizontalAdvance(QChar(LaidOut(shown))) +
                           (control ? ControlSpacing() : 0));
    advances_[shown] = advance;
    return advance;
}

char16_t MemoMetrics::LaidOut(char16_t shown) {
    return IsDrawnCell(shown) ? kDrawnPlaceholder : shown;
}

// ---- one line ----

namespace {

// The bytes a walk reads at a time: few at first, as a walk after an edit
// meets the old cells again soon; more as it goes on.
constexpr std::size_t kFirstWindow = 4096;
constexpr std::size_t kLastWindow = std::size_t{1} << 20;

// The tab stop after x.
qreal TabStopAfter(qreal x, qreal tab) { return (std::floor(x / tab) + 1) * tab; }

}  // namespace

struct MemoLine::Layout {
    QTextLayout text;
    // The byte offset of each cell from the chunk's start, then the chunk's
    // size: a chunk keeps its layout when an edit before it moves it.
    std::vector<std::uint32_t> cellStarts;
    // The cells drawn with the memo's own glyphs: cell number and what it shows.
    std::vector<std::pair<int, char16_t>> drawn;
    int preeditAt = -1;  // the cell number the pre-edit text stands in front of
    int preeditLength = 0;

    // Where cell stands in the layout's text: behind a pre-edit text at it.
    int TextIndex(int cell) const {
        return cell + (preeditAt >= 0 && cell >= preeditAt ? preeditLength : 0);
    }
};

MemoLine::MemoLine(const ByteDocument& doc, std::size_t line, const MemoMetrics& metrics)
    : doc_(doc), line_(line), metrics_(metrics), size_(doc.LineEnd(line) - doc.LineStart(line)) {
    Splice(0, {});
}

MemoLine::MemoLine(const ByteDocument& doc, std::size_t line, const MemoMetrics& metrics,
                   MemoLine& tail, std::size_t kept)
    : doc_(doc), line_(line), metrics_(metrics), size_(doc.LineEnd(line) - doc.LineStart(line)) {
    Splice(0, {&tail, tail.size_ - kept, size_ - kept});
}

MemoLine::~MemoLine() = default;

std::string MemoLine::Read(std::size_t offset, std::size_t n) const {
    offset = std::min(offset, size_);
    n = std::min(n, size_ - offset);
    bytesRead_ += n;
    return doc_.Bytes(doc_.LineStart(line_) + offset, n);
}

template <class Resync>
std::size_t MemoLine::WalkChunks(std::size_t from, std::vector<Chunk>& out, Resync resync) const {
    Chunk chunk;
    std::size_t chunkBegin = from;
    std::size_t cells = 0;
    cp932::Cell batch[kChunkCells];
    std::size_t window = kFirstWindow;
    for (std::size_t at = from; at < size_;) {
        // One byte beyond the window, so that a lead byte at its end sees
        // whether the byte after it is its trail.
        const std::string bytes = Read(at, window + 1);
        const std::size_t inWindow = std::min(window, bytes.size());
        std::size_t i = 0;
        while (i < inWindow) {
            const std::size_t n = cp932::CellsAt(bytes, i, batch, kChunkCells);
            for (std::size_t k = 0; k < n && i < inWindow; ++k) {
                const cp932::Cell cell = batch[k];
                i += cell.length;
                ++cells;
                chunk.tab = cell.shown == u'\t';
                if (!chunk.tab) chunk.width += metrics_.Advance(cell.shown);
                const std::size_t p = at + i;
                const bool stop = resync(p);
                // A tab ends its chunk, so that the next chunk starts on the
                // tab stop and no layout has to know where its tab stops fall.
                if (stop || cells == kChunkCells || chunk.tab) {
                    chunk.size = static_cast<std::uint32_t>(p - chunkBegin);
                    out.push_back(std::move(chunk));
                    if (stop) return p;
                    chunk = Chunk();
                    chunkBegin = p;
                    cells = 0;
                }
            }
        }
        at += i;
        window = std::min(2 * window, kLastWindow);
    }
    // The last chunk, empty when the line ends on a chunk's end: the line's
    // end always lies in a chunk.
    chunk.size = static_cast<std::uint32_t>(size_ - chunkBegin);
    chunk.tab = false;
    out.push_back(std::move(chunk));
    return size_;
}

qreal MemoLine::ChunkEnd(const Chunk& chunk, qreal x) const {
    x += chunk.width;
    return chunk.tab ? TabStopAfter(x, metrics_.TabWidth()) : x;
}

qreal MemoLine::BlockEnd(const Block& block, qreal x) const {
    return block.tab ? TabStopAfter(x + block.lead, metrics_.TabWidth()) + block.tail
                     : x + block.lead;
}

void MemoLine::SetBlocks(std::size_t from, std::size_t to, std::vector<Chunk>&& chunks,
                         std::vector<Block>&& after) {
    std::vector<Block> made;
    made.reserve((chunks.size() + kBlockChunks - 1) / kBlockChunks);
    for (std::size_t k = 0; k < chunks.size(); k += kBlockChunks) {
        Block block;
        const std::size_t end = std::min(chunks.size(), k + kBlockChunks);
        block.chunks.reserve(end - k);
        qreal x = 0;  // from the block's first tab stop on
        for (std::size_t c = k; c < end; ++c) {
            Chunk& chunk = chunks[c];
            block.size += chunk.size;
            if (chunk.layout) ++block.layouts;
            if (block.tab) {
                x = ChunkEnd(chunk, x);
            } else {
                block.lead += chunk.width;
                block.tab = chunk.tab;
            }
            block.chunks.push_back(std::move(chunk));
        }
        block.tail = x;
        made.push_back(std::move(block));
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(to));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(from),
                   std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    blocks_.insert(blocks_.end(), std::make_move_iterator(after.begin()),
                   std::make_move_iterator(after.end()));
    for (std::size_t b = std::max<std::size_t>(from, 1); b < blocks_.size(); ++b) {
        const Block& before = blocks_[b - 1];
        Block& block = blocks_[b];
        block.begin = before.begin + before.size;
        block.x = BlockEnd(before, before.x);
        block.first = before.first + before.chunks.size();
    }
    // The width by the last block's chunks one by one, as a chunk's place
    // is found.
    const Block& last = blocks_.back();
    qreal x = last.x;
    for (const Chunk& chunk : last.chunks) x = ChunkEnd(chunk, x);
    width_ = x;
}

void MemoLine::Edit(std::size_t offset, std::size_t removed, std::size_t inserted) {
    size_ = size_ - removed + inserted;
    Splice(offset, {this, offset + removed, offset + inserted});
}

void MemoLine::Spliced(std::size_t kept, MemoLine* tail, std::size_t tailKept) {
    size_ = doc_.LineEnd(line_) - doc_.LineStart(line_);
    Splice(kept, tail ? Behind{tail, tail->size_ - tailKept, size_ - tailKept} : Behind{});
}

void MemoLine::Splice(std::size_t kept, Behind behind) {
    MemoLine* const tail = behind.line;
    if (preedit_) SetPreedit(0, {}, {});
    if (tail && tail->preedit_) tail->SetPreedit(0, {}, {});
    // The walk starts at the chunk that holds the last byte kept: that byte
    // may now begin a character with the byte behind it.
    const ChunkPos first = kept > 0 ? ChunkOf(kept - 1) : ChunkPos{};
    const auto shift = [&](std::size_t old) { return old - behind.from + behind.at; };
    // tail's chunks from behind.from on, in order; the walk may stop on the
    // start of one of them, where the old and the new cells meet again.
    ChunkPos next;
    bool more = false;
    if (tail) {
        next = tail->ChunkOf(behind.from);
        more = next.begin >= behind.from || tail->Advance(next);
    }
    std::vector<Chunk> walked;
    bool resynced = false;
    WalkChunks(first.begin, walked, [&](std::size_t p) {
        if (!more || p < behind.at) return false;
        while (more && shift(next.begin) < p) more = tail->Advance(next);
        resynced = more && shift(next.begin) == p;
        return resynced;
    });
    // The blocks from the walk's first chunk on are made anew, up to the
    // block where it met tail's chunks when tail is this line; tail's blocks
    // behind that one follow when it is another line.
    // A whole line's walk is taken as it is, never copied.
    std::vector<Chunk> chunks;
    if (first.ref.index > 0) {
        std::vector<Chunk>& head = blocks_[first.ref.block].chunks;
        std::move(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(first.ref.index),
                  std::back_inserter(chunks));
        std::move(walked.begin(), walked.end(), std::back_inserter(chunks));
    } else {
        chunks = std::move(walked);
    }
    std::size_t to = blocks_.size();
    std::vector<Block> after;
    if (resynced) {
        std::vector<Chunk>& met = tail->blocks_[next.ref.block].chunks;
        const auto from = met.begin() + static_cast<std::ptrdiff_t>(next.ref.index);
        std::move(from, met.end(), std::back_inserter(chunks));
        if (tail == this) {
            to = next.ref.block + 1;
        } else {
            // tail keeps the blocks in front of the chunks it gave up, none
            // of them empty: a line break made inside it cuts it there next.
            met.erase(from, met.end());
            const auto cut = tail->blocks_.begin() +
                             static_cast<std::ptrdiff_t>(next.ref.block + (met.empty() ? 0 : 1));
            after.assign(std::make_move_iterator(cut + (met.empty() ? 1 : 0)),
                         std::make_move_iterator(tail->blocks_.end()));
            tail->blocks_.erase(cut, tail->blocks_.end());
            layouts_ += tail->layouts_;
        }
    }
    SetBlocks(first.ref.block, to, std::move(chunks), std::move(after));
}

qreal MemoLine::Width() const { return width_ + (preedit_ ? preedit_->width : 0); }

MemoLine::ChunkPos MemoLine::BlockStart(std::size_t block) const {
    return {{block, 0}, blocks_[block].begin, blocks_[block].x};
}

bool MemoLine::Advance(ChunkPos& pos) const {
    const Chunk& chunk = ChunkAt(pos.ref);
    pos.begin += chunk.size;
    pos.x = ChunkEnd(chunk, pos.x);
    if (++pos.ref.index < blocks_[pos.ref.block].chunks.size()) return true;
    if (pos.ref.block + 1 == blocks_.size()) return false;
    // A block's first chunk stands where the block does, however reached.
    pos = BlockStart(pos.ref.block + 1);
    return true;
}

MemoLine::ChunkPos MemoLine::ChunkOf(std::size_t offset) const {
    // The last block that starts at or before offset, then its last chunk that does.
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                                        [](std::size_t o, const Block& b) { return o < b.begin; });
    const auto block = static_cast<std::size_t>(after - blocks_.begin()) - 1;
    ChunkPos pos = BlockStart(block);
    while (pos.ref.index + 1 < blocks_[block].chunks.size() &&
           pos.begin + ChunkAt(pos.ref).size <= offset) {
        Advance(pos);
    }
    return pos;
}

bool MemoLine::BehindPreedit(ChunkRef ref) const {
    if (!preedit_) return false;
    const ChunkRef at = preedit_->chunk.ref;
    return ref.block > at.block || (ref.block == at.block && ref.index > at.index);
}

qreal MemoLine::ChunkX(const ChunkPos& pos) const {
    return pos.x + (BehindPreedit(pos.ref) ? preedit_->width : 0);
}

MemoLine::ChunkPos MemoLine::ChunkAtX(qreal x) const {
    // The last block whose first chunk starts at or before x, then its last
    // chunk that does.
    std::size_t low = 0;
    std::size_t high = blocks_.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (ChunkX(BlockStart(mid)) <= x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    ChunkPos pos = BlockStart(low);
    for (ChunkPos next = pos; Advance(next) && next.ref.block == low && ChunkX(next) <= x;) {
        pos = next;
    }
    return pos;
}

MemoLine::Layout& MemoLine::LayoutOf(const ChunkPos& pos) const {
    const Chunk& c = ChunkAt(pos.ref);
    if (c.layout) return *c.layout;
    if (++layouts_ > kKeptLayouts) {
        // Scrolled along a long line: the layouts far from this one go.
        const std::size_t at = blocks_[pos.ref.block].first + pos.ref.index;
        layouts_ = 0;
        for (const Block& block : blocks_) {
            if (block.layouts == 0) continue;
            block.layouts = 0;
            for (std::size_t k = 0; k < block.chunks.size(); ++k) {
                const Chunk& chunk = block.chunks[k];
                if (!chunk.layout) continue;
                const std::size_t number = block.first + k;
                if (number + kKeptLayouts / 2 < at || number > at + kKeptLayouts / 2) {
                    chunk.layout.reset();
                } else {
                    ++block.layouts;
                    ++layouts_;
                }
            }
        }
        ++layouts_;
    }
    auto layout = std::make_unique<Layout>();
    const bool withPreedit = HoldsPreedit(pos.ref);
    const std::string bytes = Read(pos.begin, c.size);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) + (withPreedit ? preedit_->text.size() : 0));
    for (std::size_t i = 0;;) {
        if (withPreedit && pos.begin + i == preedit_->offset) {
            layout->preeditAt = static_cast<int>(layout->cellStarts.size());
            layout->preeditLength = static_cast<int>(preedit_->text.size());
            text += preedit_->text;
        }
        if (i >= bytes.size()) break;
        const cp932::Cell cell = cp932::CellAt(bytes, i);
        if (IsDrawnCell(cell.shown)) {
            layout->drawn.emplace_back(static_cast<int>(layout->cellStarts.size()), cell.shown);
        }
        layout->cellStarts.push_back(static_cast<std::uint32_t>(i));
        text += QChar(MemoMetrics::LaidOut(cell.shown));
        i += cell.length;
    }
    layout->cellStarts.push_back(static_cast<std::uint32_t>(bytes.size()));
    QTextLayout& tl = layout->text;
    tl.setText(text);
    tl.setFont(metrics_.Font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(metrics_.TabWidth());
    tl.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // A control cell is wider than its placeholder by the spacing its
    // abbreviation needs; Advance counts the same.
    for (const auto& [cell, shown] : layout->drawn) {
        if (cp932::KindOf(shown) != cp932::CellKind::kControl) continue;
        QTextLayout::FormatRange wider;
        wider.start = layout->TextIndex(cell);
        wider.length = 1;
        wider.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        wider.format.setFontLetterSpacing(metrics_.ControlSpacing());
        formats.append(wider);
    }
    if (withPreedit) {
        // The pre-edit text is underlined as a whole; the input method's own
        // formats go on top.
        QTextLayout::FormatRange underline;
        underline.start = layout->preeditAt;
        underline.length = layout->preeditLength;
        underline.format.setFontUnderline(true);
        formats.append(underline);
        for (QTextLayout::FormatRange range : preedit_->formats) {
            range.start += layout->preeditAt;
            formats.append(range);
        }
    }
    if (!formats.isEmpty()) tl.setFormats(formats);
    tl.setCacheEnabled(true);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    line.setLineWidth(kUnwrapped);
    // One baseline for every chunk, whatever fonts a chunk falls back to.
    line.setPosition(QPointF(0, metrics_.Ascent() - line.ascent()));
    tl.endLayout();
    c.layout = std::move(layout);
    ++blocks_[pos.ref.block].layouts;
    return *c.layout;
}

int MemoLine::IndexOf(const ChunkPos& pos, const Layout& layout, std::size_t offset) const {
    const auto at =
        std::lower_bound(layout.cellStarts.begin(), layout.cellStarts.end(), offset - pos.begin);
    int index = static_cast<int>(at - layout.cellStarts.begin());
    if (layout.preeditAt >= 0 && index > layout.preeditAt) index += layout.preeditLength;
    return index;
}

qreal MemoLine::XAt(std::size_t offset) const {
    offset = std::min(offset, size_);
    const ChunkPos pos = ChunkOf(offset);
    if (offset == pos.begin) return ChunkX(pos);
    const Layout& layout = LayoutOf(pos);
    return ChunkX(pos) + layout.text.lineAt(0).cursorToX(IndexOf(pos, layout, offset));
}

std::size_t MemoLine::OffsetAt(qreal x) const {
    if (x <= 0) return 0;
    const ChunkPos pos = ChunkAtX(x);
    const Layout& layout = LayoutOf(pos);
    int index =
        layout.text.lineAt(0).xToCursor(x - ChunkX(pos), QTextLine::CursorBetweenCharacters);
    if (layout.preeditAt >= 0 && index > layout.preeditAt) {
        // A point on the pre-edit text is the position it stands at.
        index = std::max(layout.preeditAt, index - layout.preeditLength);
    }
    const int cells = static_cast<int>(layout.cellStarts.size()) - 1;
    return pos.begin + layout.cellStarts[static_cast<std::size_t>(std::clamp(index, 0, cells))];
}

void MemoLine::DropLayout(ChunkRef ref) {
    const Chunk& chunk = ChunkAt(ref);
    if (!chunk.layout) return;
    chunk.layout.reset();
    --blocks_[ref.block].layouts;
}

void MemoLine::SetPreedit(std::size_t offset, const QString& text,
                          const QList<QTextLayout::FormatRange>& formats) {
    if (preedit_) DropLayout(preedit_->chunk.ref);
    preedit_.reset();
    if (text.isEmpty()) return;
    auto preedit = std::make_unique<Preedit>();
    preedit->offset = std::min(offset, size_);
    preedit->chunk = ChunkOf(preedit->offset);
    preedit->text = text;
    preedit->formats = formats;
    preedit->width = QFontMetricsF(metrics_.Font()).horizontalAdvance(text);
    DropLayout(preedit->chunk.ref);
    preedit_ = std::move(preedit);
}

bool MemoLine::HoldsPreedit(ChunkRef ref) const {
    return preedit_ && preedit_->chunk.ref.block == ref.block &&
           preedit_->chunk.ref.index == ref.index;
}

qreal MemoLine::PreeditX(int cursor) const {
    if (!preedit_) return 0;
    const Layout& layout = LayoutOf(preedit_->chunk);
    const int index = layout.preeditAt + std::clamp(cursor, 0, layout.preeditLength);
    return ChunkX(preedit_->chunk) + layout.text.lineAt(0).cursorToX(index);
}

void MemoLine::Draw(QPainter& painter, QPointF origin, qreal left, qreal right,
                    const MemoSelection& selection, const QPalette& palette) const {
    const int height = metrics_.LineHeight();
    const bool selected = selection.from < selection.to;
    if (selected) {
        const qreal x1 = XAt(selection.from);
        const qreal x2 = XAt(selection.to);
        painter.fillRect(QRectF(origin.x() + x1, origin.y(), x2 - x1, height),
                         palette.brush(QPalette::Highlight));
    }
    if (selection.lineBreak) {
        // A selected line break shows as a selected space behind the line.
        painter.fillRect(QRectF(origin.x() + Width(), origin.y(), metrics_.Advance(u' '), height),
                         palette.brush(QPalette::Highlight));
    }
    painter.setPen(palette.color(QPalette::Text));
    ChunkPos pos = ChunkAtX(left);
    for (bool more = true; more && ChunkX(pos) < right; more = Advance(pos)) {
        const Chunk& c = ChunkAt(pos.ref);
        if (c.size == 0 && !HoldsPreedit(pos.ref)) continue;
        const Layout& layout = LayoutOf(pos);
        const QPointF at(origin.x() + ChunkX(pos), origin.y());
        QList<QTextLayout::FormatRange> highlights;
        const std::size_t from = std::max(selection.from, pos.begin);
        const std::size_t to = std::min(selection.to, pos.begin + c.size);
        if (selected && from < to) {
            QTextLayout::FormatRange range;
            range.start = IndexOf(pos, layout, from);
            range.length = IndexOf(pos, layout, to) - range.start;
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            highlights.append(range);
        }
        layout.text.draw(&painter, at, highlights);

        const QTextLine line = layout.text.lineAt(0);
        for (const auto& [cell, shown] : layout.drawn) {
            const std::size_t offset =
                pos.begin + layout.cellStarts[static_cast<std::size_t>(cell)];
            const int index = layout.TextIndex(cell);
            const qreal x1 = line.cursorToX(index);
            const qreal x2 = line.cursorToX(index + 1);
            const bool inSelection = selected && offset >= selection.from && offset < selection.to;
            const QRectF box(at.x() + x1, at.y(), x2 - x1, height);
            const QColor ink =
                palette.color(inSelection ? QPalette::HighlightedText : QPalette::Text);
            if (cp932::KindOf(shown) == cp932::CellKind::kByte) {
                DrawByteCell(painter, box, cp932::EscapedByte(shown), ink);
            } else {
                const unsigned char control =
                    shown == cp932::kDeletePicture
                        ? 0x7F
                        : static_cast<unsigned char>(shown - cp932::kControlPictureBase);
                DrawControlCell(painter, box, control, ink,
                                palette.color(inSelection ? QPalette::Highlight : QPalette::Base));
            }
        }
    }
}

}  // namespace velloran
