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
    // Drops on the viewport and on the scroll bars and frame are all ours.
    setAcceptDrops(Value);
    viewport()->setAcceptDrops(Value);
}

bool TMemoDrop::IsFileDrop(const QDropEvent* e) const {
    if (!FAccept || !e->mimeData()->hasUrls()) return false;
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
                if (IsFileDrop(drag)) {
                    drag->acceptProposedAction();
                    return true;
                }
                break;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(e);
                if (IsFileDrop(drop)) {
                    HandleDrop(drop, false);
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

void TMemoDrop::dragEnterEvent(QDragEnterEvent* e) {
    if (IsFileDrop(e)) {
        e->acceptProposedAction();  // never let the editor insert the URL as text
        return;
    }
    velloran::TMemo::dragEnterEvent(e);
}

void TMemoDrop::dragMoveEvent(QDragMoveEvent* e) {
    if (IsFileDrop(e)) {
        e->acceptProposedAction();
        return;
    }
    velloran::TMemo::dragMoveEvent(e);
}

void TMemoDrop::dropEvent(QDropEvent* e) {
    if (IsFileDrop(e)) {
        HandleDrop(e, true);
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
