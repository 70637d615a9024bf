// The application object: runs every handler inside a guard that turns an
// exception into the standard error box, so that no exception ever crosses
// Qt's event loop.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velloran {

class Application {
public:
    // The title shown as the error box's caption (derived from the executable).
    static QString Title();

    // Runs handler; an exception that leaves it is shown in the error box and
    // swallowed. Returns false when the handler ended in an exception.
    static bool Guard(const std::function<void()>& handler);

    // Shows message in the standard error box: stop icon, OK button, the
    // application title as caption, the final "." rule applied to the text.
    // The box sits over the main window, wide enough for its caption.
    static void ShowException(const QString& message);

    // The main window: the first window given, while it lives; a later one
    // takes its place once it is gone.
    static void SetMainWindow(QWidget* window);

    // Test seam: when set, the error box is not shown; the hook receives the
    // caption and the text instead.
    using ErrorBoxHook = std::function<void(const QString& caption, const QString& text)>;
    static void SetErrorBoxHook(ErrorBoxHook hook);
};

}  // namespace velloran
