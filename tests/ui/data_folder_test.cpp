#include "ui/services/data_folder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

using qx::ui::DataFolder;
using qx::ui::InstallDataFiles;
using qx::ui::InstalledDataFolder;

namespace {

// Sets an environment variable for the life of the object, putting back what was there.
class EnvGuard {
  public:
    EnvGuard(const char* name, const QByteArray* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

bool write(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

class DataFolderTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path(const QString& relative) const { return dir_->filePath(relative); }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    // Which variable wins. "-" leaves a variable unset, "" sets it empty; the folders are
    // relative to the test's temporary folder.
    void dataFolder_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TACKVELLE_HOME") << "notes"
                                        << "xdg"
                                        << "notes/";
        QTest::newRow("TACKVELLE_HOME with slash") << "notes/"
                                                   << "-"
                                                   << "notes/";
        QTest::newRow("XDG_DATA_HOME") << "-"
                                       << "xdg"
                                       << "xdg/Tackvelle/";
        QTest::newRow("empty TACKVELLE_HOME") << ""
                                              << "xdg"
                                              << "xdg/Tackvelle/";
        QTest::newRow("neither") << "-"
                                 << "-"
                                 << "home/.local/share/Tackvelle/";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "home/.local/share/Tackvelle/";
    }
    void dataFolder() {
        QFETCH(QString, home);
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        const auto value = [this](const QString& v) {
            return v == "-" ? std::unique_ptr<QByteArray>()
                            : std::make_unique<QByteArray>(
                                  v.isEmpty() ? QByteArray() : QFile::encodeName(path(v)));
        };
        const auto homeValue = value(home);
        const auto xdgValue = value(xdg);
        const QByteArray userHome = QFile::encodeName(path(QStringLiteral("home")));
        EnvGuard a("TACKVELLE_HOME", homeValue.get());
        EnvGuard b("XDG_DATA_HOME", xdgValue.get());
        EnvGuard c("HOME", &userHome);

        const QString folder = DataFolder();
        QCOMPARE(folder, QDir(dir_->path()).absolutePath() + u'/' + expected);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(DataFolder(), folder);
    }

    void installedFolderFromTheVariable() {
        const QByteArray folder = QFile::encodeName(path(QStringLiteral("share")));
        EnvGuard guard("TACKVELLE_DATA", &folder);
        QCOMPARE(InstalledDataFolder(), path(QStringLiteral("share")) + u'/');
    }

    // The program's own place decides: a copy of this test program is run from a made-up
    // installation and prints what it finds.
    void installedFolderBesideTheProgram_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");  // relative to the installation, "" for none
        QTest::newRow("installed")
            << QStringList{"share/tackvelle", "data", "bin/data"} << "share/tackvelle/";
        QTest::newRow("build tree") << QStringList{"data", "bin/data"} << "data/";
        QTest::newRow("beside the program") << QStringList{"bin/data"} << "bin/data/";
        QTest::newRow("none") << QStringList{} << "";
    }
    void installedFolderBesideTheProgram() {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        for (const QString& folder : folders) QVERIFY(QDir().mkpath(path(folder)));
        const QString program = path(QStringLiteral("bin/tackvelle"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TACKVELLE_DATA"));
        child.setProcessEnvironment(env);
        child.start(program, {QStringLiteral("--installed-data-folder")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        const QString found = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(found, expected.isEmpty() ? QString() : path(expected));
    }

    // Rows give the names in the source and in the target folder beforehand, and what is
    // copied. Every source file holds "new <name>", every target file "old <name>".
    void install_data() {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("copied");
        const QStringList all{"Collapse.wav", "Expand.wav",   "Reminder.wav", "TkVel.html",
                              "defaults.dbf", "defaults.dbt", "defaults.mdx"};
        QTest::newRow("first start") << all << QStringList{} << all;
        QTest::newRow("nothing missing") << all << all << QStringList{};
        QTest::newRow("one missing")
            << all << QStringList{"Collapse.wav", "Expand.wav",   "TkVel.html",
                                  "defaults.dbf", "defaults.dbt", "defaults.mdx"}
            << QStringList{"Reminder.wav"};
        QTest::newRow("present in another case")
            << all << QStringList{"DEFAULTS.DBF", "Defaults.Dbt", "reminder.WAV"}
            << QStringList{"Collapse.wav", "Expand.wav", "TkVel.html", "defaults.mdx"};
        QTest::newRow("other sounds and pages come along, build files do not")
            << QStringList{"Extra.wav", "Index.HTML", "cmake_install.cmake", "defaults.dbf",
                           "notes.dbf"}
            << QStringList{} << QStringList{"Extra.wav", "Index.HTML", "defaults.dbf"};
        QTest::newRow("the user's other files stay")
            << QStringList{"defaults.dbf"} << QStringList{"notes.dbf", "config.cfg"}
            << QStringList{"defaults.dbf"};
        QTest::newRow("empty source") << QStringList{} << QStringList{"notes.dbf"} << QStringList{};
    }
    void install() {
        QFETCH(QStringList, from);
        QFETCH(QStringList, to);
        QFETCH(QStringList, copied);
        const QString source = path(QStringLiteral("install"));
        const QString target = path(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/help")));
        QVERIFY(write(source + QStringLiteral("/help/Other.html"), "in a subfolder"));
        QVERIFY(QDir().mkpath(target));
        for (const QString& name : from)
            QVERIFY(write(source + u'/' + name, "new " + name.toUtf8()));
        for (const QString& name : to) QVERIFY(write(target + u'/' + name, "old " + name.toUtf8()));

        QCOMPARE(InstallDataFiles(source, target), copied);

        QStringList expected = to + copied;
        expected.sort();
        QCOMPARE(entries(target), expected);
        for (const QString& name : copied) {
            QCOMPARE(read(target + u'/' + name), "new " + name.toUtf8());
            QVERIFY(QFileInfo(target + u'/' + name).isReadable());
        }
        for (const QString& name : to) QCOMPARE(read(target + u'/' + name), "old " + name.toUtf8());
        QCOMPARE(InstallDataFiles(source, target), QStringList{});
    }

    void targetFolderIsMade() {
        const QString source = path(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(write(source + QStringLiteral("/Expand.wav"), "RIFF"));
        const QString target = path(QStringLiteral("a/b/Tackvelle"));
        QCOMPARE(InstallDataFiles(source, target), QStringList{"Expand.wav"});
        QCOMPARE(read(target + QStringLiteral("/Expand.wav")), QByteArray("RIFF"));
    }

    void nothingToInstallFrom_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("missing folder") << "nowhere";
        QTest::newRow("empty name") << "";
    }
    void nothingToInstallFrom() {
        QFETCH(QString, from);
        const QString target = path(QStringLiteral("user"));
        QCOMPARE(InstallDataFiles(from.isEmpty() ? from : path(from), target), QStringList{});
        QCOMPARE(entries(target), QStringList{});
    }

    void targetThatCannotBeAFolder() {
        const QString source = path(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(write(source + QStringLiteral("/defaults.dbf"), "data"));
        QVERIFY(write(path(QStringLiteral("file")), "x"));
        QCOMPARE(InstallDataFiles(source, path(QStringLiteral("file/user"))), QStringList{});
        QCOMPARE(read(path(QStringLiteral("file"))), QByteArray("x"));
    }

    // Only files are copied: not folders, not links that lead nowhere.
    void onlyFilesAreCopied() {
        const QString source = path(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/help")));
        QVERIFY(write(source + QStringLiteral("/defaults.dbf"), "data"));
        QVERIFY(QFile::link(path(QStringLiteral("gone")), source + QStringLiteral("/Broken.wav")));
        const QString target = path(QStringLiteral("user"));
        QCOMPARE(InstallDataFiles(source, target), QStringList{"defaults.dbf"});
        QCOMPARE(entries(target), QStringList{"defaults.dbf"});
    }

    // A file that cannot be read is left out and leaves nothing behind, not even a temporary.
    void unreadableFileLeavesNothing() {
        if (::geteuid() == 0) QSKIP("root reads any file");
        const QString source = path(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(source));
        QVERIFY(write(source + QStringLiteral("/Reminder.wav"), "RIFF"));
        QVERIFY(write(source + QStringLiteral("/defaults.dbf"), "data"));
        QVERIFY(QFile::setPermissions(source + QStringLiteral("/Reminder.wav"), {}));
        const QString target = path(QStringLiteral("user"));
        QCOMPARE(InstallDataFiles(source, target), QStringList{"defaults.dbf"});
        QCOMPARE(entries(target), QStringList{"defaults.dbf"});
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--installed-data-folder") == 0) {
        std::fputs(InstalledDataFolder().toUtf8().constData(), stdout);
        return 0;
    }
    DataFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "data_folder_test.moc"
