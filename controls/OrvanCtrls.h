// Unit OrvanCtrls: TMemoDrop, a memo that accepts files dropped from the
// desktop's file manager, lists their names and reports the drop.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "memo/memo.h"

// Sender, the drop point relative to the memo's client area (its viewport),
// and whether the drop fell inside that area (false: on a scroll bar or the
// frame).
using TDropFilesEvent = std::function<void(QObject* Sender, int X, int Y, bool InClient)>;

class TMemoDrop : public velloran::TMemo {
public:
    explicit TMemoDrop(QWidget* parent = nullptr);

    bool Accept() const { return FAccept; }
    void SetAccept(bool Value);

    TDropFilesEvent OnDropFiles;

    // Full names of the files of the latest drop, as file-system bytes, in
    // the order the drag source lists them. Replaced at every drop.
    std::vector<std::string> DroppedFiles;

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool TakeDragFiles(QDragMoveEvent* e);
    std::vector<std::string> TakeDropFiles(const QDropEvent* e);
    void HandleDrop(QDropEvent* e, bool inClient, std::vector<std::string> names);

    bool FAccept = false;
    bool FInViewportEvent = false;
    // The local files the drag in progress carries, as read on its enter
    // and moves; used by a drop whose own URI list arrives empty.
    std::vector<std::string> FDragFiles;
};
