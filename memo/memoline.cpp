#include "memo/memoline.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <string_view>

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

MemoLine::MemoLine(std::string bytes, const MemoMetrics& metrics)
    : bytes_(std::move(bytes)), metrics_(metrics) {
    WalkChunks(0, chunks_, [](std::size_t) { return false; });
    PlaceChunks();
}

template <class Resync>
std::size_t MemoLine::WalkChunks(std::size_t from, std::vector<Chunk>& out, Resync resync) const {
    const std::string_view line(bytes_);
    Chunk chunk;
    chunk.begin = from;
    std::size_t cells = 0;
    cp932::Cell batch[kChunkCells];
    for (std::size_t i = from; i < line.size();) {
        const std::size_t n = cp932::CellsAt(line, i, batch, kChunkCells);
        for (std::size_t k = 0; k < n; ++k) {
            const cp932::Cell cell = batch[k];
            i += cell.length;
            ++cells;
            chunk.tab = cell.shown == u'\t';
            if (!chunk.tab) chunk.width += metrics_.Advance(cell.shown);
            const bool stop = resync(i);
            // A tab ends its chunk, so that the next chunk starts on the tab
            // stop and no layout has to know where its tab stops fall.
            if (stop || cells == kChunkCells || chunk.tab) {
                chunk.end = i;
                out.push_back(std::move(chunk));
                if (stop) return i;
                chunk = Chunk();
                chunk.begin = i;
                cells = 0;
            }
        }
    }
    // The last chunk, empty when the line ends on a chunk's end: the line's
    // end always lies in a chunk.
    chunk.end = line.size();
    chunk.tab = false;
    out.push_back(std::move(chunk));
    return line.size();
}

void MemoLine::PlaceChunks() {
    const qreal tab = metrics_.TabWidth();
    qreal x = 0;
    for (Chunk& chunk : chunks_) {
        chunk.x = x;
        x += chunk.width;
        if (chunk.tab) x = (std::floor(x / tab) + 1) * tab;
    }
    width_ = x;
}

void MemoLine::Edit(std::size_t offset, std::size_t removed, std::string_view inserted) {
    if (preedit_) SetPreedit(0, {}, {});
    bytes_.replace(offset, removed, inserted);
    // The walk starts at the chunk that holds the byte before the edit: that
    // byte may now begin a character with the first byte inserted.
    const std::size_t first = ChunkOf(offset > 0 ? offset - 1 : 0);
    const std::size_t editEnd = offset + inserted.size();
    const auto shift = [&](std::size_t old) { return old - removed + inserted.size(); };
    // The old chunks behind the edit, in order; the walk may stop on the
    // start of one of them, where the old and the new cells meet again.
    std::size_t next = first + 1;
    while (next < chunks_.size() && chunks_[next].begin < offset + removed) ++next;
    std::vector<Chunk> walked;
    bool resynced = false;
    WalkChunks(chunks_[first].begin, walked, [&](std::size_t p) {
        if (p < editEnd) return false;
        while (next < chunks_.size() && shift(chunks_[next].begin) < p) ++next;
        resynced = next < chunks_.size() && shift(chunks_[next].begin) == p;
        return resynced;
    });
    std::vector<Chunk> chunks;
    chunks.reserve(first + walked.size() + chunks_.size() - next);
    for (std::size_t k = 0; k < first; ++k) chunks.push_back(std::move(chunks_[k]));
    for (Chunk& chunk : walked) chunks.push_back(std::move(chunk));
    if (resynced) {
        for (std::size_t k = next; k < chunks_.size(); ++k) {
            chunks_[k].begin = shift(chunks_[k].begin);
            chunks_[k].end = shift(chunks_[k].end);
            chunks.push_back(std::move(chunks_[k]));
        }
    }
    chunks_ = std::move(chunks);
    PlaceChunks();
}

MemoLine::~MemoLine() = default;

qreal MemoLine::Width() const { return width_ + (preedit_ ? preedit_->width : 0); }

std::size_t MemoLine::ChunkOf(std::size_t offset) const {
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                        [](std::size_t o, const Chunk& c) { return o < c.begin; });
    return static_cast<std::size_t>(after - chunks_.begin()) - 1;
}

qreal MemoLine::ChunkX(std::size_t chunk) const {
    return chunks_[chunk].x + (preedit_ && chunk > preedit_->chunk ? preedit_->width : 0);
}

std::size_t MemoLine::ChunkAtX(qreal x) const {
    std::size_t low = 0;
    std::size_t high = chunks_.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (ChunkX(mid) <= x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low;
}

MemoLine::Layout& MemoLine::LayoutOf(std::size_t chunk) const {
    const Chunk& c = chunks_[chunk];
    if (c.layout) return *c.layout;
    if (++layouts_ > kKeptLayouts) {
        // Scrolled along a long line: the layouts far from this one go.
        layouts_ = 0;
        for (std::size_t k = 0; k < chunks_.size(); ++k) {
            if (!chunks_[k].layout) continue;
            if (k + kKeptLayouts / 2 < chunk || k > chunk + kKeptLayouts / 2) {
                chunks_[k].layout.reset();
            } else {
                ++layouts_;
            }
        }
        ++layouts_;
    }
    auto layout = std::make_unique<Layout>();
    const bool withPreedit = preedit_ && preedit_->chunk == chunk;
    const std::string_view bytes(bytes_);
    QString text;
    text.reserve(static_cast<qsizetype>(c.end - c.begin) +
                 (withPreedit ? preedit_->text.size() : 0));
    for (std::size_t i = c.begin;;) {
        if (withPreedit && i == preedit_->offset) {
            layout->preeditAt = static_cast<int>(layout->cellStarts.size());
            layout->preeditLength = static_cast<int>(preedit_->text.size());
            text += preedit_->text;
        }
        if (i >= c.end) break;
        const cp932::Cell cell = cp932::CellAt(bytes, i);
        if (IsDrawnCell(cell.shown)) {
            layout->drawn.emplace_back(static_cast<int>(layout->cellStarts.size()), cell.shown);
        }
        layout->cellStarts.push_back(static_cast<std::uint32_t>(i - c.begin));
        text += QChar(MemoMetrics::LaidOut(cell.shown));
        i += cell.length;
    }
    layout->cellStarts.push_back(static_cast<std::uint32_t>(c.end - c.begin));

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
    return *c.layout;
}

int MemoLine::IndexOf(std::size_t chunk, const Layout& layout, std::size_t offset) const {
    const auto at = std::lower_bound(layout.cellStarts.begin(), layout.cellStarts.end(),
                                     offset - chunks_[chunk].begin);
    int index = static_cast<int>(at - layout.cellStarts.begin());
    if (layout.preeditAt >= 0 && index > layout.preeditAt) index += layout.preeditLength;
    return index;
}

qreal MemoLine::XAt(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const std::size_t chunk = ChunkOf(offset);
    if (offset == chunks_[chunk].begin) return ChunkX(chunk);
    const Layout& layout = LayoutOf(chunk);
    return ChunkX(chunk) + layout.text.lineAt(0).cursorToX(IndexOf(chunk, layout, offset));
}

std::size_t MemoLine::OffsetAt(qreal x) const {
    if (x <= 0) return 0;
    const std::size_t chunk = ChunkAtX(x);
    const Layout& layout = LayoutOf(chunk);
    int index =
        layout.text.lineAt(0).xToCursor(x - ChunkX(chunk), QTextLine::CursorBetweenCharacters);
    if (layout.preeditAt >= 0 && index > layout.preeditAt) {
        // A point on the pre-edit text is the position it stands at.
        index = std::max(layout.preeditAt, index - layout.preeditLength);
    }
    const int cells = static_cast<int>(layout.cellStarts.size()) - 1;
    return chunks_[chunk].begin +
           layout.cellStarts[static_cast<std::size_t>(std::clamp(index, 0, cells))];
}

void MemoLine::SetPreedit(std::size_t offset, const QString& text,
                          const QList<QTextLayout::FormatRange>& formats) {
    if (preedit_) chunks_[preedit_->chunk].layout.reset();
    preedit_.reset();
    if (text.isEmpty()) return;
    auto preedit = std::make_unique<Preedit>();
    preedit->offset = std::min(offset, bytes_.size());
    preedit->chunk = ChunkOf(preedit->offset);
    preedit->text = text;
    preedit->formats = formats;
    preedit->width = QFontMetricsF(metrics_.Font()).horizontalAdvance(text);
    chunks_[preedit->chunk].layout.reset();
    preedit_ = std::move(preedit);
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
    for (std::size_t k = ChunkAtX(left); k < chunks_.size() && ChunkX(k) < right; ++k) {
        const Chunk& c = chunks_[k];
        const bool withPreedit = preedit_ && preedit_->chunk == k;
        if (c.begin == c.end && !withPreedit) continue;
        const Layout& layout = LayoutOf(k);
        const QPointF at(origin.x() + ChunkX(k), origin.y());
        QList<QTextLayout::FormatRange> highlights;
        const std::size_t from = std::max(selection.from, c.begin);
        const std::size_t to = std::min(selection.to, c.end);
        if (selected && from < to) {
            QTextLayout::FormatRange range;
            range.start = IndexOf(k, layout, from);
            range.length = IndexOf(k, layout, to) - range.start;
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            highlights.append(range);
        }
        layout.text.draw(&painter, at, highlights);

        const QTextLine line = layout.text.lineAt(0);
        for (const auto& [cell, shown] : layout.drawn) {
            const std::size_t offset = c.begin + layout.cellStarts[static_cast<std::size_t>(cell)];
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
