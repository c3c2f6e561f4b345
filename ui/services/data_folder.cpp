#include "ui/services/data_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "platform/file.h"

namespace qx::ui {

namespace {

QString withSlash(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

// Whether `folder` has an entry named `name` in any case, matched as the engine matches names.
bool hasEntry(const QString& folder, const QString& name) {
    const std::string wanted = QFile::encodeName(QDir(folder).filePath(name)).toStdString();
    return QFileInfo::exists(
        QFile::decodeName(QByteArray::fromStdString(qx::platform::resolveName(wanted))));
}

// Copies `source` to `target` through a temporary file beside the target. The rename refuses
// to replace an entry of the target's name in any case that appeared meanwhile; on any failure
// the temporary file goes away with `out`.
bool copyFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.install-XXXXXX.part"));
    if (!out.open()) return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) break;
        if (out.write(buffer.constData(), got) != got) return false;
    }
    if (!out.flush()) return false;
    out.setPermissions(in.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    out.close();
    if (qx::platform::renameFile(QFile::encodeName(out.fileName()).toStdString(),
                                 QFile::encodeName(target).toStdString()) != 0)
        return false;
    out.setAutoRemove(false);
    return true;
}

}  // namespace

QString DataFolder() {
    QString folder = qEnvironmentVariable("TACKVELLE_HOME");
    if (folder.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        folder = (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg) +
                 QStringLiteral("/Tackvelle");
    }
    folder = withSlash(folder);
    QDir().mkpath(folder);
    return folder;
}

QString DataFolderKey(const QString& folder) {
    // A folder that could not be made is named by its clean absolute path.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path =
        canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1)
            .toHex()
            .left(12));
}

QString InstalledDataFolder() {
    const QString configured = qEnvironmentVariable("TACKVELLE_DATA");
    if (!configured.isEmpty()) return withSlash(configured);
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const char* relative : {"/../share/tackvelle", "/../data", "/data"}) {
        const QString candidate = programFolder + QLatin1String(relative);
        if (QFileInfo(candidate).isDir()) return withSlash(candidate);
    }
    return {};
}

QStringList InstallDataFiles(const QString& from, const QString& to) {
    QStringList copied;
    if (from.isEmpty() || to.isEmpty() || !QDir().mkpath(to)) return copied;
    // The templates, the sounds and the help pages; a build folder holds other files beside them.
    const QStringList data{QStringLiteral("defaults.dbf"), QStringLiteral("defaults.dbt"),
                           QStringLiteral("defaults.mdx"), QStringLiteral("*.wav"),
                           QStringLiteral("*.html")};
    const QFileInfoList files = QDir(from).entryInfoList(data, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        if (hasEntry(to, file.fileName())) continue;
        if (copyFile(file.absoluteFilePath(), QDir(to).filePath(file.fileName())))
            copied.append(file.fileName());
    }
    return copied;
}

}  // namespace qx::ui
