#include "printing/qt/printer.h"

#include <QPrintDialog>
#include <QPrinterInfo>

#include "platform/error.h"

namespace velloran {

namespace {
TPrintDialog::ExecuteHook& Hook() {
    static TPrintDialog::ExecuteHook hook;
    return hook;
}
}  // namespace

TPrinter& TPrinter::Instance() {
    static TPrinter printer;
    return printer;
}

QPrinter& TPrinter::Printer() {
    // A QPrinter made without a printer name takes the system's default.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TPrintDialog::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

bool TPrintDialog::Execute() {
    TPrinter& object = TPrinter::Instance();
    if (!object.HasPrinter() && QPrinterInfo::defaultPrinter().isNull())
        throw Error(std::string(msg::kNoDefaultPrinter));
    QPrinter& current = object.Printer();

    // While a listing prints, its printer must not change under it: the
    // dialog then works on a scratch copy, and confirming it is refused.
    QPrinter scratch(QPrinter::HighResolution);
    QPrinter& printer = object.Printing ? scratch : current;
    if (object.Printing) scratch.setPrinterName(current.printerName());

    bool confirmed = false;
    if (Hook()) {
        confirmed = Hook()(printer);
    } else {
        QPrintDialog dialog(&printer, owner_);
        dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        confirmed = dialog.exec() == QDialog::Accepted;
    }
    if (confirmed && object.Printing) throw Error(std::string(msg::kPrinting));
    return confirmed;
}

}  // namespace velloran
