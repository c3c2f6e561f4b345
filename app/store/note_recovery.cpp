#include "app/store/note_recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/file.h"

namespace qx::app {
namespace {

constexpr char kFolder[] = "Recovery";
constexpr char kMagic[] = "Tackvelle recovery 1";
constexpr char kExtension[] = ".tvr";

std::string fileFor(const std::string& dataFolder, long long key, const char* extension) {
    return RecoveryFolder(dataFolder) + "note-" + std::to_string(key) + extension;
}

}  // namespace

std::string RecoveryFolder(const std::string& dataFolder) {
    return dataFolder + kFolder + "/";
}

// Lines of "key=value" after the first, an empty line, then the text; the text's length is
// stated so that a cut file is never taken for a whole one.
QByteArray EncodeRecovery(const RecoveryEntry& e) {
    QByteArray out = kMagic;
    out += '\n';
    const auto line = [&out](const char* key, const QByteArray& value) {
        out += key;
        out += '=';
        out += value;
        out += '\n';
    };
    std::string caption = e.caption;
    std::replace_if(
        caption.begin(), caption.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    line("record", QByteArray::number(e.record));
    line("handle", QByteArray::number(e.handle));
    line("claimed", QByteArray::number(e.claimed));
    line("created", QByteArray::fromStdString(e.created));
    line("caption", QByteArray::fromStdString(caption));
    line("length", QByteArray::number(e.rtf.size()));
    out += '\n';
    out += e.rtf;
    return out;
}

std::optional<RecoveryEntry> DecodeRecovery(const QByteArray& bytes) {
    RecoveryEntry e;
    qsizetype at = 0;
    const auto nextLine = [&](QByteArray& line) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) return false;
        line = bytes.mid(at, end - at);
        at = end + 1;
        return true;
    };
    QByteArray line;
    if (!nextLine(line) || line != kMagic) return std::nullopt;
    qint64 length = -1;
    bool ok = true;
    while (ok && nextLine(line) && !line.isEmpty()) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "record")
            e.record = value.toInt(&ok);
        else if (key == "handle")
            e.handle = value.toLongLong(&ok);
        else if (key == "claimed")
            e.claimed = value.toLongLong(&ok);
        else if (key == "created")
            e.created = value.toStdString();
        else if (key == "caption")
            e.caption = value.toStdString();
        else if (key == "length")
            length = value.toLongLong(&ok);
    }
    if (!ok || !line.isEmpty() || length < 0 || bytes.size() - at != length) return std::nullopt;
    e.rtf = bytes.mid(at);
    return e;
}

bool WriteRecovery(const std::string& dataFolder, long long key, const RecoveryEntry& entry) {
    QDir().mkpath(QString::fromStdString(RecoveryFolder(dataFolder)));
    const QByteArray bytes = EncodeRecovery(entry);
    // Written beside, then renamed over: the file is the old one or the new one, never half.
    const std::string temp = fileFor(dataFolder, key, ".tmp");
    platform::File file;
    std::size_t done = 0;
    bool ok = file.create(temp) == platform::kErrSuccess &&
              file.writeAt(0, bytes.constData(), static_cast<std::size_t>(bytes.size()), done) ==
                  platform::kErrSuccess;
    ok = file.close() == platform::kErrSuccess && ok;
    ok = ok &&
         platform::replaceFile(temp, fileFor(dataFolder, key, kExtension)) == platform::kErrSuccess;
    if (!ok) (void)platform::deleteFile(temp);
    return ok;
}

void RemoveRecovery(const std::string& dataFolder, long long key) {
    const std::string path = fileFor(dataFolder, key, kExtension);
    if (platform::fileExists(path)) (void)platform::deleteFile(path);
}

void RemoveRecoveryLeftovers(const std::string& dataFolder) {
    QDir folder(QString::fromStdString(RecoveryFolder(dataFolder)));
    for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files))
        (void)platform::deleteFile(QFile::encodeName(info.filePath()).toStdString());
}

std::vector<RecoveryFile> ReadRecoveryFiles(const std::string& dataFolder) {
    std::vector<RecoveryFile> out;
    QDir folder(QString::fromStdString(RecoveryFolder(dataFolder)));
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*") + QLatin1String(kExtension)}, QDir::Files,
                             QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        if (std::optional<RecoveryEntry> e = DecodeRecovery(f.readAll()))
            out.push_back({QFile::encodeName(info.filePath()).toStdString(), std::move(*e)});
    }
    return out;
}

}  // namespace qx::app
