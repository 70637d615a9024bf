#include "app/MainForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <string_view>

#include "app/documentconvert.h"
#include "codepage/cp932codec.h"
#include "platform/error.h"
#include "platform/qt/application.h"
#include "printing/printchannel.h"
#include "printing/qt/qtprintdevice.h"
#include "textfile/filename.h"

namespace {

// Client area of the window at 96 pixels per inch, and the controls' places.
constexpr int kClientWidth = 544;
constexpr int kClientHeight = 251;
constexpr int kMemoHeight = 177;
constexpr int kStatusBarHeight = 21;

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(12);
    return font;
}

QFont MemoFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho")});
    font.setPixelSize(12);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setGeometry(left, 192, 75, 25);
    button->setAutoDefault(false);
    return button;
}

// A file name as the listing prints it, in code page 932 as the rest of the
// listing. A name in UTF-8, the file system's encoding here, is re-encoded
// (characters code page 932 cannot hold print as "?"); any other name keeps
// its exact bytes, so a Shift_JIS name from an old archive prints its kanji
// as the memo would show them. Control bytes, which the printer channel
// would take as tabs, line or page breaks, print as "?".
std::string PrintableFileName(const std::string& name) {
    const QByteArray bytes = QByteArray::fromStdString(name);
    const QString text = QString::fromUtf8(bytes);
    std::string printable = name;
    if (text.toUtf8() == bytes) {
        printable = velloran::cp932::Encode({reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())});
    }
    for (char& c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return printable;
}

// Runs a handler through the application object's guard.
template <typename Handler>
auto Guarded(Handler handler) {
    return [handler] { velloran::Application::Guard(handler); };
}

}  // namespace

TOrvanForm::TOrvanForm(QWidget* parent) : QWidget(parent) {
    // The first window created is the application's main window, over
    // which every error box opens.
    velloran::Application::SetMainWindow(this);

    // Window settings.
    move(200, 107);
    resize(kClientWidth, kClientHeight);
    setWindowTitle(QStringLiteral("漢字コード変換 Velloran Ver1.0"));
    setFont(WindowFont());

    // Controls, in the order in which they are created and set up.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFocusPolicy(Qt::NoFocus);

    Button1 = MakeButton(this, "文章読込(&L)", 16);
    Button2 = MakeButton(this, "変換(&C)", 96);
    Button3 = MakeButton(this, "文章保存(&S)", 176);

    Memo = new TMemoDrop(this);
    Memo->setFont(MemoFont());
    // A screen reader's name for the memo, in the window's words: the
    // buttons read, convert, save and print the 文章.
    Memo->setAccessibleName(QStringLiteral("文章"));
    Memo->SetAccept(true);
    Memo->OnDropFiles = [this](QObject* sender, int x, int y, bool inClient) {
        MemoDropFiles(sender, x, y, inClient);
    };

    Button4 = MakeButton(this, "文章印刷(&P)", 256);

    OpenDialog = new velloran::TOpenDialog(this);
    SaveDialog = new velloran::TSaveDialog(this);
    PrintDialog = new velloran::TPrintDialog(this);

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Memo);
    setTabOrder(Memo, Button4);
    // Typing goes to the memo as soon as the window opens.
    Memo->setFocus();

    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(Button1); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(Button2); }));
    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(Button3); }));
    connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(Button4); }));

    LayOut();
    velloran::Application::Guard([this] { FormCreate(this); });
}

TOrvanForm::~TOrvanForm() {
    delete OpenDialog;
    delete SaveDialog;
    delete PrintDialog;
}

// The memo follows the client width at the top, the status bar the bottom
// edge; the buttons keep their places.
void TOrvanForm::LayOut() {
    Memo->setGeometry(0, 0, width(), kMemoHeight);
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

void TOrvanForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

void TOrvanForm::FormCreate(QObject* /*Sender*/) {
    SjisConv = new sjisconv::TAutoSjisConv(&FComponents);
    OpenDir = velloran::FolderPart(velloran::ExecutablePath());
    SaveDir = OpenDir;
}

// Load: the open dialog's choice into the memo.
void TOrvanForm::Button1Click(QObject* /*Sender*/) {
    OpenDialog->InitialDir = OpenDir;
    if (!OpenDialog->Execute()) return;
    LoadFile(OpenDialog->FileName);
}

// Drop: the first dropped file into the memo.
void TOrvanForm::MemoDropFiles(QObject* /*Sender*/, int /*X*/, int /*Y*/, bool /*InClient*/) {
    if (Memo->DroppedFiles.empty()) return;
    LoadFile(Memo->DroppedFiles.front());
}

// The name is recorded before the read, so that it names the file even when
// reading fails; the open folder changes only after a successful read. A
// new file starts with both JIS shift modes off, so that it converts as
// sjisconv converts it: a mode left on by the last line of another file
// would turn its plain lines into kanji.
void TOrvanForm::LoadFile(const std::string& name) {
    TextFileName = name;
    Memo->Lines().LoadFromFile(name);
    sjisconv::ResetShiftState();
    OpenDir = velloran::FolderPart(name);
}

// Convert: every line of the memo, in order, through the one text converter
// that sjisconv uses. The count is taken once, and every line is read before
// the text it becomes is stored after it: a line never grows in conversion
// (but by the CR LF a last line may gain). A memo as loaded converts where
// its text lies; an edited one into a new text, which then replaces it in
// one piece, each line followed by CR LF.
void TOrvanForm::Button2Click(QObject* /*Sender*/) {
    const velloran::ByteDocument& doc = Memo->Document();
    std::string converted;
    velloran::TextConverter converter(SjisConv->State(),
                                      [&converted](std::string_view bytes) { converted += bytes; });
    if (velloran::ConvertsInPlace(doc, velloran::TMemo::kMaxTextBytes)) {
        Memo->RewriteDocument([&converter](velloran::ByteDocument& text) {
            velloran::ConvertDocumentInPlace(text, converter);
        });
        return;
    }
    converted.reserve(doc.Size() + 2);
    velloran::ConvertDocumentLines(doc, static_cast<std::size_t>(Memo->Lines().Count()), converter);
    converter.Flush();
    Memo->SetTextOwned(std::move(converted));
}

// Save: the memo's text to the file chosen in the save dialog, which proposes
// the name last confirmed in the open dialog.
void TOrvanForm::Button3Click(QObject* /*Sender*/) {
    SaveDialog->InitialDir = SaveDir;
    SaveDialog->FileName = velloran::NamePart(OpenDialog->FileName);
    if (!SaveDialog->Execute()) return;
    Memo->Lines().SaveToFile(SaveDialog->FileName);
    SaveDir = velloran::FolderPart(SaveDialog->FileName);
}

// Print: a four-line header with the loaded file's name, then every memo
// line with its index, on the printer chosen in the print dialog.
void TOrvanForm::Button4Click(QObject* /*Sender*/) {
    if (!PrintDialog->Execute()) return;
    velloran::TPrinter& printer = velloran::TPrinter::Instance();

    velloran::QtPrintDevice device(
        printer.Printer(), [](std::string_view bytes) { return velloran::cp932::Decode(bytes); });
    velloran::PrinterTextChannel channel(device);
    // Between pages the window handles its pending events, so it stays
    // usable while a long listing prints. Closing the window there ends the
    // program at once: the listing stops, and the job ends with the pages
    // laid out so far before the loop ends.
    const bool shown = isVisible();
    bool closed = false;
    channel.SetBetweenPages([this, shown, &closed] {
        QCoreApplication::processEvents();
        closed = shown && !isVisible();
    });

    struct PrintingScope {
        velloran::TPrinter& printer;
        explicit PrintingScope(velloran::TPrinter& p) : printer(p) { printer.Printing = true; }
        ~PrintingScope() { printer.Printing = false; }
    } scope(printer);

    channel.Open();
    device.SetFont(Memo->font(), Memo->logicalDpiY(), Memo->palette().color(QPalette::Text));

    channel.Write(" \r\n");
    channel.Write(std::string(15, ' ') + PrintableFileName(TextFileName) + "\r\n");
    channel.Write(" \r\n");
    channel.Write(" \r\n");

    // The count is read once; each line when it is printed, so an edit made
    // while the listing prints shows in the lines not yet printed.
    const int count = Memo->Lines().Count();
    for (int i = 0; i < count && !closed; ++i) {
        channel.Write("  " + velloran::RightAlignNumber(7, i) + "   " + Memo->Lines()[i] + "\r\n");
    }
    channel.Close();
}
