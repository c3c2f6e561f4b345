#include "ui/services/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "ui/services/data_folder.h"

namespace qx::ui {

namespace {

// The characters after which an Exec argument has to be quoted.
bool reserved(QChar c) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return kReserved.contains(c);
}

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// A desktop-file string value: backslashes and control characters escaped.
QString stringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                value += QStringLiteral("\\\\");
                break;
            case u'\n':
                value += QStringLiteral("\\n");
                break;
            case u'\t':
                value += QStringLiteral("\\t");
                break;
            case u'\r':
                value += QStringLiteral("\\r");
                break;
            default:
                value += c;
                break;
        }
    }
    return value;
}

void fail(QString* error, const QString& what, const QString& path, const QString& reason) {
    if (error) *error = what + QStringLiteral(": ") + path + QStringLiteral(" (") + reason + u')';
}

}  // namespace

QString AutostartEntryPath(const QString& dataFolder) {
    const QString name =
        dataFolder.isEmpty()
            ? QLatin1String(kAutostartFileName)
            : QStringLiteral("tackvelle-%1.desktop").arg(DataFolderKey(dataFolder));
    return configHome() + QStringLiteral("/autostart/") + name;
}

bool AutostartEntryExists(const QString& dataFolder) {
    return QFileInfo(AutostartEntryPath(dataFolder)).isFile();
}

QString DesktopExecValue(const QStringList& arguments) {
    // The Exec rules first: inside double quotes '"', '`', '$' and '\' take a backslash; a
    // literal '%' is "%%" everywhere, since a single one starts a field code.
    QStringList quoted;
    for (const QString& argument : arguments) {
        QString exec;
        const bool quote =
            argument.isEmpty() || std::any_of(argument.begin(), argument.end(), reserved);
        if (quote) exec += u'"';
        for (const QChar c : argument) {
            if (c == u'%') {
                exec += QStringLiteral("%%");
            } else if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
                exec += u'\\';
                exec += c;
            } else {
                exec += c;
            }
        }
        if (quote) exec += u'"';
        quoted << exec;
    }
    // Then the escapes of a string value, which a reader undoes before it splits the command.
    return stringValue(quoted.join(u' '));
}

QByteArray AutostartEntry(const QString& program, const QString& dataFolder) {
    // A data folder of its own travels in the environment, as the user gave it to this copy.
    QStringList arguments;
    if (!dataFolder.isEmpty())
        arguments << QStringLiteral("env")
                  << QStringLiteral("TACKVELLE_HOME=") +
                         QDir::cleanPath(QDir(dataFolder).absolutePath());
    arguments << program;
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tackvelle\n"
               "Comment=Sticky notes on the desktop, with reminders\n"
               "TryExec=%1\n"
               "Exec=%2\n"
               "Icon=tackvelle\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(stringValue(program), DesktopExecValue(arguments))
        .toUtf8();
}

bool SetAutostart(bool enabled, const QString& program, const QString& dataFolder, QString* error) {
    const QString path = AutostartEntryPath(dataFolder);
    if (!enabled) {
        QFile entry(path);
        if (!entry.exists() || entry.remove()) return true;
        fail(error,
             QCoreApplication::translate("Autostart",
                                         "Unable to stop Tackvelle from starting with the desktop"),
             path, entry.errorString());
        return false;
    }
    const QString what =
        QCoreApplication::translate("Autostart", "Unable to start Tackvelle with the desktop");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(error, what, folder,
             QCoreApplication::translate("Autostart", "the folder could not be made"));
        return false;
    }
    // Written beside the old entry and renamed over it: a session starting meanwhile reads
    // either the old entry or the new one, never half of one.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly)) {
        fail(error, what, path, entry.errorString());
        return false;
    }
    entry.write(AutostartEntry(program, dataFolder));
    if (!entry.commit()) {
        fail(error, what, path, entry.errorString());
        return false;
    }
    return true;
}

}  // namespace qx::ui
