#include "app/store/record_values.h"

#include "app/number_text.h"
#include "engine/dates.h"

namespace qx::app {

QString NoteTimeToText(const QTime& time) {
    return QString::number(time.hour()) + u':' + QString::number(time.minute());
}

QTime NoteTextToTime(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    long long hour = 0;
    long long minute = 0;
    if (colon < 0) {
        minute = TextInt(text.left(2));
    } else {
        hour = TextInt(text.left(colon));
        minute = TextInt(text.mid(colon + 1, 2));
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        throw BadTimeText("Invalid time: " + text.toStdString());
    return QTime(static_cast<int>(hour), static_cast<int>(minute));
}

std::string DateToFieldText(const QDate& date) {
    return DateFrom(date.year(), date.month(), date.day());
}

QDate ZeroDate() {
    return QDate(1899, 12, 30);
}

QDate DateOrToday(const std::string& text) {
    const QDate d = FieldTextToDate(text);
    return d == ZeroDate() ? QDate::currentDate() : d;
}

QTime TimeOrMidnight(const std::string& text) {
    try {
        return NoteTextToTime(QString::fromStdString(text));
    } catch (const BadTimeText&) {
        return QTime(0, 0);
    }
}

QDate NoteDateStamp(const std::string& stamp) {
    const QString text = QString::fromLatin1(stamp.data(), static_cast<qsizetype>(stamp.size()));
    const long long year = TextInt(text.left(4));
    const long long month = TextInt(text.mid(4, 2));
    const long long day = TextInt(text.right(2));
    if (!QDate::isValid(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)) ||
        year < 1 || year > 9999)
        return ZeroDate();
    return QDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

QDate FieldTextToDate(const std::string& text) {
    return NoteDateStamp(DateToYmd(text));
}

QColor ColorFromWin(long long value, const QColor& fallback) {
    if (value < 0 || value > 0xFFFFFF) return fallback;
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::int32_t WinFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}

}  // namespace qx::app
