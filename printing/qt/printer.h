// The printer object and the print dialog. The program has one printer
// object: it takes the system's default printer when printing is first
// asked for, and the printer and settings confirmed in the print dialog
// from then on.
#pragma once

#include <QPrinter>
#include <functional>
#include <memory>

class QWidget;

namespace velloran {

class TPrinter {
public:
    // The one printer object, created at first use.
    static TPrinter& Instance();

    // The current printer with its settings (copies included).
    QPrinter& Printer();
    // Whether the object has taken a printer yet.
    bool HasPrinter() const { return printer_ != nullptr; }

    // A job of this program is open.
    bool Printing = false;

private:
    std::unique_ptr<QPrinter> printer_;
};

// The print dialog: the user picks the printer, its settings and the number
// of copies. No print to file, no page range, no selection: the whole memo
// is always printed.
class TPrintDialog {
public:
    explicit TPrintDialog(QWidget* owner) : owner_(owner) {}

    // Shows the dialog with the printer object's current printer. True when
    // confirmed: the printer object then holds the chosen printer and
    // settings. Throws Error "ﾃﾞﾌｫﾙﾄ ﾌﾟﾘﾝﾀが存在しません", without showing
    // anything, when the printer object has no printer yet and the system
    // has no default printer, and "印刷中" when the dialog is confirmed while
    // a job of this program is open (the open job goes on unchanged).
    bool Execute();

    // Test seam: when set, Execute calls it with the printer instead of
    // showing the dialog; the hook may change the printer's settings and
    // returns what Execute returns.
    using ExecuteHook = std::function<bool(QPrinter& printer)>;
    static void SetExecuteHook(ExecuteHook hook);

private:
    QWidget* owner_;
};

}  // namespace velloran
