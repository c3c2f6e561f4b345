// Handing addresses to the desktop: web addresses found in notes, the About box's links, and a
// note mailed through the user's mail program.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace qx::ui {

// Opens an address with the desktop's program for it. An address without a scheme is taken as
// the user would type it ("www.example.org", a file path). False when the address is empty or
// unusable, or the desktop could not open it.
bool ShellOpen(const QString& url);

// "mailto:?body=" and `text` percent-encoded for a mailto address: every character but the
// letters, digits and "-._~" as %XX of its UTF-8 bytes. Each line break (LF, CR LF, a lone CR,
// or a Unicode line or paragraph separator) is sent as CR LF, %0D%0A, as mail wants it.
QString MailtoBody(const QString& text);

// Replaces the desktop for ShellOpen, so that tests see what would be opened; an empty handler
// goes back to the desktop.
void SetShellOpenHandler(std::function<bool(const QUrl&)> handler);

// Whether the desktop has a program for mailto addresses (`xdg-mime query default
// x-scheme-handler/mailto` names one). Without one, opening such an address does nothing a user
// could see, or opens a web browser. Tests replace the question with SetMailProgramCheck.
bool HasMailProgram();
void SetMailProgramCheck(std::function<bool()> check);

}  // namespace qx::ui
