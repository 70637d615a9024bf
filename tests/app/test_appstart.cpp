// The start's set-up: the window icon from the program's resources, the
// desktop entry's name, which the installed desktop entry, metainfo and icons
// must carry too, and Qt's translations for the user's locale (Japanese here).
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QtTest>

#include "app/appstart.h"

namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class AppStartTest : public QObject {
    Q_OBJECT

private:
    const QString id_ = QString::fromLatin1(velloran::kAppId);
    // The program's resource folder in the source tree.
    const QString resources_ = QStringLiteral(VELLORAN_SOURCE_DIR "/app/resources");

private slots:
    void initTestCase() { velloran::SetUpApplication(); }

    void windowIconIsTheResourcePicture() {
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // One picture of 32 x 32: asked for more, the icon gives that.
        QCOMPARE(icon.actualSize(QSize(256, 256)), QSize(32, 32));
        // The same picture as the 32 x 32 icon of the hicolor theme, compared
        // premultiplied as the pixmap holds it.
        const QImage theme(resources_ + "/icons/hicolor/32x32/apps/" + id_ + ".png");
        QVERIFY(!theme.isNull());
        QCOMPARE(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 theme.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void qtSpeaksTheUsersLanguage() {
        // Qt's Japanese label begins with a kanji, its English one with "&".
        const QString undo = QCoreApplication::translate("QWidgetTextControl", "&Undo");
        QVERIFY2(!undo.isEmpty() && undo[0].unicode() >= 0x4E00 && undo[0].unicode() <= 0x9FFF,
                 qPrintable(undo));
    }

    void desktopFileNameIsTheId() { QCOMPARE(QGuiApplication::desktopFileName(), id_); }

    void installedFilesCarryTheId() {
        const QString entry = ReadText(resources_ + "/" + id_ + ".desktop");
        QVERIFY2(entry.contains("\nIcon=" + id_ + "\n"), qPrintable(entry));
        QVERIFY2(entry.contains("\nExec=velloran\n"), qPrintable(entry));
        const QString meta = ReadText(resources_ + "/" + id_ + ".metainfo.xml");
        QVERIFY2(meta.contains("<id>" + id_ + "</id>"), qPrintable(meta));
        QVERIFY2(meta.contains("<launchable type=\"desktop-id\">" + id_ + ".desktop</launchable>"),
                 qPrintable(meta));
        QVERIFY(QFile::exists(resources_ + "/icons/hicolor/scalable/apps/" + id_ + ".svg"));
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString name =
                QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + id_ + ".png";
            const QImage png(resources_ + name);
            QVERIFY2(png.size() == QSize(size, size), qPrintable(name));
        }
    }
};

int main(int argc, char** argv) {
    // The user's language, as the session would set it, before Qt reads it.
    qputenv("LANGUAGE", "ja");
    QGuiApplication app(argc, argv);
    AppStartTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_appstart.moc"
