// The standard error box as the user sees it: a message that looks like
// markup (a file name typed as "<font ...>") is shown as the plain text it
// is, in full.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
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
};

QTEST_MAIN(ErrorBoxTest)
#include "test_errorbox.moc"
