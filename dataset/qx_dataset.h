// TQxDataSet: one work area of the table engine as a buffered dataset.
//
// The engine's work area and the dataset's ring of buffers describe the same table from two
// sides, and each can move: the dataset moves the engine when it scrolls (the cursor operations
// s_Skip, s_Go, ... are the only paths by which it does), and the application moves the engine
// directly (Go, Find, AppendRec, ...), after which SyncToCursor brings the dataset's buffers to
// where the engine stands. Two guards keep the two directions from feeding each other: the
// resyncing guard while SyncToCursor runs, the positioning guard while the dataset moves the
// engine to its own active row.
//
// Record buffer of the dataset (one per buffered row):
//   0                  1    deletion flag (0 live)
//   1                  ...  field slots in field order:
//                           C(n) n + 1 (length byte, text)   D 8 (double day count, 0 = none)
//                           N/F with decimals 8 (double)     N/F without 4 (int32)
//                           L 2 (the logical byte, 0)        M 4 (memo block number)
//   recordSize         ...  calculated fields: per field a null marker (1 = none) and the value
//   recordInfo         4    engine record number
//   recordInfo + 4     1    bookmark flag, 3 reserved
//   recordInfo + 8     4    bookmark (the record number again)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/dataset.h"

namespace qx {

enum class TableLanguage { tlOem, tlAnsi };

// The open table's fields in engine order, with the slots of the engine's record buffer.
class TDbfFieldProps {
public:
    struct Props {
        std::string name;
        char type = 'C';
        int length = 0;
        int decimals = 0;
        std::uint8_t* slot = nullptr;  // in the engine's current-record buffer
    };
    // Fills from the current work area.
    void load();
    int count() const { return static_cast<int>(fields_.size()); }
    const Props& operator[](int n) const { return fields_[static_cast<std::size_t>(n - 1)]; }
    // 1-based number of the field with this name (any case), 0 when absent.
    int indexOf(const std::string& name) const;
    std::uint8_t* buffer() const { return buffer_; }

private:
    std::vector<Props> fields_;
    std::uint8_t* buffer_ = nullptr;
};

// Dates show and take the engine's date text.
class TQxDateField : public ds::Field {
public:
    using ds::Field::Field;
    std::string text() const override;
    std::string asString() const override { return text(); }
    void setAsString(const std::string& text) override;
};

class TQxDataSet : public ds::DataSet {
public:
    TQxDataSet();
    ~TQxDataSet() override;

    // Published properties.
    const std::string& DbfFileName() const { return dbfFileName_; }
    void SetDbfFileName(const std::string& name);
    std::vector<std::string> DbfFields;
    bool HideDeletedRecs = false;
    bool ShowProgress = true;
    TableLanguage tableLanguage = TableLanguage::tlOem;
    Event BeforeRestore, AfterRestore;
    // Set while the component is being loaded: assigning DbfFileName neither closes nor opens.
    bool loading = false;

    int workArea() const { return workArea_; }
    // Makes this dataset's work area the engine's current one; false (with engine error 1103
    // and a request to end the program) when the dataset has none.
    bool SelectWorkArea(const char* operation);

    // The deletion flag of the active row; writing it deletes or restores the record.
    bool ActiveDeleted() const;
    void SetActiveDeleted(bool deleted);

    // The DBF type letter of a field object, or `fallback` for an unknown one.
    char FieldTypeOf(const ds::Field& field, char fallback = ' ') const;
    // Where field n's slot lies in a dataset buffer.
    int offsetOf(int fieldNo) const { return offsets_[static_cast<std::size_t>(fieldNo)]; }
    const TDbfFieldProps* fieldProps() const { return props_.get(); }

    // The active row's record part (deletion flag and field slots, getRecordSize() bytes);
    // false when the dataset is empty.
    bool GetCurrentRecord(std::uint8_t* out) const;

    // Brings the buffers to where the engine stands after a direct operation.
    void SyncToCursor();

    // Posts only in edit, insert or set-key state; in any other state nothing happens.
    void post() override;
    // A grid drawing another row makes it the engine's record buffer too.
    void setActiveRecord(int index) override;

protected:
    // What a file dataset supplies.
    virtual bool OpenTable(const std::string& fileName) = 0;
    virtual void s_AppendWithLock() = 0;
    virtual void s_DeleteWithLock() = 0;
    virtual void s_RestoreWithLock() = 0;
    virtual void s_ReplaceWithLock() = 0;
    virtual void DoBeforeRestore();
    virtual void DoAfterRestore();

    // The cursor operations: the only paths by which the dataset moves the engine.
    std::int32_t s_RecNo();
    std::int32_t s_RecCount();
    bool s_dBOF();
    bool s_dEOF();
    bool s_IsEmpty();
    void s_ClearRecord();
    void s_ClearActive();
    void s_Skip(std::int32_t n);
    void s_Go(std::int32_t r);
    bool s_InWhileRange();
    void s_GoTopWhile();
    void s_GoBottomWhile();
    void s_UpdateCursorPos(bool fromScroll);
    void s_HandleWhileAfterInsert();
    void s_HandleWhileAfterPost();

    // Copies between a dataset buffer and the engine's current-record buffer. Store selects the
    // deletion flag only (k = 0), the flag and field k (k >= 1) or the flag and every field.
    void loadRecord(ds::RecordBuffer buffer);
    void storeRecord(ds::RecordBuffer buffer, int k);

    // The dataset protocol.
    ds::RecordBuffer allocRecordBuffer() override;
    void freeRecordBuffer(ds::RecordBuffer& buffer) override;
    int getRecordSize() override { return recordSize_; }
    ds::GetResult getRecord(ds::RecordBuffer buffer, ds::GetMode mode, bool doCheck) override;
    void internalOpen() override;
    void internalClose() override;
    void releaseFailedOpen();
    bool isCursorOpen() const override { return cursorOpen_; }
    void internalInitFieldDefs() override;
    std::unique_ptr<ds::Field> createField(const ds::FieldDef& def) override;
    void internalFirst() override;
    void internalLast() override;
    void internalSetToRecord(ds::RecordBuffer buffer) override;
    void internalGotoBookmark(const ds::Bookmark& b) override;
    void internalInitRecord(ds::RecordBuffer buffer) override;
    void internalEdit() override;
    void internalPost() override;
    void internalDelete() override;
    void internalAddRecord(ds::RecordBuffer buffer, bool append) override;
    void internalHandleException() override;
    ds::Bookmark getBookmarkData(ds::RecordBuffer buffer) override;
    void setBookmarkData(ds::RecordBuffer buffer, const ds::Bookmark& b) override;
    ds::BookmarkFlag getBookmarkFlag(ds::RecordBuffer buffer) override;
    void setBookmarkFlag(ds::RecordBuffer buffer, ds::BookmarkFlag flag) override;
    bool bookmarkValid(const ds::Bookmark& b) override;
    int compareBookmarks(const ds::Bookmark& a, const ds::Bookmark& b) override;
    bool getFieldData(const ds::Field& field, void* dest) override;
    void setFieldData(ds::Field& field, const void* value) override;
    int getRecordCount() override;
    int getRecNo() override;
    void setRecNo(int r) override;
    bool isSequenced() override;
    void clearCalcFields(ds::RecordBuffer buffer) override;
    void doBeforeCancel() override;
    void doAfterScroll() override;
    void doAfterDelete() override;
    int getNextRecords() override;
    int getPriorRecords() override;
    void dataEvent(ds::DataEvent event, std::intptr_t info = 0) override;

    bool cursorOpen_ = false;
    int workArea_ = 0;

private:
    void restore();
    void goWhileEnd(bool top, const char* operation);
    // The engine record number a buffer holds (at any byte offset: copied, never cast).
    std::int32_t recordNumberOf(ds::RecordBuffer buffer) const;
    void setRecordNumberOf(ds::RecordBuffer buffer, std::int32_t r) const;
    bool rowHidden(ds::RecordBuffer buffer) const;

    std::string dbfFileName_;
    std::unique_ptr<TDbfFieldProps> props_;
    std::vector<int> offsets_;  // per field number (1-based; [0] unused)
    int recordSize_ = 1;
    int calcOffset_ = 0;
    int recordInfoOffset_ = 0;
    int bookmarkOffset_ = 0;
    int bufferSize_ = 0;
    std::int32_t lastInRange_ = 0;
    bool resyncPending_ = false;
    bool resyncing_ = false;
    bool positioning_ = false;
    bool destroying_ = false;
};

}  // namespace qx
