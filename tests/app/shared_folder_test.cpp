// The program on a data folder it shares with another user: what that user plants where the
// program makes its backup, its lock file or its tables is refused and the user told what to fix,
// nothing outside the folder is written through it; and in a folder a group shares, everything
// the real program makes is the group's to use, whatever the user's umask.
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QProcess>
#include <functional>

#include "support/app_fixture.h"
#include "support/other_user.h"

using namespace qx;
using test::AppFixture;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Stat {
    bool exists = false;
    bool link = false;
    bool folder = false;
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

Stat statOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true,     S_ISLNK(st.st_mode), S_ISDIR(st.st_mode), st.st_mode & 07777u, st.st_uid,
            st.st_gid};
}

QString joined(const std::vector<std::string>& messages) {
    QStringList out;
    for (const std::string& m : messages) out << QString::fromStdString(m);
    return out.join(QStringLiteral(" | "));
}

}  // namespace

class SharedFolderTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (!test::canActAsAnotherUser()) QSKIP("only root can act as another user");
        f_ = std::make_unique<AppFixture>();
        const std::string root = f_->dir.path().toStdString();
        const std::string shared = test::SharedFolder(root, "shared");
        QVERIFY(!shared.empty());
        f_->folder = QString::fromStdString(shared) + u'/';
        // What the user keeps outside the data folder, out of the other user's reach.
        outside_ = f_->dir.path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkdir(outside_));
        QVERIFY(QFile::setPermissions(outside_,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanup() { f_.reset(); }

    void backupRefusesWhatAnotherUserPlanted_data();
    void backupRefusesWhatAnotherUserPlanted();
    void aLockFileOfAnotherUserIsReportedOnce();
    void tablesPlantedBeforeTheFirstStartAreNotFollowed();
    void theRealProgramSharesItsFilesWithTheFoldersGroup();

  private:
    QString file(const QString& name) const { return f_->folder + name; }
    // Runs `body` as the other user; the test fails when it does not succeed.
    static void asOther(const std::function<bool()>& body) { QVERIFY(test::asOtherUser(body)); }
    static bool makeFolder(const QString& path, mode_t mode) {
        const QByteArray name = QFile::encodeName(path);
        return ::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), mode) == 0;
    }
    static bool makeLink(const QString& target, const QString& path) {
        return ::symlink(QFile::encodeName(target).constData(),
                         QFile::encodeName(path).constData()) == 0;
    }
    void configure(const QByteArray& text) { f_->writeConfig(text); }

    std::unique_ptr<AppFixture> f_;
    QString outside_;
};

void SharedFolderTest::backupRefusesWhatAnotherUserPlanted_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("told");
    QTest::newRow("Backup a link to the other user's folder")
        << "link"
        << "Backup is a symbolic link, which Tackvelle does not follow";
    QTest::newRow("Backup a folder of the other user")
        << "folder"
        << "Backup belongs to user nobody and cannot be written by you; ask nobody or "
           "the folder's owner to make it group-writable (chmod g+rwx) or remove it.";
    // In the team's Backup the other user may put links; the copy goes in by its own name.
    QTest::newRow("a copy's name a link to the user's file") << "copy"
                                                             << "";
}

void SharedFolderTest::backupRefusesWhatAnotherUserPlanted() {
    QFETCH(QString, planted);
    QFETCH(QString, told);
    const QString theirs = f_->dir.path() + QStringLiteral("/theirs");
    const QString victim = outside_ + QStringLiteral("/victim.dbf");
    {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("the user's own");
    }
    if (planted == QLatin1String("link")) {
        // A folder of the other user's, out of its reach to make itself beside the test's.
        QVERIFY(makeFolder(theirs, 0755));
        QCOMPARE(
            ::chown(QFile::encodeName(theirs).constData(), test::kOtherUser, test::kOtherGroup), 0);
    }
    if (planted == QLatin1String("copy")) {
        QVERIFY(makeFolder(file(QStringLiteral("Backup")), 02770));
        QCOMPARE(::chown(QFile::encodeName(file(QStringLiteral("Backup"))).constData(), 0,
                         test::kOtherGroup),
                 0);
    }
    asOther([&] {
        if (planted == QLatin1String("link"))
            return makeLink(theirs, file(QStringLiteral("Backup")));
        if (planted == QLatin1String("folder"))
            return makeFolder(file(QStringLiteral("Backup")), 0755);
        return makeLink(victim, file(QStringLiteral("Backup/Notes.dbf")));
    });
    f_->installTemplates();
    configure("[Configuration]\r\nBackupFiles=1\r\n");
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.NewNoteFromTemplate(1));
    f_->shutdown();

    if (told.isEmpty()) {
        QVERIFY2(f_->ui.messages.empty(), qPrintable(joined(f_->ui.messages)));
        QVERIFY(!statOf(file(QStringLiteral("Backup/Notes.dbf"))).link);
        QCOMPARE(fileBytes(file(QStringLiteral("Backup/Notes.dbf"))),
                 fileBytes(file(QStringLiteral("notes.dbf"))));
    } else {
        QCOMPARE(f_->ui.messages.size(), std::size_t(1));
        const QString message = QString::fromStdString(f_->ui.messages.front());
        QVERIFY2(message.startsWith(QStringLiteral("The notes were not backed up.")),
                 qPrintable(message));
        QVERIFY2(message.contains(file(told)), qPrintable(message));
        // Nothing went into the other user's folder, and the planted entry is left as it was.
        const QString into = planted == QLatin1String("link") ? theirs : file("Backup");
        QCOMPARE(QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(statOf(file(QStringLiteral("Backup"))).link, planted == QLatin1String("link"));
    }
    QCOMPARE(fileBytes(victim), QByteArray("the user's own"));
    QCOMPARE(QDir(outside_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"victim.dbf"});
    // The shutdown went all the way.
    QVERIFY(f_->config().contains("TerminatedOK=1"));
}

void SharedFolderTest::aLockFileOfAnotherUserIsReportedOnce() {
    // The lock that guards config.cfg, made first by the other user with what a default umask
    // gives: the user may not write it (root neither, by the program's rule).
    asOther([&] {
        QFile lock(file(QStringLiteral(".tackvelle.lock")));
        return lock.open(QIODevice::WriteOnly) &&
               lock.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                   QFile::ReadOther);
    });
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    const QString expected =
        QStringLiteral(
            "The settings could not be saved in %1config.cfg.\n\n"
            "%1.tackvelle.lock belongs to user nobody and cannot be written by you; ask "
            "nobody or the folder's owner to make it group-writable (chmod g+w) or "
            "remove it.")
            .arg(f_->folder);
    QCOMPARE(QString::fromStdString(f_->ui.messages.front()), expected);
    QVERIFY(main.QxNotes().active());
    // Told once: the shutdown's writes fail the same way without another word, and no clean
    // end is claimed.
    f_->shutdown();
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY(!f_->exists("config.cfg"));
    const Stat lock = statOf(file(QStringLiteral(".tackvelle.lock")));
    QCOMPARE(lock.owner, test::kOtherUser);
    QCOMPARE(lock.mode, 0644u);
}

void SharedFolderTest::tablesPlantedBeforeTheFirstStartAreNotFollowed() {
    // The user's own table elsewhere, and a name outside that does not exist yet: links to them
    // stand where the program is about to open and make its tables.
    const QString table = outside_ + QStringLiteral("/mine.dbf");
    QVERIFY(QFile::copy(QStringLiteral(QX_DATA_DIR "/defaults.dbf"), table));
    const QByteArray before = fileBytes(table);
    asOther([&] {
        return makeLink(table, file(QStringLiteral("notes.dbf"))) &&
               makeLink(outside_ + QStringLiteral("/made.dbf"), file(QStringLiteral("Trash.dbf")));
    });
    f_->installTemplates();
    app::TFrmNotesMain& main = f_->start();
    // Each table that could not be opened is named with what stands in its place (the dataset
    // says beforehand that a table could not be made).
    QStringList unable;
    for (const std::string& message : f_->ui.messages) {
        const QString text = QString::fromStdString(message);
        if (text.startsWith(QLatin1String("Unable to open"))) unable << text;
    }
    QStringList expected;
    for (const char* name : {"notes.dbf", "Trash.dbf"})
        expected << QStringLiteral(
                        "Unable to open %1\n\n%1 is a symbolic link, which Tackvelle "
                        "does not follow inside its data folder; remove the link.")
                        .arg(file(QLatin1String(name)));
    QCOMPARE(unable, expected);
    QVERIFY(f_->ui.terminateRequests > 0);
    QCOMPARE(main.noteWindows().size(), 0);
    QCOMPARE(fileBytes(table), before);
    QCOMPARE(QDir(outside_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"mine.dbf"});
}

void SharedFolderTest::theRealProgramSharesItsFilesWithTheFoldersGroup() {
    // A team folder: the other user's group, setgid; the user's umask keeps everything private.
    QCOMPARE(::chmod(QFile::encodeName(f_->folder).constData(), 02770), 0);
    const mode_t oldMask = ::umask(077);
    configure("[Configuration]\r\nBackupFiles=1\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TACKVELLE_HOME"), f_->folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QX_PROGRAM), {});
    const bool started = program.waitForStarted();
    ::umask(oldMask);
    QVERIFY(started);
    // Running once its start is recorded; then a second start asks it to shut down.
    QTRY_VERIFY_WITH_TIMEOUT(f_->config().contains("TerminatedOK=0"), 30000);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QX_PROGRAM), {QStringLiteral("--shutdown")});
    QVERIFY(second.waitForFinished(30000));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(f_->config().contains("TerminatedOK=1"));

    QStringList seen;
    QDirIterator it(f_->folder,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(f_->folder.size());
        // Unsaved text is the user's alone and is not kept here.
        if (name.startsWith(QLatin1String("Recovery"))) continue;
        seen << name;
        const Stat entry = statOf(path);
        QVERIFY2(!entry.link, qPrintable(name));
        QVERIFY2(entry.group == test::kOtherGroup, qPrintable(name));
        const unsigned wanted = entry.folder ? 02070u : 060u;
        QVERIFY2((entry.mode & wanted) == wanted,
                 qPrintable(name + QStringLiteral(" %1").arg(entry.mode, 0, 8)));
    }
    seen.sort();
    for (const char* name : {".tackvelle.lock", "Backup", "Backup/Notes.dbf", "Backup/Notes.dbt",
                             "Backup/Notes.mdx", "Reminder.wav", "config.cfg", "defaults.dbf",
                             "notes.dbf", "notes.dbt", "notes.mdx", "Trash.dbf", "Trash.mdx"})
        QVERIFY2(seen.contains(QLatin1String(name)), name);
}

QTEST_MAIN(SharedFolderTest)
#include "shared_folder_test.moc"
