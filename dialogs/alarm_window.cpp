#include "dialogs/alarm_window.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <climits>

#include "app/settings.h"
#include "ui/services/sound.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

TFrmAlarm::SoundHook& soundHook() {
    static TFrmAlarm::SoundHook hook;
    return hook;
}

// Where the controls stand on the design-sized client area; the editor and the caption grow with
// the window, the buttons keep their distance from the bottom.
constexpr int kMargin = 8;
constexpr QRect kLabel1(kMargin, 8, TFrmAlarm::kDesignWidth - 2 * kMargin, 14);
constexpr QRect kLblCaption(kMargin, 24, TFrmAlarm::kDesignWidth - 2 * kMargin, 17);
constexpr int kEditorTop = 44;
constexpr int kEditorBottomGap = 40;  // from the editor's bottom to the window's
constexpr int kButtonBottomGap = 33;  // from the buttons' top to the window's

}  // namespace

TFrmAlarm::TFrmAlarm(const std::string& folder, QWidget* owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FrmAlarm"));
    setWindowTitle(tr("Note Alarm"));
    buildControls();
    readSettings(folder);

    TimerSnooze.setSingleShot(false);
    TimerReplay.setSingleShot(false);
    TimerSnooze.setInterval(IntervalMs(snoozeMinutes_));
    TimerReplay.setInterval(IntervalMs(repeatMinutes_));
    connect(&TimerSnooze, &QTimer::timeout, this, &TFrmAlarm::SnoozeOver);
    connect(&TimerReplay, &QTimer::timeout, this, &TFrmAlarm::Replay);

    setMinimumSize(kMinWidth, kMinHeight);
    resize(kDesignWidth, kDesignHeight);
    layOut();
    place();
}

TFrmAlarm::~TFrmAlarm() {
    TimerSnooze.stop();
    TimerReplay.stop();
}

void TFrmAlarm::buildControls() {
    Label1 = new QLabel(tr("The following alarm has activated:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::WindowText,
                          palette().color(QPalette::Active, QPalette::Highlight));
    Label1->setPalette(labelColours);

    LblCaption = new QLabel(this);
    LblCaption->setObjectName(QStringLiteral("LblCaption"));
    LblCaption->setTextFormat(Qt::PlainText);
    LblCaption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont bold = LblCaption->font();
    bold.setBold(true);
    LblCaption->setFont(bold);

    RichEdit1 = new ui::RichEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setUrlDetection(true);

    BtnSnooze = new QPushButton(tr("Snooze"), this);
    BtnSnooze->setObjectName(QStringLiteral("BtnSnooze"));
    BtnOk = new QPushButton(tr("Ok"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    connect(BtnSnooze, &QPushButton::clicked, this, &TFrmAlarm::Snooze);
    connect(BtnOk, &QPushButton::clicked, this, &QWidget::close);
}

void TFrmAlarm::readSettings(const std::string& folder) {
    const platform::ProfileFile config = ConfigFile(folder);
    playSound_ = config.readBool(key::kReminder, "PlaySound", true);
    soundFile_ = QString::fromStdString(
        config.readString(key::kReminder, "SoundFile", folder + "Reminder.wav"));
    repeatMinutes_ = config.readInt(key::kReminder, "RepeatInterval", 10);
    snoozeMinutes_ = config.readInt(key::kReminder, "SnoozeInterval", 5);
    position_ = config.readInt(key::kReminder, "ReminderPosition", 4);
}

int TFrmAlarm::IntervalMs(long long minutes) {
    if (minutes <= 0) return 0;
    return static_cast<int>(std::min<long long>(minutes * 60000LL, INT_MAX));
}

QPoint TFrmAlarm::PlaceFor(int code, QSize size, const QRect& area) {
    const int right = area.x() + area.width() - size.width();
    const int bottom = area.y() + area.height() - size.height();
    switch (code) {
        case 0:
            return area.topLeft();
        case 1:
            return {right, area.y()};
        case 2:
            return {area.x(), bottom};
        case 3:
            return {right, bottom};
        default:
            return {kDesignLeft, kDesignTop};
    }
}

QPoint TFrmAlarm::StackedPlace(int code, QSize size, const QRect& area, const QList<QRect>& taken) {
    const QPoint first = PlaceFor(code, size, area);
    const auto isFree = [&](QPoint at) {
        const QRect r(at, size);
        return std::none_of(taken.begin(), taken.end(),
                            [&r](const QRect& t) { return t.intersects(r); });
    };
    if (isFree(first)) return first;
    const bool upwards = code == 2 || code == 3;
    const bool leftwards = code == 1 || code == 3;
    const int down = (size.height() + kStackGap) * (upwards ? -1 : 1);
    const int across = (size.width() + kStackGap) * (leftwards ? -1 : 1);
    const int wrapped = upwards ? area.y() + area.height() - size.height() : area.y();
    const auto inside = [&](QPoint at) { return area.contains(QRect(at, size)); };
    for (int x = first.x(); inside({x, area.y()}) || inside({x, wrapped}); x += across) {
        // Down from the code's place, then down from the top (up from the bottom).
        for (const int start : {first.y(), wrapped})
            for (int y = start; inside({x, y}); y += down)
                if (isFree({x, y})) return {x, y};
    }
    return first;
}

// The corners are those of the primary screen's work area, so that no task bar covers the
// buttons. The frame is known only once the window is on the screen, so the place is taken again
// then, among the other alarm windows showing, so that several alarms due together do not hide
// each other's caption and buttons; a window the user has moved since keeps its place after a
// snooze.
void TFrmAlarm::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QList<QRect> taken;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<const TFrmAlarm*>(w))
            taken << w->frameGeometry();
    move(StackedPlace(position_, frameGeometry().size(), area, taken));
}

void TFrmAlarm::setCaption(const QString& text) {
    caption_ = text;
    showCaption();
}

// A caption too long for the label ends in an ellipsis; the whole of it is the label's tooltip.
void TFrmAlarm::showCaption() {
    const QString shown = LblCaption->fontMetrics().elidedText(caption_, Qt::ElideRight,
                                                               LblCaption->contentsRect().width());
    LblCaption->setText(shown);
    LblCaption->setToolTip(shown == caption_ ? QString() : caption_);
}

void TFrmAlarm::SetSoundHook(SoundHook hook) {
    soundHook() = std::move(hook);
}

void TFrmAlarm::PlayAlarmSound() {
    if (playSound_ && QFile::exists(soundFile_)) {
        if (soundHook()) soundHook()(soundFile_);
        ui::PlaySoundAsync(soundFile_);
    }
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TFrmAlarm::startReplay() {
    if (playSound_ && TimerReplay.interval() > 0) TimerReplay.start();
}

void TFrmAlarm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window brought back from the task bar is no new alarm.
    if (event->spontaneous()) return;
    if (!placedOnScreen_) {
        placedOnScreen_ = true;
        place();
    }
    BtnOk->setFocus();
    PlayAlarmSound();
    startReplay();
}

void TFrmAlarm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : BtnOk)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrmAlarm::Replay() {
    PlayAlarmSound();
}

void TFrmAlarm::Snooze() {
    TimerReplay.stop();
    hide();
    if (TimerSnooze.interval() > 0) TimerSnooze.start();
}

void TFrmAlarm::SnoozeOver() {
    TimerSnooze.stop();
    show();  // rings once through the showing step
    raise();
    activateWindow();
    startReplay();
}

void TFrmAlarm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void TFrmAlarm::layOut() {
    const int w = width();
    const int h = height();
    Label1->setGeometry(kLabel1.x(), kLabel1.y(), w - 2 * kMargin, kLabel1.height());
    LblCaption->setGeometry(kLblCaption.x(), kLblCaption.y(), w - 2 * kMargin,
                            kLblCaption.height());
    RichEdit1->setGeometry(kMargin, kEditorTop, w - 2 * kMargin,
                           std::max(0, h - kEditorTop - kEditorBottomGap));
    // The pair of buttons stays in the middle: integer halves round toward zero.
    const int snoozeLeft = w / 2 - 82;
    const int top = h - kButtonBottomGap;
    BtnSnooze->setGeometry(snoozeLeft, top, kButtonWidth, kButtonHeight);
    BtnOk->setGeometry(snoozeLeft + kButtonStep, top, kButtonWidth, kButtonHeight);
    showCaption();
}

}  // namespace qx::app
