// Dates and times as the user's system writes them, with the pattern letters of Windows date
// formats, which the notes' templates and the engine's date settings use.
//
// Pattern letters (any case):
//
//   d dd           day of the month, without / with a leading zero
//   ddd dddd       short / long day name
//   ddddd dddddd   the short / long date pattern
//   m mm           month, without / with a leading zero; minutes instead when the last letter
//                  before them outside quotes was an h (so "h:mm" is hours and minutes)
//   mmm mmmm       short / long month name
//   yy yyyy        two-digit / four-digit year (y is yy, yyy is yyyy)
//   h hh           hour, 12-hour when the pattern has an am/pm specifier anywhere
//   n nn           minutes        s ss    seconds        z zzz   milliseconds
//   t tt           the short / long time pattern
//   c              short date pattern, then the long time pattern unless it is midnight
//   am/pm ampm     the locale's AM or PM text
//   a/p            its first letter, in the case of the pattern's a
//   /  :           the locale's date / time separator
//   '...' "..."    copied as they stand
//
// Every other character is copied. Names, AM/PM texts and separators come from the QLocale;
// digits are always ASCII.
#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace qx::ui {

// `value` written with `pattern`; empty for an invalid value.
QString FormatDateTime(const QString& pattern, const QDateTime& value,
                       const QLocale& locale = QLocale());

// The locale's patterns in the letters above, converted from Qt's: short date "m/d/yy" and long
// date "dddd, mmmm d, yyyy" in en_US; short time "h:nn am/pm", long time "h:nn:ss am/pm" in
// en_US and "hh:nn:ss" in de_DE. Time zones are left out. Literal letters come out quoted.
QString ShortDatePattern(const QLocale& locale = QLocale());
QString LongDatePattern(const QLocale& locale = QLocale());
QString ShortTimePattern(const QLocale& locale = QLocale());
QString LongTimePattern(const QLocale& locale = QLocale());

// The first separator of the locale's short date pattern ("/", "." ...) and of its short time
// pattern (":", "." ...).
QChar DateSeparator(const QLocale& locale = QLocale());
QChar TimeSeparator(const QLocale& locale = QLocale());

// Display formats (Qt's pattern letters) for the date and time editors of values kept to the
// minute: the locale's short time with its seconds and fractions taken out, together with the
// separator before them or a unit after them ("HH:mm:ss" gives "HH:mm", "h:mm:ss AP" "h:mm AP"),
// so that no editor shows seconds it drops; and the locale's short date with the whole year
// ("M/d/yy" gives "M/d/yyyy": "1/1/00" could be any century).
QString WithoutSeconds(const QString& qtTimeFormat);
QString MinuteTimeEditFormat(const QLocale& locale = QLocale());
QString ShortDateEditFormat(const QLocale& locale = QLocale());

// Empty for an invalid date or time.
QString FormatShortDate(QDate date, const QLocale& locale = QLocale());
// A date as the program's lists show it: in ShortDateEditFormat, the form of its date editors,
// so that a date reads the same wherever it appears.
QString FormatListDate(QDate date, const QLocale& locale = QLocale());
QString FormatLongTime(QTime time, const QLocale& locale = QLocale());

// A date typed or stored in the short date pattern's order of day, month and year: one or two
// digits for day and month, two or four for the year, separated by "/", "-", "." or blanks in
// any mix (a month spelt out where the pattern spells it). A two-digit year is taken within the
// hundred years from 50 years before the current year. Anything else gives an invalid date.
QDate ParseShortDate(const QString& text, const QLocale& locale = QLocale());

// A time as "h:nn", "h:nn:ss" or, with AM or PM (the locale's texts, or AM/PM/A/P in any case)
// before or after it, also "h"; the locale's time separator and "." count like ":". Hours run
// 0-23, or 1-12 with AM or PM. Anything else gives an invalid time.
QTime ParseTime(const QString& text, const QLocale& locale = QLocale());

}  // namespace qx::ui
