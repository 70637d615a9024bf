// Helpers of the GUI tests: files as bytes, and recorders behind the error
// box and file dialog seams.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "tests/support/files.h"

namespace guitest {

using velloran::testutil::ReadFile;
using velloran::testutil::WriteFile;

// Records every error box instead of showing it.
struct ErrorBoxes {
    struct Box {
        QString caption;
        QString text;
    };
    std::vector<Box> shown;

    ErrorBoxes() {
        velloran::Application::SetErrorBoxHook([this](const QString& caption, const QString& text) {
            shown.push_back({caption, text});
        });
    }
    ~ErrorBoxes() { velloran::Application::SetErrorBoxHook({}); }
};

// Answers file dialogs from a script: each entry is the name to confirm, or
// an empty name for a cancel. Records what each dialog was shown with.
struct DialogScript {
    struct Shown {
        velloran::TFileDialog::Kind kind;
        std::string initialDir;
        std::string proposed;
    };
    std::deque<std::string> answers;
    std::vector<Shown> shown;

    DialogScript() {
        velloran::TFileDialog::SetExecuteHook([this](velloran::TFileDialog& dialog) {
            shown.push_back({dialog.DialogKind(), dialog.InitialDir, dialog.FileName});
            if (answers.empty()) return false;
            const std::string answer = answers.front();
            answers.pop_front();
            if (answer.empty()) return false;
            dialog.FileName = answer;
            return true;
        });
    }
    ~DialogScript() { velloran::TFileDialog::SetExecuteHook({}); }
};

}  // namespace guitest
