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

// Text that the user types, pastes or composes: every character that code
// page 932 cannot hold becomes '?' here, where the user sees it, rather than
// silently at the next save.
QString Representable(const QString& text) {
    if (cp932::CountUnrepresentable(View(text)) == 0) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += QChar(cp932::kReplacement);  // a pair is one character
            ++i;
        } else if (c == QChar('\n') || cp932::IsRepresentable(c.unicode())) {
            out += c;
        } else {
            out += QChar(cp932::kReplacement);
        }
    }
    return out;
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
    const QString text = e->text();
    if (text.isEmpty() || cp932::CountUnrepresentable(View(text)) == 0)
        return QPlainTextEdit::keyPressEvent(e);
    QKeyEvent replaced(e->type(), e->key(), e->modifiers(), Representable(text), e->isAutoRepeat(),
                       static_cast<ushort>(e->count()));
    QPlainTextEdit::keyPressEvent(&replaced);
    e->setAccepted(replaced.isAccepted());
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (commit.isEmpty() || cp932::CountUnrepresentable(View(commit)) == 0)
        return QPlainTextEdit::inputMethodEvent(e);
    QInputMethodEvent replaced(e->preeditString(), e->attributes());
    replaced.setCommitString(Representable(commit), e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    e->setAccepted(replaced.isAccepted());
}

}  // namespace velloran
