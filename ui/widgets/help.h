// The help window: the help page TkVel.html of the data folder in a text browser. Each form has
// a help context, a number; the page has an anchor of that name where the form's topic starts,
// and F1 opens the page there. There is one help window; asking for help again reuses and
// raises it.
//
// Links inside the page navigate within it (Back works as in a browser); web and mail links go
// to the desktop through ShellOpen.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace qx::ui {

// Help contexts of the forms.
inline constexpr int kHelpNoteWindow = 1000;
inline constexpr int kHelpConfiguration = 1001;
inline constexpr int kHelpNotesAndReminders = 1009;
inline constexpr int kHelpNoteProperties = 1010;

inline constexpr char kHelpFileName[] = "TkVel.html";

class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the help page of `folder` at the anchor of `context`; at the top when the context
    // is 0 or less or the page has no such anchor. The page's name is matched in the folder
    // without regard to case. When there is no page, the window says so; false then.
    bool showContext(const QString& folder, int context);

    QTextBrowser* browser() const { return browser_; }
    // The page shown, empty while the window shows the missing-page message.
    QString pagePath() const { return pagePath_; }

  private:
    void followLink(const QUrl& link);
    bool hasAnchor(const QString& name) const;

    QTextBrowser* browser_;
    QString pagePath_;
};

// Opens the help window, or raises the one that is open, at `context`; returns it.
HelpWindow* ShowHelp(const QString& folder, int context);
// The same at the top of the page.
HelpWindow* ShowHelpContents(const QString& folder);

}  // namespace qx::ui
