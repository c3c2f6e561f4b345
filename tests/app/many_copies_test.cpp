// Several copies of the program on one data folder, as on two machines sharing it: this test's
// own copy (the controller in this process, whose windows the test types into) beside the real
// program in a process of its own, and qxdbf as a writer that is not the program at all. Each
// copy shows what the others wrote within a couple of seconds, a note gone elsewhere closes,
// nothing is written twice or brought back, and no typed word is lost.
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/note_window.h"
#include "dialogs/maintain_notes.h"
#include "support/app_fixture.h"
#include "ui/data/dataset_model.h"
#include "ui/rtf/rtf.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmNote;
using test::AppFixture;

namespace {

// How long a copy may take to show what another wrote: it looks once a second.
constexpr int kSeenWithinMs = 2500;

}  // namespace

class ManyCopiesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
    }
    void cleanup() {
        if (other_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(other_.processId()), SIGCONT);
            other_.kill();
            other_.waitForFinished(5000);
        }
        f_.reset();
    }

    void editsAndTrashTravelBetweenCopies();
    void aStoppedCopyCatchesUp();
    void aConcurrentEditKeepsBothTexts();

  private:
    QProcessEnvironment otherEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TACKVELLE_HOME"), f_->dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        return env;
    }
    // The other copy, started with a command that makes a note of template 3: it is up once that
    // note is in the table.
    void startOther() {
        QVERIFY(runtime_.isValid());
        other_.setProcessEnvironment(otherEnvironment());
        other_.setProcessChannelMode(QProcess::ForwardedChannels);
        other_.start(QStringLiteral(QX_PROGRAM), {QStringLiteral("--new"), QStringLiteral("3")});
        QVERIFY(other_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(recordOfBoard("3") > 0, 20000);
    }
    void shutDownOther() {
        QProcess p;
        p.setProcessEnvironment(otherEnvironment());
        p.start(QStringLiteral(QX_PROGRAM), {QStringLiteral("--shutdown")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(other_.waitForFinished(30000));
        QCOMPARE(other_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(other_.exitCode(), 0);
    }
    // qxdbf on the notes table; its exit code.
    int qxdbf(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess p;
        p.start(QStringLiteral(QX_QXDBF), arguments);
        if (!p.waitForStarted()) return -1;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) return -1;
        if (p.exitCode() != 0) qWarning() << p.readAllStandardError();
        return p.exitCode();
    }
    QString table() const { return f_->dir.path() + QStringLiteral("/notes.dbf"); }

    // A component of the test's own, opened for each look and closed again.
    template <class Look>
    void look(app::NoteTable which, Look&& lookAt) {
        TQxDbf t;
        app::ConfigureNoteTable(t, which, f_->folder.toStdString());
        t.name = "ManyCopiesView";
        t.open();
        t.SetIndexTo("");
        lookAt(t);
        t.close();
    }
    // "CAPTION: text" of every live note of a table, in record order.
    QStringList notes(app::NoteTable which = app::NoteTable::Notes) {
        QStringList out;
        look(which, [&out](TQxDbf& t) {
            for (t.GoTop(); !t.AtEof(); t.Skip(1)) {
                ui::RichEdit text;
                text.loadRtf(QByteArray::fromStdString(app::ReadMemo(t)));
                out << QString::fromStdString(test::Trimmed(t.GetCField("DESC"))) + ": " +
                           text.plainText();
            }
        });
        return out;
    }
    std::int32_t recordOfBoard(const char* board) {
        std::int32_t found = 0;
        try {
            look(app::NoteTable::Notes, [&](TQxDbf& t) {
                for (t.GoTop(); !t.AtEof(); t.Skip(1))
                    if (test::Trimmed(t.GetCField("NOTEBOARD")) == board) found = t.recNo();
            });
        } catch (const std::exception&) {
        }
        return found;
    }
    TFrmNote* windowOf(std::int32_t record) const {
        for (TFrmNote* note : f_->main->noteWindows())
            if (note->recordNumber == record) return note;
        return nullptr;
    }
    // A note of this copy with a caption and a text, saved.
    TFrmNote* note(const QString& caption, const QByteArray& text) {
        TFrmNote* made = f_->main->NewNoteFromTemplate(1);
        if (!made) return nullptr;
        made->setCaptionText(caption);
        made->editor().loadRtf(text);
        made->UpdateNote();
        return made;
    }

    std::unique_ptr<AppFixture> f_;
    QTemporaryDir runtime_;
    QProcess other_;
};

void ManyCopiesTest::editsAndTrashTravelBetweenCopies() {
    f_->start();
    TFrmNote* one = note(QStringLiteral("one"), "first");
    TFrmNote* two = note(QStringLiteral("two"), "second");
    QVERIFY(one && two);
    const std::int32_t twoRecord = two->recordNumber;
    f_->main->NotesAndReminders();
    AppFixture::settle();
    QVERIFY(f_->main->maintainNotes());
    QCOMPARE(f_->main->maintainNotes()->notesModel().rowCount(), 2);
    startOther();

    // The other copy's new note opens here, and the open Notes & Reminders window lists it.
    const std::int32_t three = recordOfBoard("3");
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(three) != nullptr, kSeenWithinMs);
    QTRY_COMPARE_WITH_TIMEOUT(f_->main->maintainNotes()->notesModel().rowCount(), 3, kSeenWithinMs);

    // Typed here, written by qxdbf there: each shows in the window.
    one->editor().loadRtf("first, edited here");
    one->UpdateNote();
    QCOMPARE(qxdbf({QStringLiteral("memo"), table(), QString::number(twoRecord),
                    QStringLiteral("memo"), QStringLiteral("--set")},
                   "set by qxdbf"),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(two->editor().plainText(), QStringLiteral("set by qxdbf"),
                              kSeenWithinMs);
    // A note deleted elsewhere closes here, since nothing was typed into it here.
    QCOMPARE(qxdbf({QStringLiteral("delete"), table(), QString::number(three)}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(three) == nullptr, kSeenWithinMs);
    // Trashed here: the other copy closes its window rather than writing it back.
    two->trashNote();
    AppFixture::settle();
    QTest::qWait(kSeenWithinMs);

    shutDownOther();
    f_->shutdown();
    QCOMPARE(notes(), QStringList({"one: first, edited here"}));
    QCOMPARE(notes(app::NoteTable::Trash), QStringList({"two: set by qxdbf"}));
    QVERIFY(f_->ui.messages.empty());
}

void ManyCopiesTest::aStoppedCopyCatchesUp() {
    f_->start();
    TFrmNote* one = note(QStringLiteral("one"), "first");
    TFrmNote* two = note(QStringLiteral("two"), "second");
    QVERIFY(one && two);
    startOther();
    const std::int32_t three = recordOfBoard("3");
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(three) != nullptr, kSeenWithinMs);

    // The other copy stands still for half a minute (a laptop's lid closed, a stalled network)
    // while this one writes, makes, hides and trashes notes.
    const auto pid = static_cast<pid_t>(other_.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    one->editor().loadRtf("first, edited while the other slept");
    one->UpdateNote();
    TFrmNote* four = note(QStringLiteral("four"), "made while the other slept");
    QVERIFY(four);
    two->trashNote();
    windowOf(three)->hideNote();
    AppFixture::settle();
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 30000 - stopped.elapsed())));
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QTest::qWait(kSeenWithinMs);

    shutDownOther();
    f_->shutdown();
    // Exactly the notes that should be: none twice, none back from the trash, every text the
    // latest.
    // (The other copy's note keeps its template's name as its caption until that copy first
    // saves it, which it may or may not have done before it stopped.)
    QStringList live = notes();
    QCOMPARE(live.size(), 3);
    QCOMPARE(live.filter(QStringLiteral(": While you were out\nPhone message taken ")).size(), 1);
    QVERIFY(live.contains(QStringLiteral("one: first, edited while the other slept")));
    QVERIFY(live.contains(QStringLiteral("four: made while the other slept")));
    QCOMPARE(notes(app::NoteTable::Trash), QStringList({"two: second"}));
}

void ManyCopiesTest::aConcurrentEditKeepsBothTexts() {
    f_->start();
    TFrmNote* one = note(QStringLiteral("one"), "first");
    QVERIFY(one);
    const std::int32_t record = one->recordNumber;
    // Typed here and not saved yet, while another writer gives the note another text.
    one->editor().setFocus();
    one->editor().setCaretPosition(1 << 20);
    QTest::keyClicks(&one->editor(), " and more typed here");
    QCOMPARE(qxdbf({QStringLiteral("memo"), table(), QString::number(record),
                    QStringLiteral("memo"), QStringLiteral("--set")},
                   "written elsewhere"),
             0);
    // The window keeps what was typed while the other text arrives, until its own save finds
    // both texts changed. Both are kept then: the other in the note, this one in a note of its
    // own beside it, marked.
    QTRY_COMPARE_WITH_TIMEOUT(notes().size(), 2, kSeenWithinMs + app::TFrmNote::kAutosaveMs);
    QCOMPARE(notes(),
             QStringList({"one: written elsewhere", "one (conflict): first and more typed here"}));
    QCOMPARE(one->editor().plainText(), QStringLiteral("written elsewhere"));
    QCOMPARE(f_->ui.told("Both texts are kept"), 1);
    TFrmNote* conflict = windowOf(one->recordNumber + 1);
    QVERIFY(conflict);
    QCOMPARE(conflict->captionText(), QStringLiteral("one (conflict)"));
    // Saved again, nothing more happens: no third note, no second message.
    one->UpdateNote();
    conflict->UpdateNote();
    QCOMPARE(notes().size(), 2);
    QCOMPARE(f_->ui.told("Both texts are kept"), 1);
}

QTEST_MAIN(ManyCopiesTest)
#include "many_copies_test.moc"
