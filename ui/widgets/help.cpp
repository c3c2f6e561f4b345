/*
 * Loads one HTML page into a text browser, scrolls it to a numbered anchor and decides where
 * clicked links go. ShowHelp finds or creates the single window and hands folder and number to
 * showContext, which loads the page if needed and looks for the anchor. The path kept in pagePath_
 * decides both whether to reload and which links stay inside.
 */
#include "ui/widgets/help.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/file.h"
#include "ui/services/shell.h"

namespace qx::ui {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Tackvelle Help"));
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are ours to follow: the browser would otherwise try to show a web page itself.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 560);
}

bool HelpWindow::showContext(const QString& folder, int context) {
    const QString wanted = QDir(folder).filePath(QString::fromLatin1(kHelpFileName));
    const QString path = QFile::decodeName(QByteArray::fromStdString(
        qx::platform::resolveName(QFile::encodeName(wanted).toStdString())));
    if (!QFileInfo(path).isFile()) {
        // With the path cleared, the next call that finds a page loads it afresh in place of this
        // message.
        pagePath_.clear();
        browser_->clearHistory();
        browser_->setHtml(tr("<p>The help file <b>%1</b> was not found.</p>")
                              .arg(QDir::toNativeSeparators(wanted).toHtmlEscaped()));
        return false;
    }
    const QUrl page = QUrl::fromLocalFile(path);
    // The page is loaded before the anchor is chosen, because hasAnchor searches the document in
    // the browser.
    if (path != pagePath_) {
        browser_->clearHistory();
        browser_->setSource(page);
        pagePath_ = path;
    }
    QUrl target = page;
    const QString anchor = QString::number(context);
    if (context > 0 && hasAnchor(anchor)) target.setFragment(anchor);
    browser_->setSource(target);
    if (!target.hasFragment()) browser_->verticalScrollBar()->setValue(0);
    return true;
}

// A link "#1009" resolves against the current source to the same file; toLocalFile leaves the
// fragment out, so it matches pagePath_. Other targets, local files included, go to ShellOpen.
void HelpWindow::followLink(const QUrl& link) {
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile() && target.toLocalFile() == pagePath_)
        browser_->setSource(target);
    else
        ShellOpen(target.toString(QUrl::FullyEncoded));
}

// The page's anchors are the names its character formats carry.
bool HelpWindow::hasAnchor(const QString& name) const {
    for (QTextBlock block = browser_->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(name)) return true;
        }
    }
    return false;
}

namespace {

// Closing deletes the window, which has no parent, and the QPointer then turns null, so the next
// ShowHelp builds a new one. Callers must not keep the returned pointer past that.
QPointer<HelpWindow>& openWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

}  // namespace

HelpWindow* ShowHelp(const QString& folder, int context) {
    QPointer<HelpWindow>& window = openWindow();
    if (!window) {
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->showContext(folder, context);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

HelpWindow* ShowHelpContents(const QString& folder) {
    return ShowHelp(folder, 0);
}

}  // namespace qx::ui
