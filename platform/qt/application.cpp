#include "platform/qt/application.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "platform/apptext.h"
#include "platform/error.h"

namespace velloran {

namespace {
Application::ErrorBoxHook& Hook() {
    static Application::ErrorBoxHook hook;
    return hook;
}
}  // namespace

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
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The text names files as they were typed or dropped: never markup,
    // so the name shown is the name tried, "<" and all.
    box.setTextFormat(Qt::PlainText);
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
