// The standard error box as the user sees it: a message that looks like
// markup (a file name typed as "<font ...>") is shown as the plain text it
// is, in full; the box opens over the main window, wide enough for its
// caption.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include "platform/qt/application.h"

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void ShowsMarkupAsPlainText() {
        const QStringList messages = {
            QStringLiteral("ﾌｧｲﾙ x/<font color=red size=7>HUGE.txt は開けません"),
            QStringLiteral("ﾌｧｲﾙ <b>bold</b> &amp; <a href=\"x\">link</a> を作成できません"),
            QStringLiteral("ﾌｧｲﾙ a<br>b を作成できません"),
        };
        for (const QString& message : messages) {
            QString shownText;
            QList<Qt::TextFormat> formats;
            // The box runs its own loop; look at it from inside, then close it.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                shownText = box->text();
                formats.append(box->textFormat());
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    if (label->text() == box->text()) formats.append(label->textFormat());
                }
                box->accept();
            });
            velloran::Application::ShowException(message);
            QCOMPARE(shownText, message + QStringLiteral("."));
            QCOMPARE(formats, (QList<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
        }
    }

    // Whichever window is active when the error comes (here another one;
    // after a failed drop, a file manager's), the box is centred over the
    // main window. A short message ("印刷中.") still leaves the title bar
    // room for the caption beside the window's icon and its buttons.
    void SitsOverTheMainWindowWideEnoughForItsCaption() {
        QWidget main;
        main.setGeometry(20, 30, 360, 220);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        velloran::Application::SetMainWindow(&main);
        QWidget other;
        other.setGeometry(480, 380, 200, 120);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        QRect box;
        QString caption;
        int titleBar = 0;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(shown != nullptr);
            box = shown->frameGeometry();
            caption = shown->windowTitle();
            titleBar = shown->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown);
            shown->accept();
        });
        velloran::Application::ShowException(QStringLiteral("印刷中"));
        const QPoint off = box.center() - main.frameGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box centred %1, %2 off the main window")
                                .arg(off.x())
                                .arg(off.y())));
        QFont bold = QApplication::font();
        bold.setBold(true);
        QVERIFY(!caption.isEmpty());
        QVERIFY2(box.width() > QFontMetrics(bold).horizontalAdvance(caption) + 3 * titleBar,
                 qPrintable(QStringLiteral("%1 pixels wide").arg(box.width())));
    }
};

QTEST_MAIN(ErrorBoxTest)
#include "test_errorbox.moc"
