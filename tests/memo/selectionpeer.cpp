// The other program at the far end of the X11 primary selection in
// test_primaryselection: "selectionpeer get" prints the primary selection's
// text as UTF-8 (or "(none)" when no program holds one), as any X11 program
// would paste it; "selectionpeer set TEXT" takes the primary selection with
// TEXT (UTF-8), prints "ready" once it holds it and keeps it until another
// program takes it or it is ended.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (argc == 2 && std::strcmp(argv[1], "get") == 0) {
        const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
        const QByteArray text = data && data->hasText() ? data->text().toUtf8() : "(none)";
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
        clipboard->setText(QString::fromUtf8(argv[2]), QClipboard::Selection);
        QObject::connect(clipboard, &QClipboard::selectionChanged, &app, [clipboard] {
            if (!clipboard->ownsSelection()) QCoreApplication::quit();
        });
        std::puts("ready");
        std::fflush(stdout);
        return app.exec();
    }
    std::fprintf(stderr, "usage: selectionpeer get | selectionpeer set TEXT\n");
    return 2;
}
