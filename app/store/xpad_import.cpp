/*
 * Reads sticky-note pads from a folder of small text files and stores the new ones as records in
 * the notes table. ReadXpadFolder reads default-style once, then takes each info file through
 * readSmallFile, parseKeys and readPad, which gives either a finished XpadNote or a reason shown
 * to the user. ImportXpadNotes runs that first, so the tables are not touched until the reading is
 * over, then builds the RTF memo and caption of a pad and adds its record. A list file in the data
 * folder carries the keys of stored pads from one run to the next; a key is added to it only after
 * its note is stored. Trouble with one pad is recorded and the loop goes on to the next.
 */
#include "app/store/xpad_import.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <optional>

#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "engine/error.h"
#include "platform/whole_file.h"
#include "ui/rtf/rtf.h"
#include "ui/services/ansi.h"

namespace qx::app {

namespace {

// Xpad writes a few hundred bytes of info; anything this large is not one of its files.
constexpr qint64 kMaxInfoBytes = 64 * 1024;
// A note's text, however long it was typed, stays far below this.
constexpr qint64 kMaxContentBytes = 16 * 1024 * 1024;
// Window sizes and places beyond these are no screen's.
constexpr int kMaxExtent = 32767;

constexpr char kStyleFile[] = "default-style";
// Used in two ways below: as the record number to go to in the defaults table, and as text in the
// new note's board field.
constexpr int kFirstTemplate = 1;

using Keys = QHash<QString, QString>;

// The text of a file, at most `limit` bytes; nullopt and `error` set when it cannot be had.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit, QString& error) {
    // The error texts are sentence ends ("is missing", "is larger than ..."), because callers put
    // a file name in front of them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.exists() ? QCoreApplication::translate("XpadImport", "cannot be read (%1)")
                                    .arg(file.errorString())
                              : QCoreApplication::translate("XpadImport", "is missing");
        return std::nullopt;
    }
    // One byte more than allowed is asked for, so that a file of exactly `limit` bytes passes and
    // a longer one shows itself without being read whole. With the 65536 of an info file, 65537
    // bytes read means too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        error = QCoreApplication::translate("XpadImport", "is larger than %1 bytes").arg(limit);
        return std::nullopt;
    }
    // A read that fails returns fewer bytes or none, which looks just like a short file; only the
    // error state tells them apart.
    if (file.error() != QFileDevice::NoError) {
        error = QCoreApplication::translate("XpadImport", "cannot be read (%1)")
                    .arg(file.errorString());
        return std::nullopt;
    }
    return bytes;
}

// UTF-8 text, or nullopt for bytes that are not.
std::optional<QString> fromUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The "key value" lines of an info or style file; nullopt when the file holds bytes no text
// file of Xpad's has (a NUL, or what is not UTF-8).
std::optional<Keys> parseKeys(const QByteArray& bytes) {
    // A NUL is valid UTF-8, so the decoder below would let it through; it has to be looked for
    // separately.
    if (bytes.contains('\0')) return std::nullopt;
    const std::optional<QString> text = fromUtf8(bytes);
    if (!text) return std::nullopt;
    Keys keys;
    for (QString line : text->split(u'\n')) {
        // Splitting at the line feed leaves the carriage return of a CRLF file on the line.
        // Without this, a line holding only a key would be stored under a name ending in that
        // character, and a blank line would become a key.
        if (line.endsWith(u'\r')) line.chop(1);
        const qsizetype space = line.indexOf(u' ');
        const QString key = space < 0 ? line : line.left(space);
        // "width 300" gives key "width" and value "300"; a line without a space gives its key an
        // empty value. A line that is empty or starts with a space has no key and is dropped. When
        // a key comes twice, the later line replaces the earlier one.
        if (!key.isEmpty()) keys.insert(key, space < 0 ? QString() : line.mid(space + 1).trimmed());
    }
    return keys;
}

// "rgb(R,G,B)" (what Xpad writes), "rgba(R,G,B,A)" (the alpha dropped) or "#RRGGBB".
QColor parseColor(const QString& value) {
    // Static, so the pattern is compiled once and not for each colour. An invalid QColor is how
    // this function says that a value does not read.
    static const QRegularExpression rgb(QStringLiteral(
        R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(,\s*[0-9.]+\s*)?\)$)"));
    const QRegularExpressionMatch m = rgb.match(value);
    if (m.hasMatch()) {
        const int r = m.captured(1).toInt();
        const int g = m.captured(2).toInt();
        const int b = m.captured(3).toInt();
        // Three digits allow up to 999, so "rgb(300,0,0)" matches the pattern and is turned down
        // here.
        if (r > 255 || g > 255 || b > 255) return {};
        return QColor(r, g, b);
    }
    // The test for '#' keeps out colour names such as "red", which QColor::fromString would accept
    // as well.
    if (value.startsWith(u'#')) return QColor::fromString(value);
    return {};
}

// The preferences a pad that follows them shows; what default-style lacks or cannot give (no
// file, a value that does not read, a colour left to the theme) stays unset.
struct Style {
    QColor back;
    QColor text;
    QString fontname;
};

// Failure is not reported from here: with no usable default-style the result is an unset Style,
// and pads that follow it keep their own colours and font.
Style readStyle(const QString& folder) {
    Style style;
    QString error;
    const std::optional<QByteArray> bytes =
        readSmallFile(folder + u'/' + QLatin1String(kStyleFile), kMaxInfoBytes, error);
    const std::optional<Keys> keys = bytes ? parseKeys(*bytes) : std::nullopt;
    if (!keys) return style;
    // A missing "use_back" counts as on; just "0" turns the colour off. With the key on but no
    // "back" line, parseColor gets an empty string and the colour stays invalid.
    if (keys->value(QStringLiteral("use_back"), QStringLiteral("1")) != u"0")
        style.back = parseColor(keys->value(QStringLiteral("back")));
    if (keys->value(QStringLiteral("use_text"), QStringLiteral("1")) != u"0")
        style.text = parseColor(keys->value(QStringLiteral("text")));
    style.fontname = keys->value(QStringLiteral("fontname"));
    return style;
}

// One pad from its info file's keys; the reason in `error` when they make no sense.
std::optional<XpadNote> readPad(const QString& folder, const QString& infoName, const Keys& keys,
                                const Style& style, QString& error) {
    XpadNote note;
    note.infoName = infoName;

    const QString content = keys.value(QStringLiteral("content"));
    // A missing key and a key without a value both read as an empty string here, so both end with
    // the same reason.
    if (content.isEmpty()) {
        error = QCoreApplication::translate("XpadImport", "names no content file");
        return std::nullopt;
    }
    // The text is always beside its info file; a name that leads elsewhere is none of Xpad's.
    if (content.contains(u'/') || content == u"." || content == u"..") {
        error = QCoreApplication::translate(
                    "XpadImport", "names \"%1\" as its content file, which is no file name")
                    .arg(content);
        return std::nullopt;
    }

    // Reads one whole number within low..kMaxExtent. A missing key takes the fallback, but a key
    // that is there must make sense: "width 0" is below its low of 1 and is refused, as is "width"
    // with no value, while "x -50" is fine. The calls below are chained with ||, so the first bad
    // key stops them and its reason is the one kept.
    const auto number = [&](const char* key, int low, int fallback, int& out) {
        const QString value = keys.value(QLatin1String(key));
        if (!keys.contains(QLatin1String(key))) {
            out = fallback;
            return true;
        }
        bool ok = false;
        out = value.toInt(&ok);
        if (ok && out >= low && out <= kMaxExtent) return true;
        error = QCoreApplication::translate("XpadImport", "has \"%1\" as its %2")
                    .arg(value, QLatin1String(key));
        return false;
    };
    // Xpad's own size for a new pad stands in for a missing one.
    if (!number("width", 1, 300, note.width) || !number("height", 1, 300, note.height) ||
        !number("x", -kMaxExtent, 0, note.x) || !number("y", -kMaxExtent, 0, note.y))
        return std::nullopt;

    // Takes "0" or "1" and nothing else. The default of "0" applies only to a missing key; a key
    // with an empty value is refused.
    const auto flag = [&](const char* key, bool& out) {
        const QString value = keys.value(QLatin1String(key), QStringLiteral("0"));
        if (value != u"0" && value != u"1") {
            error = QCoreApplication::translate("XpadImport", "has \"%1\" as its %2")
                        .arg(value, QLatin1String(key));
            return false;
        }
        out = value == u"1";
        return true;
    };
    bool followFont = false;
    bool followColor = false;
    if (!flag("hidden", note.hidden) || !flag("follow_font", followFont) ||
        !flag("follow_color", followColor))
        return std::nullopt;

    // A missing colour is no error and leaves `out` invalid, which later steps take as "not
    // given". A colour that is there but does not read refuses the pad.
    const auto color = [&](const char* key, QColor& out) {
        if (!keys.contains(QLatin1String(key))) return true;
        out = parseColor(keys.value(QLatin1String(key)));
        if (out.isValid()) return true;
        error = QCoreApplication::translate("XpadImport", "has \"%1\" as its %2 colour")
                    .arg(keys.value(QLatin1String(key)), QLatin1String(key));
        return false;
    };
    // The pad's own colours are checked before default-style is laid over them, so a bad value
    // refuses the pad even when it follows the style's colours.
    if (!color("back", note.back) || !color("text", note.textColor)) return std::nullopt;
    // The two colours are replaced independently: if the style gives only a background, the pad's
    // own text colour stays.
    if (followColor) {
        if (style.back.isValid()) note.back = style.back;
        if (style.text.isValid()) note.textColor = style.text;
    }

    QString fontname = keys.value(QStringLiteral("fontname"));
    // The description is swapped whole, not merged. If the style's font names no size, the size in
    // the pad's own font is not used either.
    if (followFont && !style.fontname.isEmpty()) fontname = style.fontname;
    const XpadFont font = ParseXpadFont(fontname);
    note.fontFamily = font.family;
    note.fontSize = font.size;
    note.bold = font.bold;
    note.italic = font.italic;

    QString contentError;
    const std::optional<QByteArray> bytes =
        readSmallFile(folder + u'/' + content, kMaxContentBytes, contentError);
    // An empty text file is not a failure: it gives bytes of length zero and a note without text.
    // Only a file that cannot be had ends here.
    if (!bytes) {
        error = QCoreApplication::translate("XpadImport", "its text file %1 %2")
                    .arg(content, contentError);
        return std::nullopt;
    }
    // Xpad writes UTF-8; a text some other program left in a one-byte code page keeps every
    // character that way.
    const std::optional<QString> text = fromUtf8(*bytes);
    note.text = text ? *text : ui::FromAnsi(bytes->toStdString());
    // Later steps count on a bare line feed as the line break; XpadCaption splits at it.
    note.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return note;
}

// The memo of an imported note: the text in the pad's font and text colour.
std::string memoOf(const XpadNote& note) {
    QTextDocument doc;
    // Starts from the document's default font, so a family or size the pad does not give keeps
    // Qt's value. A size of 0 means "not given" and must not reach setPointSizeF, which accepts
    // only sizes above zero.
    QFont font = doc.defaultFont();
    if (!note.fontFamily.isEmpty()) font.setFamilies({note.fontFamily});
    if (note.fontSize > 0) font.setPointSizeF(note.fontSize);
    font.setBold(note.bold);
    font.setItalic(note.italic);
    doc.setDefaultFont(font);
    doc.setPlainText(note.text);
    // A document has a default font but no default text colour, so the colour is merged into the
    // text itself, which therefore has to be set first. Without a valid colour the text carries
    // none.
    if (note.textColor.isValid()) {
        QTextCursor all(&doc);
        all.select(QTextCursor::Document);
        QTextCharFormat color;
        color.setForeground(note.textColor);
        all.mergeCharFormat(color);
    }
    return ui::WriteRtf(doc).toStdString();
}

// The list of imported pads (see kXpadImportedFile): one key a line.
QSet<QByteArray> readImported(const std::string& path) {
    QSet<QByteArray> keys;
    QFile file(QString::fromStdString(path));
    // A list that is missing or cannot be opened gives an empty set, so each pad then counts as
    // new.
    if (!file.open(QIODevice::ReadOnly)) return keys;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) keys.insert(line);
    return keys;
}

// Adds a key to the list, read again under the folder's lock so that two programs importing at
// once keep each other's lines.
bool rememberImported(const std::string& dataFolder, const QByteArray& key) {
    // The lock object lives until the function returns, so the reading and the replacing below
    // both happen while it is held.
    const platform::FolderLock lock(dataFolder);
    if (!lock.held()) return false;
    const std::string path = dataFolder + kXpadImportedFile;
    QByteArray text;
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly)) text = file.readAll();
    // A missing file is fine: the text is empty and the list is started new. A file that exists
    // but could not be read must stop here, since the replacement would hold the new key alone and
    // lose the lines already there.
    if (file.exists() && file.error() != QFileDevice::NoError) return false;
    // If the last line lacks its line break, the new key would run into it and neither of the two
    // would be found again.
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    text += key + '\n';
    return platform::replaceWithText(path, text.toStdString()) == platform::kErrSuccess;
}

// True when the word is a style word and not part of a family name. Bold and italic words also set
// their flag in `font`; the words in kOther change nothing there but still have to be known, so
// that "Sans Light 10" gives the family "Sans".
bool isStyleWord(const QString& word, XpadFont& font) {
    static const QSet<QString> kBold = {QStringLiteral("semibold"),   QStringLiteral("demibold"),
                                        QStringLiteral("bold"),       QStringLiteral("ultrabold"),
                                        QStringLiteral("extrabold"),  QStringLiteral("heavy"),
                                        QStringLiteral("black"),      QStringLiteral("ultrablack"),
                                        QStringLiteral("extrablack"), QStringLiteral("ultraheavy")};
    static const QSet<QString> kItalic = {QStringLiteral("italic"), QStringLiteral("oblique")};
    static const QSet<QString> kOther = {QStringLiteral("normal"),
                                         QStringLiteral("roman"),
                                         QStringLiteral("regular"),
                                         QStringLiteral("thin"),
                                         QStringLiteral("ultralight"),
                                         QStringLiteral("extralight"),
                                         QStringLiteral("light"),
                                         QStringLiteral("semilight"),
                                         QStringLiteral("demilight"),
                                         QStringLiteral("book"),
                                         QStringLiteral("medium"),
                                         QStringLiteral("smallcaps"),
                                         QStringLiteral("allsmallcaps"),
                                         QStringLiteral("petitecaps"),
                                         QStringLiteral("allpetitecaps"),
                                         QStringLiteral("unicase"),
                                         QStringLiteral("titlecaps"),
                                         QStringLiteral("ultracondensed"),
                                         QStringLiteral("extracondensed"),
                                         QStringLiteral("condensed"),
                                         QStringLiteral("semicondensed"),
                                         QStringLiteral("semiexpanded"),
                                         QStringLiteral("expanded"),
                                         QStringLiteral("extraexpanded"),
                                         QStringLiteral("ultraexpanded"),
                                         QStringLiteral("notrotated"),
                                         QStringLiteral("south"),
                                         QStringLiteral("upsidedown"),
                                         QStringLiteral("north"),
                                         QStringLiteral("rotatedleft"),
                                         QStringLiteral("east"),
                                         QStringLiteral("rotatedright"),
                                         QStringLiteral("west")};
    // Case and hyphens are ignored, so "Semi-Bold" is looked up as "semibold"; new entries in the
    // sets must be lower case without hyphens.
    QString plain = word.toLower();
    plain.remove(u'-');
    if (kBold.contains(plain)) {
        font.bold = true;
        return true;
    }
    if (kItalic.contains(plain)) {
        font.italic = true;
        return true;
    }
    return kOther.contains(plain);
}

}  // namespace

// Only builds the path and does not look whether the folder exists; ReadXpadFolder reports that
// through `found`.
QString DefaultXpadFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString home = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/xpad");
}

XpadFont ParseXpadFont(const QString& description) {
    // "[FAMILY-LIST] [STYLE-OPTIONS] [SIZE]": the size and the style words are peeled off the
    // end; what is left is the family list, of which the first family counts.
    XpadFont font;
    // For "DejaVu Sans, Serif Bold Italic 14px" the size becomes 14 * 72 / 96 = 10.5 points, then
    // "Italic" and "Bold" are peeled off. "Serif" is no style word and ends the loop, and the part
    // before the comma, "DejaVu Sans", is the family.
    QStringList words = description.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty()) {
        QString size = words.last();
        const bool pixels = size.endsWith(QStringLiteral("px"));
        if (pixels) size.chop(2);
        bool ok = false;
        const double value = size.toDouble(&ok);
        if (ok && value > 0 && value < 1000) {
            font.size = pixels ? value * 72 / 96 : value;
            words.removeLast();
        }
    }
    while (words.size() > 1 && isStyleWord(words.last(), font)) words.removeLast();
    // The loop above leaves at least one word if there was one, so "Bold 12" gives a family named
    // "Bold" and not a bold font without a family. A description holding only a size gives an
    // empty family.
    font.family = words.join(u' ').section(u',', 0, 0).trimmed();
    return font;
}

QString XpadCaption(const QString& text, int width) {
    QString caption;
    for (const QString& line : text.split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // A character outside the basic plane takes two QChars. They are tested and kept or
            // dropped together, as half of a pair is no character.
            const qsizetype n = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
            const QString character = line.mid(i, n);
            if (character == u"\t")
                caption += u' ';
            else if (ui::TableCanStore(character))
                caption += character;
            // The loop's own ++i makes up the rest of the step, so a pair moves on by two.
            i += n - 1;
        }
        break;
    }
    // Blanks are collapsed before the cut so that they do not use up the width, and trimmed again
    // after it: "to do" cut to 3 is "to " and ends as "to". Only the first non-blank line is used,
    // so if none of its characters can be stored the caption is empty.
    return caption.simplified().left(width).trimmed();
}

XpadFolder ReadXpadFolder(const QString& folder) {
    XpadFolder result;
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir() || !dir.isReadable()) return result;
    result.found = true;
    const Style style = readStyle(folder);
    // The filter is wide on purpose of reporting: folders and, through QDir::System, links that
    // lead nowhere are listed too, so that they appear in `skipped` and do not vanish silently.
    // Sorting by name gives the notes a steady order.
    const QFileInfoList infos = dir.entryInfoList(
        {QStringLiteral("info-*")},
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        const auto skip = [&](const QString& reason) { result.skipped.push_back({name, reason}); };
        if (!info.isFile()) {
            skip(QCoreApplication::translate("XpadImport", "is not a file"));
            continue;
        }
        QString error;
        const std::optional<QByteArray> bytes =
            readSmallFile(info.absoluteFilePath(), kMaxInfoBytes, error);
        if (!bytes) {
            skip(error);
            continue;
        }
        const std::optional<Keys> keys = parseKeys(*bytes);
        if (!keys) {
            skip(QCoreApplication::translate("XpadImport", "is not a text file"));
            continue;
        }
        // `error` is filled only when no note comes back, so each info file ends in exactly one of
        // the two lists.
        std::optional<XpadNote> note = readPad(folder, name, *keys, style, error);
        if (note)
            result.notes.push_back(std::move(*note));
        else
            skip(error);
    }
    return result;
}

XpadImport ImportXpadNotes(TQxDbf& notes, TQxDbf& defaults, const std::string& dataFolder,
                           const QString& xpadFolder) {
    XpadImport result;
    const XpadFolder folder = ReadXpadFolder(xpadFolder);
    result.folderFound = folder.found;
    if (!folder.found) return result;
    result.unreadable = static_cast<int>(folder.skipped.size());
    result.problems = folder.skipped;

    // A pad is known by where its info file is, the folder's links resolved, so that the same
    // folder reached another way is still the same.
    const QString canonical = QFileInfo(xpadFolder).canonicalFilePath();
    // Read once for the whole run; keys of notes stored below are added to the set as well as to
    // the file.
    QSet<QByteArray> imported = readImported(dataFolder + kXpadImportedFile);
    const std::string created = DateToFieldText(QDate::currentDate());
    const int captionWidth = FieldWidth(NoteField::Caption);

    for (const XpadNote& pad : folder.notes) {
        // Encoding keeps a key to one line of the list, since a line break in a name becomes %0A.
        // Slashes stay readable: "/home/a b/xpad/info-1" becomes "/home/a%20b/xpad/info-1".
        const QByteArray key =
            QUrl::toPercentEncoding(canonical + u'/' + pad.infoName, QByteArrayLiteral("/"));
        if (imported.contains(key)) {
            ++result.before;
            continue;
        }
        // The row is sought again for each pad, so the template handed to AddNote does not depend
        // on where the table stood before. Without such a row a null pointer is passed in place of
        // the template.
        defaults.Go(kFirstTemplate);
        TQxDbf* copyOf = defaults.AtEof() ? nullptr : &defaults;
        const std::string memo = memoOf(pad);
        const auto fromPad = [&](NoteRecord& made) {
            made.caption = ui::ToAnsi(XpadCaption(pad.text, captionWidth));
            // A pad without a background sets no colour here, so the record keeps the one it was
            // handed over with.
            if (pad.back.isValid()) made.color = WinFromColor(pad.back);
            made.left = pad.x;
            made.top = pad.y;
            made.width = pad.width;
            made.height = pad.height;
            made.showing = YesNo(!pad.hidden);
            made.minimized = YesNo(false);
            made.created = created;
            made.board = std::to_string(kFirstTemplate);
            made.handle = 0;
        };
        // Cleared for each pad; otherwise an error left by an earlier one would make this note
        // count as failed.
        ClearEngineError();
        const NoteWrite written = AddNote(notes, copyOf, fromPad, &memo);
        // Failed pads are not added to the key set or the list, which is why a later run tries
        // them again.
        if (written != NoteWrite::Written || EngineErrorCode() != 0) {
            ++result.failed;
            result.problems.push_back(
                {pad.infoName,
                 written == NoteWrite::LockRefused
                     ? QCoreApplication::translate("XpadImport",
                                                   "could not be stored: another program is "
                                                   "writing to the notes file")
                     : QCoreApplication::translate("XpadImport", "could not be stored: %1")
                           .arg(ui::FromAnsi(ErrorMessage()))});
            continue;
        }
        ++result.imported;
        // Relies on the notes table standing on the new record after AddNote; nothing may move it
        // before the number is taken.
        result.records.push_back(notes.recNo());
        if (!pad.hidden) result.showingRecords.push_back(notes.recNo());
        imported.insert(key);
        // Failing to write the list does not undo the note: it still counts as imported, not as
        // failed, and only a problem entry is added.
        if (!rememberImported(dataFolder, key))
            result.problems.push_back(
                {pad.infoName,
                 QCoreApplication::translate("XpadImport",
                                             "was imported, but %1 could not be written, so the "
                                             "next import takes it again")
                     .arg(QString::fromStdString(dataFolder + kXpadImportedFile))});
    }
    return result;
}

}  // namespace qx::app
