/*
 * Presents a record source as a sliding window of buffered rows and lets attached links show and
 * edit them. DataSet asks its derived class to move a cursor and read records into a ring of
 * buffers, then reports what changed through dataEvent. DataLink maps its own smaller window onto
 * that ring and keeps the active row in view. Field converts between typed bytes in the record and
 * text, numbers, dates or booleans. Moves, edits and inserts first settle a pending edit through
 * checkBrowseMode, and they need an open set. The cursor and the active row may differ, so code
 * that acts on a record calls updateCursorPos first.
 */
#include "dataset/dataset.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace qx::ds {
namespace {

// 1970-01-01 as a day count from 1899-12-30.
constexpr int kUnixEpochDay = 25569;
// Day counts beyond this (some 27000 years) are no dates.
constexpr double kMaxDayCount = 1e7;

// The result points into the caller's characters, so the text must outlive it. Blank or empty text
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    // isspace is undefined for negative values, which a plain char above 127 can be; hence the
    // cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Comparing the sizes first keeps std::equal from reading past the end of a shorter b.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

DatabaseError badValue(const Field& field, std::string_view text, const char* kind) {
    return DatabaseError("'" + std::string(text) + "' is not a valid " + kind +
                         " value for field '" + field.name() + "'");
}

DatabaseError badAccess(const Field& field, const char* kind) {
    return DatabaseError("Field '" + field.name() + "' cannot be accessed as " + kind);
}

// from_chars takes no plus sign.
std::string_view withoutPlus(std::string_view text) {
    // "+5" becomes "5". "+-5" keeps its plus, so that from_chars refuses it instead of reading -5,
    // and a lone "+" stays and is refused too.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    return text;
}

// The whole text must be a number that fits: "12a" stops at the a and "3000000000" overflows, and
// both throw. The message quotes the text as given, plus sign included.
std::int32_t parseInteger(const Field& field, std::string_view text) {
    const std::string_view digits = withoutPlus(text);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        throw badValue(field, text, "integer");
    }
    return value;
}

// from_chars ignores the locale, so the decimal sign is a point: "1.5" is read, while "1,5" stops
// at the comma and throws.
double parseFloat(const Field& field, std::string_view text) {
    const std::string_view digits = withoutPlus(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        throw badValue(field, text, "float");
    }
    return value;
}

// Takes the words in upper or lower case, among them the "True" and "False" that asString
// produces. Other text, digits included, throws.
bool parseBoolean(const Field& field, std::string_view text) {
    for (const char* yes : {"T", "TRUE", "Y", "YES"}) {
        if (equalsNoCase(text, yes)) return true;
    }
    for (const char* no : {"F", "FALSE", "N", "NO"}) {
        if (equalsNoCase(text, no)) return false;
    }
    throw badValue(field, text, "boolean");
}

// YYYY-MM-DD to a day count.
double parseDate(const Field& field, std::string_view text) {
    // Widths are not enforced, so "2024-1-5" reads the same as "2024-01-05". Month and day are
    // unsigned, for which from_chars takes no minus sign.
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    const auto number = [&](auto& value) {
        const auto r = std::from_chars(p, end, value);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        return true;
    };
    // Tests for the end before reading a character. It steps forward even over a wrong character,
    // which does no harm because the chain below then stops and throws.
    const auto dash = [&] { return p != end && *p++ == '-'; };
    if (!number(y) || !dash() || !number(m) || !dash() || !number(d) || p != end) {
        throw badValue(field, text, "date");
    }
    // Building the value checks nothing; ok() is what refuses month 13 or 2023-02-29. For
    // 1970-01-02 the calendar count is 1, and the result is 25570.
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m},
                                          std::chrono::day{d}};
    if (!ymd.ok()) throw badValue(field, text, "date");
    return static_cast<double>(std::chrono::sys_days{ymd}.time_since_epoch().count() +
                               kUnixEpochDay);
}

std::string formatDate(const Field& field, double value) {
    // The check must precede the cast below, since converting a NaN or a double too large for int
    // is undefined.
    if (!std::isfinite(value) || std::fabs(value) > kMaxDayCount) {
        throw DatabaseError("Field '" + field.name() + "' holds no valid date");
    }
    // Floor drops the time of day towards the earlier date on both sides of zero: 25569.75 gives
    // 1970-01-01, and -0.5 gives 1899-12-29, where a plain cast would give 1899-12-30.
    const auto days = static_cast<int>(std::floor(value)) - kUnixEpochDay;
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// Precision counts significant digits, not decimals: 1234567 with precision 3 gives "1.23e+06".
// With at most 17 digits the longest result is far below 64 characters, so the error code needs no
// look.
std::string formatFloat(double value, int precision) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                                 std::clamp(precision, 1, 17));
    return std::string(text, r.ptr);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t roundToInt32(const Field& field, double value) {
    const double rounded = std::round(value);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. The rounded value is tested: 2147483647.4 passes, 2147483647.5 does not.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max())) {
        throw DatabaseError("Value " + formatFloat(value, 15) + " is out of range for field '" +
                            field.name() + "'");
    }
    return static_cast<std::int32_t>(rounded);
}

// Runs `work`; `done` follows it also when `work` fails (the links must not keep showing rows
// that are gone), and the failure passes on.
template <class Work, class Done>
void thenAlways(Work&& work, Done&& done) {
    try {
        work();
    } catch (...) {
        // A second failure inside `done` is swallowed so that the caller sees the one from `work`,
        // which came first.
        try {
            done();
        } catch (...) {
        }
        throw;
    }
    // Stands outside the try, so a `done` that throws after a successful `work` is not run a
    // second time.
    done();
}

// SetKey is left out here, while DataSet::editing counts it; the links' editing flag follows this
// narrower test.
bool editingState(DataSetState state) {
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(DataSet& dataSet, std::string name, FieldType type, int size, int fieldNo,
             FieldKind kind)
    : dataSet_(dataSet),
      name_(std::move(name)),
      type_(type),
      size_(size),
      fieldNo_(fieldNo),
      kind_(kind) {}

// The number of bytes getData writes and setData reads. A String has one more for its terminator,
// a Memo is held as a 32-bit block number, Float and Date as a double, and Boolean as a 16-bit
// integer.
int Field::dataSize() const {
    switch (type_) {
        case FieldType::String:
            return size_ + 1;
        case FieldType::Integer:
        case FieldType::Memo:
            return 4;
        case FieldType::Float:
        case FieldType::Date:
            return 8;
        case FieldType::Boolean:
            return 2;
    }
    return 0;
}

// `dest` needs room for dataSize() bytes. A false result means that the field is null.
bool Field::getData(void* dest) const {
    return dataSet_.getFieldData(*this, dest);
}

// Data fields can be written while editing, inserting or setting a key; calculated ones also while
// they are being computed.
void Field::setData(const void* value) {
    const DataSetState state = dataSet_.state();
    const bool writable = state == DataSetState::Edit || state == DataSetState::Insert ||
                          state == DataSetState::SetKey ||
                          (calculated() && state == DataSetState::CalcFields);
    if (!writable) throw DatabaseError("Dataset not in edit or insert mode");
    // In CalcFields only a calculated field gets this far, so a read-only calculated field can
    // still be filled by its own computation.
    if (readOnly && state != DataSetState::CalcFields) {
        throw DatabaseError("Field '" + name_ + "' cannot be modified");
    }
    // Runs before anything is stored, so an onValidate handler that throws leaves the record
    // buffer as it was.
    validate();
    dataSet_.setFieldData(*this, value);
}

// Fetches the value into a scratch buffer and drops it; the answer of getData is all that counts.
bool Field::isNull() const {
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(dataSize()));
    return !getData(scratch.data());
}

void Field::validate() {
    if (onValidate) onValidate(*this);
}

// Called from DataSet::dataEvent on FieldChange, not from setData, so onChange depends on that
// event being raised.
void Field::changed() {
    if (onChange) onChange(*this);
}

// A null field gives empty text, whatever its type. To tell null from an empty string, ask isNull.
std::string Field::asString() const {
    switch (type_) {
        case FieldType::String: {
            std::vector<char> text(static_cast<std::size_t>(dataSize()), '\0');
            if (!getData(text.data())) return {};
            // Ends the text even if the stored value fills the whole buffer: a field of size 5 is
            // read into 6 bytes, and the sixth is set to zero.
            text.back() = '\0';
            return text.data();
        }
        case FieldType::Integer: {
            std::int32_t v = 0;
            return getData(&v) ? std::to_string(v) : std::string();
        }
        case FieldType::Float: {
            double v = 0;
            return getData(&v) ? formatFloat(v, precision) : std::string();
        }
        case FieldType::Boolean: {
            std::int16_t v = 0;
            if (!getData(&v)) return {};
            return v != 0 ? "True" : "False";
        }
        case FieldType::Date: {
            double v = 0;
            return getData(&v) ? formatDate(*this, v) : std::string();
        }
        case FieldType::Memo: {
            std::int32_t block = 0;
            // Reports merely that the field has a block; the memo's text is not read here.
            return getData(&block) ? "(MEMO)" : std::string();
        }
    }
    return {};
}

// Text for a String field is stored with its blanks and cut to the field's size: "Hamburg" in a
// field of size 4 becomes "Hamb". The other types ignore blanks at both ends.
void Field::setAsString(const std::string& text) {
    if (type_ == FieldType::String) {
        std::vector<char> value(static_cast<std::size_t>(dataSize()), '\0');
        std::memcpy(value.data(), text.data(),
                    std::min(text.size(), static_cast<std::size_t>(std::max(size_, 0))));
        setData(value.data());
        return;
    }
    // Tested before the empty case below, so that empty text does not clear a memo either.
    if (type_ == FieldType::Memo) {
        throw DatabaseError("Field '" + name_ + "' takes no text here");
    }
    const std::string_view t = trimmed(text);
    // Blank text clears a number, date or boolean. A String field has returned above and stores an
    // empty string instead.
    if (t.empty()) {
        clear();
        return;
    }
    switch (type_) {
        case FieldType::Integer: {
            const std::int32_t v = parseInteger(*this, t);
            setData(&v);
            break;
        }
        case FieldType::Float: {
            const double v = parseFloat(*this, t);
            setData(&v);
            break;
        }
        case FieldType::Boolean: {
            const std::int16_t v = parseBoolean(*this, t) ? 1 : 0;
            setData(&v);
            break;
        }
        case FieldType::Date: {
            const double v = parseDate(*this, t);
            setData(&v);
            break;
        }
        // Both types have returned or thrown above; the labels just complete the switch.
        case FieldType::String:
        case FieldType::Memo:
            break;
    }
}

// Null and blank text read as 0. Float rounds to the nearest integer and throws if that does not
// fit in 32 bits; text that is no integer throws too.
std::int32_t Field::asInteger() const {
    switch (type_) {
        case FieldType::Integer: {
            std::int32_t v = 0;
            return getData(&v) ? v : 0;
        }
        case FieldType::Float: {
            double v = 0;
            return getData(&v) ? roundToInt32(*this, v) : 0;
        }
        case FieldType::Boolean: {
            std::int16_t v = 0;
            return getData(&v) && v != 0 ? 1 : 0;
        }
        case FieldType::Date: {
            double v = 0;
            // Floor comes before the rounding, or an afternoon would count as the next day:
            // 45000.75 must give 45000, not 45001.
            return getData(&v) ? roundToInt32(*this, std::floor(v)) : 0;
        }
        case FieldType::String: {
            const std::string text = asString();
            const std::string_view t = trimmed(text);
            return t.empty() ? 0 : parseInteger(*this, t);
        }
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Integer");
}

// A Date takes the value as a day count, and a Boolean stores 1 for anything other than 0.
void Field::setAsInteger(std::int32_t value) {
    switch (type_) {
        case FieldType::Integer:
            setData(&value);
            return;
        case FieldType::Float:
        case FieldType::Date: {
            const double v = value;
            setData(&v);
            return;
        }
        case FieldType::Boolean: {
            const std::int16_t v = value != 0 ? 1 : 0;
            setData(&v);
            return;
        }
        case FieldType::String:
            setAsString(std::to_string(value));
            return;
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Integer");
}

// Null reads as 0 here as well, so a caller that must tell the two apart asks isNull.
double Field::asFloat() const {
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Boolean:
            return asInteger();
        case FieldType::Float:
        case FieldType::Date: {
            double v = 0;
            return getData(&v) ? v : 0;
        }
        case FieldType::String: {
            const std::string text = asString();
            const std::string_view t = trimmed(text);
            return t.empty() ? 0 : parseFloat(*this, t);
        }
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Float");
}

// An Integer field gets the nearest whole number or throws if it is out of range. A String gets
// the text that formatFloat makes with this field's precision, so digits beyond it are lost.
void Field::setAsFloat(double value) {
    switch (type_) {
        case FieldType::Float:
        case FieldType::Date:
            setData(&value);
            return;
        case FieldType::Integer:
            setAsInteger(roundToInt32(*this, value));
            return;
        case FieldType::Boolean:
            setAsInteger(value != 0 ? 1 : 0);
            return;
        case FieldType::String:
            setAsString(formatFloat(value, precision));
            return;
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Float");
}

bool Field::asBoolean() const {
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Boolean:
            return asInteger() != 0;
        case FieldType::Float:
            // Compares the float itself: 0.1 is true here, while asInteger would round it to 0 and
            // give false.
            return asFloat() != 0;
        case FieldType::String: {
            const std::string text = asString();
            const std::string_view t = trimmed(text);
            // Blank text and null are false; any other text has to be one of the words
            // parseBoolean knows.
            return !t.empty() && parseBoolean(*this, t);
        }
        case FieldType::Date:
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Boolean");
}

void Field::setAsBoolean(bool value) {
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Boolean:
            setAsInteger(value ? 1 : 0);
            return;
        case FieldType::Float:
            setAsFloat(value ? 1 : 0);
            return;
        case FieldType::String:
            // setAsString cuts the word to the field's size; a field of size 1 keeps "T" or "F",
            // which parseBoolean reads back.
            setAsString(value ? "True" : "False");
            return;
        case FieldType::Date:
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "Boolean");
}

// Values are day counts from 1899-12-30 with the time of day as the fraction. Text is read as
// YYYY-MM-DD, and blank text gives 0.
double Field::asDateTime() const {
    switch (type_) {
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Date:
            return asFloat();
        case FieldType::String: {
            const std::string text = asString();
            const std::string_view t = trimmed(text);
            return t.empty() ? 0 : parseDate(*this, t);
        }
        case FieldType::Boolean:
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "DateTime");
}

// Float and Date keep the time of day. Integer and String lose it: 45000.75 is stored as 45000 or
// as the text of that date.
void Field::setAsDateTime(double value) {
    switch (type_) {
        case FieldType::Float:
        case FieldType::Date:
            setData(&value);
            return;
        case FieldType::Integer:
            setAsInteger(roundToInt32(*this, std::floor(value)));
            return;
        case FieldType::String:
            setAsString(formatDate(*this, value));
            return;
        case FieldType::Boolean:
        case FieldType::Memo:
            break;
    }
    throw badAccess(*this, "DateTime");
}

// ---------------------------------------------------------------------------------------------
// DataLink

DataLink::~DataLink() {
    if (dataSet_ == nullptr) return;
    DataSet* dataSet = dataSet_;
    // Cleared first so that this link counts as inactive while removeLink resizes the ring and
    // sends events to the links that remain.
    dataSet_ = nullptr;
    try {
        dataSet->removeLink(this);
    } catch (...) {
        // The ring shrinks as far as it can; a fetch that fails here has no one to tell.
    }
}

void DataLink::setDataSet(DataSet* dataSet) {
    // Setting the same set again must do nothing; otherwise the link would be taken out and added
    // anew, with the ring resized twice.
    if (dataSet == dataSet_) return;
    // Taken before the change, because activeChanged is due when either the old or the new set is
    // open.
    const bool wasActive = active();
    if (dataSet_ != nullptr) {
        DataSet* old = dataSet_;
        dataSet_ = nullptr;
        old->removeLink(this);
    }
    firstRecord_ = 0;
    if (dataSet != nullptr) {
        // Set before addLink, which may enlarge the ring and send DataSetChange to this very link;
        // its updateRange needs the new set by then.
        dataSet_ = dataSet;
        dataSet->addLink(this);
    }
    updateRange();
    setEditing(active() && editingState(dataSet_->state()));
    if (wasActive || active()) activeChanged();
}

bool DataLink::active() const {
    return dataSet_ != nullptr && dataSet_->active();
}

// A window has at least one row. The ring follows the largest window of all links, so asking for
// fewer rows may leave it as it is.
void DataLink::setBufferCount(int count) {
    count = std::max(count, 1);
    if (count == bufferCount_) return;
    bufferCount_ = count;
    if (dataSet_ == nullptr) return;
    dataSet_->updateBufferCount();
    // The ring may not have changed (another link needs more rows), this window did.
    updateRange();
}

// Translates from ring rows to window rows: with active row 7 in the ring and the window starting
// at 3, the answer is 4.
int DataLink::activeRecord() const {
    return active() ? dataSet_->activeRecord() - firstRecord_ : 0;
}

// Moves just the active index. The cursor stays where it is and no event is sent; a row that is
// not buffered throws std::out_of_range.
void DataLink::setActiveRecord(int row) {
    if (!active()) throw DatabaseError("Cannot perform this operation on a closed dataset");
    dataSet_->setActiveRecord(firstRecord_ + row);
}

// The filled rows that fall into the window: 5 rows in the ring and a window of 10 starting at row
// 2 give 3.
int DataLink::recordCount() const {
    if (!active()) return 0;
    return std::clamp(dataSet_->bufferRecordCount() - firstRecord_, 0, bufferCount_);
}

// Returns false for a closed or read-only set where DataSet::edit would throw. The state is read
// again at the end, because edit on an empty set starts an insert and a handler may have changed
// it.
bool DataLink::edit() {
    if (!active()) return false;
    if (dataSet_->state() == DataSetState::Browse) {
        if (!dataSet_->canModify()) return false;
        dataSet_->edit();
    }
    return editingState(dataSet_->state());
}

void DataLink::updateRecord() {
    // While this is set, dataEvent does not pass field and record changes on to recordChanged. It
    // has to be cleared on failure as well, or the link would stay deaf to later changes.
    updating_ = true;
    try {
        updateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void DataLink::updateRange() {
    if (!active()) {
        firstRecord_ = 0;
        return;
    }
    const int active = dataSet_->activeRecord();
    // Moves the window by the least that shows the active row. With 5 rows from row 0 and active
    // row 7, the start is held within 3 to 7 and becomes 3.
    firstRecord_ = std::clamp(firstRecord_, active - bufferCount_ + 1, active);
    // Keeps the window inside the ring: 5 rows in a ring of 10 start at row 5 at the latest. The
    // active row stays visible, since it lies below the ring's end.
    firstRecord_ = std::clamp(firstRecord_, 0, std::max(0, dataSet_->bufferCount() - bufferCount_));
}

void DataLink::setEditing(bool on) {
    // Several events lead here, and the link hears of the editing state just when it really
    // changes.
    if (editing_ == on) return;
    editing_ = on;
    editingChanged();
}

void DataLink::dataEvent(DataEvent event, std::intptr_t info) {
    switch (event) {
        case DataEvent::FieldChange:
        case DataEvent::RecordChange:
            // A link writing its own edit (updateRecord) is not told of it.
            if (!updating_) recordChanged(reinterpret_cast<Field*>(info));
            break;
        case DataEvent::DataSetChange:
            updateRange();
            dataSetChanged();
            break;
        case DataEvent::DataSetScroll: {
            // The window moves with the records it shows as far as the active row allows.
            const int before = firstRecord_;
            // Rows the ring's records moved up, negative when they moved down, as moveBy counted
            // them.
            const int distance = static_cast<int>(info);
            firstRecord_ -= distance;
            updateRange();
            // Tells how far the view itself scrolled. With 4 rows from row 0 and the active row
            // going from 3 to 4 in the ring, distance is 0, the start becomes 1 and the link
            // scrolls by 1. If the active row is the last of 10 and two records are fetched, the
            // start goes from 6 to 4 and back to 6, and the link scrolls by 2.
            dataSetScrolled(distance + firstRecord_ - before);
            break;
        }
        case DataEvent::LayoutChange:
            updateRange();
            layoutChanged();
            break;
        case DataEvent::UpdateRecord:
            updateRecord();
            break;
        case DataEvent::UpdateState:
        case DataEvent::EditingChange:
            setEditing(active() && editingState(dataSet_->state()));
            break;
        case DataEvent::CheckBrowseMode:
            checkBrowseMode();
            break;
        case DataEvent::ActiveChange:
            // Window and editing flag are brought up to date before activeChanged, so that its
            // handler sees values that fit the new state.
            updateRange();
            setEditing(active() && editingState(dataSet_->state()));
            activeChanged();
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// DataSet: life

DataSet::DataSet() = default;

// Detaches the links by hand, so that a link that outlives the set finds a null pointer in its own
// destructor and does not call back. No link handler runs here.
DataSet::~DataSet() {
    for (DataLink* link : links_) {
        link->dataSet_ = nullptr;
        link->firstRecord_ = 0;
        link->editing_ = false;
    }
}

void DataSet::open() {
    // A failure here or in the hook that follows changes nothing, since both stand before the try.
    checkInactive();
    doBeforeOpen();
    try {
        internalOpen();
        // Browse without telling the links yet: they learn of it with ActiveChange.
        state_ = DataSetState::Browse;
        modified_ = false;
        // Needs the state set above, because setBufferCount returns at once on an inactive set. It
        // allocates the ring but fetches no rows.
        updateBufferCount();
        clearBuffers();
        internalFirst();
        if (getNextRecord()) getNextRecords();
        // The first fetched row goes through activateBuffers, which clears this flag, so it is set
        // again after the fetch.
        bof_ = true;
    } catch (...) {
        state_ = DataSetState::Inactive;
        try {
            // internalOpen may have failed before it had a cursor, so the cursor is closed only if
            // there is one. Errors during this cleanup give way to the one that stopped the open.
            if (isCursorOpen()) internalClose();
        } catch (...) {
        }
        freeBuffers();
        clearBuffers();
        destroyFields();
        throw;
    }
    dataEvent(DataEvent::ActiveChange);
    doAfterOpen();
}

void DataSet::close() {
    if (!active()) return;
    // The last point at which an edit can still be posted: from here on it is dropped with its
    // buffer, because close does not call checkBrowseMode.
    doBeforeClose();
    state_ = DataSetState::Inactive;
    modified_ = false;
    calcBuffer_ = nullptr;
    freeFieldBuffers();
    clearBuffers();
    // The buffers are freed even if internalClose fails, so that the next open starts from a ring
    // of size 0 and allocates anew.
    thenAlways([&] { internalClose(); }, [&] { freeBuffers(); });
    dataEvent(DataEvent::ActiveChange);
    doAfterClose();
}

void DataSet::setActive(bool on) {
    if (on == active()) return;
    if (on) {
        open();
    } else {
        close();
    }
}

void DataSet::checkActive() const {
    if (!active()) throw DatabaseError("Cannot perform this operation on a closed dataset");
}

void DataSet::checkInactive() const {
    if (active()) throw DatabaseError("Cannot perform this operation on an open dataset");
}

bool DataSet::isEmpty() const {
    return recordCount_ == 0;
}

// Wider than editingState: post, cancel and updateRecord also work while a key is being set.
bool DataSet::editing() const {
    return editingState(state_) || state_ == DataSetState::SetKey;
}

void DataSet::setState(DataSetState state) {
    if (state == state_) return;
    state_ = state;
    // Each real change of state starts with an unmodified record; post and cancel rely on this to
    // clear the flag.
    modified_ = false;
    dataEvent(DataEvent::UpdateState);
}

// ---------------------------------------------------------------------------------------------
// DataSet: the ring of buffers

void DataSet::freeBuffers() {
    for (RecordBuffer& buffer : buffers_) freeRecordBuffer(buffer);
    buffers_.clear();
    bufferCount_ = 0;
}

// The largest window decides, with one row at the least: links of 5 and 12 rows make a ring of 12.
void DataSet::updateBufferCount() {
    int count = 1;
    for (const DataLink* link : links_) count = std::max(count, link->bufferCount_);
    setBufferCount(count);
}

// The ring holds one buffer more than its rows. The extra one at index recordCount_ receives the
// next record read, so a failed read does not damage a row on show.
void DataSet::setBufferCount(int count) {
    if (!active()) return;  // the ring is made at open
    count = std::max(count, 1);
    if (count == bufferCount_) return;
    const bool filled = !buffers_.empty();

    if (count > bufferCount_) {
        // New buffers are gathered aside, so that a failed allocation can free them and leave the
        // ring as it was.
        std::vector<RecordBuffer> added;
        try {
            // Going from 4 rows to 10 means going from 5 buffers to 11, so 6 are added.
            while (buffers_.size() + added.size() < static_cast<std::size_t>(count) + 1) {
                added.push_back(allocRecordBuffer());
            }
        } catch (...) {
            for (RecordBuffer& buffer : added) freeRecordBuffer(buffer);
            throw;
        }
        // Every buffer past the filled rows is free, so the new ones may go anywhere there.
        buffers_.insert(buffers_.end(), added.begin(), added.end());
        bufferCount_ = count;
        // The ring was just made by open, which fetches the rows and tells the links itself.
        if (!filled) return;
        if (recordCount_ > 0) {
            // Rows below come first; rows above fill what is left near the end of the set. The
            // links are told even if a read fails, as some rows may have arrived already.
            thenAlways(
                [&] {
                    getNextRecords();
                    getPriorRecords();
                },
                [&] { dataEvent(DataEvent::DataSetChange); });
            return;
        }
    } else {
        if (recordCount_ > count) {
            // Rows above go as far as needed to keep the active row, then rows at the end.
            const int dropTop = std::max(0, activeRecord_ - (count - 1));
            for (int i = 0; i < dropTop; ++i) {
                // Turns the top row into the last filled place, which the next line then counts as
                // free. With 10 rows, active row 6 and a new size of 3, four rows go this way and
                // the active row becomes 2.
                moveBuffer(0, recordCount_ - 1);
                --recordCount_;
                --activeRecord_;
            }
            if (dropTop > 0) bof_ = false;
            if (recordCount_ > count) {
                recordCount_ = count;
                // Rows below were cut off, so the ring no longer reaches the end of the set.
                eof_ = false;
            }
            // currentRecord_ may name a row that is gone; the cursor has to be placed again before
            // its next use.
            cursorPosChanged();
        }
        // At most `count` rows are filled by now, so the buffers taken from the back are free
        // ones.
        while (buffers_.size() > static_cast<std::size_t>(count) + 1) {
            RecordBuffer buffer = buffers_.back();
            buffers_.pop_back();
            freeRecordBuffer(buffer);
        }
        bufferCount_ = count;
    }
    dataEvent(DataEvent::DataSetChange);
}

void DataSet::addLink(DataLink* link) {
    // Listed before the resize, so that its window counts and it hears of the rows fetched for it.
    links_.push_back(link);
    updateBufferCount();
}

void DataSet::removeLink(DataLink* link) {
    // Taken out before the resize, so that its window no longer counts and a departing link gets
    // no events.
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    updateBufferCount();
}

// Rotates the handles, not the record contents. currentRecord_ follows the buffer it named, but
// activeRecord_ does not, so callers adjust that themselves.
void DataSet::moveBuffer(int from, int to) {
    if (from == to) return;
    const auto at = [&](int i) { return buffers_.begin() + i; };
    if (from < to) {
        // Moving 0 to 4 turns A B C D E into B C D E A; a cursor on C goes from index 2 to 1.
        std::rotate(at(from), at(from + 1), at(to + 1));
        if (currentRecord_ == from) {
            currentRecord_ = to;
        } else if (currentRecord_ > from && currentRecord_ <= to) {
            --currentRecord_;
        }
    } else {
        // Moving 3 to 0 turns A B C D into D A B C; a cursor on B goes from index 1 to 2.
        std::rotate(at(to), at(from), at(from + 1));
        if (currentRecord_ == from) {
            currentRecord_ = to;
        } else if (currentRecord_ >= to && currentRecord_ < from) {
            ++currentRecord_;
        }
    }
}

// Forgets the rows but keeps the buffers. The index -1 says that the cursor stands on no buffered
// row, so the next setCurrentRecord really moves it.
void DataSet::clearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

// Makes the buffer at index 0 the one filled row; callers must already have put the record there.
void DataSet::activateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Moves the cursor to a filled row unless it is known to be there. `index` must name a buffer in
// the ring.
void DataSet::setCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    const RecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
    switch (getBookmarkFlag(buffer)) {
        case BookmarkFlag::Current:
        // An inserted row carries the bookmark of the record it was inserted before, so going to
        // it means going to that record.
        case BookmarkFlag::Inserted:
            internalSetToRecord(buffer);
            break;
        case BookmarkFlag::Bof:
            internalFirst();
            break;
        case BookmarkFlag::Eof:
            internalLast();
            break;
    }
    currentRecord_ = index;
}

void DataSet::updateCursorPos() {
    if (recordCount_ > 0) setCurrentRecord(activeRecord_);
}

bool DataSet::getNextRecord() {
    GetMode mode = GetMode::Next;
    if (recordCount_ > 0) {
        // GetMode::Next is relative to the cursor, so the cursor must first stand on the bottom
        // row.
        setCurrentRecord(recordCount_ - 1);
        // A new row at the bottom stands where its record was: the cursor is on that record,
        // which belongs below the new row (it fell off the full ring at insert).
        if (state_ == DataSetState::Insert && currentRecord_ == activeRecord_ &&
            getBookmarkFlag(buffers_[static_cast<std::size_t>(activeRecord_)]) ==
                BookmarkFlag::Inserted) {
            mode = GetMode::Current;
        }
    }
    if (getRecord(buffers_[static_cast<std::size_t>(recordCount_)], mode, true) != GetResult::Ok) {
        // A failed read may have taken the cursor off the row, so its position counts as unknown.
        cursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        activateBuffers();
    } else if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else {
        // With three rows r1 r2 r3 and r4 read into the spare, this gives r2 r3 r4 with r1 as the
        // new spare. activeRecord_ keeps its index and so names the next record; moveBy relies on
        // that.
        moveBuffer(0, recordCount_);  // full: the top row falls off
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

bool DataSet::getPriorRecord() {
    // GetMode::Prior is relative to the cursor, so the cursor must first stand on the top row.
    if (recordCount_ > 0) setCurrentRecord(0);
    if (getRecord(buffers_[static_cast<std::size_t>(recordCount_)], GetMode::Prior, true) !=
        GetResult::Ok) {
        cursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        activateBuffers();
    } else {
        // The record was read into the spare at the end and belongs on top. With room left, the
        // active row moves down with the others; in a full ring its index stays and names the
        // record before.
        moveBuffer(recordCount_, 0);  // full: the bottom row falls off
        if (recordCount_ < bufferCount_) {
            ++recordCount_;
            ++activeRecord_;
        }
    }
    currentRecord_ = 0;
    return true;
}

// Fills the free rows below until the ring is full or a read fails. The active row keeps its
// index.
int DataSet::getNextRecords() {
    int fetched = 0;
    while (recordCount_ < bufferCount_ && getNextRecord()) ++fetched;
    return fetched;
}

// Fills the free rows above; each one pushes the active row down by one, so the same record stays
// active.
int DataSet::getPriorRecords() {
    int fetched = 0;
    while (recordCount_ < bufferCount_ && getPriorRecord()) ++fetched;
    return fetched;
}

RecordBuffer DataSet::activeBuffer() const {
    if (buffers_.empty() || recordCount_ == 0) return nullptr;
    return buffers_[static_cast<std::size_t>(activeRecord_)];
}

void DataSet::setActiveRecord(int index) {
    if (index < 0 || index >= recordCount_) {
        throw std::out_of_range("Row " + std::to_string(index) + " is not buffered");
    }
    activeRecord_ = index;
}

// ---------------------------------------------------------------------------------------------
// DataSet: moving

void DataSet::first() {
    // Settles a pending edit while its row is still buffered. If that throws, the set has not
    // moved.
    checkBrowseMode();
    doBeforeScroll();
    thenAlways(
        [&] {
            // With no rows left, getNextRecord reads from where internalFirst puts the cursor
            // instead of going back to an old row.
            clearBuffers();
            internalFirst();
            if (getNextRecord()) getNextRecords();
        },
        [&] {
            // activateBuffers has cleared the flag, so it is set after the fetch.
            bof_ = true;
            dataEvent(DataEvent::DataSetChange);
        });
    doAfterScroll();
}

void DataSet::last() {
    checkBrowseMode();
    doBeforeScroll();
    thenAlways(
        [&] {
            clearBuffers();
            internalLast();
            // The last record is fetched as row 0 and pushed down by the ones before it: in a full
            // ring of 5 it ends as active row 4.
            if (getPriorRecord()) getPriorRecords();
        },
        [&] {
            eof_ = true;
            dataEvent(DataEvent::DataSetChange);
        });
    doAfterScroll();
}

// Returns the signed number of rows really moved, which is smaller in size than `n` when an end is
// reached.
int DataSet::moveBy(int n) {
    if (n == 0) return 0;
    checkBrowseMode();
    doBeforeScroll();
    int moved = 0;
    // At the end it would move towards, nothing is read, but the scroll hooks still run and 0 is
    // returned.
    if ((n > 0 && !eof_) || (n < 0 && !bof_)) {
        // Standing on the last record does not set eof_; that takes a failed read beyond it. The
        // same goes for bof_ and the first record.
        bof_ = false;
        eof_ = false;
        const int oldCount = recordCount_;
        int distance = 0;  // rows the ring's records moved up
        thenAlways(
            [&] {
                for (; n > 0; --n) {
                    if (activeRecord_ < recordCount_ - 1) {
                        ++activeRecord_;
                    } else {
                        const int before = recordCount_;
                        if (!getNextRecord()) {
                            eof_ = true;
                            break;
                        }
                        // An unchanged count means that the ring was full and its top row fell
                        // off. With 3 full rows and active row 1, moving by 3 takes one step
                        // inside the ring and two that shift it, so distance is 2.
                        if (recordCount_ == before) ++distance;
                        activeRecord_ = recordCount_ - 1;
                    }
                    ++moved;
                }
                for (; n < 0; ++n) {
                    if (activeRecord_ > 0) {
                        --activeRecord_;
                    } else {
                        const int before = recordCount_;
                        if (!getPriorRecord()) {
                            bof_ = true;
                            break;
                        }
                        if (recordCount_ == before) --distance;
                        // With room in the ring, getPriorRecord has pushed the active row down to
                        // 1; the new top row is the one wanted.
                        activeRecord_ = 0;
                    }
                    --moved;
                }
            },
            [&] {
                // A changed number of rows needs a full update. Otherwise the links can scroll, by
                // 0 if just the active row moved.
                if (recordCount_ != oldCount) {
                    dataEvent(DataEvent::DataSetChange);
                } else {
                    dataEvent(DataEvent::DataSetScroll, distance);
                }
            });
    }
    doAfterScroll();
    return moved;
}

void DataSet::resync(bool exact, bool center) {
    checkActive();
    const RecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    // The cursor is taken where it really stands, not where a row says it is: after a post or
    // delete the rows are out of date.
    cursorPosChanged();
    if (exact) {
        if (getRecord(spare, GetMode::Current, true) != GetResult::Ok) {
            throw DatabaseError("Record not found");
        }
    } else if (getRecord(spare, GetMode::Current, false) != GetResult::Ok &&
               getRecord(spare, GetMode::Next, false) != GetResult::Ok &&
               getRecord(spare, GetMode::Prior, false) != GetResult::Ok) {
        // Nothing at the cursor, after it or before it: the set counts as empty.
        clearBuffers();
        dataEvent(DataEvent::DataSetChange);
        return;
    }
    // The number of rows wanted above the record: 5 of 11 when centred, otherwise as many as
    // before, so that the active row keeps its place in the window.
    int count = center ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
    // Has to come before activateBuffers, which resets the recordCount_ that locates the spare
    // buffer.
    moveBuffer(recordCount_, 0);
    activateBuffers();
    thenAlways(
        [&] {
            while (count > 0 && getPriorRecord()) --count;
            // The space below is filled next; near the end of the set some stays free, and the
            // last call fills it from above.
            getNextRecords();
            getPriorRecords();
        },
        [&] { dataEvent(DataEvent::DataSetChange); });
}

Bookmark DataSet::bookmark() {
    const RecordBuffer buffer = activeBuffer();
    // A new row holds the bookmark of its neighbour or none, so it gives an empty bookmark rather
    // than a misleading one.
    if (buffer == nullptr || getBookmarkFlag(buffer) != BookmarkFlag::Current) return {};
    return getBookmarkData(buffer);
}

void DataSet::gotoBookmark(const Bookmark& b) {
    checkBrowseMode();
    // Tested after the pending edit is settled, since posting can change the records that the
    // bookmark refers to.
    if (!bookmarkValid(b)) throw DatabaseError("Invalid bookmark");
    doBeforeScroll();
    internalGotoBookmark(b);
    // Not exact, so a neighbouring record is shown if the marked one cannot be read.
    resync(false, true);
    doAfterScroll();
}

// ---------------------------------------------------------------------------------------------
// DataSet: editing

void DataSet::checkBrowseMode() {
    // On return without an exception, no edit or insert is left pending unless a handler started
    // one. A SetKey state is not touched.
    checkActive();
    dataEvent(DataEvent::CheckBrowseMode);
    if (editingState(state_)) {
        // The links write their pending input first, and that can set modified_, so the flag is
        // tested afterwards. An untouched new row is cancelled and vanishes.
        updateRecord();
        if (modified_) {
            post();
        } else {
            cancel();
        }
    }
}

void DataSet::updateRecord() {
    if (!editing()) throw DatabaseError("Dataset not in edit or insert mode");
    dataEvent(DataEvent::UpdateRecord);
}

void DataSet::edit() {
    if (editingState(state_)) return;
    // There is no record to edit in an empty set, so editing it starts a new one.
    if (recordCount_ == 0) {
        insert();
        return;
    }
    checkBrowseMode();
    if (!canModify()) throw DatabaseError("Cannot modify a read-only dataset");
    doBeforeEdit();
    // internalEdit works on the record under the cursor, which fetching may have left on another
    // row.
    updateCursorPos();
    internalEdit();
    if (hasCalculatedFields()) calculateFields(activeBuffer());
    setState(DataSetState::Edit);
    dataEvent(DataEvent::RecordChange);
    doAfterEdit();
}

void DataSet::beginInsertAppend() {
    checkBrowseMode();
    if (!canModify()) throw DatabaseError("Cannot modify a read-only dataset");
    doBeforeInsert();
    doBeforeScroll();
}

void DataSet::initNewRecord(RecordBuffer buffer, BookmarkFlag flag, const Bookmark& mark) {
    internalInitRecord(buffer);
    clearCalcFields(buffer);
    setBookmarkFlag(buffer, flag);
    // Rows flagged Bof or Eof need no bookmark: setCurrentRecord finds their place with
    // internalFirst or internalLast.
    if (flag == BookmarkFlag::Inserted) setBookmarkData(buffer, mark);
}

void DataSet::abandonNewRecord() {
    // Back to where the new row stood, and the rows as they are there.
    cursorPosChanged();
    // The new row is still in the ring, and its flag leads the cursor back to the place.
    updateCursorPos();
    resync();
}

void DataSet::endInsertAppend() {
    setState(DataSetState::Insert);
    try {
        doOnNewRecord();
    } catch (...) {
        try {
            // A failing onNewRecord handler takes the new row back, and its own error is the one
            // passed on.
            cancel();
        } catch (...) {
        }
        throw;
    }
    // Defaults filled in by onNewRecord do not count as changes, so leaving the row untouched
    // still cancels it.
    modified_ = false;
    dataEvent(DataEvent::DataSetChange);
    doAfterInsert();
    doAfterScroll();
}

void DataSet::insert() {
    beginInsertAppend();
    Bookmark mark;
    const bool onRecord = recordCount_ > 0;
    if (onRecord) {
        updateCursorPos();
        // Read before the rows shift, while this index still names the record that the new row
        // goes in front of.
        mark = getBookmarkData(buffers_[static_cast<std::size_t>(activeRecord_)]);
    }
    // The free buffer becomes the active row; the rows from there down move one lower.
    moveBuffer(recordCount_, activeRecord_);
    initNewRecord(buffers_[static_cast<std::size_t>(activeRecord_)],
                  onRecord ? BookmarkFlag::Inserted : BookmarkFlag::Bof, mark);
    // A full ring keeps its count: r1 r2 r3 with active row 1 has become r1 new r2, and r3 now
    // lies in the spare buffer.
    if (recordCount_ < bufferCount_) ++recordCount_;
    try {
        internalInsert();
    } catch (...) {
        try {
            // The rows have already shifted, so a failed internalInsert needs them read again.
            abandonNewRecord();
        } catch (...) {
        }
        throw;
    }
    endInsertAppend();
}

void DataSet::append() {
    beginInsertAppend();
    clearBuffers();
    // The Eof flag makes getPriorRecords start from the end of the set, as setCurrentRecord
    // answers it with internalLast.
    initNewRecord(buffers_[0], BookmarkFlag::Eof, {});
    recordCount_ = 1;
    bof_ = false;
    try {
        getPriorRecords();  // the last records above the new row
        // Fetching the rows above left the cursor on the top one; the insert needs it back at the
        // end.
        internalLast();
        currentRecord_ = activeRecord_;
        internalInsert();
    } catch (...) {
        try {
            abandonNewRecord();
        } catch (...) {
        }
        throw;
    }
    endInsertAppend();
}

void DataSet::post() {
    if (!editing()) return;
    updateRecord();
    dataEvent(DataEvent::CheckBrowseMode);
    // The links have written their input by now, so the hook sees the final values and can stop
    // the post by throwing.
    doBeforePost();
    if (state_ == DataSetState::Edit) updateCursorPos();
    // If this throws, the state is still Edit or Insert, and the input is kept for another try.
    internalPost();
    freeFieldBuffers();
    setState(DataSetState::Browse);
    // The rows are read again around the place where internalPost left the cursor.
    resync();
    doAfterPost();
}

void DataSet::cancel() {
    if (!editing()) return;
    dataEvent(DataEvent::CheckBrowseMode);
    doBeforeCancel();
    // A new row: the cursor goes back to where it stood (the record it was inserted before,
    // or an end of the set), whatever the derived class did with the cursor meanwhile.
    if (state_ != DataSetState::Edit) cursorPosChanged();
    updateCursorPos();
    internalCancel();
    freeFieldBuffers();
    // Comes before resync, because getNextRecord treats a new row at the bottom specially while
    // the state is Insert.
    setState(DataSetState::Browse);
    resync();
    doAfterCancel();
}

void DataSet::deleteRecord() {
    checkActive();
    // A new row is not stored yet, so deleting it means cancelling it.
    if (state_ == DataSetState::Insert || state_ == DataSetState::SetKey) {
        cancel();
        return;
    }
    if (recordCount_ == 0) {
        throw DatabaseError("Cannot perform this operation on an empty dataset");
    }
    // An edit of the record is not posted first, since the record is about to go.
    dataEvent(DataEvent::CheckBrowseMode);
    doBeforeDelete();
    doBeforeScroll();
    updateCursorPos();
    internalDelete();
    freeFieldBuffers();
    setState(DataSetState::Browse);
    // The record after the deleted one takes its place; if there is none, the one before it does,
    // and failing that the set is empty.
    resync();
    doAfterDelete();
    doAfterScroll();
}

void DataSet::refresh() {
    checkBrowseMode();
    // resync starts from the cursor, so it must stand on the active row for that row to stay
    // active.
    updateCursorPos();
    internalRefresh();
    resync();
}

// ---------------------------------------------------------------------------------------------
// DataSet: controls and events

void DataSet::disableControls() {
    // Calls nest; the outermost one notes the state that enableControls later compares with.
    if (disableCount_++ == 0) disableState_ = state_;
}

void DataSet::enableControls() {
    // A surplus call is ignored, and inner calls just count down.
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    const bool wasActive = disableState_ != DataSetState::Inactive;
    // The links get the net change instead of the events they missed: opening or closing first,
    // then the state, then one update of the rows.
    if (wasActive != active()) dataEvent(DataEvent::ActiveChange);
    if (disableState_ != state_) dataEvent(DataEvent::UpdateState);
    if (wasActive && active()) dataEvent(DataEvent::DataSetChange);
}

void DataSet::dataEvent(DataEvent event, std::intptr_t info) {
    if (event == DataEvent::FieldChange) {
        Field* field = reinterpret_cast<Field*>(info);
        const bool calculating = state_ == DataSetState::CalcFields;
        // Calculated values are not part of the stored record, so a change to them does not call
        // for a post.
        if (!calculating && (field == nullptr || !field->calculated())) modified_ = true;
        // Comes before the disableCount_ test, so onChange handlers run even while the controls
        // are disabled.
        if (field != nullptr) field->changed();
        if (calculating) return;  // a buffer being fetched, not the rows the links show
    }
    if (disableCount_ > 0) return;
    // A link may detach links (itself included) while it is told.
    const std::vector<DataLink*> links = links_;
    for (DataLink* link : links) {
        // Looks the link up again before using it, because an earlier link's handler may have
        // destroyed it.
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) {
            link->dataEvent(event, info);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// DataSet: fields

std::unique_ptr<Field> DataSet::createField(const FieldDef& def) {
    return std::make_unique<Field>(*this, def.name, def.type, def.size, def.fieldNo);
}

void DataSet::createFields() {
    const bool haveDataFields = std::any_of(
        fields_.begin(), fields_.end(), [](const auto& f) { return f->kind() == FieldKind::Data; });
    // Data fields that were set up before the open are kept, and then none are made from the
    // definitions.
    if (!haveDataFields) {
        std::vector<std::unique_ptr<Field>> made;
        for (const FieldDef& def : fieldDefs_) {
            // fields_ holds no data field here, so a clash found is with a field added before the
            // open. Throwing leaves fields_ unchanged, as the new ones are still in `made`.
            if (findField(def.name) != nullptr) {
                throw DatabaseError("Duplicate field name '" + def.name + "'");
            }
            made.push_back(createField(def));
        }
        // The table's fields come first, the calculated ones after them.
        fields_.insert(fields_.begin(), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
        defaultFields_ = true;
    }
    int offset = 0;
    for (const auto& field : fields_) {
        if (!field->calculated()) continue;
        field->setOffset(offset);
        // One byte goes with the value of each calculated field: an Integer and a String of size
        // 10 get offsets 0 and 5, and 17 bytes in all.
        offset += 1 + field->dataSize();
    }
    calcFieldsSize_ = offset;
}

void DataSet::destroyFields() {
    // Removes just the data fields that createFields made; pointers to them are invalid
    // afterwards.
    if (!defaultFields_) return;
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [](const auto& f) { return f->kind() == FieldKind::Data; }),
                  fields_.end());
    defaultFields_ = false;
}

// Ignores case, returns the first match and gives null if there is none.
Field* DataSet::findField(const std::string& name) const {
    for (const auto& field : fields_) {
        if (equalsNoCase(field->name(), name)) return field.get();
    }
    return nullptr;
}

Field& DataSet::fieldByName(const std::string& name) const {
    Field* field = findField(name);
    if (field == nullptr) throw DatabaseError("Field '" + name + "' not found");
    return *field;
}

Field& DataSet::addCalculatedField(const std::string& name, FieldType type, int size) {
    // The offsets are laid out by createFields, so a field cannot join while the set is open.
    checkInactive();
    if (findField(name) != nullptr) throw DatabaseError("Duplicate field name '" + name + "'");
    fields_.push_back(std::make_unique<Field>(*this, name, type, size, 0, FieldKind::Calculated));
    // The reference survives later additions, because the list holds pointers and the field itself
    // does not move.
    return *fields_.back();
}

bool DataSet::hasCalculatedFields() const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [](const auto& f) { return f->calculated(); });
}

// May run in the middle of a fetch or an edit, so the previous state and buffer are saved and put
// back, also when the handler throws.
void DataSet::calculateFields(RecordBuffer buffer) {
    if (!hasCalculatedFields() && !onCalcFields) return;
    const DataSetState state = state_;
    const RecordBuffer calcBuffer = calcBuffer_;
    // CalcFields without UpdateState: the links have nothing to do with it.
    state_ = DataSetState::CalcFields;
    calcBuffer_ = buffer;
    const auto restore = [&] {
        state_ = state;
        calcBuffer_ = calcBuffer;
    };
    try {
        // Starts from cleared values, since the buffer may have held another record before.
        clearCalcFields(buffer);
        if (onCalcFields) onCalcFields(*this);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---------------------------------------------------------------------------------------------
// DataSet: hooks

void DataSet::doBeforeOpen() {
    if (beforeOpen) beforeOpen(*this);
}
void DataSet::doAfterOpen() {
    if (afterOpen) afterOpen(*this);
    // Opening a set with records also puts one under the cursor, so the scroll hook runs too; an
    // empty set gets afterOpen alone.
    if (!isEmpty()) doAfterScroll();
}
void DataSet::doBeforeClose() {
    if (beforeClose) beforeClose(*this);
}
void DataSet::doAfterClose() {
    if (afterClose) afterClose(*this);
}
void DataSet::doBeforeInsert() {
    if (beforeInsert) beforeInsert(*this);
}
void DataSet::doAfterInsert() {
    if (afterInsert) afterInsert(*this);
}
void DataSet::doBeforeEdit() {
    if (beforeEdit) beforeEdit(*this);
}
void DataSet::doAfterEdit() {
    if (afterEdit) afterEdit(*this);
}
void DataSet::doBeforePost() {
    if (beforePost) beforePost(*this);
}
void DataSet::doAfterPost() {
    if (afterPost) afterPost(*this);
}
void DataSet::doBeforeCancel() {
    if (beforeCancel) beforeCancel(*this);
}
void DataSet::doAfterCancel() {
    if (afterCancel) afterCancel(*this);
}
void DataSet::doBeforeDelete() {
    if (beforeDelete) beforeDelete(*this);
}
void DataSet::doAfterDelete() {
    if (afterDelete) afterDelete(*this);
}
void DataSet::doBeforeScroll() {
    if (beforeScroll) beforeScroll(*this);
}
void DataSet::doAfterScroll() {
    if (afterScroll) afterScroll(*this);
}
void DataSet::doOnNewRecord() {
    if (onNewRecord) onNewRecord(*this);
}

}  // namespace qx::ds
