// The forms a note record's values are kept in (see note_record.h), to and from the program's
// own: time of day as text ("9:5" for 09:05), dates as the engine's date text, and colours as
// Windows colour values.
#pragma once

#include <QColor>
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qx::app {

// Hour and minute without leading zeros, joined by ':'; seconds are dropped.
QString NoteTimeToText(const QTime& time);

// The time a time text names: the leading integer before the first ':' is the hour, the leading
// integer of the (at most two) characters after it the minute; without ':' the hour is 0 and the
// minute comes from the first two characters. An empty text is midnight. An hour above 23 or a
// minute above 59 (or below 0) throws BadTimeText.
QTime NoteTextToTime(const QString& text);

struct BadTimeText : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The engine's date text for a date (a note's creation date, the day its reminder fired).
std::string DateToFieldText(const QDate& date);
// "YYYYMMDD" to a date; a combination that is no date gives the zero date, 30 December 1899.
QDate NoteDateStamp(const std::string& stamp);
// A GetDField text to a date, through the engine's own reading of its date text.
QDate FieldTextToDate(const std::string& text);
// The zero date of the tables' date arithmetic: never today, so nothing fires on it.
QDate ZeroDate();

// A note's date and time of day as a window takes them: a date that does not read is today; a
// time text no program of ours writes reads as midnight rather than keeping the note off the
// desktop.
QDate DateOrToday(const std::string& text);
QTime TimeOrMidnight(const std::string& text);

// Windows colour values 0x00BBGGRR and back. A value with a high byte (a system colour or a
// negative number from another program) gives `fallback`.
QColor ColorFromWin(long long value, const QColor& fallback);
std::int32_t WinFromColor(const QColor& color);

}  // namespace qx::app
