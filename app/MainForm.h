// Unit MainForm: the program's one window, its controls, its state and its
// commands (load, drop, convert, save, print).
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "controls/OrvanCtrls.h"
#include "conv/component.h"
#include "conv/sjisconv.h"
#include "platform/qt/dialogs.h"
#include "printing/qt/printer.h"

class QPushButton;
class QStatusBar;

class TOrvanForm : public QWidget {
public:
    explicit TOrvanForm(QWidget* parent = nullptr);
    ~TOrvanForm() override;

    // Controls, in their order of declaration.
    QStatusBar* StatusBar1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    velloran::TOpenDialog* OpenDialog;
    velloran::TSaveDialog* SaveDialog;
    TMemoDrop* Memo;
    QPushButton* Button4;
    velloran::TPrintDialog* PrintDialog;

    // Handlers, bound to their controls' events.
    void Button1Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void MemoDropFiles(QObject* Sender, int X, int Y, bool InClient);
    void Button4Click(QObject* Sender);

    // Read-only views of the window's state, for tests and the print header.
    const std::string& GetOpenDir() const { return OpenDir; }
    const std::string& GetSaveDir() const { return SaveDir; }
    const std::string& GetTextFileName() const { return TextFileName; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayOut();
    void LoadFile(const std::string& name);

    // Owner of the window's non-visual components (the converter).
    TComponent FComponents{nullptr};

    sjisconv::TAutoSjisConv* SjisConv = nullptr;
    std::string OpenDir;
    std::string SaveDir;
    std::string TextFileName;
};
