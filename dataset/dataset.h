// The dataset protocol: a navigable, buffered record set with fields, states and data links.
//
// A DataSet holds a ring of record buffers: the rows that the bound controls (data links) show.
// `bufferCount` buffers are in use, the largest buffer count any link asks for (at least 1);
// `recordCount` of them hold records, in the cursor's order; `activeRecord` is the index of the
// current row. One more buffer serves inserts and calculated fields. A derived class provides
// the records (getRecord with Current, Next and Prior) and the cursor moves behind them
// (internalFirst, internalLast, internalSetToRecord, ...); this class keeps the ring filled and
// in order, runs the state machine and tells every link what changed.
//
// States:
//   Inactive   closed; no buffers, no fields bound
//   Browse     open, moving through the records
//   Edit       the active buffer holds changes to an existing record (edit)
//   Insert     the active buffer holds a new record not yet written (insert, append)
//   SetKey     reserved for key searches; treated like Edit by the derived classes
//   CalcFields while calculated fields of a buffer are being computed (calculateFields)
// Only Browse can change into Edit or Insert; post and cancel lead back to Browse; close leads
// from any state to Inactive.
//
// The cursor: `currentRecord` is the buffer the derived class's cursor stands on (-1 when
// unknown). Before the cursor is used for an operation on the active row, updateCursorPos moves
// it there (internalSetToRecord). cursorPosChanged forgets where it is.
//
// Links are told in this order of precedence: while controls are disabled nothing is sent, and
// when they are enabled again one data-set-changed (after a state change, an update-state too)
// brings them up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::ds {

class DataSet;
class DataLink;

// Failures of the protocol itself (an operation in the wrong state, a field that does not
// exist): the equivalent of a database error.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey, CalcFields };
enum class GetMode { Current, Next, Prior };
enum class GetResult { Ok, Bof, Eof, Error };
enum class BookmarkFlag { Current, Bof, Eof, Inserted };

enum class FieldType { String, Integer, Float, Boolean, Date, Memo };
enum class FieldKind { Data, Calculated };

// What a link is told.
enum class DataEvent {
    FieldChange,      // info: the Field*
    RecordChange,     // info: the Field* or null
    DataSetChange,    // the whole set of rows changed
    DataSetScroll,    // info: the distance the rows moved
    LayoutChange,     // fields or their display changed
    UpdateRecord,     // links write pending edits into the fields
    UpdateState,      // the state changed
    CheckBrowseMode,  // links post or drop pending edits before a move
    ActiveChange,     // opened or closed
    EditingChange,    // the active row entered or left editing
};

using RecordBuffer = std::uint8_t*;
using Bookmark = std::vector<std::uint8_t>;

// A field of the record: a view of the bytes of the active buffer through the dataset.
// Native value formats (getData/setData): String a NUL-terminated text of at most size bytes;
// Integer int32; Float double; Boolean a 16-bit integer (0 false); Date a double day count
// (days since 1899-12-30, fraction = time of day), no value = null; Memo int32 block number.
class Field {
public:
    Field(DataSet& dataSet, std::string name, FieldType type, int size, int fieldNo,
          FieldKind kind = FieldKind::Data);
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    DataSet& dataSet() const { return dataSet_; }
    const std::string& name() const { return name_; }
    FieldType type() const { return type_; }
    int size() const { return size_; }
    int fieldNo() const { return fieldNo_; }  // 1-based table field; 0 for a calculated one
    FieldKind kind() const { return kind_; }
    bool calculated() const { return kind_ == FieldKind::Calculated; }
    // Bytes of the native value.
    int dataSize() const;
    // Place of a calculated field's null marker and value in the calculated-field area.
    int offset() const { return offset_; }
    void setOffset(int offset) { offset_ = offset; }

    // The native value; false when the field has none (null). `dest` takes dataSize() bytes.
    bool getData(void* dest) const;
    // Writes the native value; null clears the field. Allowed in Edit, Insert, SetKey and (for
    // calculated fields) CalcFields state, else DatabaseError; a readOnly field refuses outside
    // CalcFields. Runs validate() first.
    void setData(const void* value);
    bool isNull() const;
    void clear() { setData(nullptr); }

    // Text of the value; a null reads as "". Integer in decimal; Float with `precision`
    // significant digits (the shortest form, an exponent for very large or small values);
    // Boolean "True"/"False"; Date as YYYY-MM-DD (the time of day is not shown); Memo "(MEMO)".
    virtual std::string asString() const;
    // Parses the text back: numbers in decimal (surrounding blanks ignored), Boolean T/True/Y/Yes
    // or F/False/N/No in any case, Date as YYYY-MM-DD; an empty text clears a non-String field.
    // A String is cut to size. A Memo takes no text here (the table's memo field does).
    // Text that does not parse raises DatabaseError.
    virtual void setAsString(const std::string& text);
    // The text shown for the value (may differ from asString, e.g. a date's display form).
    virtual std::string text() const { return asString(); }
    // Conversions between the numeric types (Integer, Float, Boolean as 0/1, Date as its day
    // count) and from/to text for a String; a null reads as 0 or false. Floats become integers
    // rounded; values out of range and conversions that make no sense (a Memo, a Date as
    // Boolean) raise DatabaseError.
    std::int32_t asInteger() const;
    void setAsInteger(std::int32_t value);
    double asFloat() const;
    void setAsFloat(double value);
    bool asBoolean() const;
    void setAsBoolean(bool value);
    double asDateTime() const;
    void setAsDateTime(double value);

    // Display settings.
    int displayWidth = 0;
    int precision = 15;
    std::string editMask;
    bool readOnly = false;

    // Called before a new value is stored (may throw to refuse it) and after it was stored.
    std::function<void(Field&)> onValidate;
    std::function<void(Field&)> onChange;

    // The dataset calls these.
    void validate();
    void changed();

private:
    DataSet& dataSet_;
    std::string name_;
    FieldType type_;
    int size_;
    int fieldNo_;
    FieldKind kind_;
    int offset_ = 0;
};

// A control bound to a dataset: a grid showing bufferCount rows, or an editor of one field.
// The link's rows are a window of the dataset's buffers that always contains the active one.
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return dataSet_; }
    bool active() const;
    bool editing() const { return editing_; }

    // Rows this link shows; changing it resizes the dataset's ring.
    int bufferCount() const { return bufferCount_; }
    void setBufferCount(int count);
    // The active row in this link's window (0-based), and the rows filled in the window.
    int activeRecord() const;
    void setActiveRecord(int row);
    int recordCount() const;
    // Starts editing the active row through the dataset (edit); false when it cannot.
    bool edit();
    // Lets the link write its pending edit into the fields (dataset updateRecord).
    void updateRecord();

    // Notifications; the defaults do nothing.
    virtual void activeChanged() {}
    virtual void dataSetChanged() { recordChanged(nullptr); }
    // The rows moved within this link's window: `distance` rows the shown records moved up
    // (negative: down); 0 when only the active row changed. A grid scrolls its picture by that
    // much and repaints the rows that came in and the active row.
    virtual void dataSetScrolled(int distance) { (void)distance; dataSetChanged(); }
    virtual void layoutChanged() { dataSetChanged(); }
    virtual void recordChanged(Field* field) { (void)field; }
    virtual void updateData() {}
    virtual void checkBrowseMode() {}
    virtual void editingChanged() {}

private:
    friend class DataSet;
    void dataEvent(DataEvent event, std::intptr_t info);
    void updateRange();
    void setEditing(bool on);

    DataSet* dataSet_ = nullptr;
    int bufferCount_ = 1;
    int firstRecord_ = 0;  // the dataset buffer shown in this link's first row
    bool editing_ = false;
    bool updating_ = false;
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;  // String: characters
    int fieldNo = 0;
};

class DataSet {
public:
    using Event = std::function<void(DataSet&)>;

    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    void open();
    void close();
    bool active() const { return state_ != DataSetState::Inactive; }
    void setActive(bool on);
    DataSetState state() const { return state_; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Moves n rows; returns the rows actually moved (negative backwards).
    int moveBy(int n);
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool isEmpty() const;

    void edit();
    void insert();
    void append();
    virtual void post();
    void cancel();
    void deleteRecord();
    void refresh();
    // Writes pending edits of the links into the fields (before post).
    void updateRecord();
    void checkBrowseMode();
    bool modified() const { return modified_; }
    void setModified() { modified_ = true; }
    virtual bool canModify() const { return true; }

    Bookmark bookmark();
    void gotoBookmark(const Bookmark& b);

    // Refills the ring around the cursor's record (the current one first, then the others).
    // `center` puts the current row in the middle of the window instead of keeping its row.
    void resync(bool exact = false, bool center = false);

    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }

    // Fields: built at open from the field definitions, unless the caller made its own.
    const std::vector<std::unique_ptr<Field>>& fields() const { return fields_; }
    Field* findField(const std::string& name) const;
    Field& fieldByName(const std::string& name) const;  // DatabaseError when absent
    // Adds a calculated field (before open); its value is set in onCalcFields.
    Field& addCalculatedField(const std::string& name, FieldType type, int size = 0);
    const std::vector<FieldDef>& fieldDefs() const { return fieldDefs_; }

    // Rows and buffers.
    int bufferCount() const { return bufferCount_; }
    int bufferRecordCount() const { return recordCount_; }
    int activeRecord() const { return activeRecord_; }
    RecordBuffer buffer(int index) const { return buffers_[static_cast<std::size_t>(index)]; }
    // The active row's buffer; null when closed or when there is no row.
    RecordBuffer activeBuffer() const;
    // The buffer calculated fields are being computed for, while in CalcFields state.
    RecordBuffer calcBuffer() const { return calcBuffer_; }
    // Makes another buffered row active without moving the cursor (a grid drawing its rows);
    // std::out_of_range outside 0..bufferRecordCount()-1.
    virtual void setActiveRecord(int index);

    virtual int recordCountTotal() { return getRecordCount(); }
    virtual int recNo() { return getRecNo(); }

    // Sends an event to the fields and links (the derived classes and links use this too).
    // FieldChange runs the field's changed() and marks the record modified (not for calculated
    // fields, and nothing but changed() while in CalcFields state); every event then goes to the
    // links unless controls are disabled.
    virtual void dataEvent(DataEvent event, std::intptr_t info = 0);

    std::string name;

    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit;
    Event beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event onNewRecord, onCalcFields;

protected:
    // A derived class calls close() in its own destructor: the buffers and the cursor are its.

    // Buffers.
    virtual RecordBuffer allocRecordBuffer() = 0;
    virtual void freeRecordBuffer(RecordBuffer& buffer) = 0;
    virtual int getRecordSize() = 0;
    // Fetches a record into the buffer: the cursor's record (Current), the one after (Next) or
    // before it (Prior), moving the cursor. `doCheck` is true when a failure should raise.
    // A fetched buffer gets its bookmark, the flag Current, and its calculated fields
    // (calculateFields); Bof/Eof when there is no such record.
    virtual GetResult getRecord(RecordBuffer buffer, GetMode mode, bool doCheck) = 0;

    // Opening and closing. internalOpen builds the field definitions (internalInitFieldDefs)
    // and the fields (createFields); internalClose drops the default fields (destroyFields).
    virtual void internalOpen() = 0;
    virtual void internalClose() = 0;
    virtual bool isCursorOpen() const = 0;
    virtual void internalInitFieldDefs() = 0;
    // The field object for a definition (a derived class may return its own class).
    virtual std::unique_ptr<Field> createField(const FieldDef& def);
    // Makes the default field objects from fieldDefs when none were made by the caller.
    void createFields();
    bool defaultFields() const { return defaultFields_; }
    void destroyFields();
    std::vector<FieldDef>& mutableFieldDefs() { return fieldDefs_; }

    // Cursor moves. internalFirst puts the cursor before the first record (Next fetches it),
    // internalLast after the last one (Prior fetches it); internalSetToRecord onto the buffer's
    // record (an Inserted buffer: the record it was inserted before).
    virtual void internalFirst() = 0;
    virtual void internalLast() = 0;
    virtual void internalSetToRecord(RecordBuffer buffer) = 0;
    virtual void internalGotoBookmark(const Bookmark& b) = 0;
    virtual void internalRefresh() {}

    // Editing. internalPost writes the active buffer (Edit: the cursor's record; Insert: a new
    // record) and leaves the cursor on the written record; internalDelete leaves it where the
    // record was (on the next one, or on the deleted record when it stays hidden). While a new
    // row is open the cursor may go anywhere: cancel finds its place again from the new row.
    virtual void internalInitRecord(RecordBuffer buffer) = 0;
    virtual void internalEdit() {}
    virtual void internalInsert() {}
    virtual void internalCancel() {}
    virtual void internalPost() = 0;
    virtual void internalDelete() = 0;
    virtual void internalAddRecord(RecordBuffer buffer, bool append) = 0;
    virtual void internalHandleException() {}

    // Bookmarks in buffers.
    virtual Bookmark getBookmarkData(RecordBuffer buffer) = 0;
    virtual void setBookmarkData(RecordBuffer buffer, const Bookmark& b) = 0;
    virtual BookmarkFlag getBookmarkFlag(RecordBuffer buffer) = 0;
    virtual void setBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) = 0;
    virtual bool bookmarkValid(const Bookmark& b) { return !b.empty(); }
    virtual int compareBookmarks(const Bookmark& a, const Bookmark& b) { return a == b ? 0 : 1; }

    // Field values in buffers: the active buffer, or calcBuffer() in CalcFields state; a
    // calculated field in the calculated-field area at its offset(). getFieldData returns false
    // for a null (and when there is no buffer). setFieldData stores the value and then sends
    // dataEvent(DataEvent::FieldChange, field) itself.
    virtual bool getFieldData(const Field& field, void* dest) = 0;
    virtual void setFieldData(Field& field, const void* value) = 0;

    virtual int getRecordCount() { return -1; }
    virtual int getRecNo() { return -1; }
    virtual void setRecNo(int) {}
    virtual bool isSequenced() { return true; }

    // Calculated fields: each takes a null marker byte and its value in an area of
    // calcFieldsSize() bytes that the derived class keeps in every buffer. calculateFields
    // clears them (clearCalcFields) and runs onCalcFields in CalcFields state for the buffer.
    int calcFieldsSize() const { return calcFieldsSize_; }
    virtual void clearCalcFields(RecordBuffer) {}
    void calculateFields(RecordBuffer buffer);

    // The hooks around every operation; the defaults fire the events.
    virtual void doBeforeOpen();
    virtual void doAfterOpen();
    virtual void doBeforeClose();
    virtual void doAfterClose();
    virtual void doBeforeInsert();
    virtual void doAfterInsert();
    virtual void doBeforeEdit();
    virtual void doAfterEdit();
    virtual void doBeforePost();
    virtual void doAfterPost();
    virtual void doBeforeCancel();
    virtual void doAfterCancel();
    virtual void doBeforeDelete();
    virtual void doAfterDelete();
    virtual void doBeforeScroll();
    virtual void doAfterScroll();
    virtual void doOnNewRecord();

    // Filling the ring.
    virtual int getNextRecords();
    virtual int getPriorRecords();
    bool getNextRecord();
    bool getPriorRecord();
    void clearBuffers();
    void activateBuffers();
    // Moves the cursor to the active row when it is elsewhere.
    void updateCursorPos();
    // Forgets where the cursor is.
    void cursorPosChanged() { currentRecord_ = -1; }
    int currentRecord() const { return currentRecord_; }
    void setState(DataSetState state);
    void setBufferCount(int count);
    void setBofEof(bool bof, bool eof) { bof_ = bof; eof_ = eof; }
    virtual void freeFieldBuffers() {}
    void checkActive() const;
    void checkInactive() const;

private:
    friend class DataLink;
    friend class Field;  // getFieldData, setFieldData
    void updateBufferCount();
    void addLink(DataLink* link);
    void removeLink(DataLink* link);
    void beginInsertAppend();
    void endInsertAppend();
    void initNewRecord(RecordBuffer buffer, BookmarkFlag flag, const Bookmark& mark);
    void abandonNewRecord();
    void moveBuffer(int from, int to);
    void setCurrentRecord(int index);
    void freeBuffers();
    bool hasCalculatedFields() const;
    bool editing() const;

    DataSetState state_ = DataSetState::Inactive;
    std::vector<RecordBuffer> buffers_;  // bufferCount_ + 1: the last is the spare
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    int disableCount_ = 0;
    DataSetState disableState_ = DataSetState::Inactive;
    RecordBuffer calcBuffer_ = nullptr;
    int calcFieldsSize_ = 0;
    bool defaultFields_ = false;
    std::vector<FieldDef> fieldDefs_;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<DataLink*> links_;
};

}  // namespace qx::ds
