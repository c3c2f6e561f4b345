// Date settings and date text.
//
// In memory the engine handles a date as *date text*: 8 or 10 characters laid out in the current
// date format (03/15/26, 15.03.2026, ...). Table files store YYYYMMDD; the expression language
// works with Julian day numbers. The settings are engine-wide: set once at engine start from the
// user's language, then taken from the application's locale by SyncDateSettings.
//
//   format  layout     sep  names         format  layout     sep  names
//   0       MM/DD/YY   /    English       5       DD.MM.YY   .    German
//   1       YY.MM.DD   .    English       6       DD.MM.YY   .    Spanish
//   2       DD/MM/YY   /    English       7       DD.MM.YY   .    French
//   3       DD-MM-YY   -    Italian       8       DD.MM.YY   .    Russian
//   4       DD.MM.YY   .    French
//
// YY is two digits, or four with CenturyOn. Two-digit years fall in the 100-year window that
// starts at CenturyPivot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

struct DateSettings {
    int dateFormat = 0;       // 0-8
    bool centuryOn = false;   // four-digit years in date text
    int centuryPivot = 1956;  // first year of the window for two-digit years
    char decimalChar = '.';
    char thousandsChar = ',';
};

// The application's own date and number settings, which SetDateFormat rewrites and
// SyncDateSettings reads (the Windows short-date pattern, e.g. "dd.MM.yyyy").
struct AppDateSettings {
    std::string shortDatePattern = "MM/dd/yy";
    char dateSeparator = '/';
    char decimalSeparator = '.';
    char thousandSeparator = ',';
};

DateSettings& dateSettings();
AppDateSettings& appDateSettings();

// Engine start: the pivot from the clock (current year - 70), the format and separators from the
// user's default language.
void InitDateSettings();

void SetDateFormat(int format);
void SyncDateSettings();

std::string DatePicture(int format);
std::string ToAmericanDate(std::string_view text);
std::string FromAmericanDate(std::string_view text);
bool CheckDate(std::string& text);
std::string DateFrom(int year, int month, int day);
std::string TodayText();
std::string DateToYmd(std::string_view text);
int CenturyOf(std::string_view twoDigitYear);
bool IsLeapYear(int year);

// Days from 1970-01-01 (proleptic Gregorian calendar, any year) and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

int DOW(std::string_view text);
// The name padded to its language's width, in OEM bytes: code page 437, 866 for Russian.
std::string CDOW(std::string_view text);
std::string CMONTH(std::string_view text);
int MONTH(std::string_view text);
int DAY(std::string_view text);
int YEAR(std::string_view text);

// The record codec's half of the conversion: eight stored characters YYYYMMDD to date text in the
// current format, without validation; eight blanks give the format's blank picture.
std::string DateTextFromYmd(std::string_view ymd);

// The record codec's other half: date text laid out exactly as the current format lays it out
// (8 characters, 10 with CenturyOn, digits and one separator) into the eight characters YYYYMMDD,
// as DateToYmd would give them. False, with nothing written, for any other text.
bool YmdFromDateText(std::string_view text, char* ymd);

// value right-aligned in `width` characters with exactly `decimals` decimals and DecimalChar as
// the point; the integer when decimals is 0. Longer than width when it does not fit.
std::string NumberText(double value, int width, int decimals);

}  // namespace qx
