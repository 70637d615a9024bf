#include "memo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "atomicfile.h"
#include "cp932codec.h"
#include "error.h"
#include "leadbyte.h"
#include "textfile.h"

namespace velloran {

namespace {


std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The display text of a memo text, decoded straight into the QString.
QString DecodeMemoText(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    const std::size_t n = cp932::DecodeLinesTo(bytes, reinterpret_cast<char16_t*>(text.data()));
    text.truncate(static_cast<qsizetype>(n));
    return text;
}

// Text that the user types, pastes or composes, as a save will write it and
// a load will show it: every character that code page 932 cannot hold
// becomes '?', and one that it holds under another form (a wave dash typed
// as U+301C) takes the form the memo shows for its bytes. So the memo never
// shows what a save would not write.
QString Representable(const QString& text) {
    const std::u16string shown = cp932::DecodeLines(cp932::EncodeLines(View(text)));
    return QString(reinterpret_cast<const QChar*>(shown.data()), static_cast<qsizetype>(shown.size()));
}

}  // namespace

// ---- line list ----

int TMemoLines::Count() const {
    const QTextDocument* doc = memo_.document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;  // length counts the separator
}

std::string TMemoLines::operator[](int i) const {
    const QTextBlock block = memo_.document()->findBlockByNumber(i);
    if (!block.isValid()) return {};
    return cp932::Encode(View(block.text()));
}

void TMemoLines::Clear() { memo_.SetText({}); }

void TMemoLines::Add(std::string_view line) {
    std::string text = memo_.Text();
    if (!text.empty() && !EndsWithLineBreak(text)) text += "\r\n";
    text.append(line);
    text += "\r\n";
    memo_.SetText(text);
}

void TMemoLines::Assign(const std::vector<std::string>& lines) { memo_.SetText(LinesToText(lines)); }

void TMemoLines::LoadFromFile(const std::string& path) {
    memo_.SetText(LoadTextFile(path, TMemo::kMaxTextBytes, LeadBytes::Cp932()));
}

void TMemoLines::SaveToFile(const std::string& path) const {
    AtomicFileWriter file(path);
    file.Write(memo_.Text());
    file.Commit();
}

// ---- memo ----

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Tab moves the focus on; Enter starts a new line
    cp932::LoadTables();
}

std::string TMemo::Text() const {
    // The raw text separates blocks with U+2029, which EncodeLines writes as CR LF.
    return cp932::EncodeLines(View(document()->toRawText()));
}

void TMemo::SetText(std::string_view bytes) {
    if (bytes.size() > kMaxTextBytes) throw Error(std::string(msg::kMemoTooLarge));
    setPlainText(DecodeMemoText(bytes));
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
    textCursor().insertText(Representable(source->text()));
    ensureCursorVisible();
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    // Shift+Enter would put a line separator inside a line: make it a plain
    // Enter, which starts a new line.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(),
                        e->isAutoRepeat(), static_cast<ushort>(e->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    const QString text = e->text();
    if (text.isEmpty() || Representable(text) == text) return QPlainTextEdit::keyPressEvent(e);
    QKeyEvent replaced(e->type(), e->key(), e->modifiers(), Representable(text), e->isAutoRepeat(),
                       static_cast<ushort>(e->count()));
    QPlainTextEdit::keyPressEvent(&replaced);
    e->setAccepted(replaced.isAccepted());
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (commit.isEmpty() || Representable(commit) == commit) return QPlainTextEdit::inputMethodEvent(e);
    QInputMethodEvent replaced(e->preeditString(), e->attributes());
    replaced.setCommitString(Representable(commit), e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    e->setAccepted(replaced.isAccepted());
}

}  // namespace velloran
