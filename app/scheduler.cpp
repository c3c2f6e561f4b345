// The reminder and expiry checks of the controller.
//
// A reminder fires once on every day its rule matches, at the first check at or after its time;
// the note's record keeps the day and the time it last fired, so a restart does not fire it twice
// and a new time the same day fires it again. An expired note is hidden and, when so
// set, moved to the trash. Neither check catches up: days on which the program did not check are
// simply passed over. Today and now come from the program's clock.
//
// Each pass first lists the records its tag holds as active and then visits them one by one,
// letting the user interface run in between. Acting on a note can change its place in the tag
// (the window hiding itself writes the record again, the trash move deletes it), and so can
// anything the user does between two records; visiting by record number keeps the pass on
// course whatever happens to the order. A note that fails is left for the next check and does
// not keep the others from being checked.
#include "app/scheduler.h"

#include <QDate>
#include <QTime>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/notes_main.h"
#include "app/store/note_store.h"
#include "app/store/record_values.h"
#include "dialogs/alarm_window.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "ui/services/ansi.h"
#include "ui/services/handles.h"
#include "ui/widgets/rich_edit.h"

namespace qx::app {

namespace {

struct Moment {
    QDate today;
    QTime now;
};

Moment clockNow() {
    const platform::LocalDateTime t = platform::clock().localNow();
    return {QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)};
}

QTime timeOf(const std::string& text) {
    return NoteTextToTime(QString::fromStdString(text));
}

// The day a reminder's rule gives for `today`, or nothing when the rule does not match today.
// A reminder without a valid date (the zero date) matches no day where its rule needs the date.
std::optional<QDate> reminderDay(int type, const QDate& alarmDate, const QDate& today) {
    const bool dated = alarmDate != ZeroDate();
    switch (type) {
        case 1:  // every day
            return today;
        case 2:  // Monday to Friday
            if (today.dayOfWeek() <= 5) return today;
            return std::nullopt;
        case 3:  // every week, on the reminder's weekday
            if (dated && today.dayOfWeek() == alarmDate.dayOfWeek()) return today;
            return std::nullopt;
        case 4:  // every month, on the reminder's day of the month
            if (dated && today.day() == alarmDate.day()) return today;
            return std::nullopt;
        case 5:  // every year, on the reminder's month and day
            if (dated && today.month() == alarmDate.month() && today.day() == alarmDate.day())
                return today;
            return std::nullopt;
        default:  // 0 and anything unknown: once, on the reminder's date
            if (dated) return alarmDate;
            return std::nullopt;
    }
}

bool reminderDueAt(const NoteRecord& note, const Moment& at) {
    if (!IsYes(note.alarmActive)) return false;
    const QDate alarmDate = FieldTextToDate(note.alarmDate);
    const std::optional<QDate> day = reminderDay(note.alarmType, alarmDate, at.today);
    if (!day || *day != at.today) return false;
    const QTime time = timeOf(note.alarmTime);
    if (at.now < time) return false;
    // Fired already for this day at this time? A record time that does not read is no record.
    if (FieldTextToDate(note.alarmFiredDate) != *day) return true;
    try {
        return timeOf(note.alarmFiredTime) != time;
    } catch (const BadTimeText&) {
        return true;
    }
}

std::string ymd(const QDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.year(), date.month(), date.day());
    return text;
}

bool noteExpiredAt(const NoteRecord& note, const Moment& at) {
    if (!IsYes(note.expires)) return false;
    if (note.expireType == 2) return at.now >= timeOf(note.expireTime);
    // Compared as text: an empty date ("20" and blanks) sorts below every date and counts as
    // past.
    const std::string expires = DateToYmd(note.expireDate);
    const std::string today = ymd(at.today);
    if (expires < today) return true;
    return expires == today && at.now >= timeOf(note.expireTime);
}

// Puts the table's order back however the pass ends.
class OrderKept {
  public:
    explicit OrderKept(TQxDbf& table) : table_(table), tag_(table.CurrentTag()) {}
    ~OrderKept() {
        try {
            if (table_.active()) table_.SetOrderToTag(tag_);
        } catch (...) {
        }
    }
    OrderKept(const OrderKept&) = delete;
    OrderKept& operator=(const OrderKept&) = delete;

  private:
    TQxDbf& table_;
    std::string tag_;
};

// The records under key "Y" of the tag, in the tag's order; `flag` is the flag the tag is made
// from.
std::vector<std::int32_t> activeRecords(TQxDbf& table, NoteTag tag, std::string NoteRecord::*flag) {
    std::vector<std::int32_t> records;
    if (!table.SetOrderToTag(TagName(tag)) || !table.Find("Y")) return records;
    while (!table.AtEof()) {
        const std::string value = ReadNote(table).*flag;
        if (value != "Y" && value != "y") break;
        records.push_back(table.recNo());
        if (table.Skip(1) == 0) break;
    }
    return records;
}

// Positions the table on a record that is still there.
bool goToLive(TQxDbf& table, std::int32_t record) {
    ClearEngineError();
    table.Go(record);
    return EngineErrorCode() == 0 && !table.AtEof() && table.recNo() == record && !table.Deleted();
}

// The note of a record that is still there, the table positioned on it.
std::optional<NoteRecord> liveNote(TQxDbf& table, std::int32_t record) {
    if (!goToLive(table, record)) return std::nullopt;
    return ReadNote(table);
}

}  // namespace

TFrmAlarm* NoteScheduler::currentAlarm() const {
    return alarm_.data();
}

bool NoteScheduler::ReminderDue(TQxDbf& table) {
    return reminderDueAt(ReadNote(table), clockNow());
}

bool NoteScheduler::NoteExpired(TQxDbf& table) {
    return noteExpiredAt(ReadNote(table), clockNow());
}

void NoteScheduler::CheckReminders() {
    TQxDbf& notes = controller_.QxNotes();
    if (!notes.active()) return;
    try {
        const OrderKept kept(notes);
        for (const std::int32_t record :
             activeRecords(notes, NoteTag::AlarmActive, &NoteRecord::alarmActive)) {
            if (controller_.shutDown() || !notes.active()) break;
            try {
                const Moment at = clockNow();
                const std::optional<NoteRecord> note = liveNote(notes, record);
                if (note && reminderDueAt(*note, at)) {
                    const QString caption = ui::FromAnsi(note->caption).trimmed();
                    const long long colour = note->color;
                    const QByteArray text = QByteArray::fromStdString(ReadMemo(notes));

                    // When the lock is refused the bookkeeping is not written and the reminder
                    // fires again at the next check.
                    ChangeNote(notes, [&at](NoteRecord& fired) {
                        fired.alarmFiredDate = DateToFieldText(at.today);
                        fired.alarmFiredTime = fired.alarmTime;
                    });

                    auto* alarm = new TFrmAlarm(controller_.programFolder(), &controller_);
                    alarm_ = alarm;
                    alarm->setCaption(caption);
                    alarm->editor().setBackgroundColor(
                        ColorFromWin(colour, alarm->editor().backgroundColor()));
                    alarm->editor().loadRtf(text);
                    alarm->show();
                }
            } catch (...) {
                // This note waits for the next check; the others go on.
            }
            platform::uiHooks().processMessages();
        }
    } catch (...) {
    }
}

void NoteScheduler::CheckExpirations(int mode) {
    TQxDbf& notes = controller_.QxNotes();
    TQxDbf& trash = controller_.QxTrash();
    if (!notes.active()) return;
    try {
        const OrderKept kept(notes);
        for (const std::int32_t record :
             activeRecords(notes, NoteTag::ExpireActive, &NoteRecord::expires)) {
            if (controller_.shutDown() || !notes.active()) break;
            try {
                const std::optional<NoteRecord> note = liveNote(notes, record);
                if (note && noteExpiredAt(*note, clockNow())) {
                    bool here = true;
                    if (IsYes(note->showing)) {
                        if (mode == 1) {
                            // No window exists yet: the note is simply not shown.
                            ChangeNote(notes,
                                       [](NoteRecord& hidden) { hidden.showing = YesNo(false); });
                        } else {
                            // The window saves itself as hidden and closes; a handle that names
                            // no window leaves the note marked showing.
                            ui::handles().send(note->handle, ui::WM_NOTEHIDE, ui::SC_CLOSE, 0);
                            platform::uiHooks().processMessages();
                            here = !controller_.shutDown() && notes.active() &&
                                   goToLive(notes, record);
                        }
                    }
                    // A refused trash lock leaves the note where it is, for the next check.
                    if (here && IsYes(ReadNote(notes).expireToTrash) && trash.active())
                        MoveNoteToTrash(notes, trash);
                }
            } catch (...) {
                // This note waits for the next check; the others go on.
            }
            platform::uiHooks().processMessages();
        }
    } catch (...) {
    }
}

}  // namespace qx::app
