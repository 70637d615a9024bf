// The print command against a print server (CUPS, named by CUPS_SERVER):
// without a default printer it refuses before any dialog; with one it sends
// the listing through the server's queue. The second needs a server with a
// CUPS-PDF queue as its default and is run by tests/print/cups_queue.sh,
// which starts a private server and names the queue's output folder in
// VELLORAN_CUPS_PDF_OUT.
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <string>

#include "app/MainForm.h"
#include "conv/sjisconv.h"
#include "printing/qt/printer.h"
#include "printing/qt/qtprintdevice.h"
#include "tests/app/test_print_pdf.h"
#include "tests/support/guitest.h"

using guitest::WriteFile;
using printtest::PrintScript;

namespace {

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

// Output of an lp tool run against the server in CUPS_SERVER.
QString Lp(const QString& tool, const QStringList& args) { return printtest::Run(tool, args); }

// Waits until the server has completed a job and holds none still to do.
bool WaitForCompletedJob(int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        const QString done = Lp(QStringLiteral("lpstat"), {"-W", "completed", "-o"});
        const QString pending = Lp(QStringLiteral("lpstat"), {"-o"});
        if (!done.trimmed().isEmpty() && pending.trimmed().isEmpty()) return true;
        QThread::msleep(200);
    }
    return false;
}

}  // namespace

class PrintServerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

public:
    // libcups reads the server once, so it is fixed before the application
    // starts; without one named, no server is reachable at all.
    static void initMain() {
        if (!qEnvironmentVariableIsSet("CUPS_SERVER"))
            qputenv("CUPS_SERVER", "/nonexistent/velloran-test/cups.sock");
    }

private slots:
    // Without a printer chosen and without a default printer on the server
    // no dialog is shown; each request looks again.
    void noDefaultPrinter() {
        QVERIFY2(QPrinterInfo::defaultPrinter().isNull(),
                 qPrintable("the print server " + qEnvironmentVariable("CUPS_SERVER") +
                            " has a default printer"));
        guitest::ErrorBoxes boxes;
        PrintScript dialog;
        dialog.answers = {{true, dir_.path() + "/never.pdf"}, {true, dir_.path() + "/never.pdf"}};
        TOrvanForm form;
        form.Memo->SetText("abc\r\n");
        form.Button4->click();
        form.Button4->click();
        QVERIFY(dialog.requests.empty());
        QCOMPARE(boxes.shown.size(), std::size_t{2});
        for (const auto& box : boxes.shown) {
            QCOMPARE(box.caption, velloran::Application::Title());
            QCOMPARE(box.text, QStringLiteral("ﾃﾞﾌｫﾙﾄ ﾌﾟﾘﾝﾀが存在しません."));
        }
        QVERIFY(!velloran::TPrinter::Instance().HasPrinter());
        QVERIFY(!velloran::TPrinter::Instance().Printing);
        QVERIFY(QDir(dir_.path()).isEmpty());
    }

    // The dialog confirms the default printer as it stands; the listing goes
    // through the queue and CUPS-PDF puts on its "paper" what the program
    // sent. CUPS-PDF takes the job as PostScript and its PDF holds bitmap
    // glyphs without their characters, so the text is read from the
    // document the queue received (kept in its spool) and the printed pages
    // are compared with that document's pages as pictures.
    void printsOnTheDefaultQueue() {
        const QString out = qEnvironmentVariable("VELLORAN_CUPS_PDF_OUT");
        const QString spool = qEnvironmentVariable("VELLORAN_CUPS_SPOOL");
        if (out.isEmpty() || spool.isEmpty())
            QSKIP("needs a print server with a CUPS-PDF queue: run by tests/print/cups_queue.sh");
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("IPAMincho")));
        QVERIFY2(printtest::MissingTools().isEmpty(), "poppler-utils is needed");
        const QPrinterInfo queue = QPrinterInfo::defaultPrinter();
        QVERIFY2(!queue.isNull(), "the print server has no default printer");

        sjisconv::KanjiMode = 0;
        sjisconv::KanaMode = 0;
        const std::string name = (dir_.path() + "/印刷の見本.txt").toStdString();
        std::string euc;
        const int count = 150;
        for (int i = 0; i < count; ++i)
            euc +=
                "\xb4\xc1\xbb\xfa EUC " + std::to_string(i) + " \x8e\xb6\x8e\xc5\n";  // 漢字 ... ｶﾅ
        WriteFile(name, euc);

        guitest::ErrorBoxes boxes;
        guitest::DialogScript files;
        files.answers = {name};
        PrintScript dialog;
        dialog.answers = {{true, QString()}};
        TOrvanForm form;
        form.Button1->click();
        form.Button2->click();
        form.Button4->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(dialog.requests.size(), std::size_t{1});

        QPrinter& printer = velloran::TPrinter::Instance().Printer();
        QCOMPARE(printer.printerName(), queue.printerName());
        QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
        QVERIFY2(WaitForCompletedJob(120), "the job did not complete within two minutes");

        const QStringList sent = QDir(spool).entryList({QStringLiteral("d*")}, QDir::Files);
        const QStringList printed = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(sent.size(), 1);  // one document, one job
        QCOMPARE(printed.size(), 1);
        const QString document = spool + "/" + sent.front();
        const QString paper = out + "/" + printed.front();

        const QFont font = velloran::QtPrintDevice::MapFont(
            form.Memo->font(), form.Memo->logicalDpiY(), printer.logicalDpiY());
        const int perPage = printer.height() / (QFontMetrics(font, &printer).height() + 2) - 1;
        QVERIFY(perPage > 10);
        const int pages = (4 + count) / perPage + 1;
        QCOMPARE(printtest::PdfPages(document), pages);
        QCOMPARE(printtest::PdfPages(paper), pages);

        const QStringList first = printtest::Lines(printtest::PdfText(document, 1, 1));
        QCOMPARE(first.size(), perPage - 3);
        QCOMPARE(first[0], Utf8(name));
        QCOMPARE(first[1], QStringLiteral("0 漢字 EUC 0 ｶﾅ"));
        QCOMPARE(first.last(), QStringLiteral("%1 漢字 EUC %1 ｶﾅ").arg(perPage - 5));
        const QStringList all = printtest::Lines(printtest::PdfText(document));
        QCOMPARE(all.size(), 1 + count);
        QCOMPARE(all.last(), QStringLiteral("%1 漢字 EUC %1 ｶﾅ").arg(count - 1));

        for (int page = 1; page <= pages; ++page) {
            const double likeness = printtest::PageLikeness(paper, page, document, page);
            QVERIFY2(likeness > 0.9, qPrintable(QStringLiteral("page %1 of the printed PDF looks "
                                                               "unlike the document (%2)")
                                                    .arg(page)
                                                    .arg(likeness)));
        }
    }
};

QTEST_MAIN(PrintServerTest)
#include "test_print_server.moc"
