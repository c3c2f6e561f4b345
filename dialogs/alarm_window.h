// The alarm window: announces a reminder that has come due. The scheduler makes one for every
// reminder that fires, fills in the note's caption, colour and text, and shows it; from then on
// the window lives on its own until the user closes it.
//
// While it is on the screen ("ringing") it plays the reminder sound when it appears and again
// every RepeatInterval minutes. "Snooze" hides it for SnoozeInterval minutes, after which it comes
// back and rings again; "Ok" or the close box closes it, and a closed window frees itself. The
// settings are read from the [Reminder] section of config.cfg once, when the window is made; an
// interval of 0 minutes (or less) means that timer never fires. The window keeps nothing of its
// own in the note tables: a snoozed alarm ends with the program.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace qx::ui {
class RichEdit;
}

namespace qx::app {

class TFrmAlarm : public QWidget {
    Q_OBJECT

  public:
    // The design: the client area it opens with, where it stands unless told to take a corner,
    // and the smallest it may be made. The floor applies to the size as Qt counts it, without the
    // frame, so the window opens 230 high rather than 203.
    static constexpr int kDesignWidth = 253;
    static constexpr int kDesignHeight = 203;
    static constexpr int kDesignLeft = 207;
    static constexpr int kDesignTop = 195;
    static constexpr int kMinWidth = 230;
    static constexpr int kMinHeight = 230;
    // The two buttons: their size and the distance from one's left edge to the other's.
    static constexpr int kButtonWidth = 75;
    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonStep = 80;

    // `folder` is the data folder (ending in '/') whose config.cfg holds the settings and whose
    // Reminder.wav is the sound when none is configured. `owner` keeps the window alive no longer
    // than itself; the window is a top-level window all the same.
    explicit TFrmAlarm(const std::string& folder, QWidget* owner = nullptr);
    ~TFrmAlarm() override;

    // The settings as read at creation.
    bool playSound() const { return playSound_; }
    const QString& soundFile() const { return soundFile_; }
    int repeatMinutes() const { return repeatMinutes_; }
    int snoozeMinutes() const { return snoozeMinutes_; }
    int positionCode() const { return position_; }

    // The milliseconds a timer runs for a number of minutes; 0 (never) for 0 minutes or less,
    // and at most what a timer can hold.
    static int IntervalMs(long long minutes);
    // Where a window of `size` goes for a position code within `area`; the design position for
    // a code outside 0-3.
    static QPoint PlaceFor(int code, QSize size, const QRect& area);
    // Where a window of `size` goes among alarm windows already on the screen at `taken`: the
    // code's place when it is free; else the first free place of a stack that goes on from
    // there, each window below the one before (above it from a bottom corner) with a gap of
    // kStackGap, wrapping to the top (bottom) of `area` when the next would leave it, then in a
    // column beside; the code's place again when `area` has no room left.
    static QPoint StackedPlace(int code, QSize size, const QRect& area, const QList<QRect>& taken);
    static constexpr int kStackGap = 6;

    // The controls, under the names they have always had.
    QLabel* Label1 = nullptr;
    QLabel* LblCaption = nullptr;
    ui::RichEdit* RichEdit1 = nullptr;
    QPushButton* BtnSnooze = nullptr;
    QPushButton* BtnOk = nullptr;
    // Running only while there is something to fire for; an interval of 0 is never started.
    QTimer TimerSnooze;
    QTimer TimerReplay;

    // The caption, cut with an ellipsis to the label's width and shown whole in its tooltip.
    void setCaption(const QString& text);
    const QString& caption() const { return caption_; }
    ui::RichEdit& editor() { return *RichEdit1; }

    // What the buttons and the timers do; the tests call them in place of waiting.
    void Snooze();
    void SnoozeOver();
    void Replay();

    // Plays the reminder sound when sounds are on and the file is there, then brings the window
    // to the front in any case.
    void PlayAlarmSound();

    // Called with the file each time an alarm window plays its sound (the tests record it);
    // nullptr for none.
    using SoundHook = std::function<void(const QString& file)>;
    static void SetSoundHook(SoundHook hook);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Return and Enter press the button that has the focus, else Ok.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildControls();
    void readSettings(const std::string& folder);
    void place();
    void layOut();
    void showCaption();
    void startReplay();

    bool playSound_ = true;
    QString soundFile_;
    int repeatMinutes_ = 10;
    int snoozeMinutes_ = 5;
    int position_ = 4;
    bool placedOnScreen_ = false;
    QString caption_;
};

}  // namespace qx::app
