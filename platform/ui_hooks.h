// What the engine asks of a user interface: a message box, a turn of the event loop during long
// loops, whether the program is ending, a way to end it, and a progress box. Tools and engine
// tests run with the headless default (messages to standard error, everything else a no-op);
// the program installs its Qt implementation; tests install a recording one.
//
// All texts are Windows-1252, like every text inside the engine.
#pragma once

#include <string>

namespace qx::platform {

enum class MessageIcon { None, Information, Warning, Question, Stop };
// The answers to a question with the buttons Yes, No and Cancel.
enum class Answer { Yes, No, Cancel };

class UiHooks {
public:
    virtual ~UiHooks() = default;
    // Shows a modal message with an OK button.
    virtual void messageBox(const std::string& text, const std::string& caption, MessageIcon icon);
    // Asks an OK/Cancel question; true for OK. Headless, nobody can answer, so the answer is OK.
    virtual bool confirm(const std::string& text, const std::string& caption) {
        (void)text;
        (void)caption;
        return true;
    }
    // Asks a question with the buttons Yes, No and Cancel. Headless, nobody can answer, and the
    // answer that does nothing is Cancel.
    virtual Answer ask(const std::string& text, const std::string& caption) {
        (void)text;
        (void)caption;
        return Answer::Cancel;
    }
    // Lets pending window messages run (Application.ProcessMessages).
    virtual void processMessages() {}
    // True once the program has been asked to end.
    virtual bool terminating() { return false; }
    // Asks the program to end when it next can, as a menu's Exit would; headless, nothing.
    virtual void requestTerminate() {}
    // Ends the program at once with an exit code.
    [[noreturn]] virtual void terminate(int exitCode);
    // A progress box for long loops: begin with a caption and a total, step to a position, end.
    virtual void progressBegin(const std::string& caption, int total) { (void)caption; (void)total; }
    virtual void progressStep(int position) { (void)position; }
    virtual void progressEnd() {}
};

// The hooks in force: the headless default unless another was installed.
UiHooks& uiHooks();
// Installs hooks (not owned); nullptr goes back to the headless default.
void setUiHooks(UiHooks* replacement);

}  // namespace qx::platform
