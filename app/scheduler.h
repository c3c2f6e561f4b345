// The reminder and expiry checks, a part the controller owns: run at start-up (expiries only,
// before any note window exists) and on every tick of the controller's check timer.
#pragma once

#include <QPointer>

#include "dataset/qx_dbf.h"

namespace qx::app {

class TFrmAlarm;
class TFrmNotesMain;

class NoteScheduler {
public:
    explicit NoteScheduler(TFrmNotesMain& controller) : controller_(controller) {}
    NoteScheduler(const NoteScheduler&) = delete;
    NoteScheduler& operator=(const NoteScheduler&) = delete;

    // Mode 1 at start-up: an expired showing note is only marked hidden. Mode 2 from the check
    // timer: its window is told to hide.
    void CheckExpirations(int mode);
    void CheckReminders();
    // The current record of `table` judged by the clock.
    bool ReminderDue(TQxDbf& table);
    bool NoteExpired(TQxDbf& table);
    // The alarm window the reminder check opened last, while it is open.
    TFrmAlarm* currentAlarm() const;

private:
    TFrmNotesMain& controller_;
    QPointer<TFrmAlarm> alarm_;
};

}  // namespace qx::app
