// TQxCDataSet: the table worked on in the style of an xBase program. Fields are read and written
// by name directly in the engine's record buffer of the dataset's work area, and records are
// appended, replaced, deleted and located with engine calls; after each, the dataset's buffers
// follow the engine (SyncToCursor) so that bound controls show the result.
//
// The program writes with these operations the lock first, and sets nothing when it is refused:
//   new record      ALock; when it is granted: ClearRecord, setters, AppendRec; UnLock always
//   changed record  RLock; when it is granted: setters, ReplaceRec; UnLock always
//   deleted record  RLock; DeleteRec when it is granted; UnLock always
// A lock does not read the record again, so setters made before it would be written just the
// same; but a refused lock would leave them in the record buffer, an edit that the dataset's
// next GoTop or Skip would post.
// A setter leaves the dataset in edit (or, on an empty table, insert) state; the next record
// operation writes the engine buffer and the resync ends that state without losing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/qx_dataset.h"

namespace qx {

class TQxCDataSet : public TQxDataSet {
public:
    // A test of one record by its number, beside the filter expression.
    using RecordTest = std::function<bool(std::int32_t record)>;

    ~TQxCDataSet() override;

    // Record operations.
    void AppendRec();
    void ReplaceRec();
    void DeleteRec();
    bool Pack();
    void ClearRecord();
    // After ClearRecord, before a copy of `source`'s current record is set field by field: the
    // new record keeps the bytes of every field copied unchanged (tables of one layout only).
    void KeepBytesOf(const TQxCDataSet& source);
    bool Deleted();
    void Go(std::int32_t recno);
    void SetFilterTo(const std::string& expression);
    // The filter expression and a record test: a record shows when both take it. The test is
    // asked with the engine standing on the record, for every record a move passes over; it may
    // neither move the table nor raise. It holds until the next SetFilterTo or the close.
    void SetFilterTo(const std::string& expression, RecordTest test);
    // Key field names separated by ";", one value per name; options below.
    virtual bool Locate(const std::string& fields, const std::vector<std::string>& values,
                        bool caseInsensitive, bool partialKey);

    // Navigation through the dataset (moves the engine as well).
    void GoTop();
    int Skip(int n);
    bool AtBof() const { return bof(); }
    bool AtEof() const { return eof(); }

    // Field operations by name (only the first 10 characters count).
    std::string GetField(const std::string& name);
    std::string GetCField(const std::string& name);
    std::string GetDField(const std::string& name);
    std::int32_t GetLongField(const std::string& name);
    double GetRealField(const std::string& name);
    void SetCField(const std::string& name, const std::string& text);
    void SetDField(const std::string& name, const std::string& date);
    void SetLongField(const std::string& name, std::int32_t value);
    void SetRealField(const std::string& name, double value);

    bool ReadOnly = false;
    bool canModify() const override { return !ReadOnly; }

protected:
    void internalClose() override;
    // The field's number when it exists with the expected type (C, D, L, M, N whole, R real,
    // X any), else 0 with engine error 220.
    int CheckField(const char* operation, const std::string& name, char expected);
    void BeginDirectEdit();
    void EndDirectEdit();
};

// Switches the engine's error reporting off; the previous setting.
bool DisableErrorReporting();
// Lets the user interface run for `milliseconds` (or until the program is ending).
void Delay(int milliseconds);

}  // namespace qx
