// Qt's own translations (the standard dialogs, the context menus of Qt's
// widgets) for a locale. The window's captions and messages are not
// translated: they are fixed byte strings of the program, not tr() texts.
#pragma once

class QLocale;
class QTranslator;

namespace velloran {

// Loads qtbase_<language>.qm for locale from Qt's translations folder
// (QLibraryInfo::TranslationsPath; Debian's qt6-translations-l10n puts them
// in /usr/share/qt6/translations) and installs it in the running
// application. Returns the installed translator, owned by the application
// object, or nullptr when no file fits the locale (then Qt speaks English).
QTranslator* InstallQtTranslations(const QLocale& locale);

}  // namespace velloran
