// The open and save dialogs: InitialDir, FileName and Execute over Qt's file
// dialog. File names are the file system's bytes.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace velloran {

class TFileDialog {
public:
    enum class Kind { Open, Save };

    TFileDialog(QWidget* owner, Kind kind) : owner_(owner), kind_(kind) {}
    virtual ~TFileDialog() = default;

    std::string InitialDir;  // folder shown first
    std::string FileName;    // proposed name; the confirmed full name after Execute

    Kind DialogKind() const { return kind_; }

    // Shows the dialog modally. True when the user confirmed a name, which
    // then stands in FileName; a cancel leaves FileName as it was.
    bool Execute();

    // Test seam: when set, Execute calls it instead of showing a dialog. The
    // hook may change FileName and returns what Execute returns.
    using ExecuteHook = std::function<bool(TFileDialog& dialog)>;
    static void SetExecuteHook(ExecuteHook hook);

private:
    QWidget* owner_;
    Kind kind_;
};

// No title, no filter, no default extension; the name of a file that does
// not exist is accepted (the load then reports it cannot open it).
class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(QWidget* owner) : TFileDialog(owner, Kind::Open) {}
};

// As the open dialog; choosing an existing file asks nothing before it is
// replaced.
class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(QWidget* owner) : TFileDialog(owner, Kind::Save) {}
};

}  // namespace velloran
