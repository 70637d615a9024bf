// The memo: a plain-text editor that holds a byte string in code page 932
// losslessly, and its line list. The text's lines are the editor's blocks
// (the memo never wraps); lines are separated by CR LF in the byte text.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

class TMemo;

// The memo's line list.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}

    // Number of lines; a final empty line after a trailing line break does
    // not count.
    int Count() const;
    // Line i (from 0) as bytes, without its line break, whole however long.
    std::string operator[](int i) const;
    // Empties the memo.
    void Clear();
    // Appends line followed by a line break.
    void Add(std::string_view line);
    // Replaces all lines: the memo's text becomes each line followed by CR LF.
    void Assign(const std::vector<std::string>& lines);
    // Loads the memo from a text file; throws velloran::Error, leaving the
    // memo as it was.
    void LoadFromFile(const std::string& path);
    // Writes the memo's text to a file, replacing it only once every byte is
    // written; throws velloran::Error, leaving an existing file as it was.
    void SaveToFile(const std::string& path) const;

private:
    TMemo& memo_;
};

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);

    // The largest text, in bytes, that the memo takes. Larger texts are
    // refused with the memo's size message.
    static constexpr std::size_t kMaxTextBytes = std::size_t{128} << 20;

    // The text as bytes: the lines joined by CR LF.
    std::string Text() const;
    // Replaces the whole text in one piece; throws velloran::Error when the
    // text is larger than the memo takes, and then keeps its previous text.
    void SetText(std::string_view bytes);

    TMemoLines& Lines() { return lines_; }
    const TMemoLines& Lines() const { return lines_; }

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    TMemoLines lines_{*this};
};

}  // namespace velloran
