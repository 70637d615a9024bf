#include "controls/OrvanCtrls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "platform/qt/application.h"
#include "textfile/fileuri.h"

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// The names of the local files a drag carries, as the file system's bytes:
// the URI list is read as bytes and its escapes decoded by our own rule, so
// a name in EUC-JP or Shift_JIS arrives as it is on disk.
std::vector<std::string> FileNames(const QMimeData* mime) {
    if (!mime) return {};
    const QByteArray list = mime->data(kUriList);
    return velloran::FileNamesFromUriList(std::string_view(list.constData(), list.size()));
}

}  // namespace

TMemoDrop::TMemoDrop(QWidget* parent) : velloran::TMemo(parent) {}

void TMemoDrop::SetAccept(bool Value) {
    if (Value == FAccept) return;
    FAccept = Value;
    // The viewport takes drops anyway (text dragged within the editor); the
    // scroll bars and the frame take them only while files are accepted.
    setAcceptDrops(Value);
}

// Enter and move: the names are read here and kept for the drop, since a
// drag source in another Qt program offers its URI list while the drag
// moves but hands the drop nothing. An enter starts a new drag and replaces
// what an earlier one left; a move whose data arrives empty keeps what the
// enter read.
bool TMemoDrop::TakeDragFiles(QDragMoveEvent* e) {
    std::vector<std::string> names = FileNames(e->mimeData());
    if (!names.empty() || e->type() == QEvent::DragEnter) FDragFiles = std::move(names);
    if (FDragFiles.empty()) return false;
    FAccept ? e->acceptProposedAction() : e->ignore();
    return true;
}

// The drop's own names; the names kept from the drag when the drop's URI
// list arrives empty. Either way the drag is over and nothing is kept.
std::vector<std::string> TMemoDrop::TakeDropFiles(const QDropEvent* e) {
    std::vector<std::string> names;
    if (e->mimeData() && !e->mimeData()->data(kUriList).isEmpty()) {
        names = FileNames(e->mimeData());
    } else {
        names = std::move(FDragFiles);
    }
    FDragFiles.clear();
    return names;
}

// A scroll area hands drag events on to its handlers only when they come
// through the viewport; those on the scroll bars or the frame reach event()
// and would be ignored. Tell the two apart with a flag set while the
// viewport's events are dispatched.
bool TMemoDrop::viewportEvent(QEvent* e) {
    const bool outer = FInViewportEvent;
    FInViewportEvent = true;
    const bool result = velloran::TMemo::viewportEvent(e);
    FInViewportEvent = outer;
    return result;
}

bool TMemoDrop::event(QEvent* e) {
    if (!FInViewportEvent) {
        switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
                if (TakeDragFiles(static_cast<QDragMoveEvent*>(e))) return true;
                break;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(e);
                std::vector<std::string> names = TakeDropFiles(drop);
                if (!names.empty()) {
                    FAccept ? HandleDrop(drop, false, std::move(names)) : drop->ignore();
                    return true;
                }
                break;
            }
            default:
                break;
        }
    }
    return velloran::TMemo::event(e);
}

// Files are never inserted as text: a file drag is taken while files are
// accepted and refused otherwise; any other drag is the editor's.
void TMemoDrop::dragEnterEvent(QDragEnterEvent* e) {
    if (TakeDragFiles(e)) return;
    velloran::TMemo::dragEnterEvent(e);
}

void TMemoDrop::dragMoveEvent(QDragMoveEvent* e) {
    if (TakeDragFiles(e)) return;
    velloran::TMemo::dragMoveEvent(e);
}

void TMemoDrop::dropEvent(QDropEvent* e) {
    std::vector<std::string> names = TakeDropFiles(e);
    if (!names.empty()) {
        FAccept ? HandleDrop(e, true, std::move(names)) : e->ignore();
        return;
    }
    velloran::TMemo::dropEvent(e);
}

void TMemoDrop::HandleDrop(QDropEvent* e, bool inClient, std::vector<std::string> names) {
    // The drop is accepted (released) first, so it is finished whatever the
    // handler does.
    e->acceptProposedAction();

    DroppedFiles = std::move(names);
    if (!OnDropFiles) return;

    // Event positions are relative to the widget that received the event:
    // the viewport for a client drop, the memo itself otherwise.
    QPoint at = e->position().toPoint();
    if (!inClient) at = viewport()->mapFrom(this, at);
    velloran::Application::Guard([&] { OnDropFiles(this, at.x(), at.y(), inClient); });
}
