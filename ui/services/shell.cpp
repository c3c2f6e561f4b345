#include "ui/services/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <utility>

namespace qx::ui {

namespace {

// How long the desktop may take to say which program handles mail.
constexpr int kMailQueryMs = 3000;

std::function<bool(const QUrl&)>& openHandler() {
    static std::function<bool(const QUrl&)> handler;
    return handler;
}

// An address as given when it parses strictly (so percent escapes stay exactly as written),
// else as tolerantly read, else as a user would have typed it.
QUrl toUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) url = QUrl(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty()) url = QUrl::fromUserInput(text);
    return url;
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

}  // namespace

bool ShellOpen(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return false;
    const QUrl target = toUrl(text);
    if (!target.isValid()) return false;
    if (const auto& handler = openHandler()) return handler(target);
    return QDesktopServices::openUrl(target);
}

QString MailtoBody(const QString& text) {
    QString crlf;
    crlf.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c)) {
            crlf += c;
            continue;
        }
        crlf += u"\r\n";
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    }
    // toPercentEncoding keeps exactly the unreserved characters and escapes the UTF-8 bytes of
    // everything else.
    return QStringLiteral("mailto:?body=") + QString::fromLatin1(QUrl::toPercentEncoding(crlf));
}

void SetShellOpenHandler(std::function<bool(const QUrl&)> handler) {
    openHandler() = std::move(handler);
}

namespace {

std::function<bool()>& mailCheck() {
    static std::function<bool()> check;
    return check;
}

}  // namespace

bool HasMailProgram() {
    if (const auto& check = mailCheck()) return check();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    if (!query.waitForFinished(kMailQueryMs)) {
        query.kill();
        query.waitForFinished(kMailQueryMs);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

void SetMailProgramCheck(std::function<bool()> check) {
    mailCheck() = std::move(check);
}

}  // namespace qx::ui
