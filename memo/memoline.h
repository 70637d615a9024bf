// How the memo draws one line of its document: the line's cells (as the
// code page 932 display codec walks them) laid out with QTextLayout, a part
// at a time, so that a line of a megabyte costs no more to draw, or to place
// the caret in, than the part of it in view.
//
// A line is cut into chunks at cell boundaries: after kChunkCells cells and
// after every TAB. Where each chunk starts is added up from the advance of
// every cell (looked up per character, never shaped); a chunk is shaped by
// its own QTextLayout only when it is drawn or the caret is placed in it.
// Each cell is one code unit of its chunk's text, so a layout's cursor
// positions are cell numbers. A byte that is no character stands in the
// layout as an ideographic space, over which its hex value is drawn boxed;
// so does a control byte, over which its abbreviation is drawn (cellglyphs.h).
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace velloran {

// What every line of one font shares: line height, baseline, tab stops and
// each character's advance.
class MemoMetrics {
public:
    explicit MemoMetrics(const QFont& font);

    const QFont& Font() const { return font_; }
    int LineHeight() const { return lineHeight_; }
    qreal Ascent() const { return ascent_; }
    // The distance between tab stops: eight half-width spaces.
    qreal TabWidth() const { return tabWidth_; }
    // The advance of a cell by what it shows (a byte that is no character,
    // a control byte: its box), measured once per font.
    qreal Advance(char16_t shown) const {
        const float advance = advances_[shown];
        return advance >= 0 ? advance : Measure(shown);
    }
    // How much wider than a box a control's cell is, for the three letters
    // of its abbreviation: half a double-byte character, in whole pixels.
    qreal ControlSpacing() const { return controlSpacing_; }
    // What a cell's shown code unit stands as in a layout.
    static char16_t LaidOut(char16_t shown);

private:
    qreal Measure(char16_t shown) const;

    QFont font_;
    int lineHeight_;
    qreal ascent_;
    qreal tabWidth_;
    qreal controlSpacing_;
    mutable std::vector<float> advances_;  // negative until measured
};

// The part of a line that is selected, in bytes of the line, and whether the
// line's break is selected too.
struct MemoSelection {
    std::size_t from = 0;
    std::size_t to = 0;
    bool lineBreak = false;
};

class MemoLine {
public:
    // Cells per chunk at most: a shaped chunk covers a few hundred pixels.
    static constexpr std::size_t kChunkCells = 256;

    // bytes: the line without its CR LF.
    MemoLine(std::string bytes, const MemoMetrics& metrics);
    ~MemoLine();
    MemoLine(const MemoLine&) = delete;
    MemoLine& operator=(const MemoLine&) = delete;

    std::size_t Size() const { return bytes_.size(); }
    // The line's width, with the pre-edit text.
    qreal Width() const;
    // The line's bytes [offset, offset + removed) were replaced with
    // inserted, within the line. Walks again only the cells from the chunk
    // before the edit up to where the walk meets the old cell boundaries;
    // the chunks behind keep their layouts.
    void Edit(std::size_t offset, std::size_t removed, std::string_view inserted);

    // The x of a cell boundary (0 <= offset <= Size()), from the line's start.
    qreal XAt(std::size_t offset) const;
    // The cell boundary nearest to x.
    std::size_t OffsetAt(qreal x) const;

    // Shows an input method's pre-edit text at offset (a cell boundary),
    // with formats over the text's positions; it is not part of the line.
    void SetPreedit(std::size_t offset, const QString& text,
                    const QList<QTextLayout::FormatRange>& formats);
    // The x of a cursor position inside the pre-edit text.
    qreal PreeditX(int cursor) const;

    // Draws the part of the line between the line's x = left and x = right,
    // with the line's start at origin (top left of the line box).
    void Draw(QPainter& painter, QPointF origin, qreal left, qreal right,
              const MemoSelection& selection, const QPalette& palette) const;

private:
    struct Layout;
    struct Chunk {
        std::size_t begin = 0;  // byte offset of its first cell
        std::size_t end = 0;
        qreal width = 0;   // the advances of its cells but a final tab
        bool tab = false;  // it ends with a tab, which reaches the next tab stop
        qreal x = 0;       // where it starts, without the pre-edit
        mutable std::unique_ptr<Layout> layout;
    };

    // Appends the chunks of the cells from from (a cell boundary) on: a
    // chunk ends after kChunkCells cells, after a tab, and where resync(p)
    // says that the boundary p ends the walk. Returns where the walk ended:
    // the end of the line, or p.
    template <class Resync>
    std::size_t WalkChunks(std::size_t from, std::vector<Chunk>& out, Resync resync) const;
    // Sets each chunk's x, and the line's width.
    void PlaceChunks();

    std::size_t ChunkOf(std::size_t offset) const;
    std::size_t ChunkAtX(qreal x) const;
    qreal ChunkX(std::size_t chunk) const;
    Layout& LayoutOf(std::size_t chunk) const;
    // The layout position of a cell boundary of the chunk.
    int IndexOf(std::size_t chunk, const Layout& layout, std::size_t offset) const;

    std::string bytes_;
    const MemoMetrics& metrics_;
    std::vector<Chunk> chunks_;
    qreal width_ = 0;
    // Shaped chunks kept at most; counts at least those there are.
    static constexpr std::size_t kKeptLayouts = 64;
    mutable std::size_t layouts_ = 0;

    struct Preedit {
        std::size_t offset = 0;
        std::size_t chunk = 0;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        qreal width = 0;
    };
    std::unique_ptr<Preedit> preedit_;
};

}  // namespace velloran
