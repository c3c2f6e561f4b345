// The dataset protocol over records kept in memory: the ring of buffers that a grid and an editor
// look through, the edit states with their hooks and notifications, calculated fields, bookmarks
// and the conversions of field values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset.h"

namespace qx::ds {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The record as the data source keeps it. It has no null state: a null ID is stored as 0 and a
// null TEXT as an empty string.
struct Rec {
    int id = 0;
    std::string text;  // up to 10 characters
    bool deleted = false;
};

// Gives the log its words, as in "get Next".
const char* modeName(GetMode mode) {
    switch (mode) {
        case GetMode::Current:
            return "Current";
        case GetMode::Next:
            return "Next";
        case GetMode::Prior:
            return "Prior";
    }
    // Reached only by a value outside the enum; it also gives the function a result on every path.
    return "?";
}

// Records in a vector behind a cursor: -1 stands before the first record, size() after the
// last. A buffer holds the null flags (bit 0 ID, bit 1 TEXT), the int32 ID, TEXT in 11 bytes,
// the int32 index of the record (its bookmark), the bookmark flag, then the calculated fields.
// Every call the protocol makes, and every hook it fires, goes into `log`.
class MemoryDataSet : public DataSet {
public:
    // A record's index is its position and its bookmark, so removing one shifts the bookmarks of
    // those after it.
    std::vector<Rec> records;
    bool skipDeleted = true;   // deleted records are not shown
    bool markDeleted = false;  // deleting marks the record instead of removing it
    bool readOnlySet = false;
    bool failOpen = false;  // internalOpen fails after its cursor is open
    // Public so that a test can move it behind the protocol's back and see whether the base class
    // puts it right again.
    int cursor = -1;
    // Allocations less releases. While open it is one more than the ring's size, 11 for ten rows,
    // and it must be 0 after closing.
    int liveBuffers = 0;
    std::vector<std::string> log;

    // Puts a logging handler into each hook of the table below. A test that assigns its own
    // handler replaces this one, and that hook then no longer shows in the log.
    MemoryDataSet() {
        const std::pair<Event DataSet::*, const char*> hooks[] = {
            {&DataSet::beforeOpen, "beforeOpen"},     {&DataSet::afterOpen, "afterOpen"},
            {&DataSet::beforeClose, "beforeClose"},   {&DataSet::afterClose, "afterClose"},
            {&DataSet::beforeInsert, "beforeInsert"}, {&DataSet::afterInsert, "afterInsert"},
            {&DataSet::beforeEdit, "beforeEdit"},     {&DataSet::afterEdit, "afterEdit"},
            {&DataSet::beforePost, "beforePost"},     {&DataSet::afterPost, "afterPost"},
            {&DataSet::beforeCancel, "beforeCancel"}, {&DataSet::afterCancel, "afterCancel"},
            {&DataSet::beforeDelete, "beforeDelete"}, {&DataSet::afterDelete, "afterDelete"},
            {&DataSet::beforeScroll, "beforeScroll"}, {&DataSet::afterScroll, "afterScroll"},
            {&DataSet::onNewRecord, "onNewRecord"},
        };
        for (const auto& [hook, name] : hooks) {
            // The name is copied into the handler, which outlives this loop.
            this->*hook = [this, entry = std::string(name)](DataSet&) { log.push_back(entry); };
        }
    }
    // Closes here, while the overrides still exist. In the base destructor a virtual call would no
    // longer reach internalClose or freeRecordBuffer of this class.
    ~MemoryDataSet() override { close(); }

    using DataSet::calcFieldsSize;

    // The base class asks this before edit and insert; a false makes them throw.
    bool canModify() const override { return !readOnlySet; }

    // The log entries that start with one of the prefixes.
    std::vector<std::string> calls(const std::vector<std::string>& prefixes) const {
        // Entries keep the order in which they were logged, so a test can compare whole sequences
        // and leave out the "get" calls.
        std::vector<std::string> out;
        for (const std::string& entry : log) {
            for (const std::string& prefix : prefixes) {
                if (entry.rfind(prefix, 0) == 0) {
                    out.push_back(entry);
                    // An entry that fits two prefixes is taken once.
                    break;
                }
            }
        }
        return out;
    }

protected:
    // Offsets in a buffer: flags at 0, ID at 1 to 4, TEXT at 5 to 15, index at 16 to 19, bookmark
    // flag at 20. ID is not aligned for an int, so numbers are moved with memcpy and not through a
    // cast pointer.
    static constexpr int kNulls = 0;
    static constexpr int kId = 1;
    static constexpr int kText = 5;
    // Ten characters and a terminating zero. The text is read back as a C string, so the last byte
    // has to stay zero.
    static constexpr int kTextSize = 11;
    static constexpr int kIndex = 16;
    static constexpr int kFlag = 20;
    // The end of the fixed part, and so also the record size without calculated fields.
    static constexpr int kCalc = 21;
    static constexpr std::uint8_t kHasId = 1;
    static constexpr std::uint8_t kHasText = 2;

    RecordBuffer allocRecordBuffer() override {
        ++liveBuffers;
        // The empty parentheses zero the memory, so a new buffer starts with its fields null. With
        // an integer and a 12-character calculated field it takes 21 + 19 = 40 bytes.
        return new std::uint8_t[static_cast<std::size_t>(getRecordSize() + calcFieldsSize())]();
    }
    void freeRecordBuffer(RecordBuffer& buffer) override {
        // The caller's pointer is cleared as well, since it is passed by reference.
        --liveBuffers;
        delete[] buffer;
        buffer = nullptr;
    }
    int getRecordSize() override { return kCalc; }

    // Moves the cursor as the mode says and copies the record there into the buffer. When there is
    // no such record the buffer stays as it was. Next and Prior then leave the cursor just outside
    // the records, so that a move the other way finds the last or first one.
    GetResult getRecord(RecordBuffer buffer, GetMode mode, bool doCheck) override {
        log.push_back(std::string("get ") + modeName(mode));
        const int size = static_cast<int>(records.size());
        switch (mode) {
            case GetMode::Current:
                // The cursor can stand outside the records, as right after opening; there is then
                // no current record.
                if (cursor < 0) return GetResult::Bof;
                if (cursor >= size) return GetResult::Eof;
                // A record deleted under the cursor is an error, not an end. The caller chooses
                // through doCheck between an exception and a result.
                if (!visible(cursor)) {
                    if (doCheck) throw DatabaseError("The record is deleted");
                    return GetResult::Error;
                }
                break;
            case GetMode::Next: {
                // Works on a copy and steps over hidden records: from 2 with record 3 deleted it
                // gives 4, and from -1 the first visible one.
                int c = cursor;
                do ++c;
                while (c < size && !visible(c));
                // No visible record is left. The cursor goes behind the last record even if hidden
                // ones were passed on the way.
                if (c >= size) {
                    cursor = size;
                    return GetResult::Eof;
                }
                cursor = c;
                break;
            }
            case GetMode::Prior: {
                // The cursor may lie far behind the end when records were removed directly.
                // Bringing it back to size() keeps the index inside the vector after the first
                // step down.
                int c = std::min(cursor, size);
                do --c;
                while (c >= 0 && !visible(c));
                if (c < 0) {
                    cursor = -1;
                    return GetResult::Bof;
                }
                cursor = c;
                break;
            }
        }
        const Rec& rec = records[static_cast<std::size_t>(cursor)];
        // Clears the fixed part alone, so nothing of the record held before remains. The
        // calculated part is left to calculateFields.
        std::memset(buffer, 0, kCalc);
        buffer[kNulls] = kHasId | kHasText;
        std::memcpy(buffer + kId, &rec.id, 4);
        // At most ten bytes, so the eleventh keeps the zero from the memset and ends the text.
        std::memcpy(buffer + kText, rec.text.data(), std::min<std::size_t>(rec.text.size(), 10));
        // The index is the way back: internalSetToRecord takes the cursor from here when the base
        // class needs this row again.
        std::memcpy(buffer + kIndex, &cursor, 4);
        buffer[kFlag] = static_cast<std::uint8_t>(BookmarkFlag::Current);
        // Comes last, because the handler for calculated fields reads ID and TEXT out of this
        // buffer.
        calculateFields(buffer);
        return GetResult::Ok;
    }

    // The definitions come before createFields, which makes the fields from them. The cursor
    // starts before the first record.
    void internalOpen() override {
        log.push_back("internalOpen");
        internalInitFieldDefs();
        createFields();
        open_ = true;
        cursor = -1;
        // Thrown after open_ is set, so that the failure finds an open cursor and the base class
        // has something to undo.
        if (failOpen) throw DatabaseError("The records are not available");
    }
    void internalClose() override {
        log.push_back("internalClose");
        // The data fields live only while the set is open.
        destroyFields();
        open_ = false;
    }
    bool isCursorOpen() const override { return open_; }
    void internalInitFieldDefs() override {
        // The last number is the field number by which getFieldData tells ID from TEXT. Size 10
        // limits TEXT; an integer needs none.
        mutableFieldDefs() = {{"ID", FieldType::Integer, 0, 1}, {"TEXT", FieldType::String, 10, 2}};
    }

    void internalFirst() override {
        log.push_back("internalFirst");
        // Before the first record, not on it: a following Next fetches index 0.
        cursor = -1;
    }
    void internalLast() override {
        log.push_back("internalLast");
        // One past the last index, so a following Prior fetches the last record.
        cursor = static_cast<int>(records.size());
    }
    void internalSetToRecord(RecordBuffer buffer) override {
        // Taken from the buffer without a look at the records; whether one is still there shows at
        // the next getRecord.
        std::memcpy(&cursor, buffer + kIndex, 4);
        log.push_back("setTo " + std::to_string(cursor));
    }
    void internalGotoBookmark(const Bookmark& b) override {
        // Expects the four bytes that getBookmarkData gave out.
        std::memcpy(&cursor, b.data(), 4);
        log.push_back("gotoBookmark " + std::to_string(cursor));
    }
    void internalRefresh() override { logAtCursor("internalRefresh"); }

    // Zeroes the null flags and the calculated part too, so a new record starts with its fields
    // null, not 0 or empty.
    void internalInitRecord(RecordBuffer buffer) override {
        log.push_back("internalInitRecord");
        std::memset(buffer, 0, static_cast<std::size_t>(kCalc + calcFieldsSize()));
    }
    void internalEdit() override { logAtCursor("internalEdit"); }
    void internalInsert() override { logAtCursor("internalInsert"); }
    void internalCancel() override { logAtCursor("internalCancel"); }
    void internalPost() override {
        // A new record goes to the end wherever the cursor is.
        if (state() == DataSetState::Insert) {
            log.push_back("internalPost");
        } else {
            logAtCursor("internalPost");
        }
        // The values come from the active row's buffer; the cursor only says which record they
        // replace.
        const RecordBuffer b = activeBuffer();
        Rec rec;
        // With the flag clear the default 0 of Rec stays, since the vector cannot hold a null.
        if ((b[kNulls] & kHasId) != 0) std::memcpy(&rec.id, b + kId, 4);
        if ((b[kNulls] & kHasText) != 0) rec.text = reinterpret_cast<const char*>(b + kText);
        if (state() == DataSetState::Insert) {
            records.push_back(rec);
            // The cursor follows the new record, so the base class finds it there and shows it as
            // the active one.
            cursor = static_cast<int>(records.size()) - 1;
        } else {
            // Replaces the record under the cursor, so the cursor must have been put back on the
            // edited one. at() throws when it stands on no record.
            records.at(static_cast<std::size_t>(cursor)) = rec;
        }
    }
    // The cursor is not moved. After a removal it points to the following record, or behind the
    // end if the last one went.
    void internalDelete() override {
        logAtCursor("internalDelete");
        if (markDeleted) {
            // The record keeps its place and later indexes do not shift; visible() hides it from
            // then on.
            records.at(static_cast<std::size_t>(cursor)).deleted = true;
        } else {
            records.erase(records.begin() + cursor);
        }
    }
    // Logs the call and adds nothing.
    void internalAddRecord(RecordBuffer, bool) override { log.push_back("internalAddRecord"); }

    Bookmark getBookmarkData(RecordBuffer buffer) override {
        return Bookmark(buffer + kIndex, buffer + kIndex + 4);
    }
    void setBookmarkData(RecordBuffer buffer, const Bookmark& b) override {
        // In a void function a failed ASSERT returns, so a bookmark of the wrong size is reported
        // and not copied.
        ASSERT_EQ(b.size(), 4u);
        std::memcpy(buffer + kIndex, b.data(), 4);
    }
    BookmarkFlag getBookmarkFlag(RecordBuffer buffer) override {
        return static_cast<BookmarkFlag>(buffer[kFlag]);
    }
    void setBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) override {
        buffer[kFlag] = static_cast<std::uint8_t>(flag);
    }

    // A result of false means null and leaves dest untouched; the caller has to look at the result
    // first.
    bool getFieldData(const Field& field, void* dest) override {
        const RecordBuffer b = fieldBuffer();
        // Without an active buffer, as in an empty or closed set, a field reads as null instead of
        // failing.
        if (b == nullptr) return false;
        if (field.calculated()) {
            // A calculated field has a byte in front that tells whether it holds a value, then the
            // value: an integer takes five bytes.
            const std::uint8_t* p = b + kCalc + field.offset();
            if (p[0] == 0) return false;
            std::memcpy(dest, p + 1, static_cast<std::size_t>(field.dataSize()));
            return true;
        }
        if (field.fieldNo() == 1) {
            if ((b[kNulls] & kHasId) == 0) return false;
            std::memcpy(dest, b + kId, 4);
            return true;
        }
        if ((b[kNulls] & kHasText) == 0) return false;
        // Copies the full eleven bytes, terminator included, so dest needs room for them whatever
        // the text's length.
        std::memcpy(dest, b + kText, kTextSize);
        return true;
    }
    // Writes a value, or null when value is a null pointer, and then tells the base class. The old
    // bytes are cleared first, so a shorter text leaves no tail of a longer one.
    void setFieldData(Field& field, const void* value) override {
        const RecordBuffer b = fieldBuffer();
        if (field.calculated()) {
            std::uint8_t* p = b + kCalc + field.offset();
            std::memset(p, 0, static_cast<std::size_t>(1 + field.dataSize()));
            if (value != nullptr) {
                p[0] = 1;
                // A text is cut at the field's size: "abcdefgh" in a field of 5 becomes "abcde".
                // The byte behind it is still zero from the memset and ends the string.
                const std::size_t n = field.type() == FieldType::String
                                          ? strnlen(static_cast<const char*>(value),
                                                    static_cast<std::size_t>(field.size()))
                                          : static_cast<std::size_t>(field.dataSize());
                std::memcpy(p + 1, value, n);
            }
        } else if (field.fieldNo() == 1) {
            // The flag goes with the value, because getFieldData decides by it and not by the
            // bytes.
            b[kNulls] = static_cast<std::uint8_t>(value != nullptr ? b[kNulls] | kHasId
                                                                   : b[kNulls] & ~kHasId);
            std::memset(b + kId, 0, 4);
            if (value != nullptr) std::memcpy(b + kId, value, 4);
        } else {
            b[kNulls] = static_cast<std::uint8_t>(value != nullptr ? b[kNulls] | kHasText
                                                                   : b[kNulls] & ~kHasText);
            std::memset(b + kText, 0, kTextSize);
            if (value != nullptr) {
                // Cut at ten characters, which leaves the terminating zero in place.
                std::memcpy(b + kText, value, strnlen(static_cast<const char*>(value), 10));
            }
        }
        // Sent last, when the buffer holds the new value, so that a control reading the field on
        // this event sees it.
        dataEvent(DataEvent::FieldChange, reinterpret_cast<std::intptr_t>(&field));
    }

    void clearCalcFields(RecordBuffer buffer) override {
        // Zeroes the leading bytes as well, which makes the calculated fields null.
        std::memset(buffer + kCalc, 0, static_cast<std::size_t>(calcFieldsSize()));
    }

private:
    // The operations on the cursor's record log where the cursor is.
    void logAtCursor(const char* call) { log.push_back(call + (" " + std::to_string(cursor))); }
    // The index has to lie inside the vector. With skipDeleted off, deleted records show like
    // others.
    bool visible(int index) const {
        return !(skipDeleted && records[static_cast<std::size_t>(index)].deleted);
    }
    // While calculated fields are computed, the row being filled is the one to read and write, not
    // the active row.
    RecordBuffer fieldBuffer() const {
        return state() == DataSetState::CalcFields ? calcBuffer() : activeBuffer();
    }

    bool open_ = false;
};

// A control that counts what it is told.
class RecordingLink : public DataLink {
public:
    // The rows are the number of records the control shows at once; the data set sizes its ring by
    // its links.
    explicit RecordingLink(int rows) { setBufferCount(rows); }

    // Each counter belongs to one notification, and a test expects exact numbers, so a message
    // sent twice fails as much as one not sent.
    int actives = 0;
    int changes = 0;
    int records = 0;
    int editings = 0;
    int updates = 0;
    int checks = 0;
    // The distances in the order they came. A 0 is an entry too: it tells that the active record
    // moved and the rows did not.
    std::vector<int> scrolls;
    // Taken during the call, so a test can tell whether the data set was already open, or already
    // closed, when it told the link.
    bool activeWhenTold = false;
    // Stands for a control with a value typed but not yet written; it runs when the data set asks
    // for pending data.
    std::function<void()> onUpdateData;

    void reset() {
        // Clears the counts. activeWhenTold and onUpdateData are settings of the test and stay.
        actives = changes = records = editings = updates = checks = 0;
        scrolls.clear();
    }

    void activeChanged() override {
        ++actives;
        activeWhenTold = active();
    }
    void dataSetChanged() override { ++changes; }
    void dataSetScrolled(int distance) override { scrolls.push_back(distance); }
    void recordChanged(Field*) override { ++records; }
    void updateData() override {
        ++updates;
        if (onUpdateData) onUpdateData();
    }
    void checkBrowseMode() override { ++checks; }
    void editingChanged() override { ++editings; }
};

// Runs f and gives the message of its DatabaseError. The text for "no error" matches none of the
// expected messages, so a missing exception fails the comparison. Other exceptions pass through
// and fail the test.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const DatabaseError& e) {
        return e.what();
    }
    return "(no error)";
}

// Both ends belong to the range: range(1, 10) has ten numbers.
std::vector<int> range(int from, int to) {
    std::vector<int> out(static_cast<std::size_t>(to - from + 1));
    std::iota(out.begin(), out.end(), from);
    return out;
}

// One data set seen by a grid of ten rows and an editor of one. Tests move the data set and check
// what both of them show and hear.
class DataSetTest : public ::testing::Test {
protected:
    // Records with ids 1..count and texts "r<id>".
    void fill(int count) {
        // The id is one more than the index: id 4 is at index 3, the number the log shows.
        for (int id = 1; id <= count; ++id) ds_.records.push_back({id, "r" + std::to_string(id)});
    }
    void openWithLinks() {
        // Linked before the open, so the ring has its ten rows from the start and the open fetches
        // them in one go.
        grid_.setDataSet(&ds_);
        editor_.setDataSet(&ds_);
        ds_.open();
        // The messages of the open are dropped; a test counts what it causes itself.
        forget();
    }
    void forget() {
        grid_.reset();
        editor_.reset();
        ds_.log.clear();
    }

    Field& field(const char* name) { return ds_.fieldByName(name); }
    int id() { return field("ID").asInteger(); }

    // The ids on the link's rows, read the way a grid paints them.
    std::vector<int> rows(DataLink& link) {
        // Makes each row the link's active one in turn, and the fields then read from that row's
        // buffer. The data set itself does not move. A row with a null ID shows as 0, which is how
        // new records appear in the expected lists.
        std::vector<int> out;
        const int active = link.activeRecord();
        for (int i = 0; i < link.recordCount(); ++i) {
            link.setActiveRecord(i);
            out.push_back(id());
        }
        // Puts the link back on its row, or later reads would come from the last one. Without rows
        // there is nothing to restore.
        if (link.recordCount() > 0) link.setActiveRecord(active);
        return out;
    }

    // Declared before the links, so it is destroyed after them and they do not outlive what they
    // point to.
    MemoryDataSet ds_;
    RecordingLink grid_{10};
    RecordingLink editor_{1};
};

TEST_F(DataSetTest, GridAndEditorFollowTheMoves) {
    // Every record at an index ending in 3 is deleted: 900 of 1000 are seen.
    fill(1000);
    std::vector<int> visible;
    for (std::size_t i = 0; i < ds_.records.size(); ++i) {
        // The positions in the steps below count visible records, so they do not match the indexes
        // in the vector: position 3 is index 4.
        ds_.records[i].deleted = i % 10 == 3;
        if (!ds_.records[i].deleted) visible.push_back(ds_.records[i].id);
    }
    ASSERT_EQ(visible.size(), 900u);
    openWithLinks();

    struct Step {
        std::string what;
        // Gives the number of records moved, which can be less than asked for.
        std::function<int(DataSet&)> act;
        int moved;
        int top;     // the first visible record the grid shows
        int active;  // the active visible record
        bool bof;
        bool eof;
    };
    const auto by = [](int n) { return [n](DataSet& ds) { return ds.moveBy(n); }; };
    // first and last report no distance, so a 0 stands in to fit the same step type.
    const auto first = [](DataSet& ds) {
        ds.first();
        return 0;
    };
    const auto last = [](DataSet& ds) {
        ds.last();
        return 0;
    };

    std::vector<Step> steps = {{"first", first, 0, 0, 0, true, false},
                               {"prior at the first", by(-1), 0, 0, 0, true, false}};
    // The active row goes down the window first: up to k = 9 the top stays 0. From k = 10 the
    // window follows, with top 1, and k = 25 ends at top 16.
    for (int k = 1; k <= 25; ++k) {
        steps.push_back(
            {"next " + std::to_string(k), by(1), 1, std::max(0, k - 9), k, false, false});
    }
    // The window moves no more than needed. Back 7 from 25 gives 18, still inside 16 to 25.
    // Forward 500 puts 518 on the last row, so the top is 509. Back 12 from 899 gives 887, above
    // the window, and that becomes the top.
    const std::vector<Step> more = {
        {"back 7 inside the window", by(-7), -7, 16, 18, false, false},
        {"forward 500", by(500), 500, 509, 518, false, false},
        {"last", last, 0, 890, 899, false, true},
        {"next at the last", by(1), 0, 890, 899, false, true},
        {"back 12", by(-12), -12, 887, 887, false, false},
        {"first again", first, 0, 0, 0, true, false},
        {"last again", last, 0, 890, 899, false, true},
        {"back 3", by(-3), -3, 890, 896, false, false},
        {"forward 5 with 3 left", by(5), 3, 890, 899, false, true},
    };
    steps.insert(steps.end(), more.begin(), more.end());

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(ds_), step.moved);
        const std::vector<int> window(visible.begin() + step.top, visible.begin() + step.top + 10);
        EXPECT_EQ(rows(grid_), window);
        EXPECT_EQ(grid_.activeRecord(), step.active - step.top);
        EXPECT_EQ(id(), visible[static_cast<std::size_t>(step.active)]);
        // The one-row link shows the active record wherever that is in the grid.
        EXPECT_THAT(rows(editor_), ElementsAre(visible[static_cast<std::size_t>(step.active)]));
        EXPECT_EQ(editor_.activeRecord(), 0);
        // The marks tell that a move met an end, not just that the record is the first or last.
        EXPECT_EQ(ds_.bof(), step.bof);
        EXPECT_EQ(ds_.eof(), step.eof);
    }
}

TEST_F(DataSetTest, ScrollsTellHowFarEachWindowsRowsMoved) {
    fill(30);
    openWithLinks();
    // The same move gives different distances: the grid's rows stay while the active record is
    // inside its window, but the editor's single row changes with it.
    struct Step {
        int n;
        int moved;
        int grid;    // the grid's rows moved up by
        int editor;  // the editor's row moved up by
    };
    const Step steps[] = {
        {1, 1, 0, 1},         // inside the grid's window
        {8, 8, 0, 8},         // to its last row
        {1, 1, 1, 1},         // the ring scrolls: the rows move up
        {3, 3, 3, 3},         //
        {-2, -2, 0, -2},      // back inside the window
        {-20, -11, -4, -11},  // to the top and 4 more, then the first record stops it
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.n);
        // Leaves the messages of this one step, so a single entry is expected below.
        forget();
        EXPECT_EQ(ds_.moveBy(step.n), step.moved);
        // The active index goes 1, 9, 10, 13, 11 and 0, and the grid's top 0, 0, 1, 4, 4 and 0.
        // The last step asks for -20 and moves -11, of which the grid's rows take -4.
        EXPECT_THAT(grid_.scrolls, ElementsAre(step.grid));
        EXPECT_THAT(editor_.scrolls, ElementsAre(step.editor));
        // A move is told as a scroll, which lets a grid shift its rows; dataSetChanged would make
        // it redraw them.
        EXPECT_EQ(grid_.changes, 0);
    }
    EXPECT_TRUE(ds_.bof());
    EXPECT_EQ(rows(grid_), range(1, 10));
}

TEST_F(DataSetTest, OpenAndCloseTellTheLinks) {
    fill(30);
    grid_.setDataSet(&ds_);
    editor_.setDataSet(&ds_);
    // A link to a closed data set has no rows.
    EXPECT_EQ(grid_.recordCount(), 0);

    ds_.open();
    // afterOpen comes before afterScroll: the set counts as open before it tells of its first
    // record.
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeOpen", "internalOpen", "internalFirst", "afterOpen",
                                        "afterScroll"}));
    EXPECT_EQ(grid_.actives, 1);
    // The link is told when it can already read from the set.
    EXPECT_TRUE(grid_.activeWhenTold);
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    // The ring has as many rows as the largest link needs, and one buffer is kept in addition.
    EXPECT_EQ(ds_.bufferCount(), 10);
    EXPECT_EQ(ds_.liveBuffers, 11);
    EXPECT_TRUE(ds_.bof());
    // Opening stands on the first record, so there is a start but not yet an end.
    EXPECT_FALSE(ds_.eof());
    EXPECT_EQ(rows(grid_), range(1, 10));
    EXPECT_EQ(errorOf([&] { ds_.open(); }), "Cannot perform this operation on an open dataset");

    forget();
    ds_.close();
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeClose", "internalClose", "afterClose"}));
    EXPECT_EQ(grid_.actives, 1);
    // On closing, the link already finds the set inactive when it hears of it.
    EXPECT_FALSE(grid_.activeWhenTold);
    EXPECT_EQ(ds_.liveBuffers, 0);
    EXPECT_EQ(ds_.bufferCount(), 0);
    EXPECT_EQ(grid_.recordCount(), 0);
    // The fields made by the open go with it, so a reference to one must not be kept over a close.
    EXPECT_TRUE(ds_.fields().empty());
    EXPECT_EQ(ds_.activeBuffer(), nullptr);
    EXPECT_EQ(errorOf([&] { ds_.first(); }), "Cannot perform this operation on a closed dataset");

    ds_.setActive(true);
    EXPECT_TRUE(ds_.active());
    // Opening through the property gives the same state as open().
    EXPECT_EQ(rows(grid_), range(1, 10));
}

TEST_F(DataSetTest, FailedOpenLeavesTheDataSetClosed) {
    fill(30);
    grid_.setDataSet(&ds_);
    ds_.failOpen = true;
    EXPECT_EQ(errorOf([&] { ds_.open(); }), "The records are not available");
    EXPECT_FALSE(ds_.active());
    // The cursor was open when the failure came, so it has to be closed again, once.
    EXPECT_EQ(ds_.calls({"internalClose"}), std::vector<std::string>{"internalClose"});
    EXPECT_EQ(ds_.liveBuffers, 0);
    // The links are not told of an open that did not last.
    EXPECT_EQ(grid_.actives, 0);
    EXPECT_TRUE(ds_.fields().empty());

    // The failed attempt leaves nothing behind that stops the next one.
    ds_.failOpen = false;
    ds_.open();
    EXPECT_EQ(rows(grid_), range(1, 10));
}

TEST_F(DataSetTest, RingFollowsTheLinks) {
    fill(30);
    editor_.setDataSet(&ds_);
    ds_.open();
    ds_.moveBy(12);
    // With the editor alone the ring has a single row, and the second buffer is the additional
    // one.
    EXPECT_EQ(ds_.bufferCount(), 1);
    EXPECT_EQ(ds_.liveBuffers, 2);

    // A grid joins: the rows below come into the ring.
    grid_.setDataSet(&ds_);
    EXPECT_EQ(ds_.liveBuffers, 11);
    // The active record 13 stays on the top row, since enough records follow it to fill the grid.
    EXPECT_EQ(rows(grid_), range(13, 22));
    EXPECT_EQ(grid_.activeRecord(), 0);
    EXPECT_EQ(grid_.actives, 1);

    ds_.moveBy(15);
    // From 13 to 28 is 15 on; the new active record takes the last row.
    EXPECT_EQ(rows(grid_), range(19, 28));

    // It leaves: only the active row stays.
    grid_.setDataSet(nullptr);
    EXPECT_EQ(ds_.liveBuffers, 2);
    // The ring shrinks to one row, and this has to be the active record, not the first row of the
    // old window.
    EXPECT_THAT(rows(editor_), ElementsAre(28));
    EXPECT_EQ(grid_.recordCount(), 0);

    // It comes back near the end: two rows below, the rest above.
    grid_.setDataSet(&ds_);
    // Below 28 there are only 29 and 30, so the remaining seven rows are taken from above, and 28
    // lands on row 7.
    EXPECT_EQ(rows(grid_), range(21, 30));
    EXPECT_EQ(grid_.activeRecord(), 7);

    // It shrinks: rows above and below go, the active one stays.
    grid_.setBufferCount(4);
    EXPECT_EQ(ds_.liveBuffers, 5);
    // Four rows cannot hold 21 to 30. The active record 28 stays, now on the last row, with the
    // three before it.
    EXPECT_EQ(rows(grid_), range(25, 28));
    EXPECT_EQ(grid_.activeRecord(), 3);
    // The larger ring had reached the end; the rows below were given up, so the end must not count
    // as reached.
    EXPECT_FALSE(ds_.eof());
    // Moving on fetches 29 again right after 28: the cursor may not go on from where the larger
    // ring left it.
    EXPECT_EQ(ds_.moveBy(1), 1);
    EXPECT_EQ(rows(grid_), range(26, 29));
    EXPECT_EQ(id(), 29);
}

TEST_F(DataSetTest, EditAndPost) {
    fill(30);
    openWithLinks();
    // To id 3, which is index 2 in the log and in the vector.
    ds_.moveBy(2);
    forget();

    ds_.edit();
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeEdit", "internalEdit 2", "afterEdit"}));
    EXPECT_EQ(ds_.state(), DataSetState::Edit);
    EXPECT_TRUE(grid_.editing());
    // The change of state is told once, and the record once too, because its row may look
    // different while edited.
    EXPECT_EQ(grid_.editings, 1);
    EXPECT_EQ(grid_.records, 1);
    // Entering the edit state is no change yet; moving away now would have nothing to save.
    EXPECT_FALSE(ds_.modified());

    field("TEXT").setAsString("edited");
    EXPECT_TRUE(ds_.modified());
    EXPECT_EQ(grid_.records, 2);

    // The editor writes its pending value when asked; it is not told of its own change.
    editor_.onUpdateData = [&] { field("ID").setAsInteger(33); };
    forget();
    ds_.post();
    // Within the post the editor writes its value first, so the record stored below has both
    // changes.
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforePost", "internalPost 2", "afterPost"}));
    EXPECT_EQ(ds_.records[2].id, 33);
    EXPECT_EQ(ds_.records[2].text, "edited");
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    EXPECT_FALSE(grid_.editing());
    EXPECT_EQ(grid_.editings, 1);
    // post asks the links for pending values; the grid has none, but is asked as well.
    EXPECT_EQ(grid_.updates, 1);
    EXPECT_EQ(grid_.checks, 1);
    // The write from the editor reaches the grid as one changed record, while the editor's own
    // count stays 0. Otherwise it would reload in the middle of saving.
    EXPECT_EQ(grid_.records, 1);
    EXPECT_EQ(editor_.records, 0);
    EXPECT_EQ(grid_.changes, 1);
    // The changed id stays on its row: the records have no order by value.
    EXPECT_THAT(rows(grid_), ElementsAre(1, 2, 33, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(grid_.activeRecord(), 2);
    EXPECT_EQ(field("TEXT").asString(), "edited");
}

TEST_F(DataSetTest, PostFindsTheEditedRecordAfterTheRingMoved) {
    fill(30);
    editor_.setDataSet(&ds_);
    ds_.open();
    // To index 2, the record that is edited below.
    ds_.moveBy(2);
    ds_.edit();
    field("TEXT").setAsString("grown");
    grid_.setDataSet(&ds_);  // fetches the rows below: the cursor goes with them
    EXPECT_EQ(rows(grid_), range(3, 12));
    forget();
    ds_.post();
    // The fetch left the cursor at index 11. The 2 shows that it was set back to the edited record
    // before the post.
    EXPECT_EQ(ds_.calls({"internalPost"}), std::vector<std::string>{"internalPost 2"});
    EXPECT_EQ(ds_.records[2].text, "grown");
    // The record under the stray cursor; without that step the edit would have overwritten it.
    EXPECT_EQ(ds_.records[11].text, "r12");
    EXPECT_EQ(rows(grid_), range(3, 12));
}

TEST_F(DataSetTest, InsertPutsTheNewRowAboveTheActiveOneAndPostAppends) {
    fill(30);
    openWithLinks();
    ds_.moveBy(3);
    // Fills in a default while the record is being made. It takes the place of the logging
    // handler.
    ds_.onNewRecord = [&](DataSet&) { field("TEXT").setAsString("new"); };
    forget();

    ds_.insert();
    // The cursor is on index 3 at internalInsert, the record above which the new row goes.
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeInsert", "beforeScroll", "internalInitRecord",
                                        "internalInsert 3", "afterInsert", "afterScroll"}));
    EXPECT_EQ(ds_.state(), DataSetState::Insert);
    // The new row takes the place of id 4 and shows 0 for its null ID. The rows below go down by
    // one, and id 10 leaves the window.
    EXPECT_THAT(rows(grid_), ElementsAre(1, 2, 3, 0, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(grid_.activeRecord(), 3);
    EXPECT_TRUE(field("ID").isNull());
    EXPECT_EQ(field("TEXT").asString(), "new");
    // Defaults from onNewRecord do not count as changes, so an untouched new row can still be
    // dropped without a question.
    EXPECT_FALSE(ds_.modified());
    // The record does not exist yet, so there is no position to come back to.
    EXPECT_TRUE(ds_.bookmark().empty());
    EXPECT_EQ(grid_.editings, 1);
    EXPECT_EQ(grid_.changes, 1);

    field("ID").setAsInteger(100);
    forget();
    ds_.post();
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforePost", "internalPost", "afterPost"}));
    ASSERT_EQ(ds_.records.size(), 31u);
    EXPECT_EQ(ds_.records.back().id, 100);
    EXPECT_EQ(ds_.records.back().text, "new");
    // This data set stores new records at its end, so the post takes the window there: nine older
    // records and the new one, no longer beside id 4.
    std::vector<int> window = range(22, 30);
    window.push_back(100);
    EXPECT_EQ(rows(grid_), window);
    EXPECT_EQ(grid_.activeRecord(), 9);
    EXPECT_EQ(id(), 100);
    EXPECT_EQ(grid_.editings, 1);
    EXPECT_FALSE(grid_.editing());
}

TEST_F(DataSetTest, CancelOfAnInsertReturnsToTheRowBefore) {
    fill(30);
    openWithLinks();
    ds_.moveBy(3);
    ds_.insert();
    field("ID").setAsInteger(100);
    ds_.cursor = 25;  // the derived class may move it meanwhile
    forget();

    ds_.cancel();
    // The 3 shows that the cursor went from 25 back to the record that was active before the
    // insert.
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeCancel", "internalCancel 3", "afterCancel"}));
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    EXPECT_EQ(ds_.records.size(), 30u);
    // The new row is gone and id 10, which it had pushed out, is back.
    EXPECT_EQ(rows(grid_), range(1, 10));
    EXPECT_EQ(grid_.activeRecord(), 3);
    EXPECT_EQ(id(), 4);
    EXPECT_EQ(grid_.editings, 1);

    // The same after an append: back on the last record.
    ds_.first();
    ds_.append();
    // Again moved away, to show that the return does not depend on where the cursor stands.
    ds_.cursor = 5;
    ds_.cancel();
    EXPECT_EQ(rows(grid_), range(21, 30));
    // The append had gone to the last record first, so the cancel returns there and not to the
    // first, where the move began.
    EXPECT_EQ(id(), 30);
}

TEST_F(DataSetTest, AppendShowsTheLastRecordsAboveTheNewRow) {
    fill(30);
    openWithLinks();
    forget();

    ds_.append();
    // The cursor is after the last record, where the new one goes.
    EXPECT_EQ(ds_.calls({"before", "after", "internalInit", "internalInsert"}),
              (std::vector<std::string>{"beforeInsert", "beforeScroll", "internalInitRecord",
                                        "internalInsert 30", "afterInsert", "afterScroll"}));
    // The nine last records and the empty row below them.
    std::vector<int> window = range(22, 30);
    window.push_back(0);
    EXPECT_EQ(rows(grid_), window);
    EXPECT_EQ(grid_.activeRecord(), 9);
    EXPECT_TRUE(field("ID").isNull());

    field("ID").setAsInteger(31);
    field("TEXT").setAsString("end");
    ds_.post();
    ASSERT_EQ(ds_.records.size(), 31u);
    EXPECT_EQ(ds_.records.back().text, "end");
    // The new record stays where its row was; here the place shown while editing is also the place
    // it is stored.
    EXPECT_EQ(rows(grid_), range(22, 31));
    EXPECT_EQ(id(), 31);
}

TEST_F(DataSetTest, EmptyDataSetTakesItsFirstRecord) {
    openWithLinks();
    EXPECT_TRUE(ds_.isEmpty());
    // In an empty set both ends count as reached at once.
    EXPECT_TRUE(ds_.bof());
    EXPECT_TRUE(ds_.eof());
    EXPECT_EQ(grid_.recordCount(), 0);
    // There is no record to read, and a field gives null instead of an error.
    EXPECT_TRUE(field("ID").isNull());
    EXPECT_EQ(errorOf([&] { ds_.deleteRecord(); }),
              "Cannot perform this operation on an empty dataset");

    ds_.edit();  // nothing to edit: a new record
    EXPECT_EQ(ds_.state(), DataSetState::Insert);
    // The row shown is the new record; the vector is still empty.
    EXPECT_EQ(grid_.recordCount(), 1);
    field("ID").setAsInteger(1);
    ds_.post();
    ASSERT_EQ(ds_.records.size(), 1u);
    EXPECT_THAT(rows(grid_), ElementsAre(1));
    // After the post the set holds a real record and is no longer empty.
    EXPECT_FALSE(ds_.isEmpty());
}

TEST_F(DataSetTest, MovingAwayPostsChangesAndDropsUntouchedNewRows) {
    fill(30);
    openWithLinks();
    ds_.moveBy(3);
    ds_.edit();
    field("TEXT").setAsString("moved");
    // The move itself saves the change, since the record was modified, and then goes on to id 5.
    ds_.next();
    EXPECT_EQ(ds_.records[3].text, "moved");
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    EXPECT_EQ(id(), 5);

    ds_.insert();
    // Nothing was written into the new row, so it is dropped. The move then starts from id 5, as
    // if the insert had not been.
    ds_.next();
    // Still 30: an empty record would have made it 31.
    EXPECT_EQ(ds_.records.size(), 30u);
    EXPECT_EQ(rows(grid_), range(1, 10));
    EXPECT_EQ(id(), 6);
}

TEST_F(DataSetTest, InsertAtTheBottomOfAFullRingKeepsItsRecordBelowWhenTheRingGrows) {
    fill(20);
    grid_.setBufferCount(5);
    openWithLinks();
    // To id 5 on the last of the five rows, which makes the insert push it out of the ring.
    ds_.moveBy(4);
    ds_.insert();
    // The record that the new row stands above is no longer in any shown row.
    EXPECT_THAT(rows(grid_), ElementsAre(1, 2, 3, 4, 0));

    grid_.setBufferCount(8);
    // Growing has to go on with id 5. Going on after the record last under the cursor would skip
    // it and show 6.
    EXPECT_THAT(rows(grid_), ElementsAre(1, 2, 3, 4, 0, 5, 6, 7));
    EXPECT_EQ(grid_.activeRecord(), 4);
    EXPECT_TRUE(field("ID").isNull());

    ds_.cancel();
    // The cancel finds id 5 again, and the window is filled without a gap.
    EXPECT_EQ(rows(grid_), range(1, 8));
    EXPECT_EQ(id(), 5);
}

TEST_F(DataSetTest, DeleteKeepsTheRowAndShowsTheNextRecord) {
    fill(30);
    openWithLinks();
    ds_.moveBy(3);
    forget();

    ds_.deleteRecord();
    EXPECT_EQ(ds_.calls({"before", "after", "internal"}),
              (std::vector<std::string>{"beforeDelete", "beforeScroll", "internalDelete 3",
                                        "afterDelete", "afterScroll"}));
    EXPECT_EQ(ds_.records.size(), 29u);
    // The following record moves into the row of the deleted one, and id 11 comes in at the
    // bottom.
    EXPECT_THAT(rows(grid_), ElementsAre(1, 2, 3, 5, 6, 7, 8, 9, 10, 11));
    EXPECT_EQ(grid_.activeRecord(), 3);
    EXPECT_EQ(id(), 5);
    EXPECT_EQ(grid_.changes, 1);

    // The last record: its predecessor takes the row.
    ds_.last();
    ds_.deleteRecord();
    // Nothing follows the last record, so the one before it becomes active and the window takes
    // one more from above.
    EXPECT_EQ(rows(grid_), range(20, 29));
    EXPECT_EQ(id(), 29);

    // Marked instead of removed: hidden all the same.
    ds_.markDeleted = true;
    ds_.first();
    // Unlike before, the vector keeps its size; the set has to pass over the marked record when it
    // fetches again.
    ds_.deleteRecord();
    EXPECT_TRUE(ds_.records[0].deleted);
    // Ids 1 and 4 are missing, one marked and one removed: both look the same from outside.
    EXPECT_THAT(rows(grid_), ElementsAre(2, 3, 5, 6, 7, 8, 9, 10, 11, 12));
    EXPECT_EQ(id(), 2);

    // A new row is only dropped.
    ds_.insert();
    forget();
    ds_.deleteRecord();
    // Deleting a row that was not stored is a cancel, and beforeDelete is not called.
    EXPECT_EQ(ds_.calls({"before"}), std::vector<std::string>{"beforeCancel"});
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    EXPECT_EQ(id(), 2);
}

TEST_F(DataSetTest, HooksCanRefuse) {
    fill(30);
    openWithLinks();
    ds_.moveBy(3);
    // A hook stops an operation by throwing; the message reaches the caller unchanged.
    const auto refuse = [](DataSet&) { throw DatabaseError("refused"); };

    ds_.beforeEdit = refuse;
    EXPECT_EQ(errorOf([&] { ds_.edit(); }), "refused");
    // beforeEdit runs before the state changes, so there is nothing to undo.
    EXPECT_EQ(ds_.state(), DataSetState::Browse);

    // This hook comes later than beforeEdit did: the new row is already there when it throws.
    ds_.onNewRecord = refuse;
    forget();
    EXPECT_EQ(errorOf([&] { ds_.insert(); }), "refused");
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    // The half-made insert is taken back through cancel, so the rows and the active record are as
    // before.
    EXPECT_EQ(ds_.calls({"beforeCancel"}), std::vector<std::string>{"beforeCancel"});
    EXPECT_EQ(rows(grid_), range(1, 10));
    EXPECT_EQ(id(), 4);

    ds_.beforeDelete = refuse;
    EXPECT_EQ(errorOf([&] { ds_.deleteRecord(); }), "refused");
    // Refused before anything was removed.
    EXPECT_EQ(ds_.records.size(), 30u);
}

TEST_F(DataSetTest, DisabledControlsHearOnceWhenEnabled) {
    fill(30);
    openWithLinks();
    int changedCalls = 0;
    // The field's own handler belongs to the data, not to the controls, so it is expected to run
    // even while they are disabled.
    field("TEXT").onChange = [&](Field&) { ++changedCalls; };

    ds_.disableControls();
    ds_.moveBy(3);
    ds_.edit();
    field("TEXT").setAsString("quiet");
    ds_.post();
    ds_.moveBy(2);
    // Two moves, an edit and a post have happened, and neither link has heard of them.
    for (RecordingLink* link : {&grid_, &editor_}) {
        EXPECT_EQ(link->changes, 0);
        EXPECT_TRUE(link->scrolls.empty());
        EXPECT_EQ(link->records, 0);
        EXPECT_EQ(link->editings, 0);
    }
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(ds_.records[3].text, "quiet");

    ds_.enableControls();
    for (RecordingLink* link : {&grid_, &editor_}) {
        // One message stands for what was missed: the link reads its rows anew.
        EXPECT_EQ(link->changes, 1);
        EXPECT_EQ(link->editings, 0);  // Browse as before
    }
    // The moves of 3 and 2 did take effect; only their announcement was held back.
    EXPECT_EQ(grid_.activeRecord(), 5);

    // Nested, with the state changed meanwhile.
    forget();
    ds_.disableControls();
    ds_.disableControls();
    ds_.edit();
    ds_.enableControls();
    // The calls are counted, so the first enable leaves the controls disabled.
    EXPECT_EQ(grid_.changes, 0);
    EXPECT_EQ(grid_.editings, 0);
    ds_.enableControls();
    EXPECT_EQ(grid_.changes, 1);
    // The state differs now from the one when the controls were disabled, so this time the links
    // are told of it too.
    EXPECT_EQ(grid_.editings, 1);
    EXPECT_TRUE(grid_.editing());
    EXPECT_FALSE(ds_.controlsDisabled());
}

TEST_F(DataSetTest, ResyncShowsWhatChangedBehindTheDataSet) {
    fill(30);
    openWithLinks();
    ds_.moveBy(5);

    // Removes ids 1 and 2. With 100 put in at index 2 the vector then starts 3, 4, 100, 5, 6, so
    // id 6 is at index 4.
    ds_.records.erase(ds_.records.begin(), ds_.records.begin() + 2);
    ds_.records.insert(ds_.records.begin() + 2, Rec{100, "hundred"});
    ds_.records[6].text = "changed";  // id 8
    ds_.cursor = 4;                   // id 6, the active record
    forget();

    // Reads the rows again around the cursor, which is why the test has to set it to the active
    // record first.
    ds_.resync();
    EXPECT_THAT(rows(grid_), ElementsAre(3, 4, 100, 5, 6, 7, 8, 9, 10, 11));
    // The active record was on row 5 but has only four records above it now, so it moves up to row
    // 4.
    EXPECT_EQ(grid_.activeRecord(), 4);
    EXPECT_EQ(id(), 6);
    EXPECT_EQ(grid_.changes, 1);
    // Points the link at id 8 to read its new text, and below back to the active row.
    grid_.setActiveRecord(6);
    EXPECT_EQ(field("TEXT").asString(), "changed");
    grid_.setActiveRecord(4);

    ds_.cursor = -1;
    // With true the record has to be found where the cursor stands. At -1 there is none, and the
    // call throws instead of taking another.
    EXPECT_EQ(errorOf([&] { ds_.resync(true); }), "Record not found");

    ds_.records.clear();
    // Without that demand a missing record is accepted, and with nothing to fetch the set is
    // empty.
    ds_.resync();
    EXPECT_EQ(grid_.recordCount(), 0);
    EXPECT_TRUE(ds_.isEmpty());
    EXPECT_TRUE(ds_.bof() && ds_.eof());
    EXPECT_TRUE(field("ID").isNull());
}

TEST_F(DataSetTest, RefreshRefetchesAroundTheActiveRecord) {
    fill(30);
    openWithLinks();
    ds_.moveBy(12);  // the ring holds 4..13, the cursor is on 13
    ds_.moveBy(-3);
    ds_.records[9].text = "fresh";
    forget();
    ds_.refresh();
    // Index 9 is id 10, the active record. The cursor was left on 13 and is set back before the
    // derived class refreshes.
    EXPECT_EQ(ds_.calls({"internal"}), std::vector<std::string>{"internalRefresh 9"});
    // The active record also keeps its row, so the refresh does not make the grid jump.
    EXPECT_EQ(rows(grid_), range(4, 13));
    EXPECT_EQ(id(), 10);
    EXPECT_EQ(field("TEXT").asString(), "fresh");
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedForEveryFetchedRow) {
    fill(30);
    // Added before the open, because the size of the buffers depends on these fields.
    Field& twice = ds_.addCalculatedField("TWICE", FieldType::Integer);
    Field& label = ds_.addCalculatedField("LABEL", FieldType::String, 12);
    int calcs = 0;
    bool dataRefused = false;
    // Runs for a row while it is fetched. Values set here go into that row's buffer.
    ds_.onCalcFields = [&](DataSet& ds) {
        ++calcs;
        EXPECT_EQ(ds.state(), DataSetState::CalcFields);
        const int rec = ds.fieldByName("ID").asInteger();
        // For an odd id nothing is set, and the field has to come out null, not with the value of
        // a row computed before.
        if (rec % 2 == 0) twice.setAsInteger(2 * rec);
        label.setAsString(ds.fieldByName("TEXT").asString() + "!");
        try {
            // A handler may set calculated fields only; writing to a data field has to throw.
            ds.fieldByName("ID").setAsInteger(0);
        } catch (const DatabaseError&) {
            dataRefused = true;
        }
    };
    openWithLinks();

    std::vector<std::string> names;
    for (const auto& f : ds_.fields()) names.push_back(f->name());
    // The data fields come first, although the calculated ones were added before they existed.
    EXPECT_THAT(names, ElementsAre("ID", "TEXT", "TWICE", "LABEL"));
    // A calculated field takes one byte for null and then its value: 1 + 4 = 5 for the integer, so
    // LABEL starts at 5. LABEL takes 1 + 12 + 1 = 14 with its terminator, which gives 19.
    EXPECT_EQ(twice.offset(), 0);
    EXPECT_EQ(label.offset(), 5);
    EXPECT_EQ(ds_.calcFieldsSize(), 19);
    // One call for each of the ten rows in the ring.
    EXPECT_EQ(calcs, 10);
    EXPECT_TRUE(dataRefused);

    ds_.moveBy(12);
    // Moving by 12 fetches the records at 10, 11 and 12; rows already in the ring are not computed
    // again.
    EXPECT_EQ(calcs, 13);
    for (int row = 0; row < grid_.recordCount(); ++row) {
        grid_.setActiveRecord(row);
        const int rec = id();
        SCOPED_TRACE(rec);
        EXPECT_EQ(twice.isNull(), rec % 2 != 0);
        // A null integer reads as 0, so isNull above is what tells it from a real zero.
        EXPECT_EQ(twice.asInteger(), rec % 2 == 0 ? 2 * rec : 0);
        EXPECT_EQ(label.asString(), "r" + std::to_string(rec) + "!");
    }
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    // Computing is not editing: it marks nothing as changed and sends no record messages.
    EXPECT_FALSE(ds_.modified());
    EXPECT_EQ(grid_.records, 0);
    EXPECT_EQ(errorOf([&] { ds_.addCalculatedField("MORE", FieldType::Integer); }),
              "Cannot perform this operation on an open dataset");

    ds_.close();
    names.clear();
    for (const auto& f : ds_.fields()) names.push_back(f->name());
    // The calculated fields belong to the set and stay over a close, ready for the next open.
    EXPECT_THAT(names, ElementsAre("TWICE", "LABEL"));
}

TEST_F(DataSetTest, GotoBookmarkCentresTheRecord) {
    fill(100);
    openWithLinks();
    ds_.moveBy(40);
    const Bookmark middle = ds_.bookmark();
    ds_.last();
    const Bookmark end = ds_.bookmark();
    ds_.first();
    forget();

    ds_.gotoBookmark(middle);
    EXPECT_EQ(ds_.calls({"before", "after", "gotoBookmark"}),
              (std::vector<std::string>{"beforeScroll", "gotoBookmark 40", "afterScroll"}));
    // Four rows above and five below the record: with ten rows the active one is on row 4.
    EXPECT_EQ(rows(grid_), range(37, 46));
    EXPECT_EQ(grid_.activeRecord(), 4);
    EXPECT_EQ(id(), 41);

    ds_.first();
    ds_.gotoBookmark(end);
    // No records follow the last one, so the window is filled from above and the record is on the
    // last row, not in the middle.
    EXPECT_EQ(rows(grid_), range(91, 100));
    EXPECT_EQ(id(), 100);

    // An empty bookmark, as a new record gives, is refused before the set moves.
    EXPECT_EQ(errorOf([&] { ds_.gotoBookmark({}); }), "Invalid bookmark");
}

TEST_F(DataSetTest, FieldConversions) {
    fill(1);
    // Calculated fields give the types that the records do not have, so the conversions can be
    // tested on one record.
    ds_.addCalculatedField("F", FieldType::Float);
    ds_.addCalculatedField("B", FieldType::Boolean);
    ds_.addCalculatedField("D", FieldType::Date);
    ds_.addCalculatedField("M", FieldType::Memo);
    ds_.addCalculatedField("S", FieldType::String, 5);
    ds_.open();
    ds_.edit();

    // Sets a value in one form and reads it in the others. A missing optional means that this
    // reading is not checked, as it is for types that refuse it.
    struct Case {
        const char* field;
        std::function<void(Field&)> set;
        const char* text;
        std::optional<int> integer;
        std::optional<double> real;
        std::optional<bool> boolean;
        bool null = false;
    };
    // Precision limits the digits of the text and not the value: the text is "3.14" while asFloat
    // still gives 3.14159.
    const auto inThreeDigits = [](Field& f) {
        f.precision = 3;
        f.setAsFloat(3.14159);
    };
    // A memo field takes no text or number from the setters, so its block number is given as raw
    // data.
    const auto memoInBlock7 = [](Field& f) {
        const std::int32_t block = 7;
        f.setData(&block);
    };
    // Numbers are rounded to integers with halves away from zero: 2.5 gives 3 and 1.5 gives 2.
    // Dates are days from 1899-12-30, so 2000-01-01 is 36526. A time of day is cut and not
    // rounded: 36526.75 gives 36526. A text longer than its field is cut, and an empty one makes a
    // number or date null.
    const Case cases[] = {
        {"ID", [](Field& f) { f.setAsString("42"); }, "42", 42, 42.0, true},
        {"ID", [](Field& f) { f.setAsString(" -7 "); }, "-7", -7, -7.0, true},
        {"ID", [](Field& f) { f.setAsString("+5"); }, "5", 5, 5.0, true},
        {"ID", [](Field& f) { f.setAsFloat(2.5); }, "3", 3, 3.0, true},
        {"ID", [](Field& f) { f.setAsBoolean(false); }, "0", 0, 0.0, false},
        {"ID", [](Field& f) { f.setAsString(""); }, "", 0, 0.0, false, true},
        {"F", [](Field& f) { f.setAsFloat(1.5); }, "1.5", 2, 1.5, true},
        {"F", [](Field& f) { f.setAsString("0.1"); }, "0.1", 0, 0.1, true},
        {"F", [](Field& f) { f.setAsString("-2.5e3"); }, "-2500", -2500, -2500.0, true},
        {"F", [](Field& f) { f.setAsInteger(0); }, "0", 0, 0.0, false},
        {"F", inThreeDigits, "3.14", 3, 3.14159, true},
        {"F", [](Field& f) { f.clear(); }, "", 0, 0.0, false, true},
        {"B", [](Field& f) { f.setAsString("y"); }, "True", 1, 1.0, true},
        {"B", [](Field& f) { f.setAsString("TRUE"); }, "True", 1, 1.0, true},
        {"B", [](Field& f) { f.setAsString("t"); }, "True", 1, 1.0, true},
        {"B", [](Field& f) { f.setAsString("No"); }, "False", 0, 0.0, false},
        {"B", [](Field& f) { f.setAsString("false"); }, "False", 0, 0.0, false},
        {"B", [](Field& f) { f.setAsInteger(5); }, "True", 1, 1.0, true},
        {"D", [](Field& f) { f.setAsString("2000-01-01"); }, "2000-01-01", 36526, 36526.0, {}},
        {"D", [](Field& f) { f.setAsString("2024-02-29"); }, "2024-02-29", 45351, 45351.0, {}},
        {"D", [](Field& f) { f.setAsDateTime(36526.75); }, "2000-01-01", 36526, 36526.75, {}},
        {"D", [](Field& f) { f.setAsDateTime(0); }, "1899-12-30", 0, 0.0, {}},
        {"D", [](Field& f) { f.setAsDateTime(-1); }, "1899-12-29", -1, -1.0, {}},
        {"D", [](Field& f) { f.setAsString(""); }, "", 0, 0.0, {}, true},
        {"M", memoInBlock7, "(MEMO)", {}, {}, {}},
        {"M", [](Field& f) { f.clear(); }, "", {}, {}, {}, true},
        {"S", [](Field& f) { f.setAsString("abcdefgh"); }, "abcde", {}, {}, {}},
        {"S", [](Field& f) { f.setAsInteger(12); }, "12", 12, 12.0, {}},
        {"S", [](Field& f) { f.setAsFloat(0.25); }, "0.25", {}, 0.25, {}},
        {"S", [](Field& f) { f.setAsBoolean(true); }, "True", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " -> " + c.text);
        Field& f = field(c.field);
        // One case lowers the precision of F, and the next case uses the same field, so it is set
        // back each time.
        f.precision = 15;
        c.set(f);
        EXPECT_EQ(f.asString(), c.text);
        EXPECT_EQ(f.text(), c.text);
        // Separates a null from a real 0, which read alike as numbers.
        EXPECT_EQ(f.isNull(), c.null);
        if (c.integer) {
            EXPECT_EQ(f.asInteger(), *c.integer);
        }
        if (c.real) {
            // Allows for the last bits, since some values go through text and back.
            EXPECT_DOUBLE_EQ(f.asFloat(), *c.real);
        }
        if (c.boolean) {
            EXPECT_EQ(f.asBoolean(), *c.boolean);
        }
    }
}

TEST_F(DataSetTest, FieldConversionsRefuseWhatDoesNotFit) {
    fill(1);
    ds_.addCalculatedField("F", FieldType::Float);
    ds_.addCalculatedField("D", FieldType::Date);
    ds_.addCalculatedField("M", FieldType::Memo);
    ds_.addCalculatedField("S", FieldType::String, 5);
    ds_.open();
    ds_.edit();

    // Refusals by the setter come from bad text, numbers beyond 32 bits such as 3e9, and dates not
    // in the calendar: 2023 has no 29 February. Memo and Date also refuse types that have no
    // meaning for them.
    const std::pair<const char*, std::function<void(Field&)>> cases[] = {
        {"ID", [](Field& f) { f.setAsString("abc"); }},
        {"ID", [](Field& f) { f.setAsString("12x"); }},
        {"ID", [](Field& f) { f.setAsString("99999999999"); }},
        {"ID", [](Field& f) { f.setAsFloat(3e9); }},
        {"F", [](Field& f) { f.setAsString("1.2.3"); }},
        {"D", [](Field& f) { f.setAsString("2026-13-01"); }},
        {"D", [](Field& f) { f.setAsString("2023-02-29"); }},
        {"D", [](Field& f) { f.setAsString("24/12/2026"); }},
        {"D", [](Field& f) { f.setAsBoolean(true); }},
        {"D",
         [](Field& f) {
             // The date itself is accepted; it is the reading as a Boolean that has to throw.
             f.setAsDateTime(1);
             (void)f.asBoolean();
         }},
        {"M", [](Field& f) { f.setAsString("text"); }},
        {"M", [](Field& f) { f.setAsInteger(1); }},
        {"S",
         [](Field& f) {
             // Any text may be stored in a string field, so the conversion fails at the reading.
             f.setAsString("abc");
             (void)f.asInteger();
         }},
        {"S",
         [](Field& f) {
             // Five characters, so it fits the field uncut, but it is no word for true or false.
             f.setAsString("maybe");
             (void)f.asBoolean();
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        Field& f = field(name);
        EXPECT_THROW(act(f), DatabaseError);
    }
    EXPECT_EQ(field("ID").asInteger(), 1);  // untouched by the refused values
}

TEST_F(DataSetTest, FieldsRefuseChangesOutsideEditing) {
    fill(30);
    openWithLinks();
    EXPECT_EQ(errorOf([&] { field("ID").setAsInteger(5); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(errorOf([&] { ds_.updateRecord(); }), "Dataset not in edit or insert mode");
    forget();
    ds_.post();
    ds_.cancel();
    // Outside editing both calls do nothing: no hook runs and no record is fetched.
    EXPECT_TRUE(ds_.log.empty());
    EXPECT_EQ(ds_.state(), DataSetState::Browse);

    // Names are compared without regard to case. findField answers an unknown name with null,
    // where fieldByName throws.
    EXPECT_EQ(ds_.findField("text"), &field("TEXT"));
    EXPECT_EQ(ds_.findField("nope"), nullptr);
    EXPECT_EQ(errorOf([&] { ds_.fieldByName("nope"); }), "Field 'nope' not found");

    ds_.edit();
    // A field can be locked by itself while the record is being edited.
    field("ID").readOnly = true;
    EXPECT_EQ(errorOf([&] { field("ID").setAsInteger(5); }), "Field 'ID' cannot be modified");
    field("ID").readOnly = false;
    // Called before the new value is kept, so throwing here refuses it.
    field("ID").onValidate = [](Field&) { throw DatabaseError("not that"); };
    EXPECT_EQ(errorOf([&] { field("ID").setAsInteger(5); }), "not that");
    // The old value is still there, and the record does not count as modified.
    EXPECT_EQ(id(), 1);
    EXPECT_FALSE(ds_.modified());
    ds_.cancel();

    ds_.readOnlySet = true;
    EXPECT_EQ(errorOf([&] { ds_.edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(errorOf([&] { ds_.insert(); }), "Cannot modify a read-only dataset");
    // The link answers with false where the data set throws, so a control can ask without handling
    // an exception.
    EXPECT_FALSE(grid_.edit());
    EXPECT_EQ(ds_.state(), DataSetState::Browse);
    ds_.readOnlySet = false;
    // Once allowed, the link's request puts the whole data set into the edit state.
    EXPECT_TRUE(grid_.edit());
    EXPECT_EQ(ds_.state(), DataSetState::Edit);
}

}  // namespace
}  // namespace qx::ds
