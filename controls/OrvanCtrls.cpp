#include "OrvanCtrls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "qt/application.h"

TMemoDrop::TMemoDrop(QWidget* parent) : velloran::TMemo(parent) {}

void TMemoDrop::SetAccept(bool Value) {
    if (Value == FAccept) return;
    FAccept = Value;
    // The viewport takes drops anyway (text dragged within the editor); the
    // scroll bars and the frame take them only while files are accepted.
    setAcceptDrops(Value);
}

bool TMemoDrop::HasFiles(const QDropEvent* e) {
    if (!e->mimeData()->hasUrls()) return false;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

// A scroll area hands drag events on to its handlers only when they come
// through the viewport; those on the scroll bars or the frame reach event()
// and would be ignored. Tell the two apart with a flag set while the
// viewport's events are dispatched.
bool TMemoDrop::viewportEvent(QEvent* e) {
    const bool outer = inViewportEvent_;
    inViewportEvent_ = true;
    const bool result = velloran::TMemo::viewportEvent(e);
    inViewportEvent_ = outer;
    return result;
}

bool TMemoDrop::event(QEvent* e) {
    if (!inViewportEvent_) {
        switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(e);
                if (HasFiles(drag)) {
                    FAccept ? drag->acceptProposedAction() : drag->ignore();
                    return true;
                }
                break;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(e);
                if (HasFiles(drop)) {
                    FAccept ? HandleDrop(drop, false) : drop->ignore();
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
    if (HasFiles(e)) {
        FAccept ? e->acceptProposedAction() : e->ignore();
        return;
    }
    velloran::TMemo::dragEnterEvent(e);
}

void TMemoDrop::dragMoveEvent(QDragMoveEvent* e) {
    if (HasFiles(e)) {
        FAccept ? e->acceptProposedAction() : e->ignore();
        return;
    }
    velloran::TMemo::dragMoveEvent(e);
}

void TMemoDrop::dropEvent(QDropEvent* e) {
    if (HasFiles(e)) {
        FAccept ? HandleDrop(e, true) : e->ignore();
        return;
    }
    velloran::TMemo::dropEvent(e);
}

void TMemoDrop::HandleDrop(QDropEvent* e, bool inClient) {
    // The drop is accepted (released) first, so it is finished whatever the
    // handler does.
    e->acceptProposedAction();

    DroppedFiles.clear();
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) DroppedFiles.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    if (!OnDropFiles) return;

    // Event positions are relative to the widget that received the event:
    // the viewport for a client drop, the memo itself otherwise.
    QPoint at = e->position().toPoint();
    if (!inClient) at = viewport()->mapFrom(this, at);
    velloran::Application::Guard([&] { OnDropFiles(this, at.x(), at.y(), inClient); });
}
