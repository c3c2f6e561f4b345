#include "dialogs/import_notes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "app/notes_main.h"
#include "app/user_message.h"

namespace qx::app {

namespace {

// A message lists this many files that were passed over, and counts the rest.
constexpr int kListedProblems = 10;

// "1 note" or "3 notes" with the rest of the sentence; the verb after a bare count agrees.
QString counted(int n, const QString& one, const QString& many) {
    return (n == 1 ? one : many).arg(n);
}

}  // namespace

QString XpadImportMessage(const QString& folder, const XpadImport& counts) {
    if (!counts.folderFound)
        return QCoreApplication::translate(
                   "XpadImport",
                   "Nothing was imported: the folder %1 does not exist or cannot be read.")
            .arg(folder);
    if (counts.imported + counts.before + counts.unreadable + counts.failed == 0)
        return QCoreApplication::translate("XpadImport",
                                           "Nothing was imported: there are no Xpad notes in %1.")
            .arg(folder);
    QStringList sentences;
    sentences << (counts.imported == 0
                      ? QCoreApplication::translate("XpadImport", "No notes imported from Xpad.")
                      : counted(counts.imported,
                                QCoreApplication::translate("XpadImport",
                                                            "%1 note imported from Xpad."),
                                QCoreApplication::translate("XpadImport",
                                                            "%1 notes imported from Xpad.")));
    if (counts.before > 0)
        sentences << counted(counts.before,
                             QCoreApplication::translate("XpadImport", "%1 was imported before."),
                             QCoreApplication::translate("XpadImport", "%1 were imported before."));
    if (counts.unreadable > 0)
        sentences << QCoreApplication::translate("XpadImport", "%1 could not be read.")
                         .arg(counts.unreadable);
    if (counts.failed > 0)
        sentences << QCoreApplication::translate(
                         "XpadImport", "%1 could not be stored; the next import tries again.")
                         .arg(counts.failed);
    QString message = sentences.join(u' ');
    if (!counts.problems.empty()) {
        message += u'\n';
        const int listed = std::min<int>(kListedProblems, static_cast<int>(counts.problems.size()));
        for (int i = 0; i < listed; ++i)
            message +=
                QStringLiteral("\n%1 %2").arg(counts.problems[i].file, counts.problems[i].reason);
        if (static_cast<int>(counts.problems.size()) > listed)
            message += QCoreApplication::translate("XpadImport", "\n... and %1 more.")
                           .arg(static_cast<int>(counts.problems.size()) - listed);
    }
    return message;
}

ImportResult RunXpadImport(TFrmNotesMain& main, const QString& folder, bool interactive,
                           QWidget* parent) {
    ImportResult result;
    result.folder = folder.isEmpty() ? DefaultXpadFolder() : folder;
    if (interactive) {
        // Xpad's folder when it has one; where Xpad never ran, the home folder to look from.
        const QString start = QFileInfo(result.folder).isDir() ? result.folder : QDir::homePath();
        const QString picked = QFileDialog::getExistingDirectory(
            parent, QCoreApplication::translate("XpadImport", "Import Notes from Xpad"), start);
        if (picked.isEmpty()) {
            result.cancelled = true;
            return result;
        }
        result.folder = picked;
    }
    if (!main.QxNotes().active() || !main.QxDefaults().active()) {
        result.message = QCoreApplication::translate(
            "XpadImport", "Nothing was imported: the notes are not open.");
    } else {
        result.counts =
            ImportXpadNotes(main.QxNotes(), main.QxDefaults(), main.programFolder(), result.folder);
        result.message = XpadImportMessage(result.folder, result.counts);
        for (const std::int32_t record : result.counts.showingRecords) {
            main.QxNotes().Go(record);
            main.OpenNoteWindow(main.QxNotes());
        }
    }
    if (interactive) {
        const bool clean = result.counts.folderFound && result.counts.problems.empty();
        if (clean)
            InformUser(result.message);
        else
            WarnUser(result.message);
    }
    return result;
}

}  // namespace qx::app
