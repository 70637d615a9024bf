#include "memo/memoedit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codepage/cp932codec.h"
#include "document/cellwalk.h"
#include "memo/memoline.h"
#include "platform/error.h"
#include "platform/qt/application.h"

namespace velloran {

namespace {

// Bytes on either side of the caret that an input method sees of its line.
constexpr std::size_t kSurrounding = 1024;

// Looks at the QString's own UTF-16 units without copying them, so the string must outlive the
// view. In View(Composed(text)) the temporary lives until the end of the full expression, which
// covers the encoding call around it.
std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The code point at text[i], and where the next one begins.
char32_t CodePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    // A surrogate without its partner, also one at the very end of the text, is returned as its
    // own value, so nothing past the end is read.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    return c.unicode();
}

qsizetype NextCodePoint(const QString& text, qsizetype i) {
    // Only a surrogate pair gives a value above 0xFFFF: U+20BB7 advances by 2 units, か or a lone
    // surrogate by 1. The step is at least 1, so loops built on it end.
    return i + (CodePointAt(text, i) > 0xFFFF ? 2 : 1);
}

// The half-width voiced sound mark U+FF9E is a letter by category, not a mark, so it stays a
// character of its own; the combining U+3099 is a mark.
bool IsMark(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Text from the keyboard, an input method or another program, composed for
// code page 932, which holds no combining marks: a character and the marks
// after it become one character where Unicode composes them (か + U+3099 ->
// が). A character without marks stays as it is, so a compatibility
// ideograph or the Angstrom sign that the code page holds keeps its code
// instead of turning into its canonical twin, as a full NFC would turn it.
QString Composed(const QString& text) {
    QString out;
    qsizetype copied = 0;  // text[0, copied) is in out
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype base = NextCodePoint(text, i);
        // Extends end over the marks that follow the character at i. For "a", か, U+3099, "b", the
        // step at i = 1 has base = 2 and end = 3: "a" is copied, が is appended and copied becomes
        // 3; the "b" is added after the loop.
        qsizetype end = base;
        while (end < text.size() && IsMark(CodePointAt(text, end))) end = NextCodePoint(text, end);
        if (end > base) {
            out += QStringView(text).mid(copied, i - copied);
            out += text.mid(i, end - i).normalized(QString::NormalizationForm_C);
            copied = end;
        }
        i = end;
    }
    // A composed group sets copied to its end, which is at least 2, so 0 means that no marks were
    // found and the text can be returned as it came.
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

// Typed or composed text as memo bytes.
std::string EncodeTyped(const QString& text) { return cp932::Encode(View(Composed(text))); }

// Text from another program as memo bytes: every line break it may hold
// ("\r\n", "\r" or "\n") becomes CR LF, the rest is composed and encoded to
// code page 932 with '?' for what it cannot hold.
std::string EncodePasted(QString text) {
    // The pairs must go first: if "\r" were replaced before them, "\r\n" would become "\n\n" and
    // one line break would turn into two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return cp932::EncodeLines(View(Composed(text)));
}

// Whether a key's text is something to insert: no control characters (those
// come with Ctrl and with keys handled on their own, as Enter and Tab).
bool IsTypedText(const QString& text) {
    // Keys such as Shift alone carry no text and so have nothing to insert.
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Rejects 0x00 to 0x1F and 0x7F to 0x9F. One such unit rejects the whole text, so
        // Backspace, Enter and Tab do not count as typing even where their key events carry a
        // character.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return false;
    }
    return true;
}

// Shift and the keypad flag do not count, so capitals, Shift+Enter and digits from the keypad
// still pass as plain keys.
bool HasCommandModifier(const QKeyEvent* e) {
    return e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// The caret's movements, by the standard keys that move and that select.
enum class Step {
    kPrevChar,
    kNextChar,
    kPrevWord,
    kNextWord,
    kLineStart,
    kLineEnd,
    kDocStart,
    kDocEnd,
    kPrevLine,
    kNextLine,
    kPrevPage,
    kNextPage,
};
// One caret movement with its two key bindings: move drops the selection, select keeps the anchor
// and extends it.
struct Movement {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Step step;
};
// HandleKey and IsEditingKey both walk this table, so a movement added here is claimed from the
// window's shortcuts and carried out alike. HandleKey also needs a case for a new Step.
constexpr Movement kMovements[] = {
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::kPrevChar},
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::kNextChar},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::kPrevWord},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::kNextWord},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::kLineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::kLineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::kDocStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::kDocEnd},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::kPrevLine},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::kNextLine},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::kPrevPage},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::kNextPage},
};

// The editing commands by key: the platform's standard keys, and the
// combinations named for both Windows and X11 (Shift+Delete, Ctrl+Insert,
// Shift+Insert, Ctrl+Y and Ctrl+Shift+Z) wherever the platform leaves them out.
enum class Command { kNone, kCopy, kCut, kPaste, kUndo, kRedo, kSelectAll };

Command CommandOf(QKeyEvent* e) {
    // The combinations below are compared with ==, so other modifiers must be absent. The keypad
    // flag is masked out first, or Ctrl+Insert on the keypad would not count as a copy.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (e->matches(QKeySequence::Copy) || (key == Qt::Key_Insert && mods == Qt::ControlModifier))
        return Command::kCopy;
    if (e->matches(QKeySequence::Cut) || (key == Qt::Key_Delete && mods == Qt::ShiftModifier))
        return Command::kCut;
    if (e->matches(QKeySequence::Paste) || (key == Qt::Key_Insert && mods == Qt::ShiftModifier))
        return Command::kPaste;
    if (e->matches(QKeySequence::Redo) || (key == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
        return Command::kRedo;
    if (e->matches(QKeySequence::Undo)) return Command::kUndo;
    if (e->matches(QKeySequence::SelectAll)) return Command::kSelectAll;
    return Command::kNone;
}

// Key_Return is the main key and Key_Enter the one on the keypad.
bool IsEnter(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !HasCommandModifier(e);
}

// Selected bytes on the clipboard or as the primary selection: exact under
// our own type; for other programs the text as the memo shows it, lines
// ending in "\n". The text is decoded each time one asks for it and kept by
// no one but the asker (the X11 transfer holds it until it is sent), so that
// owning the clipboard costs the bytes alone; and the bytes are an
// implicitly shared array, so that the clipboard and the primary selection
// holding one selection hold its bytes once.
class SelectedBytes : public QMimeData {
public:
    explicit SelectedBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}

    const QByteArray& Bytes() const { return bytes_; }

    QStringList formats() const override {
        return {QString::fromLatin1(MemoEditor::kBytesMimeType), QStringLiteral("text/plain")};
    }
    // Answers from formats(), so the types announced, tested for and delivered by retrieveData
    // must be kept the same.
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType as) const override {
        if (type == QLatin1String(MemoEditor::kBytesMimeType)) return bytes_;
        if (type != QLatin1String("text/plain")) return {};
        const std::string_view bytes(bytes_.constData(), static_cast<std::size_t>(bytes_.size()));
        if (as.id() == QMetaType::QString) {
            QString text(bytes_.size(), Qt::Uninitialized);
            text.resize(static_cast<qsizetype>(
                cp932::DecodeLinesTo(bytes, reinterpret_cast<char16_t*>(text.data()))));
            return text;
        }
        // Other programs take UTF-8: written straight from the bytes. Room
        // for the most it can take; the pages it does not write are never
        // touched, so they cost no memory.
        QByteArray text(3 * bytes_.size(), Qt::Uninitialized);
        text.resize(static_cast<qsizetype>(cp932::DecodeLinesUtf8To(bytes, text.data())));
        return text;
    }

private:
    QByteArray bytes_;
};

// Whether a drag carries text the memo can take.
bool HasText(const QMimeData* data) {
    // Makes the same two tests as BytesOf, so a drag is accepted for the kinds of data that a drop
    // can insert, without fetching or encoding the data at each move.
    return data->hasFormat(QString::fromLatin1(MemoEditor::kBytesMimeType)) || data->hasText();
}

}  // namespace

MemoEditor::MemoEditor(QWidget& widget, ByteDocument& doc, MemoCaret& caret, MemoView& view,
                       const MemoAnnouncer& announcer, std::function<void()> inputChanged)
    : widget_(widget),
      doc_(doc),
      caret_(caret),
      view_(view),
      announcer_(announcer),
      inputChanged_(std::move(inputChanged)) {}

// ---- text ----

void MemoEditor::SetText(std::string&& bytes) {
    // The test comes before Assign, so a refused text leaves the document, history and caret
    // untouched. A text of exactly 2^30 bytes is accepted. The limit lies below 2^31, so byte
    // counts within it fit the int offsets given to screen readers.
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    doc_.Assign(std::move(bytes));
    TextReplaced();
}

void MemoEditor::SetText(std::string&& bytes, std::vector<std::uint32_t>&& lineStarts) {
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    doc_.Assign(std::move(bytes), std::move(lineStarts), ByteDocument::Breaks::kPaired);
    TextReplaced();
}

void MemoEditor::RewriteText(const std::function<void(ByteDocument&)>& rewrite) {
    rewrite(doc_);
    TextReplaced();
}

void MemoEditor::TextReplaced() {
    // Recorded edits hold offsets into the old text, and so does the caret, which might now lie
    // beyond the end. Both are reset before the view is told, so nothing is drawn from an old
    // position.
    history_.Clear();
    caret_.pos = caret_.anchor = 0;
    column_ = -1;
    view_.TextReplaced();
    DocumentChanged();
}

void MemoEditor::AppendLine(std::string_view line) {
    // A text that does not end with a line break gets one before the line.
    const std::size_t size = doc_.Size();
    // An empty text needs no break, and a lone "\r" or "\n" at the end does not count as one.
    // Appending "cd" to "ab" adds "\r\ncd\r\n", 6 bytes; appending it to "ab\r\n" adds 4.
    const bool needsBreak = size > 0 && !(size >= 2 && doc_.Bytes(size - 2, 2) == "\r\n");
    const std::size_t extra = line.size() + (needsBreak ? 4 : 2);
    if (doc_.Size() + extra > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    std::string bytes;
    bytes.reserve(extra);
    if (needsBreak) bytes += "\r\n";
    bytes.append(line);
    bytes += "\r\n";
    // The line and its breaks go in with one insertion. As it happens at the end, the caret and
    // anchor keep valid offsets and stay where they are.
    doc_.Insert(doc_.Size(), bytes);
    // A change made through the line list, as a replaced text, starts a fresh history.
    history_.Clear();
    DocumentChanged();
}

void MemoEditor::SetSelection(std::size_t anchor, std::size_t caret) {
    // Offsets beyond the text are cut to its end. The anchor is set first because MoveCaret, told
    // to extend, leaves it alone; the caret may lie before it.
    caret_.anchor = cells::Snap(doc_, std::min(anchor, doc_.Size()), false);
    MoveCaret(cells::Snap(doc_, std::min(caret, doc_.Size()), false), true);
}

std::string MemoEditor::SelText() const {
    // SelBegin and SelEnd are used instead of anchor and pos because the selection may have been
    // made backwards. Without a selection the length is 0 and the result empty.
    return doc_.Bytes(caret_.SelBegin(), caret_.SelEnd() - caret_.SelBegin());
}

// ---- editing ----

void MemoEditor::Replace(std::size_t pos, std::size_t length, std::string_view bytes,
                         EditKind kind) {
    if (doc_.Size() - length + bytes.size() > kMaxTextBytes) {
        throw Error(std::string(msg::kMemoTooLarge));
    }
    if (length == 0 && bytes.empty()) return;
    EditHistory::Edit edit{pos, doc_.Bytes(pos, length), std::string(bytes)};
    // The insertion first: it is the step that may fail, and then nothing changed.
    doc_.Insert(pos + length, bytes);
    doc_.Erase(pos, length);
    history_.Record(std::move(edit), kind == EditKind::kTyping);
    caret_.pos = caret_.anchor = cells::Snap(doc_, pos + bytes.size(), true);
    column_ = -1;
    DocumentChanged();
}

void MemoEditor::DocumentChanged() {
    view_.UpdateScrollBars();
    view_.EnsureCaretVisible();
    view_.RestartBlink();
    view_.Repaint();
    inputChanged_();
    announcer_.CaretMoved(caret_, false);
}

void MemoEditor::InsertBytes(std::string_view bytes, EditKind kind) {
    Replace(caret_.SelBegin(), caret_.SelEnd() - caret_.SelBegin(), bytes, kind);
}

void MemoEditor::DeleteCharacter(bool forward, bool word) {
    // A selection takes precedence over direction and word: it alone is deleted, and as a command
    // rather than as typing.
    if (caret_.HasSelection()) return ClearSelection();
    // One end of the range is the caret, the other its neighbour in the wanted direction. Where
    // both are equal, Replace gets a length of 0 and returns without a change.
    const std::size_t from =
        forward ? caret_.pos
                : (word ? cells::PrevWord(doc_, caret_.pos) : cells::Prev(doc_, caret_.pos));
    const std::size_t to =
        forward ? (word ? cells::NextWord(doc_, caret_.pos) : cells::Next(doc_, caret_.pos))
                : caret_.pos;
    Replace(from, to - from, {}, EditKind::kTyping);
}

void MemoEditor::ClearSelection() {
    if (caret_.HasSelection()) InsertBytes({}, EditKind::kCommand);
}

void MemoEditor::SelectAll() {
    caret_.anchor = 0;
    caret_.pos = doc_.Size();
    history_.CloseRun();
    view_.Repaint();
    inputChanged_();
    announcer_.CaretMoved(caret_, true);
    OfferSelection();
}

void MemoEditor::Undo() {
    // The history changes the document itself and returns where the caret belongs, or nothing when
    // there is no step to undo; then nothing is redrawn. The edit may span lines, so all layouts
    // are dropped.
    if (const auto pos = history_.Undo(doc_)) {
        caret_.pos = caret_.anchor = cells::Snap(doc_, *pos, true);
        DocumentChanged();
    }
}

void MemoEditor::Redo() {
    // Works as Undo does, with the position that the redone edit gives.
    if (const auto pos = history_.Redo(doc_)) {
        caret_.pos = caret_.anchor = cells::Snap(doc_, *pos, true);
        DocumentChanged();
    }
}

// ---- clipboard ----

QMimeData* MemoEditor::MimeOfSelection() const {
    const std::size_t begin = caret_.SelBegin();
    const std::size_t n = caret_.SelEnd() - begin;
    // The clipboard or the primary selection may already hold these bytes:
    // share them.
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection()) continue;
        const auto* held = dynamic_cast<const SelectedBytes*>(clipboard->mimeData(mode));
        if (held && static_cast<std::size_t>(held->Bytes().size()) == n &&
            doc_.Matches(begin, {held->Bytes().constData(), n})) {
            return new SelectedBytes(held->Bytes());
        }
    }
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    char* out = bytes.data();
    doc_.ForEachPiece(begin, n, [&out](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    });
    return new SelectedBytes(std::move(bytes));
}

std::optional<std::string> MemoEditor::BytesOf(const QMimeData* data) {
    if (!data) return std::nullopt;
    const QString bytesType = QString::fromLatin1(kBytesMimeType);
    // Our own type comes first, so bytes copied from a memo are inserted unchanged, without a way
    // through Unicode that might not give the same bytes back.
    if (data->hasFormat(bytesType)) return data->data(bytesType).toStdString();
    if (data->hasText()) return EncodePasted(data->text());
    return std::nullopt;
}

void MemoEditor::CopyToClipboard() {
    if (caret_.HasSelection()) QGuiApplication::clipboard()->setMimeData(MimeOfSelection());
}

void MemoEditor::CutToClipboard() {
    if (!caret_.HasSelection()) return;
    // The copy must come first, as SelText reads the bytes from the document that the next step
    // deletes them from.
    CopyToClipboard();
    ClearSelection();
}

void MemoEditor::PasteFromClipboard() {
    // BytesOf accepts a null pointer, so a clipboard without data inserts nothing and leaves the
    // selection alone.
    if (const auto bytes = BytesOf(QGuiApplication::clipboard()->mimeData())) {
        InsertBytes(*bytes, EditKind::kCommand);
    }
}

void MemoEditor::OfferSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (caret_.HasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(MimeOfSelection(), QClipboard::Selection);
    }
}

// ---- caret ----

void MemoEditor::MoveCaret(std::size_t pos, bool extend, bool keepColumn) {
    const bool selectionChanged = extend || caret_.HasSelection();
    caret_.pos = pos;
    if (!extend) caret_.anchor = pos;
    if (!keepColumn) column_ = -1;
    history_.CloseRun();
    view_.UpdateScrollBars();
    view_.EnsureCaretVisible();
    view_.RestartBlink();
    view_.Repaint();
    inputChanged_();
    announcer_.CaretMoved(caret_, selectionChanged);
}

void MemoEditor::MoveByLines(long long lines, bool extend) {
    // Signed numbers let line + lines fall below 0 before it is clamped, which unsigned line
    // numbers could not.
    const long long last = static_cast<long long>(doc_.LineCount()) - 1;
    const long long line = static_cast<long long>(doc_.LineOf(caret_.pos));
    const long long target = std::clamp(line + lines, 0LL, last);
    // The x is taken from the caret once and then kept, so moving down through a short line and on
    // to a long one returns to the first column.
    if (column_ < 0) column_ = view_.CaretX();
    const std::size_t start = doc_.LineStart(static_cast<std::size_t>(target));
    std::size_t pos = start + view_.LineAt(static_cast<std::size_t>(target)).OffsetAt(column_);
    // A page beyond either end goes to that end.
    if (std::abs(lines) > 1 && line + lines > last) pos = doc_.Size();
    if (std::abs(lines) > 1 && line + lines < 0) pos = 0;
    MoveCaret(pos, extend, true);
}

// ---- keys ----

bool MemoEditor::HandleKey(QKeyEvent* e) {
    // Commands are tried first, then movements, then deletion and typing. A command key counts as
    // handled even when it has nothing to do, such as a copy without a selection.
    switch (CommandOf(e)) {
        case Command::kCopy:
            CopyToClipboard();
            return true;
        case Command::kCut:
            CutToClipboard();
            return true;
        case Command::kPaste:
            PasteFromClipboard();
            return true;
        case Command::kUndo:
            Undo();
            return true;
        case Command::kRedo:
            Redo();
            return true;
        case Command::kSelectAll:
            SelectAll();
            return true;
        case Command::kNone:
            break;
    }
    for (const Movement& m : kMovements) {
        // The selecting key is tried before the moving one, and a match of either ends the search.
        const bool extend = e->matches(m.select);
        if (!extend && !e->matches(m.move)) continue;
        const std::size_t line = doc_.LineOf(caret_.pos);
        const long long page = view_.VisibleLines();
        switch (m.step) {
            case Step::kPrevChar:
                // Without Shift, a selection collapses to its near edge instead of moving by a
                // character: from bytes 4 to 9, Left goes to 4 and Right to 9.
                MoveCaret(caret_.HasSelection() && !extend ? caret_.SelBegin()
                                                           : cells::Prev(doc_, caret_.pos),
                          extend);
                break;
            case Step::kNextChar:
                MoveCaret(caret_.HasSelection() && !extend ? caret_.SelEnd()
                                                           : cells::Next(doc_, caret_.pos),
                          extend);
                break;
            case Step::kPrevWord:
                MoveCaret(cells::PrevWord(doc_, caret_.pos), extend);
                break;
            case Step::kNextWord:
                MoveCaret(cells::NextWord(doc_, caret_.pos), extend);
                break;
            case Step::kLineStart:
                MoveCaret(doc_.LineStart(line), extend);
                break;
            case Step::kLineEnd:
                MoveCaret(doc_.LineEnd(line), extend);
                break;
            case Step::kDocStart:
                MoveCaret(0, extend);
                break;
            case Step::kDocEnd:
                MoveCaret(doc_.Size(), extend);
                break;
            case Step::kPrevLine:
                MoveByLines(-1, extend);
                break;
            case Step::kNextLine:
                MoveByLines(1, extend);
                break;
            case Step::kPrevPage:
            case Step::kNextPage: {
                // The view moves by a page, and the caret with it.
                const long long lines = m.step == Step::kNextPage ? page : -page;
                // Scrolls before the caret moves, so that the caret keeps about the same height in
                // the window; MoveByLines then brings it into view if needed.
                view_.ScrollLines(lines);
                MoveByLines(lines, extend);
                break;
            }
        }
        // Only a movement that extends offers the selection; a plain one leaves the primary
        // selection as it was.
        if (extend) OfferSelection();
        return true;
    }
    if (e->matches(QKeySequence::Delete)) {
        DeleteCharacter(true, false);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        DeleteCharacter(true, true);
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        DeleteCharacter(false, true);
    } else if (e->key() == Qt::Key_Backspace && !HasCommandModifier(e)) {
        DeleteCharacter(false, false);
    } else if (IsEnter(e)) {
        // Enter and Shift+Enter alike start a new line.
        InsertBytes("\r\n", EditKind::kTyping);
    } else if (IsTypedText(e->text()) && !HasCommandModifier(e)) {
        // The text of one key event may hold several characters; they go in as one edit.
        InsertBytes(EncodeTyped(e->text()), EditKind::kTyping);
    } else {
        return false;
    }
    return true;
}

bool MemoEditor::IsEditingKey(QKeyEvent* e) const {
    // Follows the tests of HandleKey and must be kept in step with it, or a shortcut of the window
    // could take a key that the memo handles.
    if (CommandOf(e) != Command::kNone) return true;
    for (const Movement& m : kMovements) {
        if (e->matches(m.move) || e->matches(m.select)) return true;
    }
    for (auto key :
         {QKeySequence::Delete, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord}) {
        if (e->matches(key)) return true;
    }
    // Comes after the standard keys, many of which use Ctrl themselves. Past this point a key with
    // Ctrl, Alt or Meta is not text.
    if (HasCommandModifier(e)) return false;
    return e->key() == Qt::Key_Backspace || IsEnter(e) || IsTypedText(e->text());
}

// ---- input method ----

void MemoEditor::InputMethod(QInputMethodEvent* e) {
    // The preedit is only shown by the view and enters the document when committed. It is updated
    // before the commit because Replace asks the view whether there is one.
    view_.SetPreedit(e->preeditString(), e->attributes());
    const QString commit = e->commitString();
    // An empty commit with a replacement length is a plain deletion and must get through too.
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        // Replace throws when the text would grow too large, and Qt does not support exceptions
        // passing through its event handling.
        Application::Guard([&] {
            std::size_t from = caret_.SelBegin();
            std::size_t to = caret_.SelEnd();
            // A selection is replaced whatever range the event gives. Otherwise a start of -2 with
            // a length of 2 moves from back two characters and to forward again to the caret, so
            // the commit replaces those two.
            if (!caret_.HasSelection() &&
                (e->replacementStart() != 0 || e->replacementLength() > 0)) {
                // The replaced range counts characters from the caret.
                for (int i = e->replacementStart(); i < 0; ++i) from = cells::Prev(doc_, from);
                for (int i = 0; i < e->replacementStart(); ++i) from = cells::Next(doc_, from);
                to = from;
                for (int i = 0; i < e->replacementLength(); ++i) to = cells::Next(doc_, to);
            }
            Replace(from, to - from, EncodeTyped(commit), EditKind::kTyping);
        });
    }
    // Repeated here because an event that changes only the preedit never reaches Replace.
    view_.UpdateScrollBars();
    view_.EnsureCaretVisible();
    view_.Repaint();
    inputChanged_();
    e->accept();
}

std::optional<QVariant> MemoEditor::InputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the caret's line, or the part of a long line
    // around the caret.
    const auto surrounding = [this] {
        const std::size_t line = doc_.LineOf(caret_.pos);
        const std::size_t start = doc_.LineStart(line);
        const std::size_t end = doc_.LineEnd(line);
        const std::size_t from = caret_.pos - start > kSurrounding
                                     ? cells::Snap(doc_, caret_.pos - kSurrounding, true)
                                     : start;
        const std::size_t to = end - caret_.pos > kSurrounding
                                   ? cells::Snap(doc_, caret_.pos + kSurrounding, false)
                                   : end;
        return std::pair{from, to};
    };
    const auto cellsBetween = [this](std::size_t from, std::size_t to) {
        return static_cast<int>(cp932::Decode(doc_.Bytes(from, to - from)).size());
    };
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImFont:
            return widget_.font();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle:
            return QRectF(view_.CaretRect().translated(view_.ViewportPos()));
        case Qt::ImSurroundingText: {
            const auto [from, to] = surrounding();
            return QString::fromStdU16String(cp932::Decode(doc_.Bytes(from, to - from)));
        }
        case Qt::ImCursorPosition: {
            const auto [from, to] = surrounding();
            return cellsBetween(from, caret_.pos);
        }
        case Qt::ImAnchorPosition: {
            const auto [from, to] = surrounding();
            return cellsBetween(from, std::clamp(caret_.anchor, from, to));
        }
        case Qt::ImCurrentSelection:
            return caret_.SelEnd() - caret_.SelBegin() > kSurrounding * 64
                       ? QString()
                       : QString::fromStdU16String(cp932::DecodeLines(SelText()));
        case Qt::ImTextBeforeCursor: {
            const auto [from, to] = surrounding();
            return QString::fromStdU16String(cp932::Decode(doc_.Bytes(from, caret_.pos - from)));
        }
        case Qt::ImTextAfterCursor: {
            const auto [from, to] = surrounding();
            return QString::fromStdU16String(cp932::Decode(doc_.Bytes(caret_.pos, to - caret_.pos)));
        }
        default:
            return std::nullopt;
    }
}

// ---- mouse, menu, drops ----

void MemoEditor::MousePress(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) return PastePrimarySelection(e);
    if (e->button() != Qt::LeftButton) return;
    // With Shift the anchor stays and the selection reaches to the click.
    MoveCaret(view_.PosAtPoint(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    mouseSelecting_ = true;
}

void MemoEditor::MouseMove(QMouseEvent* e) {
    // The view follows the pointer past its edges, as it follows the caret.
    if (mouseSelecting_ && (e->buttons() & Qt::LeftButton)) {
        MoveCaret(view_.PosAtPoint(e->position().toPoint()), true);
    }
}

void MemoEditor::MouseRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    mouseSelecting_ = false;
    // The selection is offered once the button is up, not at every step of the drag.
    OfferSelection();
}

void MemoEditor::MouseDoubleClick(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const cells::Range word = cells::WordAt(doc_, view_.PosAtPoint(e->position().toPoint()));
    // The anchor goes to the word's start and the caret to its end, so extending by keys
    // afterwards moves the end.
    caret_.anchor = word.begin;
    MoveCaret(word.end, true);
    OfferSelection();
}

// A middle click pastes the primary selection at the click point, as every
// X11 text widget does: another program's text encoded as a paste from the
// clipboard is, ours with its exact bytes.
void MemoEditor::PastePrimarySelection(QMouseEvent* e) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return;
    // The position under the pointer is fixed before anything changes the text or scrolls the
    // view.
    const std::size_t at = view_.PosAtPoint(e->position().toPoint());
    Application::Guard([&] {
        if (const auto bytes = BytesOf(clipboard->mimeData(QClipboard::Selection))) {
            // Moves only once there is something to paste. Dropping the selection here makes
            // InsertBytes insert at the click instead of replacing the selected text.
            MoveCaret(at, false);
            InsertBytes(*bytes, EditKind::kCommand);
        }
    });
}

QMenu* MemoEditor::CreateContextMenu() {
    auto* menu = new QMenu(&widget_);
    // Qt's own text widgets' labels, so that Qt's translations name them.
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    const auto add = [&](const char* label, QKeySequence::StandardKey key, bool enabled,
                         void (MemoEditor::*command)()) {
        QString text = QCoreApplication::translate("QWidgetTextControl", label);
        if (shortcuts && key != QKeySequence::UnknownKey) {
            // A tab in a menu text sets off the shortcut, which QMenu shows in a column of its
            // own.
            text += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(enabled);
        // With the widget as context, the connection ends when the widget is destroyed. Each
        // command runs under Guard, as a paste may throw for its size.
        QObject::connect(action, &QAction::triggered, &widget_,
                         [this, command] { Application::Guard([&] { (this->*command)(); }); });
    };
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // Tests what BytesOf would accept without fetching or encoding the data just to open a menu.
    const bool canPaste = clipboard && (clipboard->hasFormat(QString::fromLatin1(kBytesMimeType)) ||
                                        clipboard->hasText());
    add("&Undo", QKeySequence::Undo, CanUndo(), &MemoEditor::Undo);
    add("&Redo", QKeySequence::Redo, CanRedo(), &MemoEditor::Redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, caret_.HasSelection(), &MemoEditor::CutToClipboard);
    add("&Copy", QKeySequence::Copy, caret_.HasSelection(), &MemoEditor::CopyToClipboard);
    add("&Paste", QKeySequence::Paste, canPaste, &MemoEditor::PasteFromClipboard);
    add("Delete", QKeySequence::UnknownKey, caret_.HasSelection(), &MemoEditor::ClearSelection);
    menu->addSeparator();
    // Enabled while the selection is smaller than the text, so it is off for an empty text (0 < 0)
    // and once everything is selected.
    add("Select All", QKeySequence::SelectAll, caret_.SelEnd() - caret_.SelBegin() < doc_.Size(),
        &MemoEditor::SelectAll);
    return menu;
}

// The release of the button may go elsewhere once the focus is lost, and a later move must not go
// on selecting.
void MemoEditor::FocusOut() { mouseSelecting_ = false; }

void MemoEditor::DragEnter(QDragEnterEvent* e) {
    HasText(e->mimeData()) ? e->acceptProposedAction() : e->ignore();
}

void MemoEditor::DragMove(QDragMoveEvent* e) {
    if (!HasText(e->mimeData())) return e->ignore();
    e->acceptProposedAction();
    view_.SetDropMark(view_.PosAtPoint(e->position().toPoint()));
}

void MemoEditor::DragLeave() { view_.SetDropMark(MemoView::kNoPos); }

void MemoEditor::Drop(QDropEvent* e) {
    // Qt sends no leave event after a drop, so the mark is removed here.
    view_.SetDropMark(MemoView::kNoPos);
    const std::size_t at = view_.PosAtPoint(e->position().toPoint());
    Application::Guard([&] {
        if (const auto bytes = BytesOf(e->mimeData())) {
            e->acceptProposedAction();
            // Puts caret and anchor together at the drop point, so the dropped text is inserted
            // there and an existing selection is not overwritten.
            caret_.pos = caret_.anchor = at;
            InsertBytes(*bytes, EditKind::kCommand);
        }
    });
    // Needed also when nothing was inserted, so that the removed drop mark disappears from the
    // screen.
    view_.Repaint();
}

}  // namespace velloran
