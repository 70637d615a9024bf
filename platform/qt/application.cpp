#include "platform/qt/application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <exception>

#include "platform/apptext.h"
#include "platform/error.h"

namespace velloran {

namespace {

Application::ErrorBoxHook& Hook() {
    static Application::ErrorBoxHook hook;
    return hook;
}

QPointer<QWidget>& Main() {
    static QPointer<QWidget> window;
    return window;
}

// A message box is as wide as its text and buttons, so a short message
// ("印刷中.") left the window manager room for "…" of the caption. The box
// takes the caption's width in the title bar's (bold) font, and room for
// the window's icon and its three title-bar buttons.
void MakeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont font = box.font();
    font.setBold(true);
    const int caption = QFontMetrics(font).horizontalAdvance(box.windowTitle());
    const int button = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    grid->addItem(
        new QSpacerItem(caption + 4 * button, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
        grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

void Application::SetMainWindow(QWidget* window) {
    if (!Main()) Main() = window;
}

QString Application::Title() {
    const QString path = QCoreApplication::applicationFilePath();
    return QString::fromStdString(ApplicationTitle(path.toStdString()));
}

void Application::SetErrorBoxHook(ErrorBoxHook hook) { Hook() = std::move(hook); }

void Application::ShowException(const QString& message) {
    const QString text = QString::fromStdString(ErrorBoxText(message.toStdString()));
    if (Hook()) {
        Hook()(Title(), text);
        return;
    }
    // Over the main window, also when another program is active (a drop
    // from a file manager that fails).
    QWidget* owner = Main() ? Main().data() : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, owner);
    // The text names files as they were typed or dropped: never markup,
    // so the name shown is the name tried, "<" and all.
    box.setTextFormat(Qt::PlainText);
    MakeRoomForCaption(box);
    box.exec();
}

bool Application::Guard(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        // velloran::Error carries UTF-8 text; so does every message we raise.
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    // Shown outside the catch block: the box runs its own event loop.
    ShowException(message);
    return false;
}

}  // namespace velloran
