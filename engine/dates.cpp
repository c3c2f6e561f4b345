#include "engine/dates.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/codec.h"
#include "engine/error.h"
#include "platform/clock.h"
#include "platform/locale.h"

namespace qx {
namespace {

// Day and month names as the engine keeps them: OEM bytes, code page 437 for the Western
// languages (F\x82vrier is Février, Ao\x96t Août, M\x84rz März) and 866 for Russian. Each
// table has one fixed width; CDOW and CMONTH hand out the entry padded to it with blanks.
struct DayNames {
    std::size_t width;
    std::array<std::string_view, 7> names;  // Sunday first
};

struct MonthNames {
    std::size_t width;
    std::array<std::string_view, 12> names;  // January first
};

constexpr DayNames kEnglishDays{
    9, {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}};
constexpr DayNames kItalianDays{
    9, {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"}};
constexpr DayNames kFrenchDays{
    8, {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"}};
constexpr DayNames kGermanDays{
    10, {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}};
constexpr DayNames kSpanishDays{
    9, {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"}};
constexpr DayNames kRussianDays{11,
                                {
                                    "\x82\xae\xe1\xaa\xe0\xa5\xe1\xa5\xad\xec\xa5",  // Воскресенье
                                    "\x8f\xae\xad\xa5\xa4\xa5\xab\xec\xad\xa8\xaa",  // Понедельник
                                    "\x82\xe2\xae\xe0\xad\xa8\xaa",  // Вторник
                                    "\x91\xe0\xa5\xa4\xa0",          // Среда
                                    "\x97\xa5\xe2\xa2\xa5\xe0\xa3",  // Четверг
                                    "\x8f\xef\xe2\xad\xa8\xe6\xa0",  // Пятница
                                    "\x91\xe3\xa1\xa1\xae\xe2\xa0",  // Суббота
                                }};

constexpr MonthNames kEnglishMonths{9,
                                    {"January", "February", "March", "April", "May", "June", "July",
                                     "August", "September", "October", "November", "December"}};
constexpr MonthNames kItalianMonths{
    9,
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre",
     "Ottobre", "Novembre", "Dicembre"}};
constexpr MonthNames kFrenchMonths{9,
                                   {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin",
                                    "Juillet", "Ao\x96t", "Septembre", "Octobre", "Novembre",
                                    "D\x82"
                                    "cembre"}};
constexpr MonthNames kGermanMonths{9,
                                   {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli",
                                    "August", "September", "Oktober", "November", "Dezember"}};
constexpr MonthNames kSpanishMonths{10,
                                    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio",
                                     "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"}};
constexpr MonthNames kRussianMonths{8,
                                    {
                                        "\x9f\xad\xa2\xa0\xe0\xec",          // Январь
                                        "\x94\xa5\xa2\xe0\xa0\xab\xec",      // Февраль
                                        "\x8c\xa0\xe0\xe2",                  // Март
                                        "\x80\xaf\xe0\xa5\xab\xec",          // Апрель
                                        "\x8c\xa0\xa9",                      // Май
                                        "\x88\xee\xad\xec",                  // Июнь
                                        "\x88\xee\xab\xec",                  // Июль
                                        "\x80\xa2\xa3\xe3\xe1\xe2",          // Август
                                        "\x91\xa5\xad\xe2\xef\xa1\xe0\xec",  // Сентябрь
                                        "\x8e\xaa\xe2\xef\xa1\xe0\xec",      // Октябрь
                                        "\x8d\xae\xef\xa1\xe0\xec",          // Ноябрь
                                        "\x84\xa5\xaa\xa0\xa1\xe0\xec",      // Декабрь
                                    }};

// A blank date answers with these many blanks, whatever the language's own width.
constexpr std::size_t kBlankDayWidth = 10;
constexpr std::size_t kBlankMonthWidth = 9;

enum class Order { MonthDayYear, YearMonthDay, DayMonthYear };

struct FormatInfo {
    Order order;
    char separator;
    const DayNames* days;
    const MonthNames* months;
};

// Indexed by DateFormat. The order and separator also give the blank picture and the
// application's short-date pattern, so they are stated once here.
constexpr std::array<FormatInfo, 9> kFormats{{
    {Order::MonthDayYear, '/', &kEnglishDays, &kEnglishMonths},  // 0 MM/DD/YY
    {Order::YearMonthDay, '.', &kEnglishDays, &kEnglishMonths},  // 1 YY.MM.DD
    {Order::DayMonthYear, '/', &kEnglishDays, &kEnglishMonths},  // 2 DD/MM/YY
    {Order::DayMonthYear, '-', &kItalianDays, &kItalianMonths},  // 3 DD-MM-YY
    {Order::DayMonthYear, '.', &kFrenchDays, &kFrenchMonths},    // 4 DD.MM.YY
    {Order::DayMonthYear, '.', &kGermanDays, &kGermanMonths},    // 5 DD.MM.YY
    {Order::DayMonthYear, '.', &kSpanishDays, &kSpanishMonths},  // 6 DD.MM.YY
    {Order::DayMonthYear, '.', &kFrenchDays, &kFrenchMonths},    // 7 DD.MM.YY
    {Order::DayMonthYear, '.', &kRussianDays, &kRussianMonths},  // 8 DD.MM.YY
}};

constexpr int kAmericanFormat = 0;
// The largest year that date text can hold; DateFrom refuses anything beyond it.
constexpr int kMaxYear = 9999;
// Longer digit runs are not read as numbers, so parsing never overflows an int.
constexpr std::size_t kMaxDigits = 9;

// Anything outside 0-8 behaves as format 0, so a stray setting can never index past the table.
int validFormat(int format) {
    return format < 0 || format > 8 ? 0 : format;
}
const FormatInfo& formatInfo(int format) {
    return kFormats[validFormat(format)];
}
const FormatInfo& currentFormatInfo() {
    return formatInfo(dateSettings().dateFormat);
}

// Blanks and control characters, as the old Trim saw them.
bool isSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Never throws: a position past the end gives an empty view.
std::string_view slice(std::string_view s, std::size_t pos,
                       std::size_t len = std::string_view::npos) {
    if (pos >= s.size()) return {};
    return s.substr(pos, len);
}

// Digits only, after trimming; false for empty, signed or overlong text.
bool parseNumber(std::string_view text, int& value) {
    text = trim(text);
    if (text.empty() || text.size() > kMaxDigits) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

int numberOrZero(std::string_view text) {
    int value = 0;
    return parseNumber(text, value) ? value : 0;
}

// The integer right-aligned in `width` characters, padded with `fill`.
std::string rightAligned(long long value, std::size_t width, char fill) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t len = static_cast<std::size_t>(result.ptr - digits);
    std::string text;
    if (len < width) text.assign(width - len, fill);
    text.append(digits, len);
    return text;
}

int centuryFor(int twoDigitYear) {
    // The pivot is a 16-bit year; holding it to that range keeps the sums below from overflowing
    // whatever a caller stored in the setting.
    const int pivot = std::clamp(dateSettings().centuryPivot, -32768, 32767);
    int century = (pivot / 100) * 100;
    if (twoDigitYear < pivot % 100) century += 100;
    return century;
}

// "19" or "20" for a two-digit year text.
std::string centuryDigits(std::string_view twoDigitYear) {
    return rightAligned(CenturyOf(twoDigitYear) / 100, 2, '0');
}

std::string padPart(std::string_view part) {
    std::string text;
    if (part.size() < 2) text.assign(2 - part.size(), '0');
    text.append(part);
    return text;
}

// With four-digit years on, every year in date text is written with four digits: two get the
// century from the window, fewer than four are filled with zeros.
void widenYear(std::string& year) {
    if (!dateSettings().centuryOn) return;
    if (year.size() == 2) year.insert(0, centuryDigits(year));
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
}

// The text cut at the first two separators; each part trimmed and at most four characters.
// Whatever follows a third separator stays in the last part.
std::array<std::string_view, 3> splitParts(std::string_view text, char separator) {
    std::array<std::string_view, 3> parts{};
    const std::size_t first = text.find(separator);
    if (first == std::string_view::npos) {
        parts[0] = text;
    } else {
        parts[0] = text.substr(0, first);
        const std::size_t second = text.find(separator, first + 1);
        if (second == std::string_view::npos) {
            parts[1] = text.substr(first + 1);
        } else {
            parts[1] = text.substr(first + 1, second - first - 1);
            parts[2] = text.substr(second + 1);
        }
    }
    for (std::string_view& part : parts) part = slice(trim(part), 0, 4);
    return parts;
}

bool allEmpty(const std::array<std::string_view, 3>& parts) {
    return parts[0].empty() && parts[1].empty() && parts[2].empty();
}

std::string layOut(const FormatInfo& info, std::string_view month, std::string_view day,
                   std::string_view year) {
    const char sep = info.separator;
    std::string text;
    text.reserve(month.size() + day.size() + year.size() + 2);
    switch (info.order) {
        case Order::MonthDayYear:
            text.append(month).append(1, sep).append(day).append(1, sep).append(year);
            break;
        case Order::YearMonthDay:
            text.append(year).append(1, sep).append(month).append(1, sep).append(day);
            break;
        case Order::DayMonthYear:
            text.append(day).append(1, sep).append(month).append(1, sep).append(year);
            break;
    }
    return text;
}

int daysInMonth(int month, int year) {
    switch (month) {
        case 2:
            return IsLeapYear(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

bool isCalendarDate(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(month, year);
}

// A full year from the year digits of date text: two digits take their century from the window.
int fullYear(std::string_view yearText, int year) {
    return trim(yearText).size() <= 2 ? centuryFor(year) + year : year;
}

// The calendar rules for American text MM/DD/YY or MM/DD/YYYY.
bool isValidAmerican(std::string_view text) {
    if (text.size() != 8 && text.size() != 10) return false;
    if (text[2] != '/' || text[5] != '/') return false;
    int month = 0;
    int day = 0;
    int year = 0;
    const std::string_view yearText = text.substr(6);
    if (!parseNumber(text.substr(0, 2), month) || !parseNumber(text.substr(3, 2), day) ||
        !parseNumber(yearText, year)) {
        return false;
    }
    return isCalendarDate(fullYear(yearText, year), month, day);
}

// "yyyy" in any mix of cases: the pattern asks for four-digit years.
bool containsFourYs(std::string_view pattern) {
    int run = 0;
    for (char c : pattern) {
        run = (c == 'y' || c == 'Y') ? run + 1 : 0;
        if (run == 4) return true;
    }
    return false;
}

}  // namespace

DateSettings& dateSettings() {
    static DateSettings settings;
    return settings;
}

AppDateSettings& appDateSettings() {
    static AppDateSettings settings;
    return settings;
}

void InitDateSettings() {
    int format = 0;
    const platform::UserLanguage user = platform::userDefaultLanguage();
    switch (user.language) {
        case platform::Language::German:
            format = 5;
            break;
        case platform::Language::English:
            format = user.territory == "US" ? 0 : 2;
            break;
        case platform::Language::Spanish:
            format = 6;
            break;
        case platform::Language::French:
            format = user.territory == "CA" ? 7 : 4;
            break;
        case platform::Language::Italian:
            format = 3;
            break;
        case platform::Language::Russian:
            format = 8;
            break;
        case platform::Language::Other:
            format = 0;
            break;
    }

    DateSettings& s = dateSettings();
    s = DateSettings{};
    s.centuryPivot = platform::clock().localNow().year - 70;

    // The language's number separators are the application's; the engine's own DecimalChar and
    // ThousandsChar follow them only when SyncDateSettings runs.
    AppDateSettings& app = appDateSettings();
    const bool commaDecimal = format >= 3 && format <= 6;
    app.decimalSeparator = commaDecimal ? ',' : '.';
    app.thousandSeparator = commaDecimal ? '.' : (format == 8 ? ' ' : ',');
    SetDateFormat(format);
}

void SetDateFormat(int format) {
    format = validFormat(format);
    dateSettings().dateFormat = format;
    const FormatInfo& info = kFormats[format];
    AppDateSettings& app = appDateSettings();
    app.shortDatePattern = layOut(info, "MM", "dd", dateSettings().centuryOn ? "yyyy" : "yy");
    app.dateSeparator = info.separator;
}

void SyncDateSettings() {
    DateSettings& s = dateSettings();
    const AppDateSettings& app = appDateSettings();
    s.thousandsChar = app.thousandSeparator;
    s.decimalChar = app.decimalSeparator;

    const std::string& pattern = app.shortDatePattern;
    s.centuryOn = containsFourYs(pattern);

    int format = 0;
    const char first = pattern.empty() ? '\0' : pattern.front();
    if (first == 'd' || first == 'D') {
        format = app.dateSeparator == '-' ? 3 : app.dateSeparator == '.' ? 5 : 2;
    } else if (first == 'y' || first == 'Y') {
        format = 1;
    }
    SetDateFormat(format);
}

std::string DatePicture(int format) {
    const std::string_view year = dateSettings().centuryOn ? "    " : "  ";
    return layOut(formatInfo(format), "  ", "  ", year);
}

std::string ToAmericanDate(std::string_view text) {
    // When a text mixes separators, the slash wins over the dash, the dash over the point.
    char separator = '\0';
    if (text.find('.') != std::string_view::npos) separator = '.';
    if (text.find('-') != std::string_view::npos) separator = '-';
    if (text.find('/') != std::string_view::npos) separator = '/';
    if (separator == '\0') return std::string(text);

    const std::array<std::string_view, 3> parts = splitParts(text, separator);
    if (allEmpty(parts)) return DatePicture(kAmericanFormat);

    std::string month;
    std::string day;
    std::string year;
    switch (currentFormatInfo().order) {
        case Order::MonthDayYear:
            month = padPart(parts[0]);
            day = padPart(parts[1]);
            year = padPart(parts[2]);
            break;
        case Order::YearMonthDay:
            year = padPart(parts[0]);
            month = padPart(parts[1]);
            day = padPart(parts[2]);
            break;
        case Order::DayMonthYear:
            day = padPart(parts[0]);
            month = padPart(parts[1]);
            year = padPart(parts[2]);
            break;
    }
    widenYear(year);
    return layOut(kFormats[kAmericanFormat], month, day, year);
}

std::string FromAmericanDate(std::string_view text) {
    // Text without a slash is no American date; like the other conversions, it goes back as
    // found.
    if (text.find('/') == std::string_view::npos) return std::string(text);
    const std::array<std::string_view, 3> parts = splitParts(text, '/');
    if (allEmpty(parts)) return DatePicture(dateSettings().dateFormat);
    const std::string month = padPart(parts[0]);
    const std::string day = padPart(parts[1]);
    std::string year = padPart(parts[2]);
    widenYear(year);
    return layOut(currentFormatInfo(), month, day, year);
}

bool CheckDate(std::string& text) {
    std::string american = ToAmericanDate(slice(trim(text), 0, 10));
    if (american == DatePicture(kAmericanFormat)) {
        text = FromAmericanDate(american);
        return true;
    }
    if (!isValidAmerican(american)) return false;
    if (american.size() == 10 && !dateSettings().centuryOn) american.erase(6, 2);
    text = FromAmericanDate(american);
    return true;
}

std::string DateFrom(int year, int month, int day) {
    const std::string monthText = rightAligned(month, 2, ' ');
    const std::string dayText = rightAligned(day, 2, ' ');

    int full = year;
    std::string yearText;
    if (year >= 0 && year < 100) {
        full = centuryFor(year) + year;
        yearText =
            dateSettings().centuryOn ? rightAligned(full, 4, '0') : rightAligned(year, 2, '0');
    } else if (year >= 100) {
        // A year given with its century keeps it, even with two-digit years in force.
        yearText = rightAligned(year, 4, '0');
    } else {
        yearText = std::to_string(year);  // no calendar year; reported below
    }

    std::string american;
    american.reserve(monthText.size() + dayText.size() + yearText.size() + 2);
    american.append(monthText).append(1, '/').append(dayText).append(1, '/').append(yearText);
    for (char& c : american) {
        if (c == ' ') c = '0';
    }
    std::string text = FromAmericanDate(american);

    if (full >= 0 && full <= kMaxYear && isCalendarDate(full, month, day)) {
        ClearEngineError();
    } else {
        SetEngineError(
            220, "[DateFrom(" + std::to_string(year) + "," + monthText + "," + dayText + ")]");
    }
    return text;
}

std::string TodayText() {
    const platform::LocalDateTime now = platform::clock().localNow();
    const int year = dateSettings().centuryOn ? now.year : now.year % 100;
    return DateFrom(year, now.month, now.day);
}

std::string DateToYmd(std::string_view text) {
    const std::string american = ToAmericanDate(text);
    const std::string_view view = american;
    const std::string_view year = slice(view, 6, 4);

    std::string ymd;
    ymd.reserve(10);
    if (year.size() < 3) {
        // A blank two-digit year still gets century digits: "20" followed by six blanks.
        ymd.append(centuryDigits(year));
    } else if (year.size() == 3) {
        ymd.append(1, '0');
    }
    ymd.append(year).append(slice(view, 0, 2)).append(slice(view, 3, 2));
    ymd.resize(8, ' ');
    return ymd;
}

int CenturyOf(std::string_view twoDigitYear) {
    return centuryFor(numberOrZero(twoDigitYear));
}

bool IsLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int DOW(std::string_view text) {
    const std::string american = ToAmericanDate(text);
    const std::string_view view = american;
    const std::string_view yearText = slice(view, 6);
    int month = 0;
    int day = 0;
    int year = 0;
    // A blank date, or text that is no date, has no weekday.
    if (!parseNumber(slice(view, 0, 2), month) || !parseNumber(slice(view, 3, 2), day) ||
        !parseNumber(yearText, year)) {
        return 0;
    }
    year = fullYear(yearText, year);

    // Zeller's congruence, with January and February as months 13 and 14 of the year before.
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    const int k = ((year % 100) + 100) % 100;
    const int j = (year - k) / 100;
    int h = (day + (26 * (month + 1)) / 10 + k + k / 4 + j / 4 - 2 * j) % 7;
    if (h < 0) h += 7;
    return h == 0 ? 7 : h;
}

std::string CDOW(std::string_view text) {
    const int dow = DOW(text);
    if (dow < 1 || dow > 7) return std::string(kBlankDayWidth, ' ');
    const DayNames& table = *currentFormatInfo().days;
    std::string name(table.width, ' ');
    name.replace(0, table.names[dow - 1].size(), table.names[dow - 1]);
    return name;
}

std::string CMONTH(std::string_view text) {
    const int month = MONTH(text);
    if (month < 1 || month > 12) return std::string(kBlankMonthWidth, ' ');
    const MonthNames& table = *currentFormatInfo().months;
    std::string name(table.width, ' ');
    name.replace(0, table.names[month - 1].size(), table.names[month - 1]);
    return name;
}

int MONTH(std::string_view text) {
    return numberOrZero(slice(ToAmericanDate(text), 0, 2));
}

int DAY(std::string_view text) {
    return numberOrZero(slice(ToAmericanDate(text), 3, 2));
}

int YEAR(std::string_view text) {
    return numberOrZero(slice(ToAmericanDate(text), 6));
}

bool YmdFromDateText(std::string_view text, char* ymd) {
    // Runs for every date field of every record written. Only text laid out exactly as the
    // current format lays it out is handled here; everything else takes the general path.
    const bool century = dateSettings().centuryOn;
    if (text.size() != (century ? 10u : 8u)) return false;
    const FormatInfo& info = currentFormatInfo();
    const std::size_t yearLength = century ? 4 : 2;
    std::size_t yearAt = 6, monthAt = 0, dayAt = 3;
    switch (info.order) {
        case Order::MonthDayYear: break;
        case Order::DayMonthYear: monthAt = 3, dayAt = 0; break;
        case Order::YearMonthDay: yearAt = 0, monthAt = yearLength + 1, dayAt = yearLength + 4;
    }
    const std::size_t sep1 = info.order == Order::YearMonthDay ? yearLength : 2;
    const std::size_t sep2 = sep1 + 3;
    const char sep = text[sep1];
    if (text[sep2] != sep || (sep != '.' && sep != '-' && sep != '/')) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != sep1 && i != sep2 && (text[i] < '0' || text[i] > '9')) return false;
    }
    if (century) {
        std::copy_n(text.data() + yearAt, 4, ymd);
    } else {
        const int yy = (text[yearAt] - '0') * 10 + (text[yearAt + 1] - '0');
        const int cc = ((centuryFor(yy) / 100) % 100 + 100) % 100;
        ymd[0] = static_cast<char>('0' + cc / 10);
        ymd[1] = static_cast<char>('0' + cc % 10);
        ymd[2] = text[yearAt];
        ymd[3] = text[yearAt + 1];
    }
    std::copy_n(text.data() + monthAt, 2, ymd + 4);
    std::copy_n(text.data() + dayAt, 2, ymd + 6);
    return true;
}

std::string DateTextFromYmd(std::string_view ymd) {
    // Runs for every date field of every record read: one short string, no other work.
    const auto at = [ymd](std::size_t i) { return i < ymd.size() ? ymd[i] : ' '; };
    bool blank = true;
    for (std::size_t i = 0; i < 8; ++i) blank = blank && at(i) == ' ';

    const FormatInfo& info = currentFormatInfo();
    const std::size_t yearFrom = dateSettings().centuryOn ? 0 : 2;
    char text[10];
    std::size_t n = 0;
    // Copies stored characters [from, to); a blank date keeps only the separators.
    const auto put = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) text[n++] = blank ? ' ' : at(i);
    };
    const auto separator = [&] { text[n++] = info.separator; };
    switch (info.order) {
        case Order::MonthDayYear:
            put(4, 6);
            separator();
            put(6, 8);
            separator();
            put(yearFrom, 4);
            break;
        case Order::YearMonthDay:
            put(yearFrom, 4);
            separator();
            put(4, 6);
            separator();
            put(6, 8);
            break;
        case Order::DayMonthYear:
            put(6, 8);
            separator();
            put(4, 6);
            separator();
            put(yearFrom, 4);
            break;
    }
    return std::string(text, n);
}

std::string NumberText(double value, int width, int decimals) {
    // Widths and decimals beyond a field's 255 characters make no sense; negative ones mean 0.
    constexpr int kMaxWidth = 255;
    width = width < 0 ? 0 : (width > kMaxWidth ? kMaxWidth : width);
    decimals = decimals < 0 ? 0 : (decimals > kMaxWidth ? kMaxWidth : decimals);

    const std::string digits = codec::fixedText(value, decimals);
    std::string text;
    if (digits.size() < static_cast<std::size_t>(width)) text.assign(width - digits.size(), ' ');
    text += digits;
    const char point = dateSettings().decimalChar;
    if (decimals != 0 && point != '.') {
        const std::size_t at = text.find('.');
        if (at != std::string::npos) text[at] = point;
    }
    return text;
}

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace qx
