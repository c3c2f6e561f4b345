// The alarm window on its own: the [Reminder] settings it reads, where it opens, the buttons kept
// in the middle, the sound when it shows, again at every replay and after a snooze (timers the
// test fires instead of waiting minutes), Ok and the close box freeing it, and two windows that
// do not disturb each other.
#include "dialogs/alarm_window.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>

#include "ui/widgets/rich_edit.h"
#include "ui/services/sound.h"

using namespace qx;
using app::TFrmAlarm;

class AlarmWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        ui::SetSoundsMuted(true);
        played_.clear();
        TFrmAlarm::SetSoundHook([this](const QString& file) { played_ << file; });
        folder_ = dir_.path().toStdString() + '/';
        QFile::remove(path("config.cfg"));
        QFile::remove(path("Reminder.wav"));
        QFile::remove(path("Other.wav"));
    }
    void cleanup() {
        TFrmAlarm::SetSoundHook(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFrmAlarm*>(w)) delete w;
    }

    void settings_data();
    void settings();
    void controls();
    void position_data();
    void position();
    void buttonsStayCentred_data();
    void buttonsStayCentred();
    void ringing_data();
    void ringing();
    void missingSoundStillComesToTheFront();
    void okAndCloseBoxFreeTheWindow_data();
    void okAndCloseBoxFreeTheWindow();
    void windowsAreIndependent();
    void stackedPlace_data();
    void stackedPlace();
    void alarmsDueTogetherDoNotCoverEachOther_data();
    void alarmsDueTogetherDoNotCoverEachOther();
    void okHasTheFocusAndReturnAcknowledges_data();
    void okHasTheFocusAndReturnAcknowledges();
    void longCaptionCutWithEllipsis();

  private:
    QString path(const char* name) const {
        return QString::fromStdString(folder_) + QLatin1String(name);
    }
    void writeFile(const char* name, const QByteArray& bytes) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeConfig(const QByteArray& reminder) {
        writeFile("config.cfg", "[Reminder]\n" + reminder);
    }
    // A window as the scheduler makes one: created, filled, shown.
    TFrmAlarm* ring() {
        auto* alarm = new TFrmAlarm(folder_);
        alarm->setCaption(QStringLiteral("Dentist"));
        alarm->show();
        return alarm;
    }
    static void fire(QTimer& timer) { QVERIFY(QMetaObject::invokeMethod(&timer, "timeout")); }

    QTemporaryDir dir_;
    std::string folder_;
    QStringList played_;
};

void AlarmWindowTest::settings_data() {
    QTest::addColumn<QByteArray>("reminder");  // the [Reminder] section's lines; none: no file
    QTest::addColumn<bool>("playSound");
    QTest::addColumn<QString>("soundFile");  // "" for the data folder's Reminder.wav
    QTest::addColumn<int>("replayMs");
    QTest::addColumn<int>("snoozeMs");
    QTest::addColumn<int>("position");

    QTest::newRow("no file") << QByteArray() << true << "" << 600000 << 300000 << 4;
    QTest::newRow("all set")
        << QByteArray(
               "PlaySound=0\nSoundFile=/x/"
               "Bell.wav\nRepeatInterval=2\nSnoozeInterval=15\nReminderPosition=1\n")
        << false << "/x/Bell.wav" << 120000 << 900000 << 1;
    QTest::newRow("zero intervals never fire")
        << QByteArray("RepeatInterval=0\nSnoozeInterval=0\n") << true << "" << 0 << 0 << 4;
    QTest::newRow("negative intervals never fire")
        << QByteArray("RepeatInterval=-5\nSnoozeInterval=-1\n") << true << "" << 0 << 0 << 4;
    QTest::newRow("letters read as the defaults")
        << QByteArray("PlaySound=yes\nRepeatInterval=ten\nSnoozeInterval=x\nReminderPosition=top\n")
        << true << "" << 600000 << 300000 << 4;
    QTest::newRow("huge interval held at the timer's limit")
        << QByteArray("RepeatInterval=100000\n") << true << "" << INT_MAX << 300000 << 4;
    QTest::newRow("hexadecimal") << QByteArray("RepeatInterval=0x10\nPlaySound=0x0\n") << false
                                 << "" << 960000 << 300000 << 4;
}

void AlarmWindowTest::settings() {
    QFETCH(QByteArray, reminder);
    QFETCH(bool, playSound);
    QFETCH(QString, soundFile);
    QFETCH(int, replayMs);
    QFETCH(int, snoozeMs);
    QFETCH(int, position);
    if (!reminder.isNull()) writeConfig(reminder);
    TFrmAlarm alarm(folder_);
    QCOMPARE(alarm.playSound(), playSound);
    QCOMPARE(alarm.soundFile(), soundFile.isEmpty() ? path("Reminder.wav") : soundFile);
    QCOMPARE(alarm.TimerReplay.interval(), replayMs);
    QCOMPARE(alarm.TimerSnooze.interval(), snoozeMs);
    QCOMPARE(alarm.positionCode(), position);
    // Nothing runs before the window shows.
    QVERIFY(!alarm.TimerReplay.isActive());
    QVERIFY(!alarm.TimerSnooze.isActive());
}

void AlarmWindowTest::controls() {
    TFrmAlarm alarm(folder_);
    QCOMPARE(alarm.windowTitle(), QStringLiteral("Note Alarm"));
    QVERIFY(alarm.isWindow());
    QVERIFY(alarm.testAttribute(Qt::WA_DeleteOnClose));
    for (const char* name : {"Label1", "LblCaption", "RichEdit1", "BtnSnooze", "BtnOk"})
        QVERIFY2(alarm.findChild<QWidget*>(QLatin1String(name)), name);
    QCOMPARE(alarm.Label1->text(), QStringLiteral("The following alarm has activated:"));
    QCOMPARE(alarm.BtnSnooze->text(), QStringLiteral("Snooze"));
    QCOMPARE(alarm.BtnOk->text(), QStringLiteral("Ok"));
    QVERIFY(alarm.LblCaption->font().bold());
    QVERIFY(alarm.LblCaption->alignment() & Qt::AlignHCenter);
    QVERIFY(alarm.RichEdit1->isReadOnly());
    QVERIFY(alarm.RichEdit1->urlDetection());
    alarm.setCaption(QStringLiteral("Call the bank"));
    QCOMPARE(alarm.LblCaption->text(), QStringLiteral("Call the bank"));
    alarm.editor().loadRtf("{\\rtf1\\ansi see www.example.com now}");
    QCOMPARE(alarm.editor().links().size(), 1);
    QCOMPARE(alarm.minimumSize(), QSize(TFrmAlarm::kMinWidth, TFrmAlarm::kMinHeight));
    QCOMPARE(alarm.width(), TFrmAlarm::kDesignWidth);
}

void AlarmWindowTest::position_data() {
    QTest::addColumn<QByteArray>("reminder");
    QTest::addColumn<int>("corner");  // 0-3, or -1 for the design position

    QTest::newRow("key absent") << QByteArray() << -1;
    QTest::newRow("4") << QByteArray("ReminderPosition=4\n") << -1;
    QTest::newRow("negative") << QByteArray("ReminderPosition=-1\n") << -1;
    QTest::newRow("beyond") << QByteArray("ReminderPosition=9\n") << -1;
    QTest::newRow("top left") << QByteArray("ReminderPosition=0\n") << 0;
    QTest::newRow("top right") << QByteArray("ReminderPosition=1\n") << 1;
    QTest::newRow("bottom left") << QByteArray("ReminderPosition=2\n") << 2;
    QTest::newRow("bottom right") << QByteArray("ReminderPosition=3\n") << 3;
}

void AlarmWindowTest::position() {
    QFETCH(QByteArray, reminder);
    QFETCH(int, corner);
    writeConfig(reminder);
    TFrmAlarm* alarm = ring();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = alarm->frameGeometry();
    switch (corner) {
        case 0:
            QCOMPARE(frame.topLeft(), area.topLeft());
            break;
        case 1:
            QCOMPARE(frame.topRight(), area.topRight());
            break;
        case 2:
            QCOMPARE(frame.bottomLeft(), area.bottomLeft());
            break;
        case 3:
            QCOMPARE(frame.bottomRight(), area.bottomRight());
            break;
        default:
            QCOMPARE(frame.topLeft(), QPoint(TFrmAlarm::kDesignLeft, TFrmAlarm::kDesignTop));
            break;
    }
    // A window the user moved keeps its place when it comes back from a snooze.
    alarm->move(area.topLeft() + QPoint(50, 60));
    alarm->Snooze();
    fire(alarm->TimerSnooze);
    QCOMPARE(alarm->frameGeometry().topLeft(), area.topLeft() + QPoint(50, 60));
}

void AlarmWindowTest::buttonsStayCentred_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("snoozeLeft");

    QTest::newRow("narrowest") << QSize(230, 300) << QSize(230, 300) << 33;
    QTest::newRow("odd width") << QSize(231, 300) << QSize(231, 300) << 33;
    QTest::newRow("design width") << QSize(253, 300) << QSize(253, 300) << 44;
    QTest::newRow("wide") << QSize(600, 400) << QSize(600, 400) << 218;
    QTest::newRow("too small is refused") << QSize(100, 50) << QSize(230, 230) << 33;
}

void AlarmWindowTest::buttonsStayCentred() {
    QFETCH(QSize, asked);
    QFETCH(QSize, size);
    QFETCH(int, snoozeLeft);
    TFrmAlarm* alarm = ring();
    alarm->resize(asked);
    QCOMPARE(alarm->size(), size);
    QCOMPARE(alarm->BtnSnooze->x(), snoozeLeft);
    QCOMPARE(alarm->BtnOk->x(), snoozeLeft + 80);
    // Both at the bottom, the editor between caption and buttons.
    QCOMPARE(alarm->BtnSnooze->geometry().bottom(), alarm->BtnOk->geometry().bottom());
    QVERIFY(alarm->BtnOk->geometry().bottom() < size.height());
    QVERIFY(alarm->BtnOk->geometry().bottom() > size.height() - 15);
    QVERIFY(alarm->RichEdit1->geometry().bottom() < alarm->BtnOk->y());
    QVERIFY(alarm->RichEdit1->y() > alarm->LblCaption->geometry().bottom());
    QCOMPARE(alarm->LblCaption->width(), alarm->RichEdit1->width());
}

// A script of what happens to one window and the sounds heard by then. Steps: "show", "replay"
// (the replay timer fires), "snooze" (the button), "back" (the snooze timer fires).
void AlarmWindowTest::ringing_data() {
    QTest::addColumn<QByteArray>("reminder");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("sounds");         // heard after each step
    QTest::addColumn<QList<bool>>("replayActive");  // after each step
    QTest::addColumn<QList<bool>>("visible");       // after each step

    const QStringList script = {"show", "replay", "replay", "snooze", "back", "replay"};
    QTest::newRow("defaults") << QByteArray() << script << QList<int>{1, 2, 3, 3, 4, 5}
                              << QList<bool>{true, true, true, false, true, true}
                              << QList<bool>{true, true, true, false, true, true};
    QTest::newRow("no repeat: once at showing and once after a snooze")
        << QByteArray("RepeatInterval=0\n")
        << QStringList{"show", "snooze", "back", "snooze", "back"} << QList<int>{1, 1, 2, 2, 3}
        << QList<bool>{false, false, false, false, false}
        << QList<bool>{true, false, true, false, true};
    QTest::newRow("sound off: silent, no replay, also after a snooze")
        << QByteArray("PlaySound=0\n") << QStringList{"show", "snooze", "back"}
        << QList<int>{0, 0, 0} << QList<bool>{false, false, false}
        << QList<bool>{true, false, true};
    QTest::newRow("another sound file")
        << QByteArray("SoundFile=OTHER\n") << QStringList{"show", "replay"} << QList<int>{1, 2}
        << QList<bool>{true, true} << QList<bool>{true, true};
}

void AlarmWindowTest::ringing() {
    QFETCH(QByteArray, reminder);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, sounds);
    QFETCH(QList<bool>, replayActive);
    QFETCH(QList<bool>, visible);
    writeFile("Reminder.wav", "RIFF....WAVE");
    writeFile("Other.wav", "RIFF....WAVE");
    reminder.replace("OTHER", path("Other.wav").toUtf8());
    if (!reminder.isNull()) writeConfig(reminder);
    auto* alarm = new TFrmAlarm(folder_);
    const QString expectedFile =
        reminder.contains("Other.wav") ? path("Other.wav") : path("Reminder.wav");
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        if (step == "show") alarm->show();
        if (step == "replay") fire(alarm->TimerReplay);
        if (step == "snooze") alarm->BtnSnooze->click();
        if (step == "back") {
            QVERIFY(alarm->TimerSnooze.isActive());
            fire(alarm->TimerSnooze);
        }
        const QByteArray where = QByteArray::number(i) + " " + step.toUtf8();
        QVERIFY2(played_.size() == sounds[i], where + ": " + QByteArray::number(played_.size()));
        QVERIFY2(alarm->TimerReplay.isActive() == replayActive[i], where);
        QVERIFY2(alarm->isVisible() == visible[i], where);
        // Snoozing runs the snooze timer and nothing else; ringing never runs it.
        QVERIFY2(alarm->TimerSnooze.isActive() == (step == "snooze"), where);
    }
    for (const QString& file : played_) QCOMPARE(file, expectedFile);
}

void AlarmWindowTest::missingSoundStillComesToTheFront() {
    TFrmAlarm* alarm = ring();
    QVERIFY(played_.isEmpty());
    QVERIFY(alarm->isVisible());
    // The replay goes on: the file may be there by the next time.
    QVERIFY(alarm->TimerReplay.isActive());
    writeFile("Reminder.wav", "RIFF....WAVE");
    fire(alarm->TimerReplay);
    QCOMPARE(played_.size(), 1);
}

void AlarmWindowTest::okAndCloseBoxFreeTheWindow_data() {
    QTest::addColumn<bool>("viaOk");
    QTest::newRow("Ok") << true;
    QTest::newRow("close box") << false;
}

void AlarmWindowTest::okAndCloseBoxFreeTheWindow() {
    QFETCH(bool, viaOk);
    writeFile("Reminder.wav", "RIFF....WAVE");
    QPointer<TFrmAlarm> alarm = ring();
    if (viaOk)
        alarm->BtnOk->click();
    else
        alarm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alarm.isNull());
    QCOMPARE(played_.size(), 1);
}

void AlarmWindowTest::windowsAreIndependent() {
    writeFile("Reminder.wav", "RIFF....WAVE");
    TFrmAlarm* first = ring();
    QPointer<TFrmAlarm> second = ring();
    QCOMPARE(played_.size(), 2);
    first->BtnSnooze->click();
    QVERIFY(second->isVisible());
    QVERIFY(second->TimerReplay.isActive());
    QVERIFY(!second->TimerSnooze.isActive());
    second->BtnOk->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    QVERIFY(first->TimerSnooze.isActive());
    fire(first->TimerSnooze);
    QVERIFY(first->isVisible());
    QCOMPARE(played_.size(), 3);
}

// Where the next alarm window goes among those already open, on a 1000 by 720 work area at
// (0, 20) with windows of 250 by 230 (with the gap, 236 a step down, 256 a step across).
void AlarmWindowTest::stackedPlace_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<QPoint>>("open");  // the places of the windows open already
    QTest::addColumn<QPoint>("next");

    QTest::newRow("alone: the code's place") << 4 << 230 << QList<QPoint>{} << QPoint(207, 195);
    QTest::newRow("below the first") << 0 << 230 << QList<QPoint>{{0, 20}} << QPoint(0, 256);
    QTest::newRow("below the second")
        << 0 << 230 << QList<QPoint>{{0, 20}, {0, 256}} << QPoint(0, 492);
    QTest::newRow("a gap is filled first")
        << 0 << 230 << QList<QPoint>{{0, 20}, {0, 492}} << QPoint(0, 256);
    QTest::newRow("column full: the next column")
        << 0 << 230 << QList<QPoint>{{0, 20}, {0, 256}, {0, 492}} << QPoint(256, 20);
    QTest::newRow("design place: below it")
        << 4 << 230 << QList<QPoint>{{207, 195}} << QPoint(207, 431);
    // Windows 150 high: three fit below the design place, the fourth goes to the top.
    QTest::newRow("design place: wraps to the top")
        << 4 << 150 << QList<QPoint>{{207, 195}, {207, 351}, {207, 507}} << QPoint(207, 20);
    QTest::newRow("no room at the top either: the next column")
        << 4 << 230 << QList<QPoint>{{207, 195}, {207, 431}} << QPoint(463, 195);
    QTest::newRow("bottom right: above it")
        << 3 << 230 << QList<QPoint>{{750, 510}} << QPoint(750, 274);
    QTest::newRow("top right: the next column to the left")
        << 1 << 230 << QList<QPoint>{{750, 20}, {750, 256}, {750, 492}} << QPoint(494, 20);
    QTest::newRow("a moved window counts where it stands")
        << 0 << 230 << QList<QPoint>{{100, 100}} << QPoint(0, 492);
}

void AlarmWindowTest::stackedPlace() {
    QFETCH(int, code);
    QFETCH(int, height);
    QFETCH(QList<QPoint>, open);
    QFETCH(QPoint, next);
    const QSize size(250, height);
    const QRect area(0, 20, 1000, 720);
    QList<QRect> taken;
    for (const QPoint& p : open) taken << QRect(p, size);
    QCOMPARE(TFrmAlarm::StackedPlace(code, size, area, taken), next);
}

// Alarms due together, as the scheduler opens them one after the other: each stays within the
// work area and none covers any part of another.
void AlarmWindowTest::alarmsDueTogetherDoNotCoverEachOther_data() {
    QTest::addColumn<int>("code");
    for (const int code : {0, 1, 2, 3, 4}) QTest::newRow(qPrintable(QString::number(code))) << code;
}

void AlarmWindowTest::alarmsDueTogetherDoNotCoverEachOther() {
    QFETCH(int, code);
    writeConfig("ReminderPosition=" + QByteArray::number(code) + "\n");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QList<TFrmAlarm*> open;
    for (int i = 0; i < 4; ++i) open << ring();
    for (int i = 0; i < open.size(); ++i) {
        const QRect frame = open[i]->frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QString::number(i)));
        for (int j = 0; j < i; ++j)
            QVERIFY2(!frame.intersects(open[j]->frameGeometry()),
                     qPrintable(QStringLiteral("%1 covers %2").arg(i).arg(j)));
    }
    // The second goes right below the first (above it from a bottom corner) where there is room.
    const QRect first = open[0]->frameGeometry();
    const QRect second = open[1]->frameGeometry();
    if (code == 2 || code == 3)
        QCOMPARE(second.bottom() + 1 + TFrmAlarm::kStackGap, first.top());
    else if (first.bottom() + TFrmAlarm::kStackGap + first.height() <= area.bottom())
        QCOMPARE(second.topLeft(), first.bottomLeft() + QPoint(0, 1 + TFrmAlarm::kStackGap));
}

void AlarmWindowTest::okHasTheFocusAndReturnAcknowledges_data() {
    QTest::addColumn<QString>("focus");  // where Return is pressed
    QTest::addColumn<bool>("closes");
    QTest::newRow("Ok, as the window opens") << "" << true;
    QTest::newRow("the text") << "RichEdit1" << true;
    QTest::newRow("Snooze") << "BtnSnooze" << false;
}

void AlarmWindowTest::okHasTheFocusAndReturnAcknowledges() {
    QFETCH(QString, focus);
    QFETCH(bool, closes);
    QPointer<TFrmAlarm> alarm = ring();
    QVERIFY(alarm->BtnOk->isDefault());
    QCOMPARE(alarm->focusWidget(), alarm->BtnOk);
    if (!focus.isEmpty()) alarm->findChild<QWidget*>(focus)->setFocus();
    QTest::keyClick(alarm->focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(alarm.isNull(), closes);
    // Return on Snooze snoozes.
    if (!closes) QVERIFY(!alarm->isVisible() && alarm->TimerSnooze.isActive());
}

// A caption longer than the label is cut with an ellipsis, shown whole in the tooltip, and shows
// more of itself as the window widens.
void AlarmWindowTest::longCaptionCutWithEllipsis() {
    TFrmAlarm* alarm = ring();
    const QString caption = QStringLiteral("Call the insurance about the claim for the roof ") +
                            QStringLiteral("and the garden shed before Friday noon");
    alarm->setCaption(caption);
    QLabel& label = *alarm->LblCaption;
    QCOMPARE(alarm->caption(), caption);
    QVERIFY(label.text().endsWith(QChar(0x2026)));
    QVERIFY(caption.startsWith(label.text().chopped(1)));
    QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width());
    QCOMPARE(label.toolTip(), caption);
    const qsizetype narrow = label.text().size();
    alarm->resize(600, 300);
    QVERIFY(label.text().size() > narrow);
    alarm->resize(2000, 300);
    QCOMPARE(label.text(), caption);
    QCOMPARE(label.toolTip(), QString());
    alarm->setCaption(QStringLiteral("Dentist"));
    QCOMPARE(label.text(), QStringLiteral("Dentist"));
}

QTEST_MAIN(AlarmWindowTest)
#include "alarm_window_test.moc"
