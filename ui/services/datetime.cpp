#include "ui/services/datetime.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <optional>

#include "platform/clock.h"

namespace qx::ui {

namespace {

// ---- patterns from Qt's letters ------------------------------------------------------------

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// How many times `pattern[i]` repeats from i on.
qsizetype runLength(QStringView pattern, qsizetype i) {
    qsizetype n = 1;
    while (i + n < pattern.size() && pattern[i + n] == pattern[i]) ++n;
    return n;
}

// Appends one literal character of a Qt pattern so that the Windows pattern copies it: letters
// and quote marks go inside quotes, everything else (blanks, punctuation, "/" and ":", which
// the locale's separators then replace by themselves) stands as it is.
void appendLiteral(QString& out, QChar c) {
    if (c == u'"')
        out += u"'\"'";
    else if (c == u'\'')
        out += u"\"'\"";
    else if (isAsciiLetter(c))
        out += u'"' + QString(c) + u'"';
    else
        out += c;
}

// Quoted letters one by one ("\"d\"\"e\"") read badly; "\"de\"" says the same.
QString mergeQuotes(const QString& pattern) {
    QString merged = pattern;
    merged.replace(QStringLiteral("\"\""), QString());
    return merged;
}

// The Windows letters for a run of `n` Qt pattern letters `c`: empty for the time zone, which
// is left out, and nullopt when `c` is no pattern letter. Qt's am/pm letters are not runs and
// are handled on their own.
std::optional<QString> windowsField(QChar c, qsizetype n) {
    switch (c.unicode()) {
        case u'd':
            return QString(qMin<qsizetype>(n, 4), u'd');
        case u'M':
            return QString(qMin<qsizetype>(n, 4), u'm');
        case u'y':
            return QString(n <= 2 ? 2 : 4, u'y');
        case u'h':
        case u'H':
            return QString(n == 1 ? 1 : 2, u'h');
        case u'm':
            return QString(n == 1 ? 1 : 2, u'n');
        case u's':
            return QString(n == 1 ? 1 : 2, u's');
        case u'z':
            return QString(n == 1 ? 1 : 3, u'z');
        case u't':
            return QString();
        default:
            return std::nullopt;
    }
}

// Copies Qt's quoted text at `i` ('...', where '' stands for a quote mark, inside quotes and
// out) as literal characters; returns how many characters of the pattern it took.
qsizetype appendQtQuoted(QString& out, QStringView qt, qsizetype i) {
    if (i + 1 < qt.size() && qt[i + 1] == u'\'') {
        appendLiteral(out, u'\'');
        return 2;
    }
    qsizetype j = i + 1;
    for (; j < qt.size(); ++j) {
        if (qt[j] != u'\'') {
            appendLiteral(out, qt[j]);
        } else if (j + 1 < qt.size() && qt[j + 1] == u'\'') {
            appendLiteral(out, u'\'');
            ++j;
        } else {
            break;
        }
    }
    return qMin(j + 1, qt.size()) - i;
}

// The Windows form of a Qt date or time pattern. The time zone is dropped together with the
// blanks and brackets around it.
QString fromQtPattern(QStringView qt) {
    QString out;
    bool droppedZone = false;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        if (c == u'\'') {
            i += appendQtQuoted(out, qt, i);
        } else if (c == u'A' || c == u'a') {  // "AP", "ap", "A" or "a"
            out += QStringLiteral("am/pm");
            i += i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p') ? 2 : 1;
        } else {
            const qsizetype n = runLength(qt, i);
            if (const std::optional<QString> field = windowsField(c, n)) {
                out += *field;
                droppedZone = droppedZone || field->isEmpty();
            } else {
                for (qsizetype k = 0; k < n; ++k) appendLiteral(out, c);
            }
            i += n;
        }
    }
    if (droppedZone) {
        out.replace(QStringLiteral("()"), QString());
        out = out.simplified();
    }
    return mergeQuotes(out);
}

// The first separator of a Qt pattern: the first character outside quotes that is neither a
// letter, a blank nor an invisible mark (right-to-left marks sit around the slashes of some
// locales).
QChar firstSeparator(QStringView qt, QChar fallback) {
    bool quoted = false;
    for (const QChar c : qt) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetter() || c.isSpace() || c.category() == QChar::Other_Format) continue;
        return c;
    }
    return fallback;
}

// ---- formatting ----------------------------------------------------------------------------

bool startsWithNoCase(QStringView text, qsizetype at, QStringView what) {
    return text.mid(at).startsWith(what, Qt::CaseInsensitive);
}

// The length of the am/pm specifier at `at` ("am/pm", "a/p", "ampm"), or 0 when there is none.
qsizetype amPmLength(QStringView pattern, qsizetype at) {
    for (QStringView specifier : {u"am/pm", u"a/p", u"ampm"})
        if (startsWithNoCase(pattern, at, specifier)) return specifier.size();
    return 0;
}

// Whether the pattern has an am/pm specifier outside quotes.
bool hasAmPm(QStringView pattern) {
    QChar quote;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (amPmLength(pattern, i) > 0) {
            return true;
        }
    }
    return false;
}

QString number(int value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

class Formatter {
  public:
    Formatter(const QLocale& locale, QDate date, QTime time)
        : locale_(locale), date_(date), time_(time) {}

    QString format(QStringView pattern) {
        append(pattern, 0);
        return out_;
    }

  private:
    // Patterns within patterns (ddddd, t, c) go one level deep; the locale's patterns hold no
    // such letters, so a deeper one can only be a loop.
    static constexpr int kMaxDepth = 2;

    void append(QStringView pattern, int depth) {
        if (depth >= kMaxDepth) return;
        const bool twelveHour = hasAmPm(pattern);
        // Letters outside quotes, in upper case, m after h already turned into n.
        QChar lastToken;
        for (qsizetype i = 0; i < pattern.size();) {
            QChar token = pattern[i];
            if (isAsciiLetter(token)) {
                token = token.toUpper();
                if (token == u'M' && lastToken == u'H') token = u'N';
                lastToken = token;
            }
            i += appendToken(pattern, i, token, depth, twelveHour);
        }
    }

    // Writes what stands at `i` and returns how many characters of the pattern it took.
    qsizetype appendToken(QStringView pattern, qsizetype i, QChar token, int depth,
                          bool twelveHour) {
        const qsizetype n = runLength(pattern, i);
        switch (token.unicode()) {
            case u'Y':
                appendYear(n);
                return n;
            case u'M':
                appendMonth(n);
                return n;
            case u'D':
                appendDay(n, depth);
                return n;
            case u'H':
                appendHour(n, twelveHour);
                return n;
            case u'N':
                out_ += number(time_.minute(), n == 1 ? 1 : 2);
                return n;
            case u'S':
                out_ += number(time_.second(), n == 1 ? 1 : 2);
                return n;
            case u'Z':
                out_ += number(time_.msec(), n <= 2 ? 1 : 3);
                return n;
            case u'T':
                appendTime(n, depth);
                return n;
            case u'C':
                appendDateAndTime(depth);
                return n;
            case u'A':
                return appendAmPm(pattern, i);
            case u'/':
                out_ += DateSeparator(locale_);
                return 1;
            case u':':
                out_ += TimeSeparator(locale_);
                return 1;
            case u'\'':
            case u'"':
                return appendQuoted(pattern, i);
            default:
                out_ += pattern[i];
                return 1;
        }
    }

    // Text up to the matching quote mark, or to the end when there is none.
    qsizetype appendQuoted(QStringView pattern, qsizetype i) {
        qsizetype end = pattern.indexOf(pattern[i], i + 1);
        if (end < 0) end = pattern.size();
        out_ += pattern.mid(i + 1, end - i - 1);
        return qMin(end + 1, pattern.size()) - i;
    }

    void appendTime(qsizetype n, int depth) {
        append(n == 1 ? ShortTimePattern(locale_) : LongTimePattern(locale_), depth + 1);
    }

    void appendDateAndTime(int depth) {
        append(ShortDatePattern(locale_), depth + 1);
        if (time_ == QTime(0, 0)) return;
        out_ += u' ';
        append(LongTimePattern(locale_), depth + 1);
    }

    void appendYear(qsizetype n) {
        const int year = date_.year();
        out_ += n <= 2 ? number(((year % 100) + 100) % 100, 2) : number(year, 4);
    }

    void appendMonth(qsizetype n) {
        const int month = date_.month();
        if (n <= 2)
            out_ += number(month, static_cast<int>(n));
        else
            out_ += locale_.monthName(month, n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
    }

    void appendDay(qsizetype n, int depth) {
        switch (n) {
            case 1:
            case 2:
                out_ += number(date_.day(), static_cast<int>(n));
                break;
            case 3:
                out_ += locale_.dayName(date_.dayOfWeek(), QLocale::ShortFormat);
                break;
            case 4:
                out_ += locale_.dayName(date_.dayOfWeek(), QLocale::LongFormat);
                break;
            case 5:
                append(ShortDatePattern(locale_), depth + 1);
                break;
            default:
                append(LongDatePattern(locale_), depth + 1);
                break;
        }
    }

    void appendHour(qsizetype n, bool twelveHour) {
        int hour = time_.hour();
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out_ += number(hour, n == 1 ? 1 : 2);
    }

    // The locale's AM or PM text for am/pm and ampm; for a/p only its first letter, in the case
    // of the pattern's a. Any other a is copied.
    qsizetype appendAmPm(QStringView pattern, qsizetype i) {
        const qsizetype length = amPmLength(pattern, i);
        if (length == 0) {
            out_ += pattern[i];
            return 1;
        }
        const bool pm = time_.hour() >= 12;
        QString text = pm ? locale_.pmText() : locale_.amText();
        if (text.isEmpty()) text = pm ? QStringLiteral("PM") : QStringLiteral("AM");
        if (length != 3) {
            out_ += text;
        } else {
            const QChar initial = text.at(0);
            out_ += pattern[i].isLower() ? initial.toLower() : initial.toUpper();
        }
        return length;
    }

    const QLocale& locale_;
    QDate date_;
    QTime time_;
    QString out_;
};

// ---- parsing -------------------------------------------------------------------------------

struct Token {
    QString text;
    bool digits = false;
};

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isDateSeparator(QChar c) {
    return c.isSpace() || c == u'/' || c == u'-' || c == u'.' || c == u',';
}

// The runs of ASCII digits and of letters in `text`; nullopt when anything but date separators
// stands between them.
std::optional<QList<Token>> dateTokens(QStringView text, QChar localeSeparator) {
    QList<Token> tokens;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (isAsciiDigit(c) || c.isLetter()) {
            const bool digits = isAsciiDigit(c);
            qsizetype j = i;
            while (j < text.size() && (digits ? isAsciiDigit(text[j]) : text[j].isLetter())) ++j;
            tokens.append({text.mid(i, j - i).toString(), digits});
            i = j;
        } else if (isDateSeparator(c) || c == localeSeparator) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// The order of day, month and year in a Windows date pattern ("dmy", "mdy", "ymd" ...), and
// whether the month is spelt out and the day named.
struct DateOrder {
    QString fields;
    bool monthName = false;
    bool dayName = false;
};

DateOrder dateOrder(QStringView pattern) {
    DateOrder order;
    QChar quote;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            ++i;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            ++i;
            continue;
        }
        const QChar field = c.toLower();
        const qsizetype n = runLength(pattern, i);
        if (field == u'd' && n >= 3) {
            order.dayName = true;
        } else if ((field == u'd' || field == u'm' || field == u'y') &&
                   !order.fields.contains(field)) {
            order.fields += field;
            if (field == u'm' && n >= 3) order.monthName = true;
        }
        i += n;
    }
    if (order.fields.size() != 3) order = DateOrder{QStringLiteral("dmy"), false, false};
    return order;
}

// The month whose short or long name is `word` (a trailing abbreviation dot left out), or 0.
int monthOfName(const QString& word, const QLocale& locale) {
    for (int month = 1; month <= 12; ++month) {
        for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
            QString name = locale.monthName(month, format);
            if (name.endsWith(u'.')) name.chop(1);
            if (name.compare(word, Qt::CaseInsensitive) == 0) return month;
        }
    }
    return 0;
}

bool isDayName(const QString& word, const QLocale& locale) {
    for (int day = 1; day <= 7; ++day) {
        for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
            QString name = locale.dayName(day, format);
            if (name.endsWith(u'.')) name.chop(1);
            if (name.compare(word, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

// A two-digit year in the hundred years that start 50 years before the current one.
int widenYear(int twoDigits) {
    const int pivot = qx::platform::clock().localNow().year - 50;
    int year = pivot / 100 * 100 + twoDigits;
    if (year < pivot) year += 100;
    return year;
}

// Strips an AM or PM marker from the start or end of `text`: true and `pm` set when there was
// one. Longer texts are tried first, so "PM" is not read as a lone "P" before "M".
bool takeAmPm(QString& text, const QLocale& locale, bool& pm) {
    struct Marker {
        QString text;
        bool pm;
    };
    QList<Marker> markers = {{locale.amText(), false},      {locale.pmText(), true},
                             {QStringLiteral("AM"), false}, {QStringLiteral("PM"), true},
                             {QStringLiteral("A"), false},  {QStringLiteral("P"), true}};
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) {
        return a.text.size() > b.text.size();
    });
    for (const Marker& marker : markers) {
        if (marker.text.isEmpty()) continue;
        if (text.endsWith(marker.text, Qt::CaseInsensitive)) {
            text.chop(marker.text.size());
        } else if (text.startsWith(marker.text, Qt::CaseInsensitive)) {
            text.remove(0, marker.text.size());
        } else {
            continue;
        }
        text = text.trimmed();
        pm = marker.pm;
        return true;
    }
    return false;
}

// A number of one or two ASCII digits, else -1.
int smallNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 2) return -1;
    int value = 0;
    for (const QChar c : text) {
        if (!isAsciiDigit(c)) return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

QString FormatDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale) {
    if (!value.isValid()) return {};
    return Formatter(locale, value.date(), value.time()).format(pattern);
}

QString ShortDatePattern(const QLocale& locale) {
    return fromQtPattern(locale.dateFormat(QLocale::ShortFormat));
}

QString LongDatePattern(const QLocale& locale) {
    return fromQtPattern(locale.dateFormat(QLocale::LongFormat));
}

namespace {

// A Qt format as pieces: runs of one pattern letter (a field) and the text between them, quoted
// parts included (a literal).
struct FormatPiece {
    QString text;
    bool field = false;
    QChar letter;
};

QList<FormatPiece> formatPieces(const QString& format) {
    static const QString kLetters = QStringLiteral("dMyHhmszaApPt");
    QList<FormatPiece> pieces;
    const auto literal = [&pieces](QChar c) {
        if (pieces.isEmpty() || pieces.back().field) pieces.append(FormatPiece{});
        pieces.back().text += c;
    };
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') quoted = !quoted;
        if (quoted || c == u'\'' || !kLetters.contains(c)) {
            literal(c);
        } else if (!pieces.isEmpty() && pieces.back().field && pieces.back().letter == c) {
            pieces.back().text += c;
        } else {
            pieces.append(FormatPiece{QString(c), true, c});
        }
    }
    return pieces;
}

bool hasLetters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

}  // namespace

QString WithoutSeconds(const QString& qtTimeFormat) {
    QList<FormatPiece> pieces = formatPieces(qtTimeFormat);
    for (qsizetype i = 0; i < pieces.size();) {
        if (!pieces[i].field || (pieces[i].letter != u's' && pieces[i].letter != u'z')) {
            ++i;
            continue;
        }
        // In a format that names its units ("mm 'min' ss 's'") the unit after the seconds goes
        // with them; a word after a time written with separators ("HH:mm:ss 'Uhr'") stays.
        const bool unitsNamed = i > 0 && !pieces[i - 1].field && hasLetters(pieces[i - 1].text);
        if (unitsNamed && i + 1 < pieces.size() && !pieces[i + 1].field &&
            hasLetters(pieces[i + 1].text))
            pieces.removeAt(i + 1);
        pieces.removeAt(i);
        // So does the separator before them (":" in "mm:ss"), but not a unit of the minutes.
        if (i > 0 && !pieces[i - 1].field && !hasLetters(pieces[i - 1].text)) pieces.removeAt(--i);
    }
    QString out;
    for (const FormatPiece& p : pieces) out += p.text;
    return out.trimmed();
}

QString MinuteTimeEditFormat(const QLocale& locale) {
    return WithoutSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString FormatListDate(QDate date, const QLocale& locale) {
    return date.isValid() ? locale.toString(date, ShortDateEditFormat(locale)) : QString();
}

QString ShortDateEditFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString ShortTimePattern(const QLocale& locale) {
    return fromQtPattern(locale.timeFormat(QLocale::ShortFormat));
}

// Qt's long time differs from its short one by the seconds and the time zone; without the
// zone it is what Windows calls the long time.
QString LongTimePattern(const QLocale& locale) {
    return fromQtPattern(locale.timeFormat(QLocale::LongFormat));
}

QChar DateSeparator(const QLocale& locale) {
    return firstSeparator(locale.dateFormat(QLocale::ShortFormat), u'/');
}

QChar TimeSeparator(const QLocale& locale) {
    return firstSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
}

QString FormatShortDate(QDate date, const QLocale& locale) {
    if (!date.isValid()) return {};
    return Formatter(locale, date, QTime(0, 0)).format(ShortDatePattern(locale));
}

QString FormatLongTime(QTime time, const QLocale& locale) {
    if (!time.isValid()) return {};
    // The date is never shown; Windows' day zero stands in for it.
    return Formatter(locale, QDate(1899, 12, 30), time).format(LongTimePattern(locale));
}

QDate ParseShortDate(const QString& text, const QLocale& locale) {
    const std::optional<QList<Token>> tokens = dateTokens(text, DateSeparator(locale));
    if (!tokens) return {};
    const DateOrder order = dateOrder(ShortDatePattern(locale));
    int day = 0;
    int month = 0;
    int year = 0;
    qsizetype field = 0;
    for (const Token& token : *tokens) {
        if (!token.digits && order.dayName && isDayName(token.text, locale)) continue;
        if (field >= order.fields.size()) return {};
        const QChar wanted = order.fields.at(field);
        if (!token.digits) {
            if (wanted != u'm' || !order.monthName) return {};
            month = monthOfName(token.text, locale);
            if (month == 0) return {};
            ++field;
            continue;
        }
        const qsizetype length = token.text.size();
        if (wanted == u'y') {
            if (length != 2 && length != 4) return {};
            year = token.text.toInt();
            if (length == 2) year = widenYear(year);
        } else {
            const int value = smallNumber(token.text);
            if (value < 0) return {};
            (wanted == u'd' ? day : month) = value;
        }
        ++field;
    }
    if (field != order.fields.size()) return {};
    return QDate(year, month, day);
}

QTime ParseTime(const QString& text, const QLocale& locale) {
    QString rest = text.trimmed();
    bool pm = false;
    const bool marked = takeAmPm(rest, locale, pm);
    const QChar separator = TimeSeparator(locale);
    QList<int> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != u':' && rest[i] != u'.' && rest[i] != separator) continue;
        const int value = smallNumber(QStringView(rest).mid(start, i - start));
        if (value < 0) return {};
        parts.append(value);
        start = i + 1;
    }
    if (parts.size() > 3 || (parts.size() == 1 && !marked)) return {};
    int hour = parts.at(0);
    if (marked) {
        if (hour < 1 || hour > 12) return {};
        hour = hour % 12 + (pm ? 12 : 0);
    }
    const int minute = parts.size() > 1 ? parts.at(1) : 0;
    const int second = parts.size() > 2 ? parts.at(2) : 0;
    if (!QTime::isValid(hour, minute, second, 0)) return {};
    return QTime(hour, minute, second);
}

}  // namespace qx::ui
