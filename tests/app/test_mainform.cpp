// The main window: its layout, and the load, drop, convert and save commands
// end to end on real files, through the dialog and error-box seams.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontInfo>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <random>

#include "app/MainForm.h"
#include "conv/sjisconv.h"
#include "tests/support/guitest.h"
#include "textfile/filename.h"

using guitest::ReadFile;
using guitest::WriteFile;

namespace {

// Drops the given files on the memo's client area, as a file manager would.
void DropFiles(TMemoDrop* memo, const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime.setUrls(urls);
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo->viewport(), &drop);
}

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::string Path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }

private slots:
    void init() {
        sjisconv::KanjiMode = 0;
        sjisconv::KanaMode = 0;
    }

    void layoutFollowsTheWindowTables() {
        TOrvanForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("漢字コード変換 Velloran Ver1.0"));
        QCOMPARE(form.pos(), QPoint(200, 107));
        QCOMPARE(form.size(), QSize(544, 251));

        struct Row {
            QWidget* widget;
            QRect geometry;
            const char* caption;
        } rows[] = {
            {form.Memo, {0, 0, 544, 177}, nullptr},
            {form.Button1, {16, 192, 75, 25}, "文章読込(&L)"},
            {form.Button2, {96, 192, 75, 25}, "変換(&C)"},
            {form.Button3, {176, 192, 75, 25}, "文章保存(&S)"},
            {form.Button4, {256, 192, 75, 25}, "文章印刷(&P)"},
            {form.StatusBar1, {0, 230, 544, 21}, nullptr},
        };
        for (const auto& row : rows) {
            QCOMPARE(row.widget->geometry(), row.geometry);
            if (row.caption)
                QCOMPARE(static_cast<QPushButton*>(row.widget)->text(), Utf8(row.caption));
        }

        // Tab order: Button1, Button2, Button3, Memo, Button4, and round again.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Button1->setFocus();
        QWidget* expected[] = {form.Button2, form.Button3, form.Memo, form.Button4, form.Button1};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QVERIFY(form.Memo->Text().empty());  // Tab left the memo without typing a tab
        QCOMPARE(form.StatusBar1->focusPolicy(), Qt::NoFocus);

        // Fonts: 12 pixels, with the Linux faces standing in for the Windows ones.
        QCOMPARE(form.font().pixelSize(), 12);
        QCOMPARE(form.Memo->font().pixelSize(), 12);
        QCOMPARE(QFontInfo(form.Memo->font()).family(), QStringLiteral("IPAMincho"));
        QCOMPARE(QFontInfo(form.Button1->font()).family(), QStringLiteral("IPAPGothic"));

        QCOMPARE(form.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(form.Memo->Accept());
        QVERIFY(form.Memo->Text().empty());
        // The memo never wraps: a line wider than the memo scrolls sideways.
        QCOMPARE(form.Memo->horizontalScrollBar()->maximum(), 0);
        form.Memo->SetText(std::string(200, 'x'));
        QVERIFY(form.Memo->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(form.Memo->Lines().Count(), 1);
        QVERIFY(form.StatusBar1->currentMessage().isEmpty());

        // Resizing: the memo follows the width at the top, the status bar the
        // bottom edge, the buttons stay where they are.
        form.resize(700, 400);
        QCOMPARE(form.Memo->geometry(), QRect(0, 0, 700, 177));
        QCOMPARE(form.StatusBar1->geometry(), QRect(0, 379, 700, 21));
        QCOMPARE(form.Button4->geometry(), QRect(256, 192, 75, 25));
    }

    void formCreateStartsBothFoldersInTheProgramsFolder() {
        TOrvanForm form;
        const std::string folder =
            QFileInfo(QCoreApplication::applicationFilePath()).absolutePath().toStdString() + "/";
        QCOMPARE(form.GetOpenDir(), folder);
        QCOMPARE(form.GetSaveDir(), folder);
        QVERIFY(form.GetTextFileName().empty());
    }

    void loadThenSaveKeepsBytesButLineBreaks_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("LF ends") << QByteArray("a\nb\n") << 2 << QByteArray("a\r\nb\r\n");
        QTest::newRow("no final break") << QByteArray("a\r\nb") << 2 << QByteArray("a\r\nb");
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << 3 << QByteArray("a\r\n\r\nb");
        QTest::newRow("LF CR") << QByteArray("a\n\rb") << 3 << QByteArray("a\r\n\r\nb");
        QTest::newRow("0 byte ends") << QByteArray("a\nb\0c\nd", 7) << 2 << QByteArray("a\r\nb");
        QTest::newRow("EUC ending before LF")
            << QByteArray("\xa4\xf3\n\x41") << 2 << QByteArray("\xa4\xf3\r\n\x41");
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
        QTest::newRow("JIS escapes") << QByteArray("\x1b$B$\"\x1b(B\x0e\x31\x0f\n") << 1
                                     << QByteArray("\x1b$B$\"\x1b(B\x0e\x31\x0f\r\n");
    }
    void loadThenSaveKeepsBytesButLineBreaks() {
        QFETCH(QByteArray, file);
        QFETCH(int, lines);
        QFETCH(QByteArray, saved);
        WriteFile(Path("in.txt"), file.toStdString());

        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        dialogs.answers = {Path("in.txt"), Path("out.txt")};
        TOrvanForm form;
        form.Button1->click();
        QCOMPARE(form.Memo->Lines().Count(), lines);
        form.Button3->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(QByteArray::fromStdString(ReadFile(Path("out.txt"))), saved);
    }

    // Bytes that are no code page 932 text (EUC-JP, stray high bytes, lone
    // lead bytes, control bytes) pass through the memo unchanged.
    void anyBytesSurviveLoadAndSave() {
        std::mt19937 rng(932);
        std::string file;
        for (int i = 0; i < 200000; ++i) {
            const auto b = static_cast<char>(1 + rng() % 255);  // no 0 byte
            file += (b == '\r') ? '\n' : b;
        }
        WriteFile(Path("bin.txt"), file);
        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        dialogs.answers = {Path("bin.txt"), Path("bin.out")};
        TOrvanForm form;
        form.Button1->click();
        form.Button3->click();
        QVERIFY(boxes.shown.empty());
        std::string expected;
        for (char c : file) c == '\n' ? expected += "\r\n" : expected += c;
        QVERIFY(ReadFile(Path("bin.out")) == expected);
    }

    // Load, convert and save writes what the command-line companion writes.
    void convertMatchesTheCommandLineCompanion() {
        const std::string mixed =
            "\x1b$B4A;z\x1b(B JIS\n"    // JIS kanji between escapes
            "\xb4\xc1\xbb\xfa EUC\n"    // EUC-JP
            "\x8a\xbf\x8e\x9a SJIS\n"   // Shift_JIS passes
            "\x1b$B$\"\n"               // leaves kanji mode on...
            "$$\x1b(B\n"                // ...for the next line
            "\x0e\x31\x32\x0f ascii\n"  // SO/SI katakana
            "\x8e\xb1\x8e\xb2 kana\n"   // SS2 katakana
            "plain last line";
        WriteFile(Path("mixed.txt"), mixed);

        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        dialogs.answers = {Path("mixed.txt"), Path("mixed.sjis")};
        TOrvanForm form;
        form.Button1->click();
        form.Button2->click();
        QCOMPARE(form.Memo->Lines().Count(), 8);
        form.Button3->click();
        QVERIFY(boxes.shown.empty());

        QProcess cli;
        cli.start(QStringLiteral(SJISCONV_PATH), {Utf8(Path("mixed.txt"))});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray expected = cli.readAllStandardOutput();
        QCOMPARE(QByteArray::fromStdString(ReadFile(Path("mixed.sjis"))), expected);
        QVERIFY(expected.startsWith("\x8a\xbf\x8e\x9a JIS\r\n\x8a\xbf\x8e\x9a EUC\r\n"));
        QVERIFY(expected.endsWith("plain last line\r\n"));  // a convert ends the text with a break
    }

    // A file that leaves kanji mode on must not garble the next file loaded
    // or dropped: each loaded file starts with both shift modes off, as in
    // sjisconv. Without a load in between, the modes carry from one convert
    // to the next.
    void eachLoadedFileStartsWithTheShiftModesOff() {
        WriteFile(Path("open.jis"), "\x1b$B$3$s\n");  // no return to ASCII
        WriteFile(Path("hello.txt"), "hello world");
        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        dialogs.answers = {Path("open.jis"), Path("hello.txt"), Path("hello.sjis")};
        TOrvanForm form;
        form.Button1->click();
        form.Button2->click();
        QCOMPARE(form.Memo->Text(), std::string("\x82\xb1\x82\xf1\r\n"));
        form.Memo->SetText("$3");  // typed, not loaded: still in kanji mode
        form.Button2->click();
        QCOMPARE(form.Memo->Text(), std::string("\x82\xb1\r\n"));

        form.Button1->click();  // hello.txt
        form.Button2->click();
        form.Button3->click();
        QCOMPARE(ReadFile(Path("hello.sjis")), std::string("hello world\r\n"));

        DropFiles(form.Memo, {Path("open.jis")});
        form.Button2->click();
        DropFiles(form.Memo, {Path("hello.txt")});
        form.Button2->click();
        QCOMPARE(form.Memo->Text(), std::string("hello world\r\n"));
        QVERIFY(boxes.shown.empty());
    }

    // A program file: loaded and saved, the bytes before its first 0 come
    // back with CR LF breaks; converted, the same bytes as the companion's.
    void binaryFileLoadsSavesAndConverts() {
        const std::string program = "/usr/bin/cmake";
        const std::string raw = ReadFile(program);
        QVERIFY(raw.size() > 1000);
        std::string expected;
        for (std::size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
            const char c = raw[i];
            if (c == '\r') {
                expected += "\r\n";
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            } else if (c == '\n') {
                expected += "\r\n";
            } else {
                expected += c;
            }
        }
        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        dialogs.answers = {program, Path("prog.out"), Path("prog.sjis")};
        TOrvanForm form;
        form.Button1->click();
        form.Button3->click();
        QVERIFY(ReadFile(Path("prog.out")) == expected);
        form.Button2->click();
        form.Button3->click();
        QVERIFY(boxes.shown.empty());

        QProcess cli;
        cli.start(QStringLiteral(SJISCONV_PATH), {QString::fromStdString(program)});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(QByteArray::fromStdString(ReadFile(Path("prog.sjis"))),
                 cli.readAllStandardOutput());
    }

    // Hundreds of files dropped at once: every name is listed, the first loaded.
    void dropOfManyFilesLoadsTheFirst() {
        std::vector<std::string> names;
        for (int i = 0; i < 500; ++i) {
            names.push_back(Path(("many" + std::to_string(i) + ".txt").c_str()));
            WriteFile(names.back(), "file " + std::to_string(i) + "\n");
        }
        guitest::ErrorBoxes boxes;
        TOrvanForm form;
        DropFiles(form.Memo, names);
        QCOMPARE(form.Memo->DroppedFiles, names);
        QCOMPARE(form.Memo->Text(), std::string("file 0\r\n"));
        QCOMPARE(form.GetTextFileName(), names.front());
        QVERIFY(boxes.shown.empty());
    }

    // A memo as loaded converts where its text lies; an edited one into a
    // new text. A file rich in lines that shrink, converted both ways,
    // writes what the companion writes: the edit (a character typed and
    // taken back) leaves the same text in two pieces.
    void convertInPlaceAndOfAnEditedMemoMatchTheCompanion() {
        std::string file;
        std::mt19937 rng(1024);
        const char* const kLines[] = {
            "/M\x8e\xae/",  "\x1b$B4A;z\x1b(B", "\xb4\xc1\xbb\xfa", "\x8e\xb1\x8e\xb2",
            "\x0e\x31\x0f", "\x1b$B$\"",        "$$\x1b(B",         "\x8a\xbf ascii",
        };
        for (int i = 0; i < 3000; ++i)
            file += std::string(kLines[rng() % 8]) + (i % 5 ? "\n" : "\r");
        file += "no break";
        WriteFile(Path("rich.txt"), file);
        QProcess cli;
        cli.start(QStringLiteral(SJISCONV_PATH), {Utf8(Path("rich.txt"))});
        QVERIFY(cli.waitForFinished(10000));
        const QByteArray expected = cli.readAllStandardOutput();

        for (const bool edit : {false, true}) {
            guitest::ErrorBoxes boxes;
            guitest::DialogScript dialogs;
            dialogs.answers = {Path("rich.txt"), Path("rich.sjis")};
            TOrvanForm form;
            form.Button1->click();
            if (edit) {
                form.Memo->setFocus();
                form.Memo->SetSelection(7, 7);
                QTest::keyClick(form.Memo, Qt::Key_X, Qt::NoModifier);
                QTest::keyClick(form.Memo, Qt::Key_Backspace);
            }
            QCOMPARE(form.Memo->Document().Unedited(), !edit);
            form.Button2->click();
            form.Button3->click();
            QVERIFY(boxes.shown.empty());
            QVERIFY2(QByteArray::fromStdString(ReadFile(Path("rich.sjis"))) == expected,
                     edit ? "edited" : "as loaded");
        }
    }

    void convertOfAnEmptyMemoLeavesItEmpty() {
        TOrvanForm form;
        form.Button2->click();
        QVERIFY(form.Memo->Text().empty());
    }

    // TextFileName is set before the read, OpenDir only after a successful
    // read, SaveDir after a successful save; the save dialog proposes the name
    // part of the name last confirmed in the open dialog.
    void commandsUpdateTheFieldsInTheirOrder() {
        QDir(dir_.path()).mkpath("a");
        QDir(dir_.path()).mkpath("b");
        QDir(dir_.path()).mkpath("c");
        WriteFile(Path("a/x.txt"), "x\n");
        WriteFile(Path("b/y.txt"), "y\n");
        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        TOrvanForm form;
        const std::string home = form.GetOpenDir();

        form.Button3->click();  // cancelled; nothing proposed before any load
        QCOMPARE(dialogs.shown.back().proposed, std::string());
        QCOMPARE(form.GetSaveDir(), home);

        dialogs.answers = {Path("a/x.txt")};
        form.Button1->click();
        QCOMPARE(dialogs.shown.back().initialDir, home);
        QCOMPARE(form.GetTextFileName(), Path("a/x.txt"));
        QCOMPARE(form.GetOpenDir(), Path("a/"));

        DropFiles(form.Memo, {Path("b/y.txt"), Path("a/x.txt")});
        QCOMPARE(form.Memo->Text(), std::string("y\r\n"));
        QCOMPARE(form.GetTextFileName(), Path("b/y.txt"));
        QCOMPARE(form.GetOpenDir(), Path("b/"));

        dialogs.answers = {Path("c/saved.txt")};
        form.Button3->click();
        QCOMPARE(dialogs.shown.back().initialDir, home);
        QCOMPARE(dialogs.shown.back().proposed, std::string("x.txt"));  // from the open dialog
        QCOMPARE(form.GetSaveDir(), Path("c/"));
        QCOMPARE(form.GetOpenDir(), Path("b/"));

        form.Button3->click();  // cancelled: proposal again from the open dialog
        QCOMPARE(dialogs.shown.back().initialDir, Path("c/"));
        QCOMPARE(dialogs.shown.back().proposed, std::string("x.txt"));

        dialogs.answers = {Path("a/missing.txt")};
        form.Button1->click();
        QCOMPARE(form.GetTextFileName(), Path("a/missing.txt"));
        QCOMPARE(form.GetOpenDir(), Path("b/"));
        QCOMPARE(form.Memo->Text(), std::string("y\r\n"));
        QCOMPARE(boxes.shown.size(), std::size_t{1});

        dialogs.answers = {""};
        form.Button1->click();  // cancelled: nothing changes
        QCOMPARE(form.GetTextFileName(), Path("a/missing.txt"));
        QCOMPARE(dialogs.shown.back().proposed, Path("a/missing.txt"));
    }

    void failuresShowTheirMessageAndChangeNothing() {
        QDir(dir_.path()).mkpath("folder");
        WriteFile(Path("keep.txt"), "old contents\n");
        const std::string fifo = Path("fifo");
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);

        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        TOrvanForm form;
        form.Memo->SetText("memo text\r\n");
        const QString title = velloran::Application::Title();

        struct Row {
            const char* what;
            QPushButton* button;
            std::string name;
            QString message;
        } rows[] = {
            {"missing file", form.Button1, Path("nothing.txt"),
             Utf8("ﾌｧｲﾙ " + Path("nothing.txt") + " は開けません.")},
            {"a folder", form.Button1, Path("folder"),
             Utf8("ﾌｧｲﾙ " + Path("folder") + " は開けません.")},
            {"a FIFO", form.Button1, fifo, Utf8("ﾌｧｲﾙ " + fifo + " は開けません.")},
            {"a device", form.Button1, "/dev/zero", Utf8("ﾌｧｲﾙ /dev/zero は開けません.")},
            {"no such folder", form.Button3, Path("none/out.txt"),
             Utf8("ﾌｧｲﾙ " + Path("none/out.txt") + " を作成できません.")},
            {"onto a folder", form.Button3, Path("folder"),
             Utf8("ﾌｧｲﾙ " + Path("folder") + " を作成できません.")},
        };
        for (const auto& row : rows) {
            boxes.shown.clear();
            dialogs.answers = {row.name};
            row.button->click();
            QVERIFY2(boxes.shown.size() == 1, row.what);
            QCOMPARE(boxes.shown[0].caption, title);
            QCOMPARE(boxes.shown[0].text, row.message);
            QCOMPARE(form.Memo->Text(), std::string("memo text\r\n"));
        }
        QCOMPARE(ReadFile(Path("keep.txt")), std::string("old contents\n"));
    }

    // A save that runs out of space leaves the old file as it was.
    void fullDiskKeepsTheOldFile() {
        const std::string mnt = Path("small");
        QDir(dir_.path()).mkpath("small");
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small tmpfs here");
        const std::string target = mnt + "/doc.txt";
        WriteFile(target, "the old text\r\n");

        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        TOrvanForm form;
        form.Memo->SetText(std::string(200000, 'x'));
        dialogs.answers = {target};
        form.Button3->click();
        const std::string after = ReadFile(target);
        const auto entries = std::distance(std::filesystem::directory_iterator(mnt),
                                           std::filesystem::directory_iterator());
        umount(mnt.c_str());
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        QCOMPARE(boxes.shown[0].text, QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ."));
        QCOMPARE(after, std::string("the old text\r\n"));
        QCOMPARE(entries, 1);  // no temporary file left behind
        QCOMPARE(form.GetSaveDir(), form.GetOpenDir());
    }

    // A file larger than the memo takes is refused before it is read.
    void tooLargeFileKeepsTheMemo() {
        const std::string big = Path("big.txt");
        {
            WriteFile(big, "");
            QCOMPARE(truncate(big.c_str(), static_cast<off_t>(velloran::TMemo::kMaxTextBytes) + 1),
                     0);
        }
        guitest::ErrorBoxes boxes;
        guitest::DialogScript dialogs;
        TOrvanForm form;
        form.Memo->SetText("keep me");
        dialogs.answers = {big};
        form.Button1->click();
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        QCOMPARE(boxes.shown[0].text, QStringLiteral("文字列の大きさが ﾒﾓ の制限を越えました."));
        QCOMPARE(form.Memo->Text(), std::string("keep me"));
        QCOMPARE(form.GetTextFileName(), big);
    }

    void droppedFolderFailsToOpen() {
        QDir(dir_.path()).mkpath("dropped");
        guitest::ErrorBoxes boxes;
        TOrvanForm form;
        const std::string home = form.GetOpenDir();
        DropFiles(form.Memo, {Path("dropped")});
        QCOMPARE(boxes.shown.size(), std::size_t{1});
        QCOMPARE(boxes.shown[0].text, Utf8("ﾌｧｲﾙ " + Path("dropped") + " は開けません."));
        QCOMPARE(form.GetTextFileName(), Path("dropped"));
        QCOMPARE(form.GetOpenDir(), home);
    }

    // Alt with a button's access key presses the button.
    void accessKeysPressTheButtons() {
        WriteFile(Path("k.txt"), "\xb0\xa1\n");
        guitest::DialogScript dialogs;
        guitest::ErrorBoxes boxes;
        TOrvanForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        dialogs.answers = {Path("k.txt"), Path("k.out")};
        // A shortcut presses its button with a short animation: wait for it.
        QTest::keyClick(&form, Qt::Key_L, Qt::AltModifier);
        QTRY_COMPARE(form.Memo->Text(), std::string("\xb0\xa1\r\n"));
        QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(form.Memo->Text(), std::string("\x88\x9f\r\n"));
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(ReadFile(Path("k.out")), std::string("\x88\x9f\r\n"));
        QVERIFY(boxes.shown.empty());
    }

    // Keys typed into the window as soon as it opens land in the memo.
    void memoHasTheFocusWhenTheWindowOpens() {
        TOrvanForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), form.Memo);
        QTest::keyClick(form.windowHandle(), Qt::Key_A);
        QTest::keyClick(form.windowHandle(), Qt::Key_B);
        QCOMPARE(form.Memo->Text(), std::string("ab"));
    }

    void closingAsksNothing() {
        TOrvanForm form;
        form.show();
        form.Memo->SetText("unsaved\r\n");
        QVERIFY(form.close());
    }
};

QTEST_MAIN(MainFormTest)
#include "test_mainform.moc"
