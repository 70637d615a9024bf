/*
 * Execute hands the call to one hook shared by all dialogs when it is set; otherwise it fills a
 * fresh QFileDialog from the public fields and writes the confirmed name back to FileName.
 */
#include "platform/qt/dialogs.h"

#include <QFile>
#include <QFileDialog>

namespace velloran {

namespace {
// Built on first call, so it exists even for a caller that runs during static initialisation.
TFileDialog::ExecuteHook& Hook() {
    static TFileDialog::ExecuteHook hook;
    return hook;
}
}  // namespace

void TFileDialog::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

bool TFileDialog::Execute() {
    if (Hook()) return Hook()(*this);

    QFileDialog dialog(owner_);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind_ == Kind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (!InitialDir.empty()) dialog.setDirectory(QFile::decodeName(InitialDir.c_str()));
    if (!FileName.empty()) dialog.selectFile(QFile::decodeName(FileName.c_str()));

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    // Reached only after both early returns, so FileName changes on a confirmed choice alone.
    FileName = QFile::encodeName(chosen.first()).toStdString();
    return true;
}

}  // namespace velloran
