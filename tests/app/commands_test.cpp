// The command line: what it asks for, the line a second start sends, and the real program taking
// commands — a second start hands its command to the running program, a first start carries its
// own out, and help, the version and mistakes need no display.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include "app/command_line.h"
#include "support/app_fixture.h"
#include "support/intruder.h"
#include "ui/services/data_folder.h"

using namespace qx;
using app::Command;
using Kind = app::Command::Kind;
using test::AppFixture;

Q_DECLARE_METATYPE(app::Command)

namespace {

// The user whose program the other user (test::kOtherUser) tries to reach: not root, who may
// remove and enter what it likes and so would pass over some of what the other user plants.
constexpr unsigned kUser = 65533;

// Makes a program the test starts run as kUser.
void runAsUser(QProcess& process) {
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(125);
    });
}

}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        QVERIFY(runtime_.isValid());
    }
    void cleanup() {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
        f_.reset();
    }

    void parsing_data();
    void parsing();
    void mistakes_data();
    void mistakes();
    void theLineASecondStartSends();
    void helpVersionAndMistakesNeedNoDisplay();
    void aSecondStartHandsItsCommandOver();
    void aFirstStartCarriesItsCommandOut();
    void aToggleThatStartsTheProgramLeavesTheNotesShown();
    void aCopyForEachDataFolder();
    void anotherUserCannotTakeTheCommands_data();
    void anotherUserCannotTakeTheCommands();
    void xpadNotesImportedOnCommand();

  private:
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TACKVELLE_HOME"), f_->dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A lock folder of the test's own: a Tackvelle the user runs is left alone.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        return env;
    }
    // Runs the program to its end; its exit code, standard output and error.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList& arguments, const QProcessEnvironment& env, bool asUser = false) {
        QProcess p;
        p.setProcessEnvironment(env);
        if (asUser) runAsUser(p);
        p.start(QStringLiteral(QX_PROGRAM), arguments);
        if (!p.waitForStarted() || !p.waitForFinished(30000)) return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    void startProgram(const QStringList& arguments) {
        program_.setProcessEnvironment(environment());
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QStringLiteral(QX_PROGRAM), arguments);
        QVERIFY(program_.waitForStarted());
    }
    // "NOTEBOARD SHOWING" of every live note of the data folder `folder` (the test's own when
    // empty), in record order; empty while the table is not there.
    QStringList notes(QString folder = {}) {
        if (folder.isEmpty()) folder = f_->folder;
        if (!folder.endsWith(u'/')) folder += u'/';
        if (!QFile::exists(folder + "notes.dbf") || !QFile::exists(folder + "notes.mdx")) return {};
        QStringList out;
        // A component of its own, closed again: the test looks many times.
        TQxDbf table;
        app::ConfigureNoteTable(table, app::NoteTable::Notes, folder.toStdString());
        table.name = "CommandsView";
        try {
            table.open();
            table.SetIndexTo("");
            for (table.GoTop(); !table.AtEof(); table.Skip(1))
                out << QString::fromStdString(test::Trimmed(table.GetCField("NOTEBOARD")) + " " +
                                              table.GetCField("SHOWING"));
            table.close();
        } catch (const std::exception& e) {
            qWarning() << "notes:" << e.what();
            return {};
        }
        return out;
    }
    bool waitForNotes(const QStringList& expected, const QString& folder = {},
                      const QProcess* program = nullptr) {
        if (!program) program = &program_;
        for (int i = 0; i < 600; ++i) {
            if (notes(folder) == expected) return true;
            if (program->state() == QProcess::NotRunning) return false;
            QTest::qWait(50);
        }
        qWarning() << "notes:" << notes(folder) << "expected:" << expected;
        return false;
    }

    std::unique_ptr<AppFixture> f_;
    QTemporaryDir runtime_;
    QProcess program_;
};

void CommandsTest::parsing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Command>("command");
    const auto c = [](Kind kind, const QString& argument = {}) { return Command{kind, argument}; };
    QTest::newRow("nothing") << QStringList{} << c(Kind::Start);
    QTest::newRow("new") << QStringList{"--new"} << c(Kind::New);
    QTest::newRow("new 2") << QStringList{"--new", "2"} << c(Kind::New, "2");
    QTest::newRow("new=name") << QStringList{"--new=Journal Entry"}
                              << c(Kind::New, "Journal Entry");
    QTest::newRow("new then a Qt option")
        << QStringList{"--new", "-platform", "xcb"} << c(Kind::New);
    QTest::newRow("toggle") << QStringList{"--toggle"} << c(Kind::Toggle);
    QTest::newRow("show-all") << QStringList{"--show-all"} << c(Kind::ShowAll);
    QTest::newRow("hide-all") << QStringList{"--hide-all"} << c(Kind::HideAll);
    QTest::newRow("notes") << QStringList{"--notes"} << c(Kind::Notes);
    QTest::newRow("find") << QStringList{"--find", "café au lait"} << c(Kind::Find, "café au lait");
    QTest::newRow("find=") << QStringList{"--find=-x"} << c(Kind::Find, "-x");
    QTest::newRow("import-xpad") << QStringList{"--import-xpad"} << c(Kind::ImportXpad);
    QTest::newRow("import-xpad DIR")
        << QStringList{"--import-xpad", "/x"} << c(Kind::ImportXpad, "/x");
    QTest::newRow("shutdown") << QStringList{"--shutdown"} << c(Kind::Shutdown);
    QTest::newRow("help wins") << QStringList{"--toggle", "--help", "--bogus"} << c(Kind::Help);
    QTest::newRow("-h") << QStringList{"-h"} << c(Kind::Help);
    QTest::newRow("-v") << QStringList{"-v"} << c(Kind::Version);
    QTest::newRow("a session manager's restart")
        << QStringList{"-session", "1234abc", "--notes"} << c(Kind::Notes);
}

void CommandsTest::parsing() {
    QFETCH(QStringList, arguments);
    QFETCH(Command, command);
    QString error;
    const std::optional<Command> parsed = app::ParseCommandLine(arguments, error);
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(parsed->kind, command.kind);
    QCOMPARE(parsed->argument, command.argument);
}

void CommandsTest::mistakes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown") << QStringList{"--bogus"} << "unknown option '--bogus'";
    QTest::newRow("stray word") << QStringList{"notes"} << "unexpected argument 'notes'";
    QTest::newRow("bare dashes") << QStringList{"--"} << "unexpected argument '--'";
    QTest::newRow("find without text") << QStringList{"--find"} << "'--find' needs a value";
    QTest::newRow("find blank") << QStringList{"--find", " "} << "'--find' needs a value";
    QTest::newRow("value for a flag") << QStringList{"--toggle=1"} << "'--toggle' takes no value";
    QTest::newRow("two commands") << QStringList{"--new", "2", "--notes"}
                                  << "one command at a time: '--new' and '--notes'";
    QTest::newRow("surplus value") << QStringList{"--toggle", "now"} << "unexpected argument 'now'";
}

void CommandsTest::mistakes() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QString got;
    QVERIFY(!app::ParseCommandLine(arguments, got));
    QCOMPARE(got, error);
}

void CommandsTest::theLineASecondStartSends() {
    const Command commands[] = {{Kind::Start, {}},
                                {Kind::New, {}},
                                {Kind::New, "Phone & Fax"},
                                {Kind::Toggle, {}},
                                {Kind::ShowAll, {}},
                                {Kind::HideAll, {}},
                                {Kind::Notes, {}},
                                {Kind::Find, "naïve words\n%20"},
                                {Kind::ImportXpad, "/home/me/.config/xpad"},
                                {Kind::Shutdown, {}}};
    for (const Command& command : commands) {
        const QByteArray line = app::EncodeCommand(command);
        QVERIFY2(!line.contains('\n') && !line.contains('\r'), line.constData());
        const std::optional<Command> back = app::DecodeCommand(line);
        QVERIFY2(back && *back == command, line.constData());
    }
    QCOMPARE(app::EncodeCommand({Kind::Start, {}}), QByteArray("activate"));
    QCOMPARE(app::EncodeCommand({Kind::New, "2"}), QByteArray("do new 2"));
    // A line that asks for nothing the program does is nothing.
    for (const char* line : {"", "do", "do ", "do bogus", "do help", "do version", "do toggle x",
                             "do find", "do find ", "activate now", "new 2", "DO NEW"})
        QVERIFY2(!app::DecodeCommand(line), line);
}

void CommandsTest::helpVersionAndMistakesNeedNoDisplay() {
    QProcessEnvironment env = environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    const Run help = run({"--help"}, env);
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.startsWith(QStringLiteral("Usage: tackvelle")));
    for (const char* option : {"--new", "--toggle", "--show-all", "--hide-all", "--notes", "--find",
                               "--import-xpad", "--shutdown", "--version"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    const Run version = run({"--version"}, env);
    QCOMPARE(version.code, 0);
    QCOMPARE(version.out, QStringLiteral("Tackvelle 1.03\n"));
    const Run wrong = run({"--shwo-all"}, env);
    QCOMPARE(wrong.code, 2);
    QVERIFY(wrong.out.isEmpty());
    QVERIFY(wrong.err.contains(QStringLiteral("unknown option '--shwo-all'")));
    QVERIFY(wrong.err.contains(QStringLiteral("--help")));
    // None of them touched the data folder.
    QCOMPARE(QDir(f_->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void CommandsTest::aSecondStartHandsItsCommandOver() {
    startProgram({});
    // A first start shows its welcome note (template 1).
    QVERIFY(waitForNotes({"1 Y"}));
    // Each second start ends at once; the running program carries its command out.
    QCOMPARE(run({"--new", "2"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 Y", "2 Y"}));
    QCOMPARE(run({"--new", "journal ENTRY"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 Y", "2 Y", "4 Y"}));
    QCOMPARE(run({"--hide-all"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 N", "2 N", "4 N"}));
    QCOMPARE(run({"--toggle"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 Y", "2 Y", "4 Y"}));
    QCOMPARE(run({"--toggle"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 N", "2 N", "4 N"}));
    QCOMPARE(run({"--show-all"}, environment()).code, 0);
    QVERIFY(waitForNotes({"1 Y", "2 Y", "4 Y"}));
    // The running program ends cleanly.
    QCOMPARE(run({"--shutdown"}, environment()).code, 0);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
    QVERIFY(f_->config().contains("TerminatedOK=1"));
    // With none running, --shutdown has nothing to end and starts nothing.
    const QStringList files =
        QDir(f_->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run none = run({"--shutdown"}, environment());
    QCOMPARE(none.code, 0);
    QVERIFY(none.err.contains(QStringLiteral("not running")));
    QCOMPARE(QDir(f_->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
}

void CommandsTest::aFirstStartCarriesItsCommandOut() {
    startProgram({"--new", "3"});
    QVERIFY(waitForNotes({"1 Y", "3 Y"}));
    // A template that does not exist is refused with a word, and nothing is made.
    QCOMPARE(run({"--new", "no such template"}, environment()).code, 0);
    QCOMPARE(run({"--new", "11"}, environment()).code, 0);
    QTest::qWait(500);
    QCOMPARE(notes(), QStringList({"1 Y", "3 Y"}));
    QCOMPARE(run({"--shutdown"}, environment()).code, 0);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
}

// One copy runs per user and data folder: a start on another folder is a copy of its own, which
// that folder's commands reach and the first folder's never do. A copy that does not answer is
// reported, with its folder, by a non-zero exit, and the command it did not take is not carried
// out later either.
void CommandsTest::aCopyForEachDataFolder() {
    startProgram({});
    QVERIFY(waitForNotes({"1 Y"}));
    QTemporaryDir other;
    QProcessEnvironment otherEnvironment = environment();
    otherEnvironment.insert(QStringLiteral("TACKVELLE_HOME"), other.path());
    QProcess second;
    second.setProcessEnvironment(otherEnvironment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(QX_PROGRAM), {});
    QVERIFY(second.waitForStarted());
    // Its own first start, with its own welcome note.
    QVERIFY(waitForNotes({"1 Y"}, other.path(), &second));
    QCOMPARE(run({"--new", "2"}, otherEnvironment).code, 0);
    QVERIFY(waitForNotes({"1 Y", "2 Y"}, other.path(), &second));
    QCOMPARE(notes(), QStringList({"1 Y"}));

    ::kill(static_cast<pid_t>(program_.processId()), SIGSTOP);
    const Run stuck = run({"--new", "3"}, environment());
    ::kill(static_cast<pid_t>(program_.processId()), SIGCONT);
    QCOMPARE(stuck.code, 1);
    QVERIFY2(stuck.err.contains(f_->dir.path()), qPrintable(stuck.err));
    QTest::qWait(1000);
    QCOMPARE(notes(), QStringList({"1 Y"}));

    QCOMPARE(run({"--shutdown"}, otherEnvironment).code, 0);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(program_.state(), QProcess::Running);
    QCOMPARE(run({"--shutdown"}, environment()).code, 0);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
}

// Another local user (uid 65534) got there first, in every place where a Tackvelle of this user
// was once looked for: the bare socket name in the temporary folder that a runtime folder too
// long for a socket led to; "tackvelle-UID" and "-1" ... "-9" there, a socket in each and one a
// link to a folder of the user's; a runtime folder that is the other user's link to one of the
// user's; the cache folder, where the user's environment puts it into a shared place. It also
// knocks on every abstract socket of Tackvelle it sees. The user's program takes its commands,
// the other user reads nothing and gets no answer, no second copy starts, and a command that
// cannot be handed on safely ends with a message and a non-zero exit.
void CommandsTest::anotherUserCannotTakeTheCommands_data() {
    QTest::addColumn<QString>("runtime");  // "long", "unset" or "planted link"
    QTest::addColumn<QString>("cache");    // "own", "long" or "planted"
    QTest::addColumn<bool>("guarded");
    // clang-format off
    QTest::newRow("runtime folder too long for a socket") << "long"         << "own"     << true;
    QTest::newRow("no runtime folder")                    << "unset"        << "own"     << true;
    QTest::newRow("runtime folder the other user's link") << "planted link" << "own"     << true;
    QTest::newRow("runtime and cache folders too long")   << "long"         << "long"    << true;
    QTest::newRow("cache folder the other user made")     << "unset"        << "planted" << false;
    // clang-format on
}

void CommandsTest::anotherUserCannotTakeTheCommands() {
    if (::geteuid() != 0) QSKIP("only root can act as other users");
    QFETCH(QString, runtime);
    QFETCH(QString, cache);
    QFETCH(bool, guarded);
    // The test's folder, open for both users to pass through; in it the temporary folder,
    // writable by all and sticky as /tmp is, and the user's own folders.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString shared = base.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString user = base.path() + QStringLiteral("/user");
    const auto usersFolder = [](const QString& path) {
        QVERIFY(QDir().mkdir(path));
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chmod(name.constData(), 0700), 0);
        QCOMPARE(::chown(name.constData(), kUser, kUser), 0);
    };
    usersFolder(user);
    QProcessEnvironment env = environment();
    for (const char* name : {"home", "config", "data", "state", "cache", "run", "notes"})
        usersFolder(user + u'/' + QLatin1String(name));
    env.insert(QStringLiteral("HOME"), user + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), user + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), user + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), user + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), user + QStringLiteral("/run"));
    const QString notesFolder = user + QStringLiteral("/notes/");
    env.insert(QStringLiteral("TACKVELLE_HOME"), notesFolder);
    env.insert(QStringLiteral("USER"), QStringLiteral("tester"));
    env.insert(QStringLiteral("LOGNAME"), QStringLiteral("tester"));
    env.insert(QStringLiteral("TMPDIR"), shared);

    const std::string tmp = shared.toStdString();
    const std::string name =
        QStringLiteral("Tackvelle-%1-tester").arg(ui::DataFolderKey(notesFolder)).toStdString();
    test::IntruderPlan plan;
    if (runtime == QLatin1String("long")) {
        // 123 characters.
        const QString folder = user + u'/' + QString(122 - user.size(), u'r');
        usersFolder(folder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        plan.sockets.push_back(tmp + '/' + name + '-' +
                               QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(12)
                                   .toStdString());
    } else if (runtime == QLatin1String("unset")) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared + QStringLiteral("/run"));
        plan.links.emplace_back(tmp + "/run", (user + QStringLiteral("/run")).toStdString());
    }
    const std::string numbered = tmp + "/tackvelle-" + std::to_string(kUser);
    for (int n = 0; n < 10; ++n) {
        const std::string folder = n == 0 ? numbered : numbered + '-' + std::to_string(n);
        if (n == 9) {
            plan.links.emplace_back(folder, (user + QStringLiteral("/run")).toStdString());
        } else {
            plan.folders.push_back(folder);
            plan.sockets.push_back(folder + '/' + name + ".socket");
        }
    }
    if (cache == QLatin1String("long")) {
        const QString folder = user + u'/' + QString(100, u'c');
        usersFolder(folder);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder);
    } else if (cache == QLatin1String("planted")) {
        env.insert(QStringLiteral("XDG_CACHE_HOME"), shared + QStringLiteral("/cache"));
        for (const char* folder : {"/cache", "/cache/tackvelle", "/cache/tackvelle/run"})
            plan.folders.push_back(tmp + folder);
        plan.sockets.push_back(tmp + "/cache/tackvelle/run/" + name + ".socket");
    }
    plan.knock = "do new 3";
    plan.knockPrefix = "tackvelle-";
    test::Intruder intruder(plan);
    QVERIFY2(intruder.error().empty(), intruder.error().c_str());

    QProcess program;  // killed, should the test fail, when it goes
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    runAsUser(program);
    program.start(QStringLiteral(QX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(waitForNotes({"1 Y"}, notesFolder, &program));
    // A plain start brings the copy forward; where no copy can be looked for, it would start
    // one of its own, which it may.
    QList<Run> runs;
    for (const QStringList& arguments :
         {QStringList{"--new", "2"}, QStringList{"--find", "my secret PIN 4711"},
          guarded ? QStringList{} : QStringList{"--shutdown"}})
        runs << run(arguments, env, true);
    // Long enough for a knock that was let in to have made its note.
    QTest::qWait(1000);
    const test::Intruder::Findings found = intruder.stop();
    QCOMPARE(QByteArray::fromStdString(found.received), QByteArray());
    QCOMPARE(QByteArray::fromStdString(found.replies), QByteArray());
    if (cache == QLatin1String("long")) QVERIFY(found.knocks > 0);

    if (guarded) {
        for (const Run& r : runs) QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(waitForNotes({"1 Y", "2 Y"}, notesFolder, &program));
        QCOMPARE(run({"--shutdown"}, env, true).code, 0);
    } else {
        // The first start runs unguarded, and says so; the commands are turned away.
        for (const Run& r : runs) {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(shared + QStringLiteral("/cache")), qPrintable(r.err));
        }
        QCOMPARE(notes(notesFolder), QStringList({"1 Y"}));
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("without its guard")), qPrintable(said));
        program.terminate();
    }
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
}

void CommandsTest::aToggleThatStartsTheProgramLeavesTheNotesShown() {
    startProgram({"--toggle"});
    QVERIFY(waitForNotes({"1 Y"}));
    QTest::qWait(1000);
    QCOMPARE(notes(), QStringList({"1 Y"}));
    QCOMPARE(run({"--shutdown"}, environment()).code, 0);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
}

void CommandsTest::xpadNotesImportedOnCommand() {
    startProgram({});
    QVERIFY(waitForNotes({"1 Y"}));
    // The six readable pads the real Xpad wrote, one of them hidden; the running program says
    // how it went in a message box of its own (the start that asked has ended).
    const QString pads = QStringLiteral(QX_SOURCE_DIR "/tests/app/xpad");
    QCOMPARE(run({"--import-xpad", pads}, environment()).code, 0);
    for (int i = 0; i < 600 && notes().size() < 7; ++i) QTest::qWait(50);
    QCOMPARE(notes().size(), 7);
    QCOMPARE(notes().count(QStringLiteral("1 N")), 1);
    // Asked again, it imports nothing twice.
    QCOMPARE(run({"--import-xpad", pads}, environment()).code, 0);
    QTest::qWait(1000);
    QCOMPARE(notes().size(), 7);
    QCOMPARE(run({"--shutdown"}, environment()).code, 0);
    QVERIFY(program_.waitForFinished(20000));
    QCOMPARE(program_.exitCode(), 0);
}

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
