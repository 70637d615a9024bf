// How the memo draws one line of its document: the line's cells (as the
// code page 932 display codec walks them) laid out with QTextLayout, a part
// at a time, so that a line of a megabyte costs no more to draw, or to place
// the caret in, than the part of it in view.
//
// A line is cut into chunks at cell boundaries: after kChunkCells cells and
// after every TAB. A chunk's width is added up from the advance of every
// cell (looked up per character, never shaped); a chunk is shaped by its own
// QTextLayout only when it is drawn or the caret is placed in it. Each cell
// is one code unit of its chunk's text, so a layout's cursor positions are
// cell numbers. A byte that is no character stands in the layout as an
// ideographic space, over which its hex value is drawn boxed; so does a
// control byte, over which its abbreviation is drawn (cellglyphs.h).
//
// The line keeps no copy of its bytes: it reads them from the document when
// it walks cells or shapes a chunk. The chunks are held in blocks of at most
// kBlockChunks; a block knows its size in bytes and how it moves x (by its
// width, or to a tab stop and on), and where it starts. An edit walks again
// only the cells around it, rebuilds the one or two blocks that held them
// and places the blocks behind, so that typing into a line of hundreds of
// megabytes costs a few blocks and a pass over the blocks, never a pass over
// the line's chunks or bytes.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/bytedoc.h"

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
    // Chunks per block at most: what an edit rebuilds, and what finding a
    // chunk's place walks, beyond a search over the blocks.
    static constexpr std::size_t kBlockChunks = 64;

    // Line line of doc, without its CR LF; the line reads doc's bytes for as
    // long as it lives, so each change of them must reach it through Edit,
    // Spliced or Renumber, or it must go.
    MemoLine(const ByteDocument& doc, std::size_t line, const MemoMetrics& metrics);
    // Line line of doc, whose last kept bytes were the last of tail before
    // a change: takes over tail's chunks there (tail gives them up and must
    // go) and walks only the cells in front of them.
    MemoLine(const ByteDocument& doc, std::size_t line, const MemoMetrics& metrics, MemoLine& tail,
             std::size_t kept);
    ~MemoLine();
    MemoLine(const MemoLine&) = delete;
    MemoLine& operator=(const MemoLine&) = delete;

    std::size_t Size() const { return size_; }
    // The line's width, with the pre-edit text.
    qreal Width() const;
    // The document's bytes [offset, offset + removed) of the line were
    // replaced with inserted bytes, within the line. Walks again only the
    // cells from the chunk before the edit up to where the walk meets the
    // old cell boundaries; the chunks behind keep their layouts.
    void Edit(std::size_t offset, std::size_t removed, std::size_t inserted);
    // The document changed from the line's byte kept on, line breaks and
    // all: the line as it stands now begins with its first kept bytes, and
    // ends with tail's last tailKept bytes (as for the constructor above),
    // or with nothing kept when tail is null. Walks only the cells from the
    // chunk before kept up to where the walk meets tail's chunks.
    void Spliced(std::size_t kept, MemoLine* tail, std::size_t tailKept);
    // The line is now line line of the document: lines in front of it
    // gained or lost their breaks, its bytes stayed as they were.
    void Renumber(std::size_t line) { line_ = line; }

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

    // The bytes read from the document since the line was made: what its
    // walks and its layouts have cost.
    std::size_t BytesRead() const { return bytesRead_; }

private:
    struct Layout;
    struct Chunk {
        std::uint32_t size = 0;  // bytes
        bool tab = false;        // it ends with a tab, which reaches the next tab stop
        qreal width = 0;         // the advances of its cells but a final tab
        mutable std::unique_ptr<Layout> layout;
    };
    struct Block {
        std::vector<Chunk> chunks;  // never empty
        std::size_t size = 0;       // bytes
        // How the block moves x: by lead when it holds no tab; else to the
        // tab stop after x + lead (lead: up to its first tab), then by tail.
        bool tab = false;
        qreal lead = 0;
        qreal tail = 0;
        // Where it starts: byte offset, x without the pre-edit, and the
        // number of the line's chunks before it.
        std::size_t begin = 0;
        qreal x = 0;
        std::size_t first = 0;
        mutable std::size_t layouts = 0;  // its chunks that hold a layout
    };
    // A chunk: its block and its place in the block.
    struct ChunkRef {
        std::size_t block = 0;
        std::size_t index = 0;
    };
    // A chunk with where it starts, for walks along the chunks.
    struct ChunkPos {
        ChunkRef ref;
        std::size_t begin = 0;
        qreal x = 0;  // without the pre-edit
    };

    // The line's bytes [offset, offset + n), clipped to the line.
    std::string Read(std::size_t offset, std::size_t n) const;
    // Appends the chunks of the cells from from (a cell boundary) on: a
    // chunk ends after kChunkCells cells, after a tab, and where resync(p)
    // says that the boundary p ends the walk. Returns where the walk ended:
    // the end of the line, or p.
    template <class Resync>
    std::size_t WalkChunks(std::size_t from, std::vector<Chunk>& out, Resync resync) const;
    // The bytes of a line laid out before a change, from its byte from on,
    // that stand in this line from at on, up to its end.
    struct Behind {
        MemoLine* line = nullptr;
        std::size_t from = 0;
        std::size_t at = 0;
    };
    // Lays the line (its size as it is now) out from the chunks of its
    // first kept bytes, cells walked anew, then behind's chunks from where
    // the walk meets them; behind.line may be this line.
    void Splice(std::size_t kept, Behind behind);
    // Replaces the blocks [from, to) with blocks of chunks, then those behind
    // them with after (when it is not empty, to is the end), and places them
    // and those behind.
    void SetBlocks(std::size_t from, std::size_t to, std::vector<Chunk>&& chunks,
                   std::vector<Block>&& after = {});
    // The x behind block, which starts at x.
    qreal BlockEnd(const Block& block, qreal x) const;
    // The x behind a chunk that starts at x.
    qreal ChunkEnd(const Chunk& chunk, qreal x) const;

    const Chunk& ChunkAt(ChunkRef ref) const { return blocks_[ref.block].chunks[ref.index]; }
    // The first chunk of a block, and the chunk after pos (false at the end).
    ChunkPos BlockStart(std::size_t block) const;
    bool Advance(ChunkPos& pos) const;
    ChunkPos ChunkOf(std::size_t offset) const;
    ChunkPos ChunkAtX(qreal x) const;
    // Where a chunk starts, with the pre-edit text when the chunk is behind it.
    qreal ChunkX(const ChunkPos& pos) const;
    Layout& LayoutOf(const ChunkPos& pos) const;
    // The layout position of a cell boundary of the chunk.
    int IndexOf(const ChunkPos& pos, const Layout& layout, std::size_t offset) const;

    const ByteDocument& doc_;
    std::size_t line_;
    const MemoMetrics& metrics_;
    std::size_t size_;
    std::vector<Block> blocks_;
    qreal width_ = 0;
    mutable std::size_t bytesRead_ = 0;
    // Shaped chunks kept at most; counts at least those there are.
    static constexpr std::size_t kKeptLayouts = 64;
    mutable std::size_t layouts_ = 0;

    struct Preedit {
        std::size_t offset = 0;
        ChunkPos chunk;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        qreal width = 0;
    };
    std::unique_ptr<Preedit> preedit_;
    // Whether ref is the pre-edit text's chunk, or stands behind it.
    bool HoldsPreedit(ChunkRef ref) const;
    bool BehindPreedit(ChunkRef ref) const;
    // Forgets a chunk's layout.
    void DropLayout(ChunkRef ref);
};

}  // namespace velloran
