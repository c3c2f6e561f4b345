#include "ui/services/data_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <utility>

#include "platform/file.h"
#include "platform/folder.h"

namespace qx::ui {

namespace {

QString withSlash(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

// Whether `folder` has an entry named `name` in any case, matched as the engine matches names; a
// link counts, wherever it leads.
bool hasEntry(const QString& folder, const QString& name) {
    const std::string wanted = QFile::encodeName(QDir(folder).filePath(name)).toStdString();
    const QFileInfo entry(
        QFile::decodeName(QByteArray::fromStdString(qx::platform::resolveName(wanted))));
    return entry.exists() || entry.isSymLink();
}

// The permission bits of Qt's permissions.
std::uint32_t modeOf(QFileDevice::Permissions permissions) {
    constexpr std::pair<QFileDevice::Permission, std::uint32_t> kBits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01}};
    std::uint32_t mode = 0;
    for (const auto& [permission, bit] : kBits)
        if (permissions.testFlag(permission)) mode |= bit;
    return mode;
}

// Copies `source` into the folder `to` as `name` through a temporary file beside it, made there
// by its own name (never through a link somebody put in the folder). The copy keeps the
// installation's permissions, readable and writable for the user, with a team folder's group
// access. The rename refuses to replace an entry of the name in any case that appeared
// meanwhile; on any failure the temporary file goes.
bool copyFile(const QString& source, const qx::platform::Folder& to, const std::string& name) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    qx::platform::File out;
    std::string temp;
    if (out.createUnique(to, ".install-", temp) != qx::platform::kErrSuccess) return false;
    bool ok = true;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (std::uint64_t at = 0; ok;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        ok = got >= 0;
        if (got <= 0) break;
        std::size_t done = 0;
        ok = out.writeAt(at, buffer.constData(), static_cast<std::size_t>(got), done) ==
             qx::platform::kErrSuccess;
        at += static_cast<std::uint64_t>(got);
    }
    ok = ok && out.setPermissions(to.teamMode(modeOf(in.permissions()) | 0600)) ==
                   qx::platform::kErrSuccess;
    ok = out.close() == qx::platform::kErrSuccess && ok;
    ok = ok && to.rename(temp, name) == qx::platform::kErrSuccess;
    if (!ok) (void)to.remove(temp);
    return ok;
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
    qx::platform::Folder target;
    if (target.open(QFile::encodeName(to).toStdString())) return copied;
    // The templates, the sounds and the help pages; a build folder holds other files beside them.
    const QStringList data{QStringLiteral("defaults.dbf"), QStringLiteral("defaults.dbt"),
                           QStringLiteral("defaults.mdx"), QStringLiteral("*.wav"),
                           QStringLiteral("*.html")};
    const QFileInfoList files = QDir(from).entryInfoList(data, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        if (hasEntry(to, file.fileName())) continue;
        if (copyFile(file.absoluteFilePath(), target,
                     QFile::encodeName(file.fileName()).toStdString()))
            copied.append(file.fileName());
    }
    return copied;
}

}  // namespace qx::ui
