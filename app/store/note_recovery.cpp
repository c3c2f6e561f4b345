#include "app/store/note_recovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "ui/services/data_folder.h"

namespace qx::app {
namespace {

constexpr char kMagic[] = "Tackvelle recovery 1";
// The folder older versions kept their files in, in the data folder, and their files' names.
constexpr char kOldFolder[] = "Recovery";
constexpr char kOldPrefix[] = "note-";
// The name of the copy the files of an older version are taken over as.
constexpr char kOldCopy[] = "old";
constexpr char kCopyPrefix[] = "copy-";
constexpr char kNotePart[] = "-note-";
constexpr char kLock[] = ".lock";
constexpr char kRecovery[] = ".tvr";
constexpr char kTemp[] = ".tmp";
constexpr char kSetAside[] = ".set-aside";

std::map<std::string, NoteRecovery*>& running() {
    static std::map<std::string, NoteRecovery*> copies;
    return copies;
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A copy's name: lower-case letters and digits.
bool isCopyName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

// A note's key: a number.
bool isKey(const std::string& key) {
    const std::size_t digits = !key.empty() && key[0] == '-' ? 1 : 0;
    return key.size() > digits &&
           std::all_of(key.begin() + static_cast<std::ptrdiff_t>(digits), key.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

enum class Kind { Lock, Recovery, Temp };

// What a name in the recovery folder is, and whose: nullopt for names this program does not make.
std::optional<std::pair<Kind, std::string>> parseName(const std::string& name) {
    if (name.rfind(kCopyPrefix, 0) != 0) return std::nullopt;
    const std::string rest = name.substr(sizeof kCopyPrefix - 1);
    if (endsWith(rest, kLock)) {
        std::string copy = rest.substr(0, rest.size() - (sizeof kLock - 1));
        if (!isCopyName(copy)) return std::nullopt;
        return std::make_pair(Kind::Lock, std::move(copy));
    }
    const std::size_t note = rest.find(kNotePart);
    if (note == std::string::npos) return std::nullopt;
    std::string copy = rest.substr(0, note);
    const std::string tail = rest.substr(note + sizeof kNotePart - 1);
    if (!isCopyName(copy)) return std::nullopt;
    for (const auto& [end, kind] : {std::pair{kRecovery, Kind::Recovery}, {kTemp, Kind::Temp}})
        if (endsWith(tail, end) && isKey(tail.substr(0, tail.size() - std::strlen(end))))
            return std::make_pair(kind, std::move(copy));
    return std::nullopt;
}

std::string lockName(const std::string& copy) {
    return kCopyPrefix + copy + kLock;
}

std::string fileName(const std::string& copy, const std::string& key, const char* extension) {
    return kCopyPrefix + copy + kNotePart + key + extension;
}

// $XDG_STATE_HOME, or ~/.local/state when it is not set or not an absolute path.
std::string stateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QFile::encodeName(QDir::cleanPath(state)).toStdString();
}

std::string folderKey(const std::string& dataFolder) {
    return ui::DataFolderKey(QFile::decodeName(QByteArray::fromStdString(dataFolder)))
        .toStdString();
}

bool openRecoveryFolder(const std::string& dataFolder, platform::HeldFolder& folder,
                        std::string& why) {
    return folder.openPrivate(stateFolder(), {"tackvelle", "recovery", folderKey(dataFolder)}, why);
}

enum class Found {
    Entry,       // a recovery file, read
    NotAFile,    // a link, a folder, a device or a pipe, or another user's file: never opened
    Unusable,    // larger than a recovery file can be, or not in its format
    Unreadable,  // gone, or the system would not read it: perhaps the next time
};

// Reads and decodes the recovery file `name` of `folder`; with `oursOnly`, only when it is the
// user's.
Found readEntry(const platform::HeldFolder& folder, const std::string& name,
                platform::FileIdentity& identity, std::optional<RecoveryEntry>& entry,
                bool oursOnly = false) {
    std::string bytes;
    switch (folder.readFile(name, kMaxRecoveryBytes, bytes, &identity, oursOnly)) {
        case platform::HeldFolder::Read::Done:
            entry = DecodeRecovery(QByteArray::fromStdString(bytes));
            return entry ? Found::Entry : Found::Unusable;
        case platform::HeldFolder::Read::NotAFile:
        case platform::HeldFolder::Read::NotOurs:
            return Found::NotAFile;
        case platform::HeldFolder::Read::TooLarge:
            return Found::Unusable;
        default:
            return Found::Unreadable;
    }
}

void oldestFirst(std::vector<std::pair<std::int64_t, RecoveryFile>>& files,
                 std::vector<RecoveryFile>& out) {
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [modified, file] : files) out.push_back(std::move(file));
}

}  // namespace

std::string RecoveryFolder(const std::string& dataFolder) {
    return withSlash(stateFolder()) + "tackvelle/recovery/" + folderKey(dataFolder) + "/";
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
    // Keys this version does not use (the handles older versions wrote) are passed over.
    while (ok && nextLine(line) && !line.isEmpty()) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "record")
            e.record = value.toInt(&ok);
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

NoteRecovery::NoteRecovery(const std::string& dataFolder) : dataFolder_(withSlash(dataFolder)) {
    running()[dataFolder_] = this;
    if (!openRecoveryFolder(dataFolder_, folder_, problem_)) return;
    // Random, so that copies on other machines that share this folder never take the same name.
    name_ = QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
    const std::string holder = QSysInfo::machineHostName().toStdString() + " " +
                               std::to_string(QCoreApplication::applicationPid()) + "\n";
    if (own_.tryLock(folder_, lockName(name_), holder) != platform::HeldLock::Result::Locked)
        problem_ = folder_.path() + lockName(name_) + " cannot be made or locked";
}

NoteRecovery::~NoteRecovery() {
    releaseLeftovers();
    own_.release();
    const auto it = running().find(dataFolder_);
    if (it != running().end() && it->second == this) running().erase(it);
}

bool NoteRecovery::write(long long key, const RecoveryEntry& entry) {
    if (!usable()) return false;
    const QByteArray bytes = EncodeRecovery(entry);
    const std::string k = std::to_string(key);
    return folder_.replaceFile(fileName(name_, k, kRecovery), fileName(name_, k, kTemp),
                               {bytes.constData(), static_cast<std::size_t>(bytes.size())}) ==
           platform::kErrSuccess;
}

void NoteRecovery::remove(long long key) {
    if (usable()) (void)folder_.removeFile(fileName(name_, std::to_string(key), kRecovery));
}

NoteRecovery::Leftovers NoteRecovery::takeLeftovers() {
    Leftovers out;
    if (!usable()) return out;
    std::vector<std::string> names;
    (void)folder_.list(names);
    std::set<std::string> copies;
    for (const std::string& name : names)
        if (const auto parsed = parseName(name); parsed && parsed->second != name_)
            copies.insert(parsed->second);
    platform::HeldFolder old;
    switch (old.open(dataFolder_ + kOldFolder)) {
        case platform::HeldFolder::Open::Done:
            copies.insert(kOldCopy);
            break;
        case platform::HeldFolder::Open::Link:
            out.linkedOldFolder = dataFolder_ + kOldFolder;
            break;
        default:
            break;
    }
    for (const std::string& copy : copies) {
        if (taken_.count(copy)) continue;
        auto lock = std::make_unique<platform::HeldLock>();
        // Held elsewhere: that copy runs (or another start is taking its files over right now).
        if (lock->tryLock(folder_, lockName(copy)) != platform::HeldLock::Result::Locked) continue;
        if (copy == kOldCopy && old.isOpen()) takeOverOldFolder(old, out);
        taken_[copy] = std::move(lock);
    }

    (void)folder_.list(names);
    std::vector<std::pair<std::int64_t, RecoveryFile>> files;
    for (const std::string& name : names) {
        const auto parsed = parseName(name);
        if (!parsed || !taken_.count(parsed->second)) continue;
        if (parsed->first == Kind::Temp) {
            // Half a replacement that never happened: the file it was to replace is whole.
            (void)folder_.removeFile(name);
        } else if (parsed->first == Kind::Recovery) {
            platform::FileIdentity identity;
            std::optional<RecoveryEntry> e;
            const Found found = readEntry(folder_, name, identity, e);
            if (found == Found::Entry)
                files.push_back({identity.modified, {name, parsed->second, std::move(*e)}});
            else if (found != Found::Unreadable)
                setAside(name, out);
        }
    }
    oldestFirst(files, out.files);
    return out;
}

void NoteRecovery::takeOverOldFolder(platform::HeldFolder& old, Leftovers& out) {
    std::vector<std::string> names;
    (void)old.list(names);
    for (const std::string& name : names) {
        if (name.rfind(kOldPrefix, 0) != 0 || !endsWith(name, kRecovery)) continue;
        const std::string key = name.substr(
            sizeof kOldPrefix - 1, name.size() - (sizeof kOldPrefix - 1) - std::strlen(kRecovery));
        if (!isKey(key)) continue;
        platform::FileIdentity identity;
        std::optional<RecoveryEntry> e;
        const Found found = readEntry(old, name, identity, e, true);
        // Only the user's own regular files: a link is never the user's file, whoever made it.
        if (found == Found::NotAFile || found == Found::Unreadable) continue;
        if (found == Found::Unusable) {
            // The user's, but no recovery file (or too large for one): reported, left there.
            out.setAside.push_back(old.path() + name);
            continue;
        }
        const QByteArray encoded = EncodeRecovery(*e);
        const std::string target = fileName(kOldCopy, key, kRecovery);
        if (folder_.replaceFile(target, fileName(kOldCopy, key, kTemp),
                                {encoded.constData(), static_cast<std::size_t>(encoded.size())}) !=
            platform::kErrSuccess)
            continue;
        // Taken over only when it is gone from there: otherwise the next start would take it
        // again, and put old text over what was saved since.
        if (old.removeFile(name, &identity) != platform::kErrSuccess)
            (void)folder_.removeFile(target);
    }
}

void NoteRecovery::setAside(const std::string& name, Leftovers& out) {
    for (int n = 0; n < 10; ++n) {
        const std::string aside = name + kSetAside + (n == 0 ? "" : "-" + std::to_string(n));
        const platform::WinError err = folder_.renameFile(name, aside);
        if (err == platform::kErrSuccess) {
            out.setAside.push_back(folder_.path() + aside);
            return;
        }
        if (err != platform::kErrFileExists) break;
    }
    out.setAside.push_back(folder_.path() + name);
}

void NoteRecovery::restored(const RecoveryFile& file) {
    if (taken_.count(file.copy)) (void)folder_.removeFile(file.name);
}

void NoteRecovery::releaseLeftovers() {
    taken_.clear();
}

bool WriteRecovery(const std::string& dataFolder, long long key, const RecoveryEntry& entry) {
    const auto it = running().find(withSlash(dataFolder));
    return it != running().end() && it->second->write(key, entry);
}

void RemoveRecovery(const std::string& dataFolder, long long key) {
    const auto it = running().find(withSlash(dataFolder));
    if (it != running().end()) it->second->remove(key);
}

std::vector<RecoveryFile> ReadRecoveryFiles(const std::string& dataFolder) {
    std::vector<RecoveryFile> out;
    platform::HeldFolder folder;
    std::string why;
    if (!openRecoveryFolder(withSlash(dataFolder), folder, why)) return out;
    std::vector<std::string> names;
    (void)folder.list(names);
    std::vector<std::pair<std::int64_t, RecoveryFile>> files;
    for (const std::string& name : names) {
        const auto parsed = parseName(name);
        if (!parsed || parsed->first != Kind::Recovery) continue;
        platform::FileIdentity identity;
        std::optional<RecoveryEntry> e;
        if (readEntry(folder, name, identity, e) == Found::Entry)
            files.push_back({identity.modified, {name, parsed->second, std::move(*e)}});
    }
    oldestFirst(files, out);
    return out;
}

}  // namespace qx::app
