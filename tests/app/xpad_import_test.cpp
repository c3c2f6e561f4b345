// Notes imported from Xpad: the folder the real Xpad wrote (tests/app/xpad, see its README) read
// into the notes table field by field, a second import taking nothing twice, damaged and missing
// files reported with nothing else touched, the windows of the showing notes, the folder dialog,
// and the font descriptions and captions the import derives.
#include "app/store/xpad_import.h"

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "app/store/record_values.h"
#include "dialogs/import_notes.h"
#include "platform/fault.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"
#include "ui/rtf/rtf.h"
#include "ui/services/ansi.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::ImportResult;
using app::RunXpadImport;
using test::AppFixture;

namespace {

// The path is put together by the preprocessor from the source tree's location, so it points into
// the checked-in sources. Tests import from a copy made by copyFixtures and leave this folder as
// it is.
const QString kFixtures = QStringLiteral(QX_SOURCE_DIR "/tests/app/xpad");
// The background of default-style, which every fixture pad but one follows.
const QColor kYellow(255, 238, 153);

// What one pad must look like once it is a note. `text` is the whole content and `caption` the
// part of its first line that the table can hold, so the two differ where characters are dropped.
// `family`, `size` and `textColor` are compared on the first character, so for a pad without text
// they are not checked.
struct Pad {
    // Named in the failure message of the RTF check; pads and records are matched by position, not
    // by this name.
    const char* info;
    QString text;
    QString caption;
    QRect place;
    QColor back;
    QColor textColor;
    bool showing;
    QString family;
    double size;
};

// The six readable pads of the fixture folder, in the order of their info files' names.
const std::vector<Pad>& fixturePads() {
    // The position in this list is the record number less one: info-AZHM03, the hidden pad, is
    // third and becomes record 3. In info-KOWM03 the caption loses the euro sign and the dash
    // together with the extra blanks around them, so "3,50 € — naïve" becomes "3,50 naïve", while
    // the text keeps them.
    static const std::vector<Pad> pads = {
        {"info-6TZM03", QStringLiteral("Buy milk and bread"), QStringLiteral("Buy milk and bread"),
         QRect(40, 60, 260, 180), kYellow, Qt::black, true, QStringLiteral("Sans"), 9},
        {"info-6XHM03", QStringLiteral("Pink note, Serif 14, blue text"),
         QStringLiteral("Pink note, Serif 14, blue text"), QRect(880, 440, 377, 300),
         QColor(238, 238, 236), QColor(26, 95, 180), true, QStringLiteral("Serif"), 14},
        {"info-AZHM03", QStringLiteral("The spare key is under the blue pot"),
         QStringLiteral("The spare key is under the blue pot"), QRect(440, 420, 377, 300), kYellow,
         Qt::black, false, QStringLiteral("Sans"), 9},
        {"info-GJGM03", QString(), QString(), QRect(40, 420, 377, 300), kYellow, Qt::black, true,
         QStringLiteral("Sans"), 9},
        {"info-KOWM03",
         QStringLiteral("Caf\u00e9 cr\u00e8me 3,50 \u20ac \u2014 na\u00efve Zo\u00eb \u00e0 "
                        "Besan\u00e7on"),
         QStringLiteral("Caf\u00e9 cr\u00e8me 3,50 na\u00efve Zo\u00eb \u00e0 Besan\u00e7on"),
         QRect(340, 60, 377, 300), kYellow, Qt::black, true, QStringLiteral("Sans"), 9},
        {"info-ZNFM03",
         QStringLiteral("Monday: call the bank\nTuesday: dentist at 9:30\n\n  indented line, then "
                        "a tab:\tx\nFriday: pay rent\n"),
         QStringLiteral("Monday: call the bank"), QRect(760, 60, 377, 240), kYellow, Qt::black,
         true, QStringLiteral("Sans"), 9},
    };
    return pads;
}

// A copy of the fixture folder (or an empty folder) that a test may change.
QString copyFixtures(const QTemporaryDir& dir, const QString& name = QStringLiteral("xpad"),
                     bool withPads = true) {
    // The result is the path of the folder, or an empty string when the folder or one of the
    // copies could not be made.
    const QString folder = dir.path() + u'/' + name;
    if (!QDir().mkpath(folder)) return {};
    // README.md describes the fixtures and is no part of what Xpad wrote, so it stays behind.
    // QFile::copy does not overwrite, so a second copy under the same name in the same `dir` ends
    // in the empty result.
    if (withPads)
        for (const QString& file : QDir(kFixtures).entryList(QDir::Files))
            if (file != u"README.md" && !QFile::copy(kFixtures + u'/' + file, folder + u'/' + file))
                return {};
    return folder;
}

// Replaces a file of that name. The bytes go out unchanged, with no line-end or encoding
// conversion, which the damaged and one-byte texts need. When the file can't be opened, QVERIFY2
// marks the test as failed but returns from this helper only; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Every file of a folder with its size and bytes: what "nothing touched" compares.
QStringList snapshot(const QString& folder) {
    // One string for each file, its name and its content in hex, sorted by name so that two lists
    // of an unchanged folder compare equal. Subfolders are not entered, so a change inside one
    // would not show.
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.absoluteFilePath());
        (void)file.open(QIODevice::ReadOnly);
        files << info.fileName() + u' ' + QString::fromLatin1(file.readAll().toHex());
    }
    return files;
}

// Counts what the view lets through: secondRunImportsNothingTwice relies on a deleted record being
// passed over. The table is left at its end, so a caller that reads records afterwards has to call
// GoTop first.
int liveRecords(TQxDbf& table) {
    int n = 0;
    for (table.GoTop(); !table.AtEof(); table.Skip(1)) ++n;
    return n;
}

// Answers the folder dialog the next import opens: picks `folder`, or closes the dialog when
// it is empty. `startedAt` gets the folder the dialog opened at.
void answerFolderDialog(const QString& folder, QString* startedAt) {
    // Call this before the import: the modal dialog blocks the caller in its own event loop, and
    // the timer fires inside that loop. The timer has no parent and deletes itself once it has
    // answered. `startedAt` is written at that later moment, so it has to live until the import
    // returns.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder, startedAt] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // No dialog is up yet, so the timer keeps running and looks again 10 ms later.
        if (!dialog) return;
        // Stopped before the dialog is answered, so that one call answers one dialog and a later
        // tick can't touch the next.
        timer->stop();
        timer->deleteLater();
        *startedAt = dialog->directory().absolutePath();
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            // The dialog is moved into the folder first and then accepted as it stands. The cast
            // only gets past the access check: accept is virtual, so QFileDialog's own version
            // still runs.
            dialog->setDirectory(folder);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
        }
    });
    timer->start(10);
}

// Processes started for a test, ended (SIGTERM, then SIGKILL) however the test ends, the last
// started first.
class Processes {
  public:
    // The reverse order matters for roundTripThroughXpad, where Xvfb is started first: the Xpad
    // processes go before the display they draw on. For a process that has already ended
    // waitForFinished returns false at once, and the kill that follows does nothing.
    ~Processes() {
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(10000)) {
                (*it)->kill();
                (*it)->waitForFinished();
            }
        }
    }
    // The returned reference stays valid when more processes are started, because the vector moves
    // its unique_ptrs and not the QProcess objects. Returning does not mean the program runs: a
    // failed start shows up later as the state NotRunning. Error output goes straight to the
    // test's own.
    QProcess& start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        started_.push_back(std::make_unique<QProcess>());
        QProcess& process = *started_.back();
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process;
    }
    // Sends SIGTERM and waits for the process to end (one that saves then has its time; on a
    // busy machine Xpad takes seconds). How it ended does not matter: the test waited for what it
    // needed on disk before.
    bool end(QProcess& process) {
        // False means that the process was still running after 30 seconds, or had ended before the
        // call. It stays in `started_` either way, so the destructor handles it once more.
        process.terminate();
        return process.waitForFinished(30000);
    }

  private:
    std::vector<std::unique_ptr<QProcess>> started_;
};

// Starts Xvfb on the first free display from :90; the display's name, or empty.
QString startXvfb(Processes& processes) {
    // Tries the displays :90 to :129. A socket or a lock file alone is enough to pass a number
    // over, since a server may be starting up or may have left one of them behind.
    for (int n = 90; n < 130; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        // The wait ends when the socket appears or this server stops. The state is checked again
        // afterwards because the socket may belong to another server that won the display; then,
        // as after a timeout of 10 seconds, the next number is tried.
        QProcess& xvfb = processes.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
        // Another server taking the display meanwhile makes this one end at once.
        if (QTest::qWaitFor(
                [&] { return QFile::exists(socket) || xvfb.state() == QProcess::NotRunning; },
                10000) &&
            xvfb.state() == QProcess::Running)
            return QStringLiteral(":%1").arg(n);
    }
    return {};
}

}  // namespace

// Each test, and each row of a data-driven one, gets a freshly started program with its templates
// and an empty temporary folder for the Xpad side. Qt Test calls init and cleanup around every one
// of them, so nothing imported in one test is remembered in the next.
class XpadImportTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
        f_->start();
        xpad_ = std::make_unique<QTemporaryDir>();
        // A failure here makes Qt Test skip the test function itself, so the tests can take the
        // folder for granted.
        QVERIFY(xpad_->isValid());
    }
    void cleanup() {
        // The program goes first and the Xpad folder it imported from is removed after it.
        f_.reset();
        xpad_.reset();
    }

    void importsEveryFixtureNote();
    void secondRunImportsNothingTwice();
    void damagedInfoFiles_data();
    void damagedInfoFiles();
    void missingFolderTouchesNothing();
    void folderDialog();
    void roundTripThroughXpad();
    void fontDescriptions_data();
    void fontDescriptions();
    void captions_data();
    void captions();
    void aKilledImportLosesNoPad();

  private:
    // The quiet form of the import: with `false` and a given folder it asks nothing and shows no
    // message, and the outcome is read from the result. folderDialog passes `true` to get the
    // dialog and the message.
    ImportResult import(const QString& folder) {
        return RunXpadImport(*f_->main, folder, false, nullptr);
    }

    std::unique_ptr<AppFixture> f_;
    std::unique_ptr<QTemporaryDir> xpad_;
};

void XpadImportTest::importsEveryFixtureNote() {
    const QString folder = copyFixtures(*xpad_);
    QVERIFY(!folder.isEmpty());
    const ImportResult result = import(folder);

    QCOMPARE(result.counts.imported, 6);
    QCOMPARE(result.counts.before, 0);
    QCOMPARE(result.counts.unreadable, 2);
    QCOMPARE(result.counts.failed, 0);
    // The table starts empty, so the new records are numbered from 1, in the order of the info
    // files' names. The two unreadable files use up no number.
    QCOMPARE(result.counts.records, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    QVERIFY2(result.message.startsWith(
                 QStringLiteral("6 notes imported from Xpad. 2 could not be read.\n\n")),
             qPrintable(result.message));
    QVERIFY(result.message.contains(QStringLiteral("info-2M0R03 names no content file")));
    QVERIFY(result.message.contains(
        QStringLiteral("info-KDCQ03 its text file content-ZICQ03 is missing")));
    QVERIFY(f_->ui.messages.empty());  // the command line reports it itself

    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(liveRecords(notes), 6);
    notes.GoTop();
    // Pads and records are walked side by side. The end of the table is checked first, so a
    // missing note stops the test here and not in a comparison against a blank record.
    for (const Pad& pad : fixturePads()) {
        QVERIFY(!notes.AtEof());
        const QByteArray info(pad.info);
        const app::NoteRecord record = app::ReadNote(notes);
        // Table fields are padded with blanks and hold ANSI text, so the caption is trimmed and
        // converted before it is compared with the Unicode one.
        QCOMPARE(ui::FromAnsi(test::Trimmed(record.caption)), pad.caption);
        QCOMPARE(QRect(record.left, record.top, record.width, record.height), pad.place);
        QCOMPARE(app::ColorFromWin(record.color, Qt::transparent), pad.back);
        QCOMPARE(record.showing, app::YesNo(pad.showing));
        QCOMPARE(test::Trimmed(record.board), std::string("1"));
        QCOMPARE(app::FieldTextToDate(record.created), QDate::currentDate());

        // Tells a memo that could not be read from one that is empty. The fourth pad has no text,
        // so without this flag a failed read could pass for it.
        bool read = false;
        const QByteArray memo = QByteArray::fromStdString(app::ReadMemo(notes, &read));
        QVERIFY(read);
        QVERIFY2(memo.startsWith("{\\rtf"), info.constData());
        QCOMPARE(ui::PlainTextOfRtf(memo), pad.text);
        if (!pad.text.isEmpty()) {
            QTextDocument doc;
            QVERIFY(ui::ReadRtf(memo, doc));
            QTextCursor at(&doc);
            // A cursor reports the format of the character before it, so position 1 gives the
            // format of the first character. The pad without text has no such character and is
            // left out.
            at.setPosition(1);
            QCOMPARE(at.charFormat().font().family(), pad.family);
            QCOMPARE(at.charFormat().font().pointSizeF(), pad.size);
            QCOMPARE(at.charFormat().foreground().color(), pad.textColor);
        }
        notes.Skip(1);
    }

    // A window for each showing note, on its record; none for the hidden one.
    QList<std::int32_t> windows;
    // Record 3 is the hidden pad, so the fourth window, at(3), belongs to record 5, which is
    // fixturePads()[4]. Its text has the euro sign and the dash that its caption had to drop, so
    // the check shows that the editor got them.
    for (const app::TFrmNote* note : f_->main->noteWindows()) windows << note->recordNumber;
    QCOMPARE(windows, (QList<std::int32_t>{1, 2, 4, 5, 6}));
    QCOMPARE(f_->main->noteWindows().at(3)->editor().toPlainText(), fixturePads()[4].text);
}

void XpadImportTest::secondRunImportsNothingTwice() {
    const QString folder = copyFixtures(*xpad_);
    QCOMPARE(import(folder).counts.imported, 6);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);

    // A note deleted since stays deleted; the same folder reached through a link is the same.
    notes.Go(3);
    // Record 3 comes from the hidden pad, which has no window. Deleting it leaves five records
    // while all five windows stay open, which is what the counts further down expect.
    QVERIFY(notes.RLock());
    notes.DeleteRec();
    notes.UnLock();
    // The link gives the folder a second path. Were the imported pads remembered by the path as it
    // was given, all six would come in again here.
    const QString link = xpad_->path() + QStringLiteral("/link");
    QVERIFY(QFile::link(folder, link));
    const ImportResult again = import(link);
    QCOMPARE(again.counts.imported, 0);
    // Six and not five: the pad of the deleted note counts as imported too, so the answer can't
    // come from looking through the live notes.
    QCOMPARE(again.counts.before, 6);
    QCOMPARE(again.counts.unreadable, 2);
    QVERIFY2(again.message.startsWith(QStringLiteral(
                 "No notes imported from Xpad. 6 were imported before. 2 could not be read.")),
             qPrintable(again.message));
    QCOMPARE(liveRecords(notes), 5);
    QCOMPARE(f_->main->noteWindows().size(), 5);

    // A pad made since is the one note a third import takes, after a restart too.
    writeFile(folder + QStringLiteral("/info-NEW001"),
              "width 310\nheight 200\nx 7\ny 8\nhidden 0\ncontent content-NEW001\n");
    // The pad is complete only with its content file, which the info file names. The restart that
    // follows makes the third import depend on what was stored on disk about the first one.
    writeFile(folder + QStringLiteral("/content-NEW001"), "Made since");
    f_->shutdown();
    f_->start();
    const ImportResult third = import(folder);
    QCOMPARE(third.counts.imported, 1);
    QCOMPARE(third.counts.before, 6);
    QVERIFY(third.message.startsWith(QStringLiteral("1 note imported from Xpad. 6 were")));
    // The five showing notes came back with the restart and the new pad, with `hidden 0`, adds the
    // sixth window, the last in the list.
    QCOMPARE(f_->main->noteWindows().size(), 6);
    QCOMPARE(f_->main->noteWindows().last()->editor().toPlainText(), QStringLiteral("Made since"));
}

void XpadImportTest::damagedInfoFiles_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("reason");
    // A complete info file whose content file exists. Rows that append a line to it repeat a key,
    // such as a second "width abc" after "width 300", and expect the complaint about the appended
    // value, so a repeated key may not be ignored.
    const QByteArray fine = "width 300\nheight 200\nx 1\ny 2\nhidden 0\ncontent content-BAD001\n";
    // The length is given because the bytes contain a zero, where a plain literal would end: 9
    // characters of "width 300" and 3 control bytes make 12.
    QTest::newRow("binary") << QByteArray("width 300\0\x01\x02", 12)
                            << QStringLiteral("is not a text file");
    QTest::newRow("not UTF-8") << fine + "fontname Caf\xe9 9\n"
                               << QStringLiteral("is not a text file");
    // Cut off in the middle of the x line, so the content line that would have followed is gone.
    // That is what gets reported, not the missing line end.
    QTest::newRow("cut short") << QByteArray("width 377\nheight 300\nx 5")
                               << QStringLiteral("names no content file");
    // The path leads to a file that is really there, since the test's folder is called xpad and
    // holds content-GOOD01. The pad is refused for the form of the name and not because the file
    // is missing.
    QTest::newRow("text elsewhere")
        << QByteArray("content ../xpad/content-GOOD01\n")
        << QStringLiteral(
               "names \"../xpad/content-GOOD01\" as its content file, which is no file "
               "name");
    QTest::newRow("width a word") << fine + "width abc\n"
                                  << QStringLiteral("has \"abc\" as its width");
    QTest::newRow("height zero") << fine + "height 0\n"
                                 << QStringLiteral("has \"0\" as its height");
    // Eleven digits, far above 2147483647, the largest 32-bit integer, so the number has to be
    // refused and not cut down to some other position.
    QTest::newRow("place off any screen") << fine + "x 99999999999\n"
                                          << QStringLiteral("has \"99999999999\" as its x");
    QTest::newRow("hidden a word") << fine + "hidden yes\n"
                                   << QStringLiteral("has \"yes\" as its hidden");
    QTest::newRow("colour out of range")
        << fine + "back rgb(300,0,0)\n"
        << QStringLiteral("has \"rgb(300,0,0)\" as its back colour");
    // The content line alone is enough for a valid pad, as info-GOOD01 in the test shows, so the
    // missing text file is the one thing wrong here.
    QTest::newRow("text file missing") << QByteArray("content content-NONE01\n")
                                       << QStringLiteral("its text file content-NONE01 is missing");
    // The padding is only blanks after valid lines, so the size is the one thing to complain
    // about.
    QTest::newRow("too large") << fine + QByteArray(70000, ' ')
                               << QStringLiteral("is larger than 65536 bytes");
    // The bytes are not used in this row: the test knows it by its tag and makes a folder with the
    // info file's name.
    QTest::newRow("a folder") << QByteArray() << QStringLiteral("is not a file");
}

void XpadImportTest::damagedInfoFiles() {
    QFETCH(QByteArray, info);
    QFETCH(QString, reason);
    const QString folder = copyFixtures(*xpad_, QStringLiteral("xpad"), false);
    // A good pad beside the damaged one, its text left in a one-byte code page by another
    // program: imported all the same, every character kept.
    writeFile(folder + QStringLiteral("/info-GOOD01"), "content content-GOOD01\n");
    writeFile(folder + QStringLiteral("/content-GOOD01"), "Gr\xfc\xdf Gott");
    // Present so that the info file is the one thing wrong with the damaged pad; the row about a
    // missing text file names another file.
    writeFile(folder + QStringLiteral("/content-BAD001"), "Bad");
    if (QByteArray(QTest::currentDataTag()) == "a folder")
        QVERIFY(QDir().mkdir(folder + QStringLiteral("/info-BAD001")));
    else
        writeFile(folder + QStringLiteral("/info-BAD001"), info);

    const ImportResult result = import(folder);
    QCOMPARE(result.counts.imported, 1);
    QCOMPARE(result.counts.unreadable, 1);
    // Stops the test on a wrong count, before problems[0] is read from a list that may be empty.
    QCOMPARE(result.counts.problems.size(), std::size_t(1));
    QCOMPARE(result.counts.problems[0].file, QStringLiteral("info-BAD001"));
    QCOMPARE(result.counts.problems[0].reason, reason);
    QVERIFY(result.message.startsWith(QStringLiteral("1 note imported from Xpad. 1 could not be "
                                                     "read.\n\ninfo-BAD001 ") +
                                      reason));

    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(liveRecords(notes), 1);
    notes.GoTop();
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(notes))),
             QStringLiteral("Gr\u00fc\u00df Gott"));
    // No size given: Xpad's own for a new pad.
    const app::NoteRecord record = app::ReadNote(notes);
    QCOMPARE(QSize(record.width, record.height), QSize(300, 300));
}

void XpadImportTest::missingFolderTouchesNothing() {
    const QString data = f_->folder;
    // Taken after init has started the program, so what the start itself writes is already in it
    // and a difference can come from the import alone.
    const QStringList before = snapshot(data);
    const QString missing = xpad_->path() + QStringLiteral("/no-such-folder");
    const ImportResult result = import(missing);
    QVERIFY(!result.counts.folderFound);
    QCOMPARE(result.counts.imported, 0);
    QCOMPARE(result.message, QStringLiteral("Nothing was imported: the folder %1 does not exist "
                                            "or cannot be read.")
                                 .arg(missing));
    QCOMPARE(snapshot(data), before);
    QVERIFY(!f_->exists(app::kXpadImportedFile));
    QVERIFY(f_->main->noteWindows().isEmpty());

    // An empty folder says so, and touches nothing either.
    const QString empty = copyFixtures(*xpad_, QStringLiteral("empty"), false);
    // The folder exists this time, and the message says that it holds no notes. The snapshot from
    // before the first attempt still has to match, so neither attempt may leave a trace.
    QCOMPARE(import(empty).message,
             QStringLiteral("Nothing was imported: there are no Xpad notes in %1.").arg(empty));
    QCOMPARE(snapshot(data), before);
}

void XpadImportTest::folderDialog() {
    // The dialog starts at $XDG_CONFIG_HOME/xpad.
    test::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", xpad_->path().toLocal8Bit().constData());
    QCOMPARE(app::DefaultXpadFolder(), xpad_->path() + QStringLiteral("/xpad"));
    // The default name "xpad" puts the copy exactly where DefaultXpadFolder points. The check
    // above ran before the folder existed, so the default does not depend on its being there.
    const QString folder = copyFixtures(*xpad_);

    QString startedAt;
    answerFolderDialog(QString(), &startedAt);
    // The empty folder argument with `true` makes the import ask. A closed dialog has to leave no
    // message, no list of imported pads and no record.
    const ImportResult cancelled = RunXpadImport(*f_->main, QString(), true, f_->main.get());
    QCOMPARE(startedAt, folder);
    QVERIFY(cancelled.cancelled);
    QVERIFY(f_->ui.messages.empty());
    QVERIFY(!f_->exists(app::kXpadImportedFile));
    QCOMPARE(liveRecords(f_->view(app::NoteTable::Notes)), 0);

    answerFolderDialog(folder, &startedAt);
    const ImportResult picked = RunXpadImport(*f_->main, QString(), true, f_->main.get());
    QVERIFY(!picked.cancelled);
    QCOMPARE(picked.counts.imported, 6);
    // The one message is from this import, as the cancelled one showed none. It is kept in ANSI,
    // so the result's text is converted for the comparison.
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QCOMPARE(f_->ui.messages[0], ui::ToAnsi(picked.message));
    QCOMPARE(f_->main->noteWindows().size(), 5);
}

void XpadImportTest::roundTripThroughXpad() {
    if (QStandardPaths::findExecutable(QStringLiteral("xpad")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("xpad or Xvfb is not installed (scripts/bootstrap.sh installs both)");
    // Holds what could get lost on the way: characters outside ASCII, a line break and a tab. The
    // euro sign ends the first line, and the caption has to do without it.
    const QString text = QStringLiteral("Round trip: caf\u00e9 \u20ac\n\tsecond line");
    const QString given = xpad_->path() + QStringLiteral("/given.txt");
    writeFile(given, text.toUtf8());
    QVERIFY(QDir().mkpath(xpad_->path() + QStringLiteral("/home")));
    const QString folder = xpad_->path() + QStringLiteral("/config/xpad");

    Processes processes;
    const QString display = startXvfb(processes);
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    // Xpad in a home of its own, without the session's bus or settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), xpad_->path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xpad_->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("DISPLAY"), display);
    // An address that leads nowhere keeps Xpad off the bus of whoever runs the test. The memory
    // backend below does the same for the desktop settings, which are then neither read nor
    // changed.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Started without a pad of its own, so that the pad made from the file is the only one in the
    // folder; the wait below asks for exactly one.
    QProcess& xpad = processes.start(QStringLiteral("xpad"), {QStringLiteral("--no-new")}, env);
    // A second xpad hands the file to the first through the socket the first makes.
    QVERIFY(
        QTest::qWaitFor([&] { return QFile::exists(folder + QStringLiteral("/server")); }, 30000));
    QProcess& request =
        processes.start(QStringLiteral("xpad"), {QStringLiteral("--new-from-file=") + given}, env);
    QVERIFY(request.waitForFinished(30000));
    // Xpad writes its files in its own time, so the folder is read again and again until the
    // single pad has its full text. Only then is Xpad ended, and the import works on files that no
    // longer change.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const app::XpadFolder read = app::ReadXpadFolder(folder);
            return read.notes.size() == 1 && read.notes[0].text == text;
        },
        30000));
    QVERIFY(processes.end(xpad));

    const ImportResult result = import(folder);
    QCOMPARE(result.counts.imported, 1);
    QCOMPARE(result.counts.unreadable, 0);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    notes.GoTop();
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(notes))), text);
    // The first line is "Round trip: café €"; the euro sign goes, and the blank before it goes
    // with it.
    QCOMPARE(ui::FromAnsi(test::Trimmed(app::ReadNote(notes).caption)),
             QStringLiteral("Round trip: caf\u00e9"));
    QCOMPARE(f_->main->noteWindows().size(), 1);
}

void XpadImportTest::fontDescriptions_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Xpad's own") << QStringLiteral("Sans 9") << QStringLiteral("Sans") << 9.0
                                << false << false;
    // The size and the style words are taken off the end, and what is left is the family, however
    // many words it has.
    QTest::newRow("family of words, styles")
        << QStringLiteral("DejaVu Sans Mono Bold Italic 11") << QStringLiteral("DejaVu Sans Mono")
        << 11.0 << true << true;
    // Only the first family of a list is kept, and a semi-bold weight counts as bold.
    QTest::newRow("family list") << QStringLiteral("Noto Sans, Cantarell Semi-Bold 10.5")
                                 << QStringLiteral("Noto Sans") << 10.5 << true << false;
    QTest::newRow("light is not bold")
        << QStringLiteral("Sans Light Oblique 8") << QStringLiteral("Sans") << 8.0 << false << true;
    // Pixels become points at 96 to the inch: 16 * 72 / 96 = 12.
    QTest::newRow("pixels") << QStringLiteral("Monospace 16px") << QStringLiteral("Monospace")
                            << 12.0 << false << false;
    // A size of 0 stands for none given.
    QTest::newRow("no size") << QStringLiteral("Cantarell") << QStringLiteral("Cantarell") << 0.0
                             << false << false;
    QTest::newRow("nothing") << QStringLiteral("") << QStringLiteral("") << 0.0 << false << false;
}

void XpadImportTest::fontDescriptions() {
    QFETCH(QString, description);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    const app::XpadFont font = app::ParseXpadFont(description);
    QCOMPARE(font.family, family);
    QCOMPARE(font.size, size);
    QCOMPARE(font.bold, bold);
    QCOMPARE(font.italic, italic);
}

void XpadImportTest::captions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("first line") << QStringLiteral("Buy milk\nand bread")
                                << QStringLiteral("Buy milk");
    QTest::newRow("blank lines first")
        << QStringLiteral("\n   \n  Second line\n") << QStringLiteral("Second line");
    // Dropped characters leave no double blanks: the dash and the emoji between "3" and "ok"
    // shrink to a single one. The emoji takes two UTF-16 units, and both have to go.
    QTest::newRow("characters the tables lack")
        << QStringLiteral("\u201cCaf\u00e9\u201d \u20ac3 \u2014 \U0001F600 ok")
        << QStringLiteral("Caf\u00e9 3 ok");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a b");
    // The limit is the width of the caption field, which the test passes in from FieldWidth, so
    // this row changes with the table's layout.
    QTest::newRow("cut to the field") << QString(60, u'x') << QString(50, u'x');
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
}

void XpadImportTest::captions() {
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QCOMPARE(app::XpadCaption(text, app::FieldWidth(app::NoteField::Caption)), caption);
    // By now `caption` equals what the import derived, so this checks the derived caption too:
    // each of its characters has a place in the table's code page.
    QVERIFY(ui::TableCanStore(caption));
}

// The import killed at its file-changing calls (see platform/fault.h), then the program started
// again and the import run again, as a user would: every pad is a note with its text, and none
// is there twice but the one pad whose note was stored when the kill came before the list of
// imported pads remembered it. Every call is walked; under the sanitizers, where each run costs
// ten times as much, every seventh, starting from the first.
void XpadImportTest::aKilledImportLosesNoPad() {
    const QString xpadFolder = copyFixtures(*xpad_);
    f_->shutdown();
    ResetEngine();
    // Taken with the program shut down, so every run starts from the same folder at rest, in which
    // no pad has been imported.
    const AppFixture::FolderSnapshot snapshot = f_->snapshotFolder();
    bool finished = false;
    std::uint64_t runs = 0;
    std::uint64_t twins = 0;  // runs that left a pad imported twice
#ifdef QX_SANITIZED
    constexpr std::uint64_t kStride = 7;
#else
    constexpr std::uint64_t kStride = 1;
#endif
    // Each run moves the kill further along until an import gets through without one. If an import
    // made 20 such calls, a stride of 7 would give the runs 1, 8, 15 and 22, the last one
    // finishing. That last run goes through the checks below as well.
    for (std::uint64_t n = 1; !finished; n += kStride) {
        f_->restoreFolder(snapshot);
        QProcess child;
        // The kill ends the whole process, so the import runs in a second copy of this executable.
        // The arguments are in the order in which main reads them.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--import-child"), QString::number(n), f_->folder, xpadFolder});
        QVERIFY(child.waitForFinished(60000));
        // The planned kill leaves through its own exit status, so a real crash of the child is
        // told apart from it and fails the test.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        finished = child.exitCode() == 0;
        if (!finished) QCOMPARE(child.exitCode(), platform::kFaultExitStatus);
        ++runs;

        const QString at = QStringLiteral("killed at call %1: ").arg(n);
        f_->start();
        const ImportResult again = import(xpadFolder);
        QVERIFY2(again.counts.failed == 0, qPrintable(at + again.message));
        // Counts notes by their text. The six fixture texts all differ, the empty one included, so
        // each key stands for one pad.
        std::map<QString, int> texts;
        TQxDbf& notes = f_->view(app::NoteTable::Notes);
        for (notes.GoTop(); !notes.AtEof(); notes.Skip(1)) {
            bool read = false;
            const QByteArray memo = QByteArray::fromStdString(app::ReadMemo(notes, &read));
            QVERIFY2(read, qPrintable(at + QString::number(notes.recNo())));
            ++texts[ui::PlainTextOfRtf(memo)];
        }
        int twice = 0;
        for (const Pad& pad : fixturePads()) {
            QVERIFY2(texts[pad.text] >= 1, qPrintable(at + QStringLiteral("lost ") + pad.text));
            // A pad stored just before the kill but not yet remembered is imported again: its text
            // counts 2 and adds 1 here. One kill can catch one pad in that state, hence the limit
            // of 1 below.
            twice += texts[pad.text] - 1;
        }
        // Every pad's text was found above, so a further key could only come from a note with some
        // other text, such as a half-written one.
        QVERIFY2(texts.size() == fixturePads().size(),
                 qPrintable(at + QStringLiteral("a stranger")));
        QVERIFY2(twice <= 1, qPrintable(at + QString::number(twice) + QStringLiteral(" twice")));
        if (twice == 1) ++twins;
        // The views on the tables are let go before the program shuts down, and all of this comes
        // before the next round puts the folder back.
        f_->views.clear();
        f_->shutdown();
        ResetEngine();
        // Ends the walk should the child never get through an import without being killed.
        QVERIFY(n < 5000);
    }
    qInfo("%llu runs, the last without a kill; %llu left a pad twice",
          static_cast<unsigned long long>(runs), static_cast<unsigned long long>(twins));
    // The walk reached the moment between a note's storing and its remembering.
    QVERIFY(twins > 0);
}

// The program started on `dataFolder` and its import of `xpadFolder` with a kill planned at
// file-changing call `n` (see aKilledImportLosesNoPad). 0 once the import is through without it.
int runImportChild(const QString& dataFolder, const QString& xpadFolder, std::uint64_t n) {
    // The fixture's folder is replaced before the start, so the program opens the tables the
    // parent prepared. The templates are already among them and are not installed again.
    AppFixture f;
    f.folder = dataFolder;
    f.start();
    platform::FaultPlan plan;
    plan.at = n;
    plan.action = platform::FaultAction::Crash;
    // Set after the start and cleared right after the import, so that the kill can fall neither
    // into opening the tables nor into the closing work when `f` goes away.
    platform::setFaultPlan(plan);
    RunXpadImport(*f.main, xpadFolder, false, nullptr);
    platform::clearFaultPlan();
    return 0;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Checked before Qt Test sees the arguments, as it would refuse an option it doesn't know.
    // argv[2] is the number of the call, argv[3] the data folder and argv[4] the Xpad folder.
    if (argc == 5 && qstrcmp(argv[1], "--import-child") == 0)
        return runImportChild(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                              std::strtoull(argv[2], nullptr, 10));
    XpadImportTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xpad_import_test.moc"
