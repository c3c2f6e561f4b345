// What the program does so that no note is lost: a save that meets a full disk keeps the note as
// it was on disk and in the window and tries again; a save whose record another program deleted
// or reused keeps the text as a note of its own; typing reaches a recovery file within a moment
// and comes back after a crash, but never while the copy that typed it still runs, and never
// through a link or from a file that is none; a table cut short or an index full of zeros is
// repaired at start with a word to the user, unless another copy still runs on the folder; and
// the clean end is recorded only after everything else, and only by the last copy.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "app/store/note_recovery.h"
#include "platform/fault.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "ui/rtf/rtf.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmNote;
using test::AppFixture;

namespace {

QString plainText(TQxDbf& table) {
    return ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(table)));
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::uint64_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The names in a folder, links and hidden files included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A process that is killed when the test leaves it behind.
struct KilledAtEnd {
    QProcess& process;
    ~KilledAtEnd() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(10000);
    }
};

// The number of the notes table's live records whose caption is `caption`.
int notesCaptioned(TQxDbf& table, const char* caption) {
    const std::vector<std::string> captions = test::AppFixture::column(table, "DESC");
    return static_cast<int>(std::count(captions.begin(), captions.end(), std::string(caption)));
}

QByteArray recoveryBytes(std::int32_t record, const char* created, const char* caption,
                         const char* text) {
    app::RecoveryEntry e;
    e.record = record;
    e.created = created;
    e.caption = caption;
    e.rtf = QByteArray("{\\rtf1\\ansi ") + text + "}";
    return app::EncodeRecovery(e);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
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
    void aRunningCopyKeepsItsRecoveryFileAndItsRun();
    void whatCannotBeARecoveryFileIsSetAsideUnread();
    void nothingGoesThroughAnotherUsersLinks_data();
    void nothingGoesThroughAnotherUsersLinks();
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
    e.created = "20261201";  // not the record's creation date: the file is not this note's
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

void NoteSafetyTest::aRunningCopyKeepsItsRecoveryFileAndItsRun() {
    // Copy A: this program again, started on the folder, with typing in a note it has not saved
    // yet. Its temporary files go into the test's folder, since it is killed.
    const QString folder = f_->folder;
    QVERIFY(QDir().mkpath(f_->dir.path() + QStringLiteral("/tmp")));
    QProcessEnvironment envA = QProcessEnvironment::systemEnvironment();
    envA.insert(QStringLiteral("TMPDIR"), f_->dir.path() + QStringLiteral("/tmp"));
    QProcess a;
    KilledAtEnd killA{a};
    a.setProcessEnvironment(envA);
    // A test program makes itself a home of its own as it starts: A is given this one's state
    // folder, where the recovery files are, to share.
    a.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--typing-child"), folder, qEnvironmentVariable("XDG_STATE_HOME")});
    QVERIFY(a.waitForStarted());
    QByteArray ready;
    for (int i = 0; i < 600 && !ready.contains('\n') && a.state() == QProcess::Running; ++i) {
        a.waitForReadyRead(100);
        ready += a.readAllStandardOutput();
    }
    QVERIFY2(ready.startsWith("ready"), ready.constData());
    const std::vector<app::RecoveryFile> before = app::ReadRecoveryFiles(folder.toStdString());
    QCOMPARE(before.size(), std::size_t(1));
    const std::int32_t record = before[0].entry.record;
    QVERIFY(ui::PlainTextOfRtf(before[0].entry.rtf).contains(QStringLiteral("typed in copy A")));
    QVERIFY(f_->config().contains("TerminatedOK=0"));
    const std::uint64_t index = inodeOf(folder + QStringLiteral("notes.mdx"));
    QVERIFY(index != 0);
    const std::int32_t handleOfA = row(record).GetLongField("HANDLE");
    f_->views.clear();

    // Copy B: the real program, with a runtime folder of its own so that it runs beside A rather
    // than hand its start over. Once it listens, it is told to shut down: that waits until its
    // start is over, then saves and ends.
    const QString run = f_->dir.path() + QStringLiteral("/run-b");
    QVERIFY(QDir().mkpath(run));
    QVERIFY(QFile::setPermissions(
        run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment envB = QProcessEnvironment::systemEnvironment();
    envB.insert(QStringLiteral("TACKVELLE_HOME"), f_->dir.path());
    envB.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    envB.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess b;
    KilledAtEnd killB{b};
    b.setProcessEnvironment(envB);
    b.start(QStringLiteral(QX_PROGRAM), {});
    QVERIFY(b.waitForStarted());
    for (int i = 0; i < 600 && b.state() == QProcess::Running; ++i) {
        if (!QDir(run).entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty()) break;
        b.waitForFinished(100);
    }
    QProcess shutdown;
    shutdown.setProcessEnvironment(envB);
    shutdown.start(QStringLiteral(QX_PROGRAM), {QStringLiteral("--shutdown")});
    QVERIFY(shutdown.waitForFinished(60000));
    QCOMPARE(shutdown.exitCode(), 0);
    QVERIFY2(b.waitForFinished(60000), "copy B did not end");
    QCOMPARE(b.exitStatus(), QProcess::NormalExit);
    QCOMPARE(b.exitCode(), 0);

    // B showed A's note, and wrote its own window's handle into the record. It left A's recovery
    // file, A's text, the index files A works with and A's TerminatedOK=0 alone.
    QVERIFY(row(record).GetLongField("HANDLE") != handleOfA);
    QVERIFY(!plainText(row(record)).contains(QStringLiteral("typed in copy A")));
    f_->views.clear();
    const std::vector<app::RecoveryFile> after = app::ReadRecoveryFiles(folder.toStdString());
    QCOMPARE(after.size(), std::size_t(1));
    QCOMPARE(after[0].name, before[0].name);
    QCOMPARE(after[0].entry.rtf, before[0].entry.rtf);
    QCOMPARE(inodeOf(folder + QStringLiteral("notes.mdx")), index);
    QVERIFY(f_->config().contains("TerminatedOK=0"));
    // The same seen from inside a copy that starts and ends beside A: no repair is begun (the
    // index files A holds would refuse it anyway, but not those of another user's copy, which
    // this user may not even look at), and A's run stays on record as not ended.
    app::TFrmNotesMain& beside = f_->start(false);
    QVERIFY(!beside.packFlag());
    beside.Initialize();
    QVERIFY(!plainText(row(record)).contains(QStringLiteral("typed in copy A")));
    f_->views.clear();
    f_->shutdown();
    ResetEngine();
    QVERIFY(f_->config().contains("TerminatedOK=0"));
    QCOMPARE(app::ReadRecoveryFiles(folder.toStdString()).size(), std::size_t(1));

    // A dies. The next start repairs its unclean end and puts its text back into its note, which
    // the file names by record and creation date, whatever handle the record holds now.
    a.kill();
    QVERIFY(a.waitForFinished(10000));
    f_->ui.messages.clear();
    app::TFrmNotesMain& main = f_->start(false);
    QVERIFY(main.packFlag());
    QVERIFY(!f_->exists("notes.mdx"));
    main.Initialize();
    QVERIFY(plainText(row(record)).contains(QStringLiteral("typed in copy A")));
    QCOMPARE(f_->ui.told("1 note had changes"), 1);
    QVERIFY(app::ReadRecoveryFiles(folder.toStdString()).empty());
}

void NoteSafetyTest::whatCannotBeARecoveryFileIsSetAsideUnread() {
    const std::string folder = f_->folder.toStdString();
    QString recovery;
    {
        const app::NoteRecovery made(folder);
        QVERIFY2(made.usable(), made.problem().c_str());
        recovery = QString::fromStdString(made.folder());
    }
    QCOMPARE(recovery, QString::fromStdString(app::RecoveryFolder(folder)));
    QCOMPARE(modeOf(recovery), 0700u);
    // What a copy that is gone left: a link to an endless device, a file of 400 MB, a damaged
    // file, a good one, and two temporary files, one of them a link.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), recovery + "copy-dead-note-1.tvr"));
    {
        QFile huge(recovery + "copy-dead-note-2.tvr");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(400) << 20));
    }
    writeFile(recovery + "copy-dead-note-3.tvr",
              "Tackvelle recovery 1\nrecord=1\nlength=99\n\nshort");
    writeFile(recovery + "copy-dead-note-4.tvr",
              recoveryBytes(7, "20200101", "From a crash", "crash text"));
    writeFile(recovery + "copy-dead-note-5.tmp", "half");
    writeFile(f_->folder + "elsewhere.tmp", "not ours");
    QVERIFY(QFile::link(f_->folder + "elsewhere.tmp", recovery + "copy-dead-note-6.tmp"));
    // What an older version left in the data folder, with a handle as it wrote them.
    const QString old = f_->folder + QStringLiteral("Recovery/");
    QVERIFY(QDir().mkpath(old));
    QByteArray withHandle = recoveryBytes(9, "20200101", "From an older version", "old text");
    withHandle.replace("record=9\n", "record=9\nhandle=4711\nclaimed=0\n");
    writeFile(old + "note-4711.tvr", withHandle);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), old + "note-12.tvr"));
    writeFile(old + "note-13.tmp", "half");

    f_->start();
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(notesCaptioned(notes, "From a crash"), 1);
    QCOMPARE(notesCaptioned(notes, "From an older version"), 1);
    QCOMPARE(f_->ui.told("2 notes had changes"), 1);
    // One word about the three set aside, each named with its new name.
    QCOMPARE(f_->ui.told("3 recovery files could not be used"), 1);
    for (const char* aside : {"copy-dead-note-1.tvr.set-aside", "copy-dead-note-2.tvr.set-aside",
                              "copy-dead-note-3.tvr.set-aside"})
        QCOMPARE(f_->ui.told((recovery.toStdString() + aside).c_str()), 1);
    QVERIFY(QFileInfo(recovery + "copy-dead-note-1.tvr.set-aside").isSymLink());
    QCOMPARE(QFileInfo(recovery + "copy-dead-note-2.tvr.set-aside").size(), qint64(400) << 20);
    // The good file restored and gone, the dead copy's lock and its temporary file too; the link
    // named like one stays. Besides, only the lock of the copy that runs.
    QStringList left = entries(recovery);
    QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^copy-[0-9a-f]+\\.lock$"))).size(), 1);
    left.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".lock")); });
    QCOMPARE(left, QStringList({"copy-dead-note-1.tvr.set-aside", "copy-dead-note-2.tvr.set-aside",
                                "copy-dead-note-3.tvr.set-aside", "copy-dead-note-6.tmp"}));
    QCOMPARE(entries(old), QStringList({"note-12.tvr", "note-13.tmp"}));
    QCOMPARE(QFile(f_->folder + "elsewhere.tmp").size(), qint64(8));

    // Taken over once: the next start finds nothing more to restore or to set aside.
    f_->views.clear();
    f_->shutdown();
    ResetEngine();
    f_->ui.messages.clear();
    f_->start();
    QVERIFY(f_->ui.messages.empty());
    QCOMPARE(notesCaptioned(f_->view(app::NoteTable::Notes), "From an older version"), 1);
}

void NoteSafetyTest::nothingGoesThroughAnotherUsersLinks_data() {
    // What the other user plants, in the data folder or the state folder the two share; `theirs`
    // is a folder of the other user's, `work` a folder of the victim's.
    QTest::addColumn<QString>("plant");   // where, relative to the shared folder
    QTest::addColumn<QString>("target");  // a link to "theirs" or "work"; empty: a folder of his
                                          // own with a recovery file of his in it
    QTest::addColumn<bool>("kept");       // the victim's unsaved text is still kept, privately
    QTest::addColumn<QString>("told");    // a part of the message the victim gets
    QTest::newRow("Recovery a folder of the other user's, with his file and the victim's")
        << "data/Recovery"
        << "" << true << "1 note had changes";
    QTest::newRow("Recovery a link to the victim's work folder")
        << "data/Recovery"
        << "work" << true << "Recovery is a link";
    QTest::newRow("Recovery a link to the other user's folder")
        << "data/Recovery"
        << "theirs" << true << "Recovery is a link";
    QTest::newRow("the state folder's tackvelle a link")
        << "state/tackvelle"
        << "theirs" << false << "state/tackvelle is a link";
    QTest::newRow("the state folder's tackvelle the other user's, recovery in it a link")
        << "state/tackvelle/recovery"
        << "theirs" << false << "state/tackvelle belongs to another user";
}

void NoteSafetyTest::nothingGoesThroughAnotherUsersLinks() {
    QFETCH(QString, plant);
    QFETCH(QString, target);
    QFETCH(bool, kept);
    QFETCH(QString, told);
    if (::geteuid() != 0) QSKIP("another user is needed: run as root");
    // One folder the two users share (the data folder, a team's), where each may put things, and
    // a state folder that is writable for all (a sticky one, like /tmp).
    const QString shared = f_->dir.path();
    QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    for (const char* name : {"data", "state"}) {
        QVERIFY(QDir(shared).mkdir(QLatin1String(name)));
        QVERIFY(::chmod(QFile::encodeName(shared + "/" + name).constData(), 01777) == 0);
    }
    f_->folder = shared + QStringLiteral("/data/");
    const QString work = shared + QStringLiteral("/work/");
    QVERIFY(QDir().mkpath(work));
    writeFile(work + "thesis.tmp", "chapter one");
    writeFile(work + "note-3.tvr", recoveryBytes(1, "20200101", "Bait in work", "bait"));
    test::ScopedEnv env;
    env.set("XDG_STATE_HOME", QFile::encodeName(shared + "/state").constData());

    const QString theirs = shared + QStringLiteral("/theirs/");
    const QByteArray bait = recoveryBytes(1, "20200101", "Bait of theirs", "bait");
    test::ChildProcess other([&](const test::ChildProcess::Report& report) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) report(1);
        QDir here;
        const QString at = shared + u'/' + plant;
        bool ok = here.mkdir(theirs);
        QFile file(theirs + "note-5.tvr");
        ok = ok && file.open(QIODevice::WriteOnly) && file.write(bait) == bait.size();
        file.close();
        ok = ok && QFile::setPermissions(theirs, QFileDevice::Permissions(0x7777));
        // A folder of his own on the way, when the link is deeper down.
        if (at.endsWith(QStringLiteral("/recovery")))
            ok = ok && here.mkdir(QFileInfo(at).path()) &&
                 QFile::setPermissions(QFileInfo(at).path(), QFileDevice::Permissions(0x7777));
        if (target.isEmpty()) {
            QFile his(at + "/note-5.tvr");
            ok = ok && here.mkdir(at) &&
                 QFile::setPermissions(at, QFileDevice::Permissions(0x7777)) &&
                 his.open(QIODevice::WriteOnly) && his.write(bait) == bait.size();
        } else {
            ok = ok && QFile::link(target == QStringLiteral("work") ? work : theirs, at);
        }
        report(ok ? 0 : 2);
    });
    QCOMPARE(other.result(), 0u);
    QVERIFY(other.finish());
    const QStringList workBefore = entries(work);
    const QStringList theirsBefore = entries(theirs);
    // In a folder of his, the victim's own file of an older version is taken over; his is not.
    const QString oldFolder = f_->folder + QStringLiteral("Recovery/");
    if (target.isEmpty())
        writeFile(oldFolder + "note-6.tvr", recoveryBytes(1, "20200101", "Own", "own text"));

    f_->installTemplates();
    f_->start();
    QCOMPARE(f_->ui.told(told.toUtf8().constData()), 1);
    TFrmNote* note = f_->main->NewNoteFromTemplate(1);
    QVERIFY(note);
    type(note, "private words");
    app::RecoveryEntry e;
    e.record = note->recordNumber;
    e.rtf = "{\\rtf1\\ansi private words}";
    QCOMPARE(app::WriteRecovery(f_->folder.toStdString(), 999999, e), kept);
    // With the window's own file as well.
    if (kept) QTRY_COMPARE(app::ReadRecoveryFiles(f_->folder.toStdString()).size(), std::size_t(2));

    // Nothing written, read or removed through the links, and the victim's text only where
    // nobody else can read it.
    QCOMPARE(entries(work), workBefore);
    QCOMPARE(entries(theirs), theirsBefore);
    QCOMPARE(QFile(work + "thesis.tmp").size(), qint64(11));
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(notesCaptioned(notes, "Bait in work"), 0);
    QCOMPARE(notesCaptioned(notes, "Bait of theirs"), 0);
    if (target.isEmpty()) {
        QCOMPARE(notesCaptioned(notes, "Own"), 1);
        QCOMPARE(entries(oldFolder), QStringList({"note-5.tvr"}));
    }
    const std::vector<app::RecoveryFile> files = app::ReadRecoveryFiles(f_->folder.toStdString());
    QCOMPARE(files.size(), std::size_t(kept ? 2 : 0));
    const QString recovery = QString::fromStdString(app::RecoveryFolder(f_->folder.toStdString()));
    for (const app::RecoveryFile& file : files)
        QCOMPARE(modeOf(recovery + QString::fromStdString(file.name)), 0600u);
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

// A copy of the program on `folder` with a note typed into but not saved (see
// aRunningCopyKeepsItsRecoveryFileAndItsRun): it says "ready" once the typing is in its recovery
// file, then runs no more of its event loop, so no save ever comes, until it is killed.
int runTypingChild(const QString& folder, const QByteArray& stateFolder) {
    qputenv("XDG_STATE_HOME", stateFolder);
    AppFixture f;
    f.folder = folder;
    f.start();
    TFrmNote* note = f.main->NewNoteFromTemplate(1);
    if (!note) return 1;
    note->editor().loadRtf("saved text");
    note->UpdateNote();
    note->editor().setFocus();
    QTest::keyClicks(&note->editor(), "typed in copy A");
    for (int i = 0; i < 1000 && app::ReadRecoveryFiles(folder.toStdString()).empty(); ++i)
        QTest::qWait(10);
    if (app::ReadRecoveryFiles(folder.toStdString()).empty()) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--typing-child") == 0)
        return runTypingChild(QString::fromLocal8Bit(argv[2]), argv[3]);
    if (argc == 4 && qstrcmp(argv[1], "--shutdown-child") == 0)
        return runShutdownChild(QString::fromLocal8Bit(argv[3]),
                                std::strtoull(argv[2], nullptr, 10));
    NoteSafetyTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "note_safety_test.moc"
