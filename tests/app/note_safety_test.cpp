// What the program does so that no note is lost: a save that meets a full disk keeps the note as
// it was on disk and in the window and tries again; a save whose record another program deleted
// or reused keeps the text as a note of its own; typing reaches a recovery file within a moment
// and comes back after a crash; a table cut short or an index full of zeros is repaired at start
// with a word to the user; and the clean end is recorded only after everything else.
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdlib>
#include <map>

#include "app/store/note_recovery.h"
#include "platform/fault.h"
#include "support/app_fixture.h"
#include "ui/rtf/rtf.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmNote;
using test::AppFixture;

namespace {

QString plainText(TQxDbf& table) {
    return ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(table)));
}

}  // namespace

class NoteSafetyTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
    }
    void cleanup() {
        platform::clearFaultPlan();
        f_.reset();
    }

    void fullDiskKeepsTheStoredNoteAndTriesAgain();
    void aDeletedNoteKeepsItsEditsAndAChangedOneMerges();
    void typingReachesTheRecoveryFileAndComesBack();
    void aRecoveryFileForAGoneNoteBecomesANote();
    void aTableCutShortIsRepairedAndToldOnce();
    void aZeroedIndexIsMadeAgain();
    void theCleanEndIsRecordedAfterTheTrashIsEmptied();

  private:
    TQxDbf& row(std::int32_t record) {
        TQxDbf& t = f_->views.empty() ? f_->view(app::NoteTable::Notes) : *f_->views.front();
        t.Go(record);
        return t;
    }
    void type(TFrmNote* note, const char* text) {
        note->editor().setFocus();
        QTest::keyClicks(&note->editor(), text);
    }

    std::unique_ptr<AppFixture> f_;
};

void NoteSafetyTest::fullDiskKeepsTheStoredNoteAndTriesAgain() {
    f_->start();
    TFrmNote* note = f_->main->NewNoteFromTemplate(1);
    QVERIFY(note);
    const QString stored = QStringLiteral("stored ") + QString(700, u's');
    note->editor().loadRtf(stored.toUtf8());
    note->UpdateNote();
    TFrmNote* other = f_->main->NewNoteFromTemplate(1);
    other->editor().loadRtf("the other note");
    other->UpdateNote();
    const std::int32_t record = note->recordNumber;

    // From here on every write fails as on a full disk.
    platform::FaultPlan full;
    full.calls = platform::kFaultWrite;
    full.at = 1;
    full.sticky = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::setFaultPlan(full);
        type(note, " typed on a full disk");
        note->flushAutosave();
        QVERIFY(platform::faultFired());
        QVERIFY(note->saveFailed());
    }
    platform::clearFaultPlan();
    // Told once, with the reason, for both attempts.
    QCOMPARE(f_->ui.told("could not be saved (the disk is full)"), 1);
    QVERIFY(note->editor().plainText().contains(QStringLiteral("typed on a full disk")));
    QCOMPARE(plainText(row(record)), stored);
    QCOMPARE(plainText(row(other->recordNumber)), QStringLiteral("the other note"));

    // With room again, the next try stores the text.
    note->flushAutosave();
    QVERIFY(!note->saveFailed());
    QVERIFY(plainText(row(record)).contains(QStringLiteral("typed on a full disk")));
    QCOMPARE(plainText(row(other->recordNumber)), QStringLiteral("the other note"));
}

void NoteSafetyTest::aDeletedNoteKeepsItsEditsAndAChangedOneMerges() {
    f_->start();
    TFrmNote* gone = f_->main->NewNoteFromTemplate(1);
    TFrmNote* changed = f_->main->NewNoteFromTemplate(1);
    QVERIFY(gone && changed);
    gone->editor().loadRtf("text of the deleted note");
    changed->editor().loadRtf("text typed here");
    const std::int32_t goneRecord = gone->recordNumber;
    const std::int32_t changedRecord = changed->recordNumber;

    // Another process deletes one note and gives the other a caption (and its own handle).
    const pid_t pid = ::fork();
    if (pid == 0) {
        ResetEngine();
        TQxDbf t;
        app::ConfigureNoteTable(t, app::NoteTable::Notes, f_->folder.toStdString());
        t.open();
        t.Go(goneRecord);
        const bool a = t.RLock();
        if (a) t.DeleteRec();
        t.UnLock();
        t.Go(changedRecord);
        t.SetLongField("HANDLE", 424242);
        t.SetCField("DESC", "named elsewhere");
        const bool b = t.RLock();
        if (b) t.ReplaceRec();
        t.UnLock();
        t.close();
        ::_exit(a && b ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QCOMPARE(status, 0);

    gone->UpdateNote();
    changed->UpdateNote();
    // The deleted note's text became a note of its own, and the user heard why; the deleted
    // record stayed deleted, and no other record took its text.
    QVERIFY(gone->recordNumber != goneRecord);
    QCOMPARE(plainText(row(gone->recordNumber)), QStringLiteral("text of the deleted note"));
    QCOMPARE(f_->ui.told("was deleted or sent to the Trash Bin"), 1);
    // The other note kept what each side changed: its caption from there, its text from here.
    QCOMPARE(changed->recordNumber, changedRecord);
    QCOMPARE(test::Trimmed(row(changedRecord).GetCField("DESC")), std::string("named elsewhere"));
    QCOMPARE(plainText(row(changedRecord)), QStringLiteral("text typed here"));
    QCOMPARE(changed->captionText(), QStringLiteral("named elsewhere"));
    QCOMPARE(AppFixture::column(f_->view(app::NoteTable::Notes), "DESC").size(), std::size_t(2));
    // Later saves go to the new record.
    const std::int32_t moved = gone->recordNumber;
    gone->editor().loadRtf("saved again");
    gone->UpdateNote();
    QCOMPARE(gone->recordNumber, moved);
    QCOMPARE(plainText(row(moved)), QStringLiteral("saved again"));
}

void NoteSafetyTest::typingReachesTheRecoveryFileAndComesBack() {
    f_->start();
    TFrmNote* note = f_->main->NewNoteFromTemplate(1);
    QVERIFY(note);
    note->editor().loadRtf("saved text");
    note->UpdateNote();
    const std::int32_t record = note->recordNumber;
    const std::string folder = f_->folder.toStdString();
    QVERIFY(app::ReadRecoveryFiles(folder).empty());

    type(note, "Z fresh words");
    // Within a quarter of a second of the keystroke the text is on the disk.
    QTRY_VERIFY_WITH_TIMEOUT(!app::ReadRecoveryFiles(folder).empty(), 250);
    std::vector<app::RecoveryFile> files = app::ReadRecoveryFiles(folder);
    QCOMPARE(files.size(), std::size_t(1));
    QVERIFY(ui::PlainTextOfRtf(files[0].entry.rtf).contains(QStringLiteral("fresh words")));
    QCOMPARE(files[0].entry.record, record);

    // The program dies before its autosave: its windows go without a save.
    f_->main.reset();
    ResetEngine();
    QVERIFY(!plainText(row(record)).contains(QStringLiteral("fresh words")));
    f_->views.clear();
    ResetEngine();
    f_->ui.messages.clear();
    f_->start();
    QVERIFY(plainText(row(record)).contains(QStringLiteral("fresh words")));
    QCOMPARE(f_->ui.told("have been restored"), 1);
    QVERIFY(app::ReadRecoveryFiles(folder).empty());

    // A real save removes the file again.
    TFrmNote* back = f_->main->noteWindows().value(0);
    QVERIFY(back);
    type(back, "more");
    QTRY_VERIFY_WITH_TIMEOUT(!app::ReadRecoveryFiles(folder).empty(), 250);
    back->flushAutosave();
    QVERIFY(app::ReadRecoveryFiles(folder).empty());
}

void NoteSafetyTest::aRecoveryFileForAGoneNoteBecomesANote() {
    f_->start();
    TFrmNote* note = f_->main->NewNoteFromTemplate(1);
    note->UpdateNote();
    const std::int32_t record = note->recordNumber;
    app::RecoveryEntry e;
    e.record = record;
    e.handle = 999;  // not what the record holds: the file is not this note's
    e.created = "20261201";
    e.caption = "Lost caption";
    e.rtf = "{\\rtf1\\ansi words that must not be lost}";
    QVERIFY(app::WriteRecovery(f_->folder.toStdString(), 7, e));
    f_->main.reset();
    ResetEngine();
    f_->start();
    TQxDbf& t = row(1);
    const std::vector<std::string> captions = AppFixture::column(t, "DESC");
    QVERIFY(std::count(captions.begin(), captions.end(), std::string("Lost caption")) == 1);
    for (t.GoTop(); !t.AtEof(); t.Skip(1))
        if (test::Trimmed(t.GetCField("DESC")) == "Lost caption")
            QCOMPARE(plainText(t), QStringLiteral("words that must not be lost"));
    QCOMPARE(plainText(row(record)), QString());
}

void NoteSafetyTest::aTableCutShortIsRepairedAndToldOnce() {
    f_->start();
    for (int i = 0; i < 6; ++i) {
        TFrmNote* n = f_->main->NewNoteFromTemplate(1);
        n->editor().loadRtf(QByteArray("note ") + QByteArray::number(i));
        n->UpdateNote();
    }
    f_->shutdown();
    ResetEngine();
    // The last two records are cut off, and a piece of the one before.
    const QString dbf = f_->folder + QStringLiteral("notes.dbf");
    {
        QFile file(dbf);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray head = file.read(12);
        const int headerLength = static_cast<uchar>(head[8]) | static_cast<uchar>(head[9]) << 8;
        const int recordLength = static_cast<uchar>(head[10]) | static_cast<uchar>(head[11]) << 8;
        QVERIFY(file.resize(headerLength + 3 * recordLength + 40));
    }
    f_->ui.messages.clear();
    f_->start();
    QCOMPARE(f_->ui.told("3 notes could not be read"), 1);
    QCOMPARE(f_->main->noteWindows().size(), 3);
    QVERIFY(f_->main->QxNotes().IndexProblems().empty());
    f_->shutdown();
    ResetEngine();
    f_->ui.messages.clear();
    f_->start();
    QCOMPARE(f_->ui.told("could not be read"), 0);
    QCOMPARE(f_->main->noteWindows().size(), 3);
}

void NoteSafetyTest::aZeroedIndexIsMadeAgain() {
    f_->start();
    for (int i = 0; i < 3; ++i) f_->main->NewNoteFromTemplate(1)->UpdateNote();
    f_->shutdown();
    ResetEngine();
    for (const char* name : {"notes.mdx", "defaults.mdx"}) {
        QFile file(f_->folder + QLatin1String(name));
        const qint64 size = file.size();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\0'));
    }
    f_->start();
    QCOMPARE(f_->main->noteWindows().size(), 3);
    QVERIFY(f_->main->QxNotes().IndexProblems().empty());
    QVERIFY(f_->main->QxDefaults().IndexProblems().empty());
    QVERIFY(f_->main->NewNoteFromTemplate(2));
}

void NoteSafetyTest::theCleanEndIsRecordedAfterTheTrashIsEmptied() {
    // A crash at each file-changing call of the shutdown (in a child that starts the program on
    // the same files each time); the clean end may be on record only when the trash was emptied
    // and the backup made, and every note keeps its old or its new text.
    f_->writeConfig("[Configuration]\nBackupFiles=1\nEmptyTrash=1\n");
    f_->start();
    for (int i = 0; i < 3; ++i) {
        TFrmNote* n = f_->main->NewNoteFromTemplate(1);
        n->editor().loadRtf(QByteArray("note ") + QByteArray::number(i));
        n->UpdateNote();
    }
    f_->main->noteWindows().value(0)->trashNote();
    AppFixture::settle();
    f_->shutdown();
    ResetEngine();
    QDir(f_->folder + QStringLiteral("Backup")).removeRecursively();
    f_->writeConfig("[Configuration]\nBackupFiles=1\nEmptyTrash=1\n[Status]\nTerminatedOK=1\n");
    const AppFixture::FolderSnapshot snapshot = f_->snapshotFolder();
    const auto restore = [&] { f_->restoreFolder(snapshot); };
    const auto check = [&](std::uint64_t n) {
        const QString at = QStringLiteral("crash at call %1").arg(n);
        ResetEngine();
        TQxDbf& notes = f_->view(app::NoteTable::Notes);
        for (notes.GoTop(); !notes.AtEof(); notes.Skip(1)) {
            const QString text = plainText(notes);
            QVERIFY2(text == QStringLiteral("note 1") || text == QStringLiteral("note 2") ||
                         text.startsWith(QStringLiteral("edited")),
                     qPrintable(at + QStringLiteral(": ") + text));
        }
        if (f_->config().contains("TerminatedOK=1")) {
            QVERIFY2(QFile::exists(f_->folder + QStringLiteral("Backup/Notes.dbt")),
                     qPrintable(at));
            QVERIFY2(AppFixture::column(f_->view(app::NoteTable::Trash), "DESC").empty(),
                     qPrintable(at));
        }
        f_->views.clear();
        ResetEngine();
    };
    bool finished = false;
    for (std::uint64_t n = 1; !finished; ++n) {
        restore();
        // A program of its own for each run: a fork of this one would have none of Qt's threads,
        // and its painting waits for them.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--shutdown-child"), QString::number(n), f_->folder});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        finished = child.exitCode() == 0;
        if (!finished) QCOMPARE(child.exitCode(), platform::kFaultExitStatus);
        check(n);
        QVERIFY(n < 2000);
        if (finished)
            qInfo("the shutdown made %llu file-changing calls",
                  static_cast<unsigned long long>(n - 1));
    }
    QVERIFY(f_->config().contains("TerminatedOK=1"));
}

// The program started on `folder`, a note typed into, and its shutdown with a crash planned at
// file-changing call `n` (see theCleanEndIsRecordedAfterTheTrashIsEmptied).
int runShutdownChild(const QString& folder, std::uint64_t n) {
    AppFixture f;
    f.folder = folder;
    f.start();
    if (TFrmNote* note = f.main->noteWindows().value(0)) {
        note->editor().setFocus();
        QTest::keyClicks(&note->editor(), "edited ");
    }
    platform::FaultPlan plan;
    plan.at = n;
    plan.action = platform::FaultAction::Crash;
    platform::setFaultPlan(plan);
    f.main->Shutdown();
    return 0;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--shutdown-child") == 0)
        return runShutdownChild(QString::fromLocal8Bit(argv[3]),
                                std::strtoull(argv[2], nullptr, 10));
    NoteSafetyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "note_safety_test.moc"
