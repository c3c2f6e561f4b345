// The autostart entry: where it lives, how the program's path is quoted in its Exec line, and
// writing and removing it, with the failures a user has to be told about.
#include "ui/services/autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qx;

class AutostartTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void entryPath_data();
    void entryPath();
    void execValue_data();
    void execValue();
    void writtenAndRemoved();
    void removingAMissingEntry();
    void writeFailureIsReported();
    void aDataFolderOfItsOwn();

  private:
    QTemporaryDir dir_;
    QByteArray savedConfigHome_;
    QByteArray savedHome_;
};

void AutostartTest::init() {
    savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", dir_.path().toUtf8() + "/home");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8() + "/config");
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
}

void AutostartTest::cleanup() {
    qputenv("XDG_CONFIG_HOME", savedConfigHome_);
    qputenv("HOME", savedHome_);
}

void AutostartTest::entryPath_data() {
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/x/conf") << "/x/conf/autostart/tackvelle.desktop";
    // Unset, empty and relative values all mean the default below the home folder.
    QTest::newRow("empty") << QByteArray() << "<home>/.config/autostart/tackvelle.desktop";
    QTest::newRow("relative") << QByteArray("conf") << "<home>/.config/autostart/tackvelle.desktop";
}

void AutostartTest::entryPath() {
    QFETCH(QByteArray, configHome);
    QFETCH(QString, expected);
    qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(ui::AutostartEntryPath(),
             expected.replace(QStringLiteral("<home>"), QDir::homePath()));
}

void AutostartTest::execValue_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    // As the file holds it: the Exec quoting first, then the string escapes, which double every
    // backslash once more.
    // clang-format off
    QTest::newRow("plain")          << "/usr/bin/tackvelle"     << "/usr/bin/tackvelle";
    QTest::newRow("blank")          << "/opt/My Apps/tackvelle" << "\"/opt/My Apps/tackvelle\"";
    QTest::newRow("double quote")   << "/opt/a\"b/t"            << "\"/opt/a\\\\\"b/t\"";
    QTest::newRow("dollar")         << "/opt/a$b/t"             << "\"/opt/a\\\\$b/t\"";
    QTest::newRow("backquote")      << "/opt/a`b/t"             << "\"/opt/a\\\\`b/t\"";
    QTest::newRow("backslash")      << "/opt/a\\b/t"            << "\"/opt/a\\\\\\\\b/t\"";
    QTest::newRow("single quote")   << "/opt/it's/t"            << "\"/opt/it's/t\"";
    QTest::newRow("percent")        << "/opt/100%/t"            << "/opt/100%%/t";
    QTest::newRow("percent quoted") << "/opt/100 %/t"           << "\"/opt/100 %%/t\"";
    QTest::newRow("tab")            << "/opt/a\tb/t"            << "\"/opt/a\\tb/t\"";
    QTest::newRow("newline")        << "/opt/a\nb/t"            << "\"/opt/a\\nb/t\"";
    // clang-format on
    QTest::newRow("non-ASCII") << QString::fromUtf8("/opt/Notizbl\u00f6cke/t")
                               << QString::fromUtf8("/opt/Notizbl\u00f6cke/t");
}

void AutostartTest::execValue() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(ui::DesktopExecValue(program), exec);
}

void AutostartTest::writtenAndRemoved() {
    const QString program = QStringLiteral("/opt/My Apps/tackvelle");
    QString error;
    QVERIFY(ui::SetAutostart(true, program, {}, &error));
    QFile entry(ui::AutostartEntryPath());
    QCOMPARE(entry.fileName(), dir_.path() + "/config/autostart/tackvelle.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    entry.close();
    QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains("Exec=\"/opt/My Apps/tackvelle\""));
    // A desktop passes over the entry once the program is gone.
    QVERIFY(lines.contains("TryExec=/opt/My Apps/tackvelle"));

    // Written again, it replaces the old entry.
    QVERIFY(ui::SetAutostart(true, QStringLiteral("/usr/bin/tackvelle"), {}, &error));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains("\nExec=/usr/bin/tackvelle\n"));
    entry.close();

    QVERIFY(ui::SetAutostart(false, program, {}, &error));
    QVERIFY(!entry.exists());
    QVERIFY(error.isEmpty());
}

void AutostartTest::removingAMissingEntry() {
    QString error;
    QVERIFY(ui::SetAutostart(false, QStringLiteral("/usr/bin/tackvelle"), {}, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!QDir(dir_.path() + "/config").exists());
}

void AutostartTest::writeFailureIsReported() {
    // A file where the folder should be: no folder can be made, whoever runs the test.
    QVERIFY(QDir().mkpath(dir_.path() + "/config"));
    QFile blocker(dir_.path() + "/config/autostart");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!ui::SetAutostart(true, QStringLiteral("/usr/bin/tackvelle"), {}, &error));
    QVERIFY2(error.startsWith("Unable to start Tackvelle with the desktop"), qPrintable(error));
    QVERIFY2(error.contains(dir_.path() + "/config/autostart"), qPrintable(error));
}

// A copy on another data folder has an entry of its own that starts it on that folder again,
// beside the default copy's entry, which it leaves alone.
void AutostartTest::aDataFolderOfItsOwn() {
    const QString team = dir_.path() + QStringLiteral("/team notes/$HOME");
    QVERIFY(QDir().mkpath(team));
    QString error;
    QVERIFY(ui::SetAutostart(true, QStringLiteral("/usr/bin/tackvelle"), {}, &error));
    QVERIFY(ui::SetAutostart(true, QStringLiteral("/usr/bin/tackvelle"), team, &error));
    const QString entry = ui::AutostartEntryPath(team);
    QVERIFY(entry != ui::AutostartEntryPath());
    QVERIFY(entry.startsWith(dir_.path() + "/config/autostart/tackvelle-"));
    QVERIFY(ui::AutostartEntryExists(team));
    // The same folder by another name is the same entry.
    QCOMPARE(ui::AutostartEntryPath(dir_.path() + QStringLiteral("/team notes/./$HOME/")), entry);
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The folder is one argument, quoted, its '$' escaped for the Exec rules and the backslash
    // doubled again as a string value.
    const QByteArray exec = "Exec=env \"TACKVELLE_HOME=" + dir_.path().toUtf8() +
                            "/team notes/\\\\$HOME\" /usr/bin/tackvelle";
    QVERIFY2(lines.contains(exec), qPrintable(lines.join('|')));
    QVERIFY(lines.contains("TryExec=/usr/bin/tackvelle"));

    QVERIFY(ui::SetAutostart(false, QStringLiteral("/usr/bin/tackvelle"), team, &error));
    QVERIFY(!ui::AutostartEntryExists(team));
    QVERIFY(ui::AutostartEntryExists());
}

QTEST_GUILESS_MAIN(AutostartTest)
#include "autostart_test.moc"
