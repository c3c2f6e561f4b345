// Date text from outside (a typed date, a date field's stored characters, a filter's date
// literal): every date function must take any text, including text that is no date at all.
//
// Input layout: byte 0 chooses the date format and byte 1 the century setting and pivot; the rest
// is the text. Format values 9-15 are written straight into the setting, which the functions
// must treat as format 0 rather than index past their tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/dates.h"
#include "engine/error.h"

namespace {

void applySettings(std::uint8_t format, std::uint8_t flags) {
    qx::DateSettings& s = qx::dateSettings();
    s.centuryOn = (flags & 0x01) != 0;
    // Pivots from 1900 to 2027, the years a two-digit window is realistically anchored at.
    s.centuryPivot = 1900 + (flags >> 1);
    const int f = format & 0x0F;
    if (f <= 8)
        qx::SetDateFormat(f);
    else
        s.dateFormat = f;
}

void checkDate(std::string_view text) {
    std::string checked(text);
    if (!qx::CheckDate(checked)) return;
    // What CheckDate accepts it rewrites as date text, which converts to YYYYMMDD and back
    // unchanged.
    const std::string ymd = qx::DateToYmd(checked);
    if (ymd.size() != 8 || qx::DateTextFromYmd(ymd) != checked) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::InitDateSettings();
    qx::SetErrorReporting(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    applySettings(data[0], data[1]);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    checkDate(text);
    const std::string american = qx::ToAmericanDate(text);
    (void)qx::FromAmericanDate(american);
    (void)qx::FromAmericanDate(text);
    if (qx::DateToYmd(text).size() != 8) std::abort();
    const std::size_t shown = qx::DateTextFromYmd(text).size();
    if (shown != 8 && shown != 10) std::abort();
    const int dow = qx::DOW(text);
    if (dow < 0 || dow > 7) std::abort();
    (void)qx::CDOW(text);
    (void)qx::CMONTH(text);
    (void)qx::MONTH(text);
    (void)qx::DAY(text);
    (void)qx::YEAR(text);
    (void)qx::CenturyOf(text);
    (void)qx::DatePicture(data[0]);
    return 0;
}
