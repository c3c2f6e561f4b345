#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/share_lock.h"
#include "platform/whole_file.h"
#include "support/child_process.h"

namespace {

using qx::platform::ProfileFile;

// A literal as bytes, NULs included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N]) {
    return QByteArray(text, static_cast<qsizetype>(N - 1));
}

std::string str(const QByteArray& data) {
    return data.toStdString();
}

void put(const std::string& path, const QByteArray& data) {
    std::ofstream(path, std::ios::binary).write(data.constData(), data.size());
}

QByteArray contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

mode_t permissions(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

class ProfileTest : public QObject {
    Q_OBJECT

  private:
    std::string file(const char* name = "config.cfg") const {
        return (dir_->path() + '/' + name).toStdString();
    }
    // The folder's entries but its lock file, which stays once made.
    QStringList entries(const QString& folder = {}) const {
        QStringList names =
            QDir(folder.isEmpty() ? dir_->path() : folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name);
        names.removeOne(QString::fromLatin1(qx::platform::kFolderLockFile));
        return names;
    }

    std::unique_ptr<QTemporaryDir> dir_;

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    // ---- reading ---------------------------------------------------------------------------

    void missingFileGivesDefaults() {
        const ProfileFile profile(file());
        QCOMPARE(profile.readString("Configuration", "Language", "English"), "English");
        QCOMPARE(profile.readInt("Reminder", "Interval", 15), 15);
        QCOMPARE(profile.readBool("Status", "Visible", true), true);
        QCOMPARE(profile.readBool("Status", "Visible", false), false);
        QVERIFY(entries().isEmpty());
    }

    void readString_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray twoSections = "[S]\nA=1\n[T]\nA=2\n[s]\nA=3\nB=4\n";
        QTest::newRow("plain") << bytes("[Configuration]\r\nLanguage=English\r\n")
                               << bytes("Configuration") << bytes("Language") << bytes("English");
        QTest::newRow("names in another case")
            << bytes("[Configuration]\r\nLanguage=English\r\n") << bytes("CONFIGURATION")
            << bytes("language") << bytes("English");
        QTest::newRow("windows-1252 letters in another case")
            << bytes("[\xC4nderung]\r\n\xFC=1\r\n") << bytes("\xE4NDERUNG") << bytes("\xDC")
            << bytes("1");
        QTest::newRow("blanks around names and value")
            << bytes("  [ Status ]  \r\n\t Left \t=  10 20 \t\r\n") << bytes("Status")
            << bytes("Left") << bytes("10 20");
        QTest::newRow("blanks around the caller's names")
            << bytes("[Status]\r\nLeft=10\r\n") << bytes(" Status\t") << bytes(" Left ")
            << bytes("10");
        QTest::newRow("empty value") << bytes("[S]\nK=\n") << bytes("S") << bytes("K") << bytes("");
        QTest::newRow("value with '='")
            << bytes("[S]\nA=x=y\n") << bytes("S") << bytes("A") << bytes("x=y");
        QTest::newRow("LF only") << bytes("[S]\nA=1\nB=2\n") << bytes("S") << bytes("B")
                                 << bytes("2");
        QTest::newRow("no final line ending")
            << bytes("[S]\r\nA=1\r\nB=2") << bytes("S") << bytes("B") << bytes("2");
        QTest::newRow("CR ending the file")
            << bytes("[S]\nB=2\r") << bytes("S") << bytes("B") << bytes("2");
        QTest::newRow("first section wins")
            << twoSections << bytes("S") << bytes("A") << bytes("1");
        QTest::newRow("a later duplicate section is not read")
            << twoSections << bytes("S") << bytes("B") << bytes("<none>");
        QTest::newRow("first key wins")
            << bytes("[S]\nA=1\na=2\n") << bytes("S") << bytes("A") << bytes("1");
        QTest::newRow("header without ]")
            << bytes("[S\nA=1\n") << bytes("S") << bytes("A") << bytes("1");
        QTest::newRow("text after ]")
            << bytes("[S] ; note\nA=1\n") << bytes("S") << bytes("A") << bytes("1");
        QTest::newRow("missing section")
            << bytes("[S]\nA=1\n") << bytes("T") << bytes("A") << bytes("<none>");
        QTest::newRow("missing key")
            << bytes("[S]\nA=1\n") << bytes("S") << bytes("B") << bytes("<none>");
        QTest::newRow("key of another section")
            << bytes("[S]\nA=1\n[T]\nB=2\n") << bytes("S") << bytes("B") << bytes("<none>");
        QTest::newRow("key above every section")
            << bytes("A=1\n[S]\nB=2\n") << bytes("S") << bytes("A") << bytes("<none>");
        QTest::newRow("comment") << bytes("[S]\n;A=1\n") << bytes("S") << bytes("A")
                                 << bytes("<none>");
        QTest::newRow("line without '='")
            << bytes("[S]\nA\nA=2\n") << bytes("S") << bytes("A") << bytes("2");
        QTest::newRow("empty key name")
            << bytes("[S]\n=1\n") << bytes("S") << bytes("") << bytes("<none>");
        QTest::newRow("NUL bytes in a value")
            << bytes("[S]\0\nA=1\0 2\n") << bytes("S") << bytes("A") << bytes("1\0 2");
        QTest::newRow("NUL bytes in a name")
            << bytes("[S\0T]\nA=1\n") << bytes("s\0t") << bytes("A") << bytes("1");
        QTest::newRow("empty file") << bytes("") << bytes("S") << bytes("A") << bytes("<none>");
        const QByteArray longValue(100000, 'x');
        QTest::newRow("long line") << "[S]\nA=" + longValue + "\nB=2\n"
                                   << bytes("S") << bytes("A") << longValue;
    }

    void readString() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        put(file(), text);
        const ProfileFile profile(file());
        QCOMPARE(QByteArray::fromStdString(profile.readString(str(section), str(key), "<none>")),
                 expected);
    }

    void readInt_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << bytes("42") << 42;
        QTest::newRow("negative") << bytes("-17") << -17;
        QTest::newRow("plus sign") << bytes("+5") << 5;
        QTest::newRow("leading zeros") << bytes("007") << 7;
        QTest::newRow("blanks around") << bytes("  12\t") << 12;
        QTest::newRow("hexadecimal") << bytes("0x1F") << 31;
        QTest::newRow("hexadecimal, capital X and digits") << bytes("0XfF") << 255;
        QTest::newRow("hexadecimal, all bits") << bytes("0xFFFFFFFF") << -1;
        QTest::newRow("largest") << bytes("2147483647") << 2147483647;
        QTest::newRow("smallest") << bytes("-2147483648") << -2147483647 - 1;
        QTest::newRow("past 32 bits wraps") << bytes("4294967297") << 1;
        QTest::newRow("letters") << bytes("abc") << 7;
        QTest::newRow("empty") << bytes("") << 7;
        QTest::newRow("sign alone") << bytes("-") << 7;
        QTest::newRow("trailing garbage") << bytes("12abc") << 12;
        QTest::newRow("negative with trailing garbage") << bytes("-3px") << -3;
        QTest::newRow("two numbers") << bytes("1 2") << 1;
        QTest::newRow("hexadecimal with trailing garbage") << bytes("0x1Fz") << 31;
        QTest::newRow("0x without digits") << bytes("0xg") << 0;
        QTest::newRow("sign before 0x") << bytes("-0x10") << 0;
        QTest::newRow("decimal point") << bytes("3.9") << 3;
    }

    void readInt() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        put(file(), "[S]\r\nN=" + value + "\r\n");
        const ProfileFile profile(file());
        QCOMPARE(profile.readInt("S", "N", 7), expected);
        QCOMPARE(profile.readInt("S", "Missing", 7), 7);
    }

    void readBool_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << bytes("1") << false << true;
        QTest::newRow("0") << bytes("0") << true << false;
        QTest::newRow("any other number") << bytes("-2") << false << true;
        QTest::newRow("hexadecimal zero") << bytes("0x0") << true << false;
        QTest::newRow("no number, fallback true") << bytes("yes") << true << true;
        QTest::newRow("no number, fallback false") << bytes("yes") << false << false;
    }

    void readBool() {
        QFETCH(QByteArray, value);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        put(file(), "[S]\nB=" + value + "\n");
        QCOMPARE(ProfileFile(file()).readBool("S", "B", fallback), expected);
    }

    // ---- writing ---------------------------------------------------------------------------

    void writeLayout_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("value replaced in place")
            << bytes("[S]\r\nA = 1  \r\nB=2\r\n") << bytes("S") << bytes("A") << bytes("22")
            << bytes("[S]\r\nA = 22  \r\nB=2\r\n");
        QTest::newRow("names keep their spelling")
            << bytes("[Screens]\r\nCount=1\r\n") << bytes("SCREENS") << bytes("count") << bytes("2")
            << bytes("[Screens]\r\nCount=2\r\n");
        QTest::newRow("empty value filled") << bytes("[S]\nA=\nB=2\n") << bytes("S") << bytes("A")
                                            << bytes("x") << bytes("[S]\nA=x\nB=2\n");
        QTest::newRow("value emptied")
            << bytes("[S]\nA=1\n") << bytes("S") << bytes("A") << bytes("") << bytes("[S]\nA=\n");
        QTest::newRow("last line without line ending replaced")
            << bytes("[S]\r\nA=1") << bytes("S") << bytes("A") << bytes("2") << bytes("[S]\r\nA=2");
        QTest::newRow("new key after the last key, before comments and blank lines")
            << bytes("[S]\r\nA=1\r\n; about T\r\n\r\n[T]\r\nB=2\r\n") << bytes("S") << bytes("C")
            << bytes("3") << bytes("[S]\r\nA=1\r\nC=3\r\n; about T\r\n\r\n[T]\r\nB=2\r\n");
        QTest::newRow("new key after lines without '='")
            << bytes("[S]\njunk\nA=1\nmore junk\n") << bytes("S") << bytes("B") << bytes("2")
            << bytes("[S]\njunk\nA=1\nB=2\nmore junk\n");
        QTest::newRow("new key in an empty section")
            << bytes("[S]\r\n\r\n[T]\r\nB=2\r\n") << bytes("S") << bytes("A") << bytes("1")
            << bytes("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
        QTest::newRow("new key after a last line without line ending")
            << bytes("[S]\nA=1\n[T]\nB=2") << bytes("T") << bytes("C") << bytes("3")
            << bytes("[S]\nA=1\n[T]\nB=2\nC=3\n");
        QTest::newRow("new key under a header that ends the file")
            << bytes("[S]") << bytes("S") << bytes("A") << bytes("1") << bytes("[S]\r\nA=1\r\n");
        QTest::newRow("new key in the first of duplicated sections")
            << bytes("[S]\nA=1\n[T]\n[s]\nB=2\n") << bytes("S") << bytes("B") << bytes("3")
            << bytes("[S]\nA=1\nB=3\n[T]\n[s]\nB=2\n");
        QTest::newRow("key above every section is none of the section's")
            << bytes("A=1\n[S]\n") << bytes("S") << bytes("A") << bytes("2")
            << bytes("A=1\n[S]\nA=2\n");
        QTest::newRow("header without ]")
            << bytes("[S\nA=1\n") << bytes("S") << bytes("A") << bytes("2") << bytes("[S\nA=2\n");
        QTest::newRow("new section after a blank line")
            << bytes("[S]\r\nA=1\r\n") << bytes("T") << bytes("B") << bytes("2")
            << bytes("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n");
        QTest::newRow("new section in a file ending with a blank line")
            << bytes("[S]\nA=1\n\n") << bytes("T") << bytes("B") << bytes("2")
            << bytes("[S]\nA=1\n\n[T]\nB=2\n");
        QTest::newRow("new section in a file without final line ending")
            << bytes("[S]\nA=1") << bytes("T") << bytes("B") << bytes("2")
            << bytes("[S]\nA=1\n\n[T]\nB=2\n");
        QTest::newRow("new section in an empty file")
            << bytes("") << bytes("S") << bytes("A") << bytes("1") << bytes("[S]\r\nA=1\r\n");
        QTest::newRow("names without surrounding blanks")
            << bytes("") << bytes(" S\t") << bytes(" A ") << bytes("1") << bytes("[S]\r\nA=1\r\n");
        QTest::newRow("NUL bytes kept") << bytes("[S]\0\nA=\0\n\0\n") << bytes("S") << bytes("B")
                                        << bytes("x\0y") << bytes("[S]\0\nA=\0\nB=x\0y\n\0\n");
    }

    void writeLayout() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        put(file(), before);
        ProfileFile profile(file());
        QVERIFY(profile.writeString(str(section), str(key), str(value)));
        QCOMPARE(contents(file()), after);
        QCOMPARE(QByteArray::fromStdString(profile.readString(str(section), str(key))), value);
        QCOMPARE(entries(), QStringList{"config.cfg"});
    }

    // A file as a user edits it: every write changes its own line or adds one, and all the rest
    // stays as it was.
    void handWrittenFileKeptByteForByte() {
        put(file(),
            "; Tackvelle settings\r\n"
            "\r\n"
            "[Configuration]\r\n"
            "Language=English\r\n"
            "  AutoSave = 1\r\n"
            "; paths are relative to the program folder\r\n"
            "DataPath=.\\data\r\n"
            "\r\n"
            "[Reminder]\r\n"
            "Sound=chime.wav\r\n"
            "Interval=0x3C\r\n"
            "\r\n"
            "\r\n"
            "; window places\r\n"
            "[Screens]\r\n"
            "Count=1\r\n"
            "Screen1=0,0,1024,768\r\n");
        ProfileFile profile(file());
        QVERIFY(profile.writeString("configuration", "autosave", "0"));
        QVERIFY(profile.writeInt("Reminder", "Snooze", 5));
        QVERIFY(profile.writeString("Screens", "Count", "2"));
        QVERIFY(profile.writeString("Screens", "Screen2", "1024,0,2048,768"));
        QVERIFY(profile.writeBool("Status", "Visible", true));
        QVERIFY(profile.writeString("CONFIGURATION", "language", "Deutsch"));
        QCOMPARE(contents(file()), QByteArray("; Tackvelle settings\r\n"
                                              "\r\n"
                                              "[Configuration]\r\n"
                                              "Language=Deutsch\r\n"
                                              "  AutoSave = 0\r\n"
                                              "; paths are relative to the program folder\r\n"
                                              "DataPath=.\\data\r\n"
                                              "\r\n"
                                              "[Reminder]\r\n"
                                              "Sound=chime.wav\r\n"
                                              "Interval=0x3C\r\n"
                                              "Snooze=5\r\n"
                                              "\r\n"
                                              "\r\n"
                                              "; window places\r\n"
                                              "[Screens]\r\n"
                                              "Count=2\r\n"
                                              "Screen1=0,0,1024,768\r\n"
                                              "Screen2=1024,0,2048,768\r\n"
                                              "\r\n"
                                              "[Status]\r\n"
                                              "Visible=1\r\n"));
        QCOMPARE(profile.readInt("Reminder", "Interval", 0), 60);
        QCOMPARE(profile.readBool("Configuration", "AutoSave", true), false);
    }

    void numbersAndFlagsRoundTrip_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("zero") << 0 << bytes("0");
        QTest::newRow("negative") << -45 << bytes("-45");
        QTest::newRow("smallest") << -2147483647 - 1 << bytes("-2147483648");
        QTest::newRow("largest") << 2147483647 << bytes("2147483647");
    }

    void numbersAndFlagsRoundTrip() {
        QFETCH(int, value);
        QFETCH(QByteArray, text);
        ProfileFile profile(file());
        QVERIFY(profile.writeInt("S", "N", value));
        QCOMPARE(QByteArray::fromStdString(profile.readString("S", "N")), text);
        QCOMPARE(profile.readInt("S", "N", 7), value);
        QVERIFY(profile.writeBool("S", "B", value != 0));
        QCOMPARE(QByteArray::fromStdString(profile.readString("S", "B")),
                 value != 0 ? bytes("1") : bytes("0"));
    }

    void newFileUsesCrLfAndNormalPermissions() {
        ProfileFile profile(file());
        QVERIFY(profile.writeBool("Status", "Visible", true));
        QVERIFY(profile.writeString("Status", "Left", "10"));
        QCOMPARE(contents(file()), bytes("[Status]\r\nVisible=1\r\nLeft=10\r\n"));
        // The permissions any new file of this process gets, not a temporary file's 0600.
        put(file("reference"), "");
        QCOMPARE(permissions(file()), permissions(file("reference")));
    }

    void missingFolderFails() {
        const std::string path = file("missing/config.cfg");
        ProfileFile profile(path);
        QVERIFY(!profile.writeString("S", "A", "1"));
        QCOMPARE(profile.readString("S", "A", "none"), "none");
        QVERIFY(entries().isEmpty());
    }

    void permissionsKept() {
        put(file(), "[S]\nA=1\n");
        QCOMPARE(::chmod(file().c_str(), 0640), 0);
        QVERIFY(ProfileFile(file()).writeString("S", "A", "2"));
        QCOMPARE(contents(file()), bytes("[S]\nA=2\n"));
        QCOMPARE(permissions(file()), mode_t{0640});
    }

    void invalidNamesAndValuesRefused_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("empty section") << bytes(" ") << bytes("A") << bytes("1");
        QTest::newRow("empty key") << bytes("S") << bytes("") << bytes("1");
        QTest::newRow("] in the section") << bytes("S]") << bytes("A") << bytes("1");
        QTest::newRow("line break in the section") << bytes("S\nT") << bytes("A") << bytes("1");
        QTest::newRow("= in the key") << bytes("S") << bytes("A=B") << bytes("1");
        QTest::newRow("key read as a comment") << bytes("S") << bytes(";A") << bytes("1");
        QTest::newRow("key read as a header") << bytes("S") << bytes("[A") << bytes("1");
        QTest::newRow("line break in the key") << bytes("S") << bytes("A\r\nB") << bytes("1");
        QTest::newRow("LF in the value") << bytes("S") << bytes("A") << bytes("1\n[T]");
        QTest::newRow("CR in the value") << bytes("S") << bytes("A") << bytes("1\r2");
    }

    void invalidNamesAndValuesRefused() {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        const QByteArray before = "[S]\r\nA=1\r\n";
        put(file(), before);
        ProfileFile profile(file());
        QVERIFY(!profile.writeString(str(section), str(key), str(value)));
        QCOMPARE(contents(file()), before);
    }

    void removeKey_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("middle key") << bytes("[S]\r\nA=1\r\nB=2\r\nC=3\r\n") << bytes("s")
                                    << bytes("b") << bytes("[S]\r\nA=1\r\nC=3\r\n");
        QTest::newRow("every line of the key in the section read")
            << bytes("[S]\nA=1\nB=2\na=3\n[S]\nA=4\n") << bytes("S") << bytes("A")
            << bytes("[S]\nB=2\n[S]\nA=4\n");
        QTest::newRow("last line without line ending")
            << bytes("[S]\nA=1\nB=2") << bytes("S") << bytes("B") << bytes("[S]\nA=1\n");
        QTest::newRow("missing key")
            << bytes("[S]\nA=1\n") << bytes("S") << bytes("B") << bytes("[S]\nA=1\n");
        QTest::newRow("key of another section") << bytes("[S]\nA=1\n[T]\nB=2\n") << bytes("S")
                                                << bytes("B") << bytes("[S]\nA=1\n[T]\nB=2\n");
        QTest::newRow("comment") << bytes("[S]\n;A=1\n") << bytes("S") << bytes("A")
                                 << bytes("[S]\n;A=1\n");
    }

    void removeKey() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, after);
        put(file(), before);
        ProfileFile profile(file());
        QVERIFY(profile.removeKey(str(section), str(key)));
        QCOMPARE(contents(file()), after);
        QCOMPARE(profile.readString(str(section), str(key), "none"), "none");
    }

    void removeSection_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("middle section with its comments and blank lines")
            << bytes("[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n; note\r\nC=3\r\n\r\n\r\n[U]\r\nD=4\r\n")
            << bytes("t") << bytes("[S]\r\nA=1\r\n\r\n[U]\r\nD=4\r\n");
        QTest::newRow("comment before the next header kept")
            << bytes("[S]\nA=1\n\n; about T\n[T]\nB=2\n") << bytes("S")
            << bytes("; about T\n[T]\nB=2\n");
        QTest::newRow("last section without final line ending")
            << bytes("[S]\nA=1\n\n[T]\nB=2") << bytes("T") << bytes("[S]\nA=1\n\n");
        QTest::newRow("duplicated sections")
            << bytes("[S]\nA=1\n[T]\nB=2\n[s]\nC=3\n") << bytes("S") << bytes("[T]\nB=2\n");
        QTest::newRow("empty section")
            << bytes("[S]\n[T]\nB=2\n") << bytes("S") << bytes("[T]\nB=2\n");
        QTest::newRow("the only section") << bytes("[S]\nA=1\n") << bytes("S") << bytes("");
        QTest::newRow("missing section")
            << bytes("[S]\nA=1\n") << bytes("T") << bytes("[S]\nA=1\n");
    }

    void removeSection() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, after);
        put(file(), before);
        QVERIFY(ProfileFile(file()).removeSection(str(section)));
        QCOMPARE(contents(file()), after);
    }

    void removingFromMissingFileCreatesNothing() {
        ProfileFile profile(file());
        QVERIFY(profile.removeKey("S", "A"));
        QVERIFY(profile.removeSection("S"));
        QVERIFY(entries().isEmpty());
    }

    // ---- the file itself -------------------------------------------------------------------

    void nameSpellingsAreOneFile() {
        ProfileFile upper(file("Config.cfg"));
        ProfileFile lower(file("config.cfg"));
        QVERIFY(upper.writeString("Configuration", "Language", "English"));
        QCOMPARE(lower.readString("Configuration", "Language"), "English");
        QVERIFY(lower.writeString("Configuration", "AutoSave", "1"));
        QCOMPARE(upper.readInt("Configuration", "AutoSave", 0), 1);
        QCOMPARE(entries(), QStringList{"Config.cfg"});
        QCOMPARE(contents(file("Config.cfg")),
                 bytes("[Configuration]\r\nLanguage=English\r\nAutoSave=1\r\n"));
    }

    void readSeesAnotherWriter() {
        ProfileFile profile(file());
        QVERIFY(profile.writeString("S", "A", "1"));
        QCOMPARE(profile.readString("S", "A"), "1");
        put(file(), "[S]\r\nA=2\r\n");
        QCOMPARE(profile.readString("S", "A"), "2");
        QVERIFY(QFile::remove(QString::fromStdString(file())));
        QCOMPARE(profile.readString("S", "A", "gone"), "gone");
        put(file(), "[S]\nB=3\n");
        QVERIFY(profile.writeString("S", "A", "4"));
        QCOMPARE(contents(file()), bytes("[S]\nB=3\nA=4\n"));
    }

    void writesLeaveNoStrayFiles() {
        ProfileFile profile(file());
        for (int i = 0; i < 5; ++i) QVERIFY(profile.writeInt("S", "N", i));
        QVERIFY(profile.writeString("T", "A", "x"));
        QVERIFY(profile.removeKey("S", "N"));
        QVERIFY(profile.removeSection("T"));
        QCOMPARE(entries(), QStringList{"config.cfg"});
        // The blank line that set [T] off stays with what came before it.
        QCOMPARE(contents(file()), bytes("[S]\r\n\r\n"));
    }

    void unreadableFileIsNotReplaced() {
        // A folder where the file should be: nothing can be read, so nothing is written.
        QVERIFY(QDir(dir_->path()).mkdir("config.cfg"));
        ProfileFile profile(file());
        QCOMPARE(profile.readString("S", "A", "none"), "none");
        QVERIFY(!profile.writeString("S", "A", "1"));
        QVERIFY(!profile.removeKey("S", "A"));
        QCOMPARE(entries(), QStringList{"config.cfg"});
        QVERIFY(entries(QString::fromStdString(file())).isEmpty());
    }

    // The settings file is the folder's own: a link in its place is refused and said to be one,
    // and neither the link nor the file it leads to changes. A link of the user's own is still
    // read through.
    void aLinkInTheFilesPlaceIsRefused() {
        QVERIFY(QDir(dir_->path()).mkdir("real"));
        put(file("real/settings.cfg"), "[S]\nA=1\n");
        QCOMPARE(::symlink("real/settings.cfg", file().c_str()), 0);
        ProfileFile profile(file());
        QVERIFY(!profile.writeString("S", "A", "2"));
        QCOMPARE(profile.problem().kind, qx::platform::Obstacle::Kind::Link);
        QCOMPARE(profile.problem().path, file());
        QVERIFY(!profile.removeKey("S", "A"));
        QVERIFY(QFileInfo(QString::fromStdString(file())).isSymLink());
        QCOMPARE(contents(file("real/settings.cfg")), bytes("[S]\nA=1\n"));
        QCOMPARE(entries(), (QStringList{"config.cfg", "real"}));
        QCOMPARE(entries(dir_->path() + "/real"), QStringList{"settings.cfg"});
        QCOMPARE(profile.readString("S", "A"), "1");
    }

    // Each write reads, changes and replaces the whole file; two writers at once must not undo
    // each other's keys.
    void simultaneousWritersLoseNoKey() {
        constexpr int kKeys = 40;
        const auto writer = [this](const char* section) {
            ProfileFile profile(file());
            for (int i = 0; i < kKeys; ++i) profile.writeInt(section, "K" + std::to_string(i), i);
        };
        std::thread first(writer, "First");
        std::thread second(writer, "Second");
        first.join();
        second.join();
        const ProfileFile profile(file());
        for (int i = 0; i < kKeys; ++i) {
            QCOMPARE(profile.readInt("First", "K" + std::to_string(i), -1), i);
            QCOMPARE(profile.readInt("Second", "K" + std::to_string(i), -1), i);
        }
    }

    // The folder's lock is a byte-range lock on its lock file, so it holds between processes
    // (and machines sharing the folder): a writer waits while another process holds it.
    void aWriterWaitsForTheFolderLockOfAnotherProcess() {
        put(file(), "[S]\r\nA=1\r\n");
        const std::string folder = dir_->path().toStdString();
        qx::test::ChildProcess child([&](const qx::test::ChildProcess::Report& report) {
            const qx::platform::FolderLock lock(folder);
            report(lock.held() ? 1 : 0);
        });
        QCOMPARE(child.result(), 1u);
        const std::string lockFile = folder + "/" + qx::platform::kFolderLockFile;
        const int probe = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(probe >= 0);
        struct flock seen {};
        seen.l_type = F_WRLCK;
        QCOMPARE(::fcntl(probe, F_OFD_GETLK, &seen), 0);
        QCOMPARE(seen.l_type, short(F_WRLCK));
        QCOMPARE(std::uint64_t(seen.l_start), qx::platform::kShareLockOffset);
        QCOMPARE(seen.l_len, off_t(1));
        ::close(probe);

        std::atomic<bool> written = false;
        std::thread writer([&] { written = ProfileFile(file()).writeString("S", "A", "2"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QVERIFY(!written);
        QCOMPARE(contents(file()), bytes("[S]\r\nA=1\r\n"));
        QVERIFY(child.finish());
        writer.join();
        QVERIFY(written);
        QCOMPARE(contents(file()), bytes("[S]\r\nA=2\r\n"));
    }
};

QTEST_GUILESS_MAIN(ProfileTest)
#include "profile_test.moc"
