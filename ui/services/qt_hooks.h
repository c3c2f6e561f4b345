// The engine's user-interface hooks on Qt: message boxes are QMessageBoxes, "process pending
// messages" is a turn of the event loop, the progress box is a QProgressDialog. The program
// installs one QtUiHooks with platform::setUiHooks once its QApplication exists.
//
// Ending the program comes in two strengths. requestTerminate() is a menu's Exit: the flag goes
// up at once, so long loops that ask terminating() stop, and the event loop is asked to quit
// when control gets back to it. terminate(code) is a halt: the engine's callers do not expect it
// to return, so after telling the event loop the process ends with std::exit.
#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <string>

#include "platform/ui_hooks.h"

namespace qx::ui {

class QtUiHooks : public qx::platform::UiHooks {
  public:
    QtUiHooks();
    ~QtUiHooks() override;
    QtUiHooks(const QtUiHooks&) = delete;
    QtUiHooks& operator=(const QtUiHooks&) = delete;

    // A modal box with an OK button over the active window; an empty caption shows the
    // application's name.
    void messageBox(const std::string& text, const std::string& caption,
                    qx::platform::MessageIcon icon) override;
    // OK/Cancel; true for OK. Escape and closing the box answer Cancel.
    bool confirm(const std::string& text, const std::string& caption) override;
    // Yes/No/Cancel, Yes the default; Escape and closing the box answer Cancel.
    qx::platform::Answer ask(const std::string& text, const std::string& caption) override;
    void processMessages() override;
    bool terminating() override { return terminating_; }
    void requestTerminate() override;
    [[noreturn]] void terminate(int exitCode) override;

    // A modeless box without a cancel button, the caption as its title; it stays up, whatever
    // the position, until progressEnd. A second begin reuses the box. A total of 0 or less shows
    // a busy bar.
    void progressBegin(const std::string& caption, int total) override;
    void progressStep(int position) override;
    void progressEnd() override;

    // The progress box while one is up, else nullptr.
    QProgressDialog* progressDialog() const { return progress_.data(); }

  private:
    bool terminating_ = false;
    QPointer<QProgressDialog> progress_;
};

}  // namespace qx::ui
