/*
 * Turns the document's lines into laid-out MemoLines, and those into pixels for scrolling, hit
 * testing and painting. LineAt fills the cache laidOut_ on demand, and whatever needs a line's
 * width, x or drawing goes through it. The document's observer calls keep the cache in step:
 * Removing only raises a flag, and Changed then edits, cuts, joins or renumbers cached lines, or
 * drops them all. A new font or pre-edit text empties the cache too, as layouts depend on both.
 * The scroll bars hold the view's position, the vertical one in lines and the horizontal one in
 * pixels.
 */
#include "memo/memoview.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "document/cellwalk.h"
#include "memo/memoline.h"

namespace velloran {

namespace {

// Laid-out lines kept at most before the cache starts afresh.
constexpr std::size_t kMaxLaidOut = 512;

}  // namespace

MemoView::MemoView(QAbstractScrollArea& area, ByteDocument& doc, const MemoCaret& caret)
    : area_(area),
      doc_(doc),
      caret_(caret),
      metrics_(std::make_unique<MemoMetrics>(area.font())),
      lineCount_(doc.LineCount()) {
    doc_.AddObserver(this);
}

MemoView::~MemoView() { doc_.RemoveObserver(this); }

void MemoView::SetFont(const QFont& font) {
    metrics_ = std::make_unique<MemoMetrics>(font);
    // Each cached line holds a reference to the metrics it was made with, so all must go before
    // UpdateScrollBars lays lines out with the new ones.
    ForgetLayouts();
    // The width is in pixels of the old font and otherwise only grows, so a smaller font would
    // keep too wide a scroll range.
    widest_ = 0;
    UpdateScrollBars();
    Repaint();
}

int MemoView::LineHeight() const { return metrics_->LineHeight(); }

qreal MemoView::SpaceWidth() const { return metrics_->Advance(u' '); }

// ---- lines ----

const MemoLine& MemoView::LineAt(std::size_t line) const {
    // The map owns lines through pointers, so a returned reference outlives later insertions; it
    // ends when the line is forgotten or replaced.
    if (const auto found = laidOut_.find(line); found != laidOut_.end()) return *found->second;
    auto laid = std::make_unique<MemoLine>(doc_, line, *metrics_);
    // The pre-edit is put in only while a line is being made; a line already cached would lack it,
    // which is why SetPreedit empties the cache.
    if (!preedit_.isEmpty() && line == doc_.LineOf(caret_.pos)) {
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute& a : preeditAttributes_) {
            if (a.type != QInputMethodEvent::TextFormat) continue;
            QTextLayout::FormatRange range;
            range.start = a.start;
            range.length = a.length;
            range.format = a.value.value<QTextFormat>().toCharFormat();
            formats.append(range);
        }
        laid->SetPreedit(caret_.pos - doc_.LineStart(line), preedit_, formats);
    }
    return *laidOut_.emplace(line, std::move(laid)).first->second;
}

int MemoView::VisibleLines() const {
    // The division drops a partly shown line: 100 pixels at a height of 16 give 6.
    return std::max(1, area_.viewport()->height() / metrics_->LineHeight());
}

std::size_t MemoView::TopLine() const {
    return static_cast<std::size_t>(area_.verticalScrollBar()->value());
}

// ---- positions ----

std::size_t MemoView::PosAtPoint(QPoint point) const {
    const int height = metrics_->LineHeight();
    // Floor, not integer division, so that a point above the viewport counts upwards: y = -5 at
    // height 16 gives row -1, where division would give 0. The clamp below then keeps the line
    // within the document.
    const long long row =
        static_cast<long long>(std::floor(static_cast<double>(point.y()) / height));
    const long long last = static_cast<long long>(doc_.LineCount()) - 1;
    const auto line =
        static_cast<std::size_t>(std::clamp(static_cast<long long>(TopLine()) + row, 0LL, last));
    const qreal x = point.x() + area_.horizontalScrollBar()->value();
    return doc_.LineStart(line) + LineAt(line).OffsetAt(x);
}

qreal MemoView::CaretX() const {
    const std::size_t line = doc_.LineOf(caret_.pos);
    const MemoLine& laid = LineAt(line);
    // The caret's byte position stays put during a pre-edit, so the x comes from the input
    // method's cursor within the shown text instead.
    if (!preedit_.isEmpty()) return laid.PreeditX(preeditCursor_);
    return laid.XAt(caret_.pos - doc_.LineStart(line));
}

QRect MemoView::CaretRect() const {
    const int height = metrics_->LineHeight();
    // Signed, because a caret line scrolled off above the top gives a negative row and so a box
    // outside the viewport.
    const long long row =
        static_cast<long long>(doc_.LineOf(caret_.pos)) - static_cast<long long>(TopLine());
    const int x = static_cast<int>(std::floor(CaretX())) - area_.horizontalScrollBar()->value();
    return QRect(x, static_cast<int>(row * height), 1, height);
}

QPoint MemoView::ViewportPos() const { return area_.viewport()->pos(); }

QRect MemoView::CharacterRect(std::size_t pos) const {
    const std::size_t line = doc_.LineOf(pos);
    const std::size_t start = doc_.LineStart(line);
    const std::size_t next = cells::Next(doc_, pos);
    const MemoLine& laid = LineAt(line);
    const qreal left = laid.XAt(pos - start);
    // When the next boundary is in another line, right falls back to left, and the minimum below
    // makes the box one pixel wide.
    const qreal right = doc_.LineOf(next) == line ? laid.XAt(next - start) : left;
    const int height = metrics_->LineHeight();
    const long long row = static_cast<long long>(line) - static_cast<long long>(TopLine());
    return QRect(static_cast<int>(left) - area_.horizontalScrollBar()->value(),
                 static_cast<int>(row * height), std::max(1, static_cast<int>(right - left)),
                 height);
}

// ---- the pre-edit ----

void MemoView::SetPreedit(const QString& text,
                          const QList<QInputMethodEvent::Attribute>& attributes) {
    preedit_ = text;
    preeditAttributes_ = attributes;
    // The cursor stands behind the text unless a Cursor attribute places it; with several, the
    // last one wins.
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& a : preeditAttributes_) {
        if (a.type == QInputMethodEvent::Cursor) preeditCursor_ = a.start;
    }
    // The pre-edit text is shown in its line's layout.
    ForgetLayouts();
}

// ---- changes ----

void MemoView::TextReplaced() {
    widest_ = 0;
    ForgetLayouts();
    area_.verticalScrollBar()->setValue(0);
    area_.horizontalScrollBar()->setValue(0);
}

// The range is half-open, and an empty or reversed one erases nothing. Each line's read count is
// added to linesRead_ before it goes, so that BytesRead does not fall.
void MemoView::ForgetLayouts(std::size_t from, std::size_t to) {
    std::erase_if(laidOut_, [&](const auto& laid) {
        if (laid.first < from || laid.first >= to) return false;
        linesRead_ += laid.second->BytesRead();
        return true;
    });
}

// Moves cached lines to new keys without laying them out again. The caller must have cleared the
// target keys, since inserting at a taken key would lose the line.
void MemoView::Renumber(std::size_t from, std::ptrdiff_t by) {
    if (by == 0) return;
    std::vector<decltype(laidOut_)::node_type> moved;
    for (auto it = laidOut_.begin(); it != laidOut_.end();) {
        // The iterator steps on first, because extracting a node invalidates the iterator to it.
        const auto here = it++;
        if (here->first >= from) moved.push_back(laidOut_.extract(here));
    }
    for (auto& node : moved) {
        // A negative shift works through unsigned wraparound: 10 plus the converted -3 is 7.
        node.key() += static_cast<std::size_t>(by);
        node.mapped()->Renumber(node.key());
        laidOut_.insert(std::move(node));
    }
}

std::size_t MemoView::BytesRead() const {
    std::size_t read = linesRead_;
    for (const auto& [line, laid] : laidOut_) read += laid->BytesRead();
    return read;
}

void MemoView::Removing(std::size_t, std::size_t) { removing_ = true; }

// The document tells an insertion as a change alone, an erasure as a
// Removing of the same bytes and a change that inserts nothing, and a new
// text as a Removing of the whole old text and a change that puts the new
// one in its place (which may insert nothing, or remove nothing).
void MemoView::Changed(std::size_t pos, std::size_t removed, std::size_t inserted) {
    const bool removing = std::exchange(removing_, false);
    // Updated ahead of the early return, so that the next change is compared with the right count.
    const std::size_t linesBefore = std::exchange(lineCount_, doc_.LineCount());
    // A new text keeps nothing; nor does any change while the pre-edit text
    // stands in a line, which may be any.
    if ((removing && inserted > 0) || !preedit_.isEmpty()) return ForgetLayouts();
    // The line breaks in front of pos stand as they stood, and so do those
    // whose CR is behind the change: the change touched the lines from the
    // one that holds pos to the one that ends at the first such break, and
    // those behind it are the same lines, numbered anew.
    const std::size_t end = pos + inserted;
    const std::size_t first = doc_.LineOf(pos);
    // One past end, because an LF at end may now pair with a CR in front of the change: erasing x
    // from "a CR x LF b" leaves end at the LF, while end + 1 is in b's line, which the change has
    // made.
    const std::size_t last = end < doc_.Size() ? doc_.LineOf(end + 1) : doc_.LineCount() - 1;
    const std::size_t lastBefore = last + linesBefore - doc_.LineCount();
    if (first == last && first == lastBefore) {
        const auto found = laidOut_.find(first);
        if (found != laidOut_.end()) {
            found->second->Edit(pos - doc_.LineStart(first), removed, inserted);
        }
        return;
    }
    const auto take = [&](std::size_t line) -> std::unique_ptr<MemoLine> {
        auto found = laidOut_.find(line);
        if (found == laidOut_.end()) return nullptr;
        std::unique_ptr<MemoLine> laid = std::move(found->second);
        laidOut_.erase(found);
        return laid;
    };
    std::unique_ptr<MemoLine> head = take(first);
    // If the change touched a single old line, head already owns it, and behind points to head
    // below.
    std::unique_ptr<MemoLine> tail = lastBefore == first ? nullptr : take(lastBefore);
    // The lines between go before the renumbering, which may move later lines onto their keys.
    ForgetLayouts(first + 1, lastBefore);
    Renumber(lastBefore + 1,
             static_cast<std::ptrdiff_t>(last) - static_cast<std::ptrdiff_t>(lastBefore));
    // The old last line's layout ends the new last line behind the change,
    // the old first line's begins the new first line; the lines between them
    // hold only what the change inserted, and are laid out when shown.
    MemoLine* const behind = tail ? tail.get() : lastBefore == first ? head.get() : nullptr;
    std::size_t tailKept = 0;
    if (behind) {
        const std::size_t lastStart = doc_.LineStart(last);
        // The old line can be shorter than what now follows the change: x put between CR and LF in
        // "a CR LF b" leaves "LF b", 2 bytes, behind it, but the old line b holds only 1.
        tailKept = std::min(behind->Size(), doc_.LineEnd(last) - std::max(end, lastStart));
        // A line of its own is made here if the change now ends in a later line, or if no head is
        // cached to join to. When one line is split, behind is head itself, so its end is taken
        // over before Spliced cuts it to its start.
        if (last != first || !head) {
            laidOut_.emplace(last,
                             std::make_unique<MemoLine>(doc_, last, *metrics_, *behind, tailKept));
        }
    }
    if (head) {
        const std::size_t start = doc_.LineStart(first);
        // Bytes may also enter or leave the line as part of a break. Erasing x from "a CR x LF b"
        // has pos at 2, but the CR now belongs to the break, so the line ends at 1 and only 1 byte
        // is kept.
        const std::size_t kept = std::min({pos - start, head->Size(), doc_.LineEnd(first) - start});
        head->Spliced(kept, last == first ? behind : nullptr, tailKept);
        laidOut_.emplace(first, std::move(head));
    }
    // The tail is destroyed on return, so its reads are added to the total here, as ForgetLayouts
    // does for other lines.
    if (tail) linesRead_ += tail->BytesRead();
}

// ---- scrolling ----

void MemoView::UpdateScrollBars() {
    // The limit is checked here and in Paint, before any line is fetched, and not in LineAt, where
    // dropping lines would invalidate references its callers still hold.
    if (laidOut_.size() > kMaxLaidOut) ForgetLayouts();
    const int visible = VisibleLines();
    QScrollBar* vertical = area_.verticalScrollBar();
    const auto lines = static_cast<long long>(doc_.LineCount());
    // With 100 lines and 20 visible the maximum is 80, which puts the last line at the bottom.
    // Setting the range also clamps the value, so TopLine is read only afterwards.
    vertical->setRange(0, static_cast<int>(std::max(0LL, lines - visible)));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    // The horizontal range covers the widest line seen: those in view and
    // the caret's, never all of a text of millions of lines.
    const std::size_t top = TopLine();
    // The bound includes one line more than the whole ones, for the line cut off at the bottom.
    for (std::size_t line = top; line < doc_.LineCount() && line <= top + visible; ++line) {
        widest_ = std::max(widest_, LineAt(line).Width());
    }
    widest_ = std::max(widest_, LineAt(doc_.LineOf(caret_.pos)).Width());
    QScrollBar* horizontal = area_.horizontalScrollBar();
    const int room = area_.viewport()->width();
    const qreal caretRoom = SpaceWidth();
    // The extra space leaves room for the caret behind the widest line: 1000 + 8 in a viewport of
    // 600 gives a maximum of 408.
    horizontal->setRange(0, std::max(0, static_cast<int>(std::ceil(widest_ + caretRoom)) - room));
    horizontal->setPageStep(std::max(1, room));
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::lround(2 * caretRoom))));
}

// setValue clamps to the present ranges, so after a change that lengthens or widens the text
// UpdateScrollBars must run first.
void MemoView::EnsureCaretVisible() {
    const std::size_t line = doc_.LineOf(caret_.pos);
    const std::size_t top = TopLine();
    const auto visible = static_cast<std::size_t>(VisibleLines());
    QScrollBar* vertical = area_.verticalScrollBar();
    if (line < top) {
        vertical->setValue(static_cast<int>(line));
    } else if (line >= top + visible) {
        vertical->setValue(static_cast<int>(line - visible + 1));
    }
    // Horizontally the view jumps by a quarter of its width, so that typing
    // at its edge does not scroll at every key.
    QScrollBar* horizontal = area_.horizontalScrollBar();
    const qreal x = CaretX();
    const int room = area_.viewport()->width();
    const int left = horizontal->value();
    const qreal margin = SpaceWidth();
    if (x < left) {
        horizontal->setValue(static_cast<int>(std::floor(std::max<qreal>(0, x - room / 4))));
    } else if (x + margin > left + room) {
        // With x = 900, a margin of 8 and room 400 the view moves to 608, leaving 100 pixels free
        // to the right of the caret and its margin.
        horizontal->setValue(static_cast<int>(std::ceil(x + margin - room + room / 4)));
    }
}

void MemoView::ScrollLines(long long lines) {
    QScrollBar* bar = area_.verticalScrollBar();
    bar->setValue(static_cast<int>(std::clamp<long long>(bar->value() + lines, 0, bar->maximum())));
}

void MemoView::Repaint() { area_.viewport()->update(); }

// ---- the caret's blink ----

void MemoView::RestartBlink() {
    caretShown_ = true;
    // The flash time covers a full cycle, shown and hidden, so the timer runs at half of it. Zero
    // or less means no blinking, and the caret then stays shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (area_.hasFocus() && flash > 0) {
        // The timer's events go to the area, which has to pass them on to Blink.
        blink_.start(flash / 2, &area_);
    } else {
        blink_.stop();
    }
}

void MemoView::StopBlink() { blink_.stop(); }

bool MemoView::Blink(int timerId) {
    if (timerId != blink_.timerId()) return false;
    caretShown_ = !caretShown_;
    area_.viewport()->update(CaretRect());
    return true;
}

void MemoView::SetDropMark(std::size_t pos) {
    dropMark_ = pos;
    Repaint();
}

// ---- painting ----

void MemoView::Paint(QPaintEvent* e) {
    if (laidOut_.size() > kMaxLaidOut) ForgetLayouts();
    QPainter painter(area_.viewport());
    const QRect clip = e->rect();
    const int height = metrics_->LineHeight();
    const std::size_t top = TopLine();
    // The span is the viewport's full width even when the clip is narrower; the clip limits only
    // which lines are visited.
    const qreal left = area_.horizontalScrollBar()->value();
    const qreal right = left + area_.viewport()->width();
    const std::size_t selBegin = caret_.SelBegin();
    const std::size_t selEnd = caret_.SelEnd();
    const QPalette& colors = area_.palette();
    const std::size_t first = top + static_cast<std::size_t>(std::max(0, clip.top() / height));
    for (std::size_t line = first; line < doc_.LineCount(); ++line) {
        const long long y = static_cast<long long>(line - top) * height;
        if (y > clip.bottom()) break;
        const std::size_t start = doc_.LineStart(line);
        const std::size_t end = doc_.LineEnd(line);
        MemoSelection selection;
        if (selBegin < selEnd) {
            // Clamping cuts the selection to the line: 5 to 30 over a line at 10 to 20 gives 0 to
            // 10 with its break. A line outside the selection gets two equal ends, and the last
            // line has no break to select.
            selection.from = std::clamp(selBegin, start, end) - start;
            selection.to = std::clamp(selEnd, start, end) - start;
            selection.lineBreak = selBegin <= end && selEnd > end && end < doc_.Size();
        }
        LineAt(line).Draw(painter, QPointF(-left, static_cast<qreal>(y)), left, right, selection,
                          colors);
    }
    // Painted after the lines, so that neither text nor selection covers the caret.
    if (area_.hasFocus() && caretShown_) painter.fillRect(CaretRect(), colors.text());
    if (dropMark_ != kNoPos) {
        const std::size_t line = doc_.LineOf(dropMark_);
        const qreal x = LineAt(line).XAt(dropMark_ - doc_.LineStart(line)) - left;
        const long long row = static_cast<long long>(line) - static_cast<long long>(top);
        painter.fillRect(QRectF(x, static_cast<qreal>(row * height), 1, height), colors.text());
    }
}

}  // namespace velloran
