#include "app/engine_start.h"

#include "engine/dates.h"
#include "engine/workarea.h"
#include "index/index.h"

namespace qx::app {

void StartEngine(const QLocale& locale) {
    InitEngine();
    InitIndexEngine();
    // Qt's short date pattern uses the same letters for day, month and year as the Windows one
    // the engine reads; the separator is the first character that is none of them.
    AppDateSettings& app = appDateSettings();
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    app.shortDatePattern = pattern.toStdString();
    for (const QChar c : pattern) {
        if (c != u'd' && c != u'M' && c != u'y' && c.unicode() < 0x80) {
            app.dateSeparator = static_cast<char>(c.unicode());
            break;
        }
    }
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    if (decimal.size() == 1 && decimal[0].unicode() < 0x80)
        app.decimalSeparator = static_cast<char>(decimal[0].unicode());
    if (group.size() == 1 && group[0].unicode() < 0x80)
        app.thousandSeparator = static_cast<char>(group[0].unicode());
    SyncDateSettings();
}

}  // namespace qx::app
