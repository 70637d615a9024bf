#include "app/appstart.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QString>

#include "app/qttranslations.h"

namespace velloran {

void SetUpApplication() {
    // The 32 x 32 picture of the program's resources, for the caption and the
    // task bar.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    // Wayland compositors match the window to its desktop entry (and so to
    // its icon in the hicolor theme) by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    // Without a translation for the locale, Qt's dialogs stay in English.
    InstallQtTranslations(QLocale::system());
}

}  // namespace velloran
