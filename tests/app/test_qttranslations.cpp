// Qt's own translations: under a Japanese locale the standard dialogs and the
// memo's context menu speak Japanese, under an English one English, and a
// locale without a translation changes nothing.
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "app/qttranslations.h"
#include "memo/memo.h"

namespace {

// True when text holds kana or a CJK ideograph.
bool HasJapanese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF)) return true;
    }
    return false;
}

// What Qt's widgets show at this moment, as the installed translators give it.
struct QtTexts {
    QString undo;          // a text of the text widgets' context menu
    QStringList memoMenu;  // the entries of the memo's context menu
    QString lookIn;        // the open dialog's folder label
    QString fileType;      // the open dialog's file type label
};

QtTexts CurrentTexts() {
    QtTexts texts;
    texts.undo = QCoreApplication::translate("QWidgetTextControl", "&Undo");
    velloran::TMemo memo;
    const std::unique_ptr<QMenu> menu(memo.CreateContextMenu());
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts.memoMenu << action->text();
    }
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    texts.lookIn = dialog.labelText(QFileDialog::LookIn);
    texts.fileType = dialog.labelText(QFileDialog::FileType);
    return texts;
}

}  // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT

private:
    QTranslator* installed_ = nullptr;
    QtTexts english_;

private slots:
    void initTestCase() {
        // Before any translator: Qt's source texts, which are English.
        english_ = CurrentTexts();
        QCOMPARE(english_.undo, QStringLiteral("&Undo"));
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QVERIFY2(QDir(dir).exists(QStringLiteral("qtbase_ja.qm")),
                 qPrintable(dir + " has no qtbase_ja.qm: install qt6-translations-l10n"));
    }

    void cleanup() {
        if (installed_) QCoreApplication::removeTranslator(installed_);
        delete installed_;
        installed_ = nullptr;
    }

    void japaneseLocaleTranslatesDialogsAndMenus() {
        installed_ = velloran::InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(installed_ != nullptr);
        const QtTexts ja = CurrentTexts();
        QList<std::pair<QString, QString>> pairs = {{english_.undo, ja.undo},
                                                    {english_.lookIn, ja.lookIn},
                                                    {english_.fileType, ja.fileType}};
        QCOMPARE(ja.memoMenu.size(), english_.memoMenu.size());
        QVERIFY(!ja.memoMenu.isEmpty());
        for (qsizetype i = 0; i < ja.memoMenu.size(); ++i) {
            pairs.append({english_.memoMenu[i], ja.memoMenu[i]});
        }
        for (const auto& [english, japanese] : pairs) {
            QVERIFY2(japanese != english && HasJapanese(japanese),
                     qPrintable(english + " -> " + japanese));
        }
    }

    void translatorLeavesWithItsRemoval() {
        installed_ = velloran::InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(installed_ != nullptr);
        cleanup();
        QCOMPARE(CurrentTexts().lookIn, english_.lookIn);
    }

    void englishLocaleKeepsEnglish() {
        installed_ =
            velloran::InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
        const QtTexts en = CurrentTexts();
        QCOMPARE(en.undo, english_.undo);
        QCOMPARE(en.memoMenu, english_.memoMenu);
        QCOMPARE(en.lookIn, english_.lookIn);
        QCOMPARE(en.fileType, english_.fileType);
    }

    void localeWithoutTranslationInstallsNothing() {
        const QDir dir(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (!dir.entryList({QStringLiteral("qtbase_eo*.qm")}).isEmpty())
            QSKIP("Qt has an Esperanto translation here");
        installed_ = velloran::InstallQtTranslations(QLocale(QLocale::Esperanto));
        QVERIFY(installed_ == nullptr);
        QCOMPARE(CurrentTexts().undo, english_.undo);
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "test_qttranslations.moc"
