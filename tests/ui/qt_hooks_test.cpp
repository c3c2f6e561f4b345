/*
 * Drives the Qt implementation of the platform UI hooks through real widgets and checks what the
 * user would see and what the caller gets back. The message hooks block until their box is closed,
 * so those tests queue a zero-delay timer first; it fires inside the box's own event loop,
 * inspects the box and closes it. Ending the program can't be tested in the test process, so the
 * executable starts itself again with `--end`, and `main` sends that child to `endChild` instead
 * of the test runner. The parent then judges the child by its exit code and standard output.
 */
#include "ui/services/qt_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "platform/ui_hooks.h"

using qx::platform::MessageIcon;
using qx::ui::QtUiHooks;

// Lets QtTest carry this plain enum through its data table, where `addColumn` and `QFETCH` need a
// known metatype.
Q_DECLARE_METATYPE(MessageIcon)

namespace {

// What a modal box showed, read while it was up.
struct SeenBox {
    // Stays false if the timer found no message box, so tests check it to prove the other fields
    // were really filled in.
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Once the next modal box is up, records it and lets `answer` close it.
void answerNextBox(SeenBox& seen, std::function<void(QMessageBox*)> answer) {
    QTimer::singleShot(0, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget is up and when it is some other kind of
        // dialog; `seen` then keeps its defaults.
        if (!box) return;
        // Everything is copied out before `answer` runs, because the box may not outlive being
        // closed.
        seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        answer(box);
    });
}

void press(QMessageBox* box, QMessageBox::StandardButton button) {
    box->button(button)->click();
}

// An answer that presses a standard button, or Escape for 0.
std::function<void(QMessageBox*)> pressOrEscape(int button) {
    return [button](QMessageBox* box) {
        // 0 is free to mean Escape because no real standard button has that value. Qt maps Escape
        // to the Cancel button when a box has one.
        if (button == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            press(box, QMessageBox::StandardButton(button));
    };
}

}  // namespace

// QtTest calls the private slots one by one, and runs a slot ending in `_data` first to fill the
// table for the slot of the same name, which is then called once per row.
class QtHooksTest : public QObject {
    Q_OBJECT

  private slots:
    void messageBox_data() {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<QMessageBox::Icon>("boxIcon");
        QTest::newRow("none") << MessageIcon::None << QMessageBox::NoIcon;
        QTest::newRow("information") << MessageIcon::Information << QMessageBox::Information;
        QTest::newRow("warning") << MessageIcon::Warning << QMessageBox::Warning;
        QTest::newRow("question") << MessageIcon::Question << QMessageBox::Question;
        QTest::newRow("stop") << MessageIcon::Stop << QMessageBox::Critical;
    }
    void messageBox() {
        QFETCH(MessageIcon, icon);
        QFETCH(QMessageBox::Icon, boxIcon);
        QtUiHooks hooks;
        SeenBox seen;
        answerNextBox(seen, [](QMessageBox* box) { press(box, QMessageBox::Ok); });
        // The hooks take Windows-1252 bytes: 0x80 is the euro sign and 0x85 the ellipsis. Latin-1
        // has control characters at both places, so decoding with it would fail here, while 0xE9
        // is é in either.
        hooks.messageBox("Unable to open C:\\Notes \x80\x85", "Tackvelle \xE9", icon);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QString::fromUtf8("Unable to open C:\\Notes €…"));
        QCOMPARE(seen.title, QString::fromUtf8("Tackvelle é"));
        QCOMPARE(seen.icon, boxIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void emptyCaptionShowsTheApplicationName() {
        // This setting belongs to the application, not to `hooks`, so it stays in force for the
        // tests that run later.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Tackvelle"));
        QtUiHooks hooks;
        SeenBox seen;
        answerNextBox(seen, [](QMessageBox* box) { press(box, QMessageBox::Ok); });
        hooks.messageBox("Done", "", MessageIcon::Information);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Tackvelle"));
    }

    void confirm_data() {
        QTest::addColumn<int>("answer");  // a standard button, or 0 for Escape
        QTest::addColumn<bool>("expected");
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("Escape") << 0 << false;
    }
    void confirm() {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        QtUiHooks hooks;
        SeenBox seen;
        answerNextBox(seen, pressOrEscape(answer));
        // The call returns only after the queued answer has closed the box, so `seen` is ready for
        // the checks below.
        QCOMPARE(hooks.confirm("Empty the trash?", "Trash"), expected);
        QVERIFY(seen.shown);
        QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(seen.text, QStringLiteral("Empty the trash?"));
    }

    void ask_data() {
        QTest::addColumn<int>("answer");  // a standard button, or 0 for Escape
        QTest::addColumn<int>("expected");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << int(qx::platform::Answer::Yes);
        QTest::newRow("No") << int(QMessageBox::No) << int(qx::platform::Answer::No);
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << int(qx::platform::Answer::Cancel);
        QTest::newRow("Escape") << 0 << int(qx::platform::Answer::Cancel);
    }
    void ask() {
        QFETCH(int, answer);
        QFETCH(int, expected);
        QtUiHooks hooks;
        SeenBox seen;
        answerNextBox(seen, pressOrEscape(answer));
        QCOMPARE(int(hooks.ask("Restore this trashed note?", "Trash")), expected);
        QVERIFY(seen.shown);
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(seen.text, QStringLiteral("Restore this trashed note?"));
        QCOMPARE(seen.icon, QMessageBox::Question);
    }

    // The window a box stands over may close while the box is open (a note hidden by its expiry,
    // a shutdown from the command line): the box goes with it, and the question counts as
    // cancelled.
    void aBoxWhoseWindowClosesUnderIt() {
        QtUiHooks hooks;
        for (int kind = 0; kind < 3; ++kind) {
            auto* window = new QWidget;
            window->show();
            window->activateWindow();
            // Makes the window active at once instead of waiting for the window system; the check
            // below confirms it before a box is opened over it.
            QApplication::setActiveWindow(window);
            QCOMPARE(QApplication::activeWindow(), window);
            QTimer::singleShot(0, [window] {
                QVERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                // Runs inside the box's event loop, while the hook call is still on the stack. The
                // hook has to return normally with its box destroyed beneath it.
                delete window;
            });
            if (kind == 0)
                hooks.messageBox("The note could not be saved.", "", MessageIcon::Warning);
            if (kind == 1) QVERIFY(!hooks.confirm("Shut down anyway?", ""));
            if (kind == 2) QCOMPARE(hooks.ask("Keep it?", ""), qx::platform::Answer::Cancel);
            QVERIFY(!QApplication::activeModalWidget());
        }
    }

    void processMessagesRunsPendingEvents() {
        QtUiHooks hooks;
        bool ran = false;
        // A queued call only posts an event, even within the same thread, so `ran` stays false
        // until events are processed.
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        QVERIFY(!ran);
        hooks.processMessages();
        QVERIFY(ran);
    }

    // Both run in a child (see main) whose event loop is running, as the program's is.
    // requestTerminate raises the flag at once and ends the loop once control gets back to it;
    // terminate ends the process with the code, cleanly, with the application still alive.
    void endingTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("request") << QStringLiteral("request") << 3
                                 << QByteArray("flag up\nloop ended\n");
        // Had `terminate` returned, the child would have gone on to print a flag line, so
        // "halting" alone shows that it didn't. The text reaching the pipe also shows that
        // buffered output was flushed on exit.
        QTest::newRow("terminate") << QStringLiteral("terminate") << 7 << QByteArray("halting\n");
    }
    void endingTheProgram() {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end"), how});
        // Longer than the child's own 10-second limit, so a loop that never ends shows up as exit
        // code 99 rather than as a timeout here.
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QCOMPARE(child.readAllStandardOutput(), output);
    }

    void progressBoxComesAndGoes() {
        QtUiHooks hooks;
        QVERIFY(!hooks.progressDialog());
        hooks.progressBegin("Packing notes\x85", 10);
        QProgressDialog* box = hooks.progressDialog();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), QString::fromUtf8("Packing notes…"));
        QCOMPARE(box->maximum(), 10);
        QVERIFY(box->findChildren<QPushButton*>().isEmpty());

        hooks.progressStep(4);
        QCOMPARE(box->value(), 4);
        hooks.progressStep(10);  // the end of the range does not close the box
        QVERIFY(box->isVisible());
        // A step beyond the total leaves the bar full: 50 out of 10 reads as 10.
        hooks.progressStep(50);
        QCOMPARE(box->value(), 10);

        // Becomes null when the dialog is destroyed, which the raw `box` can't show. The last
        // check therefore proves that `progressEnd` deletes the box before returning, not merely
        // hides it.
        QPointer<QProgressDialog> watched = box;
        // A second begin without an end reuses the open dialog, with new title and range and the
        // value back at 0.
        hooks.progressBegin("Backup", 3);
        QCOMPARE(hooks.progressDialog(), box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Backup"));
        QCOMPARE(box->value(), 0);
        QCOMPARE(box->maximum(), 3);

        hooks.progressEnd();
        QVERIFY(!hooks.progressDialog());
        QVERIFY(!watched);
    }

    void progressWithoutATotalIsBusy() {
        QtUiHooks hooks;
        hooks.progressBegin("Working", 0);
        // With minimum and maximum both 0, Qt shows a busy indicator instead of a percentage;
        // steps must still be accepted.
        QCOMPARE(hooks.progressDialog()->maximum(), 0);
        hooks.progressStep(5);
        hooks.progressEnd();
    }

    void progressCallsWithoutABoxDoNothing() {
        QtUiHooks hooks;
        hooks.progressStep(3);
        hooks.progressEnd();
        QVERIFY(!hooks.progressDialog());
    }

    void installedHooksAreTheOnesInForce() {
        QtUiHooks hooks;
        qx::platform::setUiHooks(&hooks);
        QCOMPARE(&qx::platform::uiHooks(), &hooks);
        // Uninstalls the hooks before the local object goes out of scope, as the platform layer
        // refers to this very object and not to a copy.
        qx::platform::setUiHooks(nullptr);
        QVERIFY(&qx::platform::uiHooks() != &hooks);
    }
};

// The child of endingTheProgram: ends its running event loop the way argv[2] names. Exit code
// 3 when the loop ended by itself, 99 when nothing ended it.
int endChild(QApplication& app, const QByteArray& how) {
    QtUiHooks hooks;
    // Fires once `exec` is running, so both ways of ending are tried from inside a live event
    // loop.
    QTimer::singleShot(0, [&hooks, how] {
        if (how == "terminate") {
            std::fputs("halting\n", stdout);
            hooks.terminate(7);
        }
        hooks.requestTerminate();
        std::fputs(hooks.terminating() ? "flag up\n" : "flag down\n", stdout);
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    const int code = app.exec();
    // A loop ended by `requestTerminate` returns 0, which is turned into 3 so that it can't be
    // confused with a process that exited with 0 some other way. Other codes, such as 99, pass
    // through.
    if (code == 0) std::fputs("loop ended\n", stdout);
    return code == 0 ? 3 : code;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Checked before `qExec`, which would reject `--end` as an unknown option.
    if (argc == 3 && qstrcmp(argv[1], "--end") == 0) return endChild(app, argv[2]);
    QtHooksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_hooks_test.moc"
