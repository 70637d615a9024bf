// Drag source for the real-drag test: a window at a given place that starts
// a drag of the given text/uri-list bytes, exactly as given, when the mouse
// is pressed on it, as a Qt file manager does. Exits 0 when the drop was
// taken, 1 when it was refused.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QByteArray uriList) : uriList_(std::move(uriList)) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/uri-list"), uriList_);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        QCoreApplication::exit(done == Qt::IgnoreAction ? 1 : 0);
    }

private:
    QByteArray uriList_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: dragsource TITLE X Y SIZE URI-LIST\n");
        return 2;
    }
    DragSource source{QByteArray(argv[5])};
    source.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[4]);
    // No window manager places the window: it goes where it is told.
    source.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), size, size);
    source.show();
    return app.exec();
}
