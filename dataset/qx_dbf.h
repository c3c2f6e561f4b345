// TQxFileDataSet and TQxDbf: the dataset bound to a table file. Opening creates the table from
// DbfFields when it is missing and opens (or builds) its production index from IndexList;
// writes through the dataset are made under record and append locks, with a hook to retry;
// index orders are chosen and searched; memo fields are read and written as streams.
//
// IndexList holds two lines per tag: "NAME,D,U,expression" (D and U "T" for descending and
// unique, any other character for not) and the FOR condition, or an empty line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/qx_cdataset.h"

namespace qx {

enum class TCreateIndex { ciNotFound, ciAlways, ciVerifyHeader, ciNever };

class TQxFileDataSet;

// A stream over one memo field of the active row.
//
// A write stream (bmWrite, bmReadWrite) writes a new memo that is to replace the row's memo; the
// old memo stays untouched. When the stream is finished (Finish, or its destruction) and the new
// memo is whole on the disk, the row's memo slot takes its block (0 when nothing was written: the
// memo becomes empty), and the next write of the record (ReplaceRec, a post) makes it the record's
// memo and gives the old one's blocks back. A write that fails anywhere (the disk full, the memo
// lock refused) leaves the slot with the old block: writing the record then keeps the old memo.
class TQxBlobStream {
public:
    enum Mode { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

    TQxBlobStream(TQxFileDataSet& dataSet, ds::Field* field, Mode mode, bool oem);
    ~TQxBlobStream();
    TQxBlobStream(const TQxBlobStream&) = delete;
    TQxBlobStream& operator=(const TQxBlobStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count);
    // Fewer bytes than `count`: the write failed (failed() is true, the engine error says why)
    // and the stream takes no more.
    std::int32_t Write(const void* buffer, std::int32_t count);
    // origin 0 from the start, 1 from the position, 2 from the end.
    std::int32_t Seek(std::int32_t offset, int origin);
    // The whole memo as text (a convenience over Read).
    std::string ReadAll();
    bool modified() const { return modified_; }

    // Finishes the stream now (the destructor does it otherwise); further calls change nothing.
    // For a write stream: true when the new memo is whole and the row's memo slot holds it; false
    // when the write failed, with the slot as it was and the engine error code of the failure
    // set (1004 for a full disk, ...). A read stream: true.
    bool Finish();
    // A write stream whose memo could not be written.
    bool failed() const { return failed_; }
    // The engine error code the write failed with; 0 when it has not failed.
    std::uint16_t error() const { return errorCode_; }

private:
    bool writing() const { return mode_ != bmRead; }
    void noteFailure();

    TQxFileDataSet& dataSet_;
    ds::Field* field_;
    Mode mode_;
    bool modified_ = false;
    bool open_ = false;
    bool wroteAny_ = false;
    bool failed_ = false;
    bool finished_ = false;
    std::int32_t newBlock_ = 0;
    std::uint16_t errorCode_ = 0;
    std::string errorMessage_;
};

class TQxFileDataSet : public TQxCDataSet {
public:
    using LockFailed = std::function<void(TQxFileDataSet& sender, bool& retry)>;

    bool CreateIfNotFound = true;
    TCreateIndex CreateIndex = TCreateIndex::ciNotFound;
    std::vector<std::string> IndexList;
    bool AutoFixRecCount = false;
    std::function<void(const std::string& indexFile, bool& canMake)> OnBeforeMakeIndex;
    std::function<void(const std::string& indexFile)> OnAfterMakeIndex;
    LockFailed OnALockFailedOnInsert, OnRLockFailedOnDelete, OnRLockFailedOnPost,
        OnRLockFailedOnRestore;

    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool on);

    bool ALock();
    bool RLock();
    void UnLock();
    bool Find(const std::string& key);
    bool FindExact(const std::string& key);
    void SetOrderTo(int order);
    bool SetOrderToTag(const std::string& tag);
    std::string CurrentTag();
    bool SetIndexTo(const std::string& indexFile);
    // What is wrong with the open production index against the table (empty when it agrees).
    std::vector<std::string> IndexProblems();
    // Writes the table's header (record count, date) from what the file holds now: after a
    // damaged table was read, so that the damage is told about once.
    void RewriteHeader();
    bool Locate(const std::string& fields, const std::vector<std::string>& values,
                bool caseInsensitive, bool partialKey) override;

    std::unique_ptr<TQxBlobStream> CreateBlobStream(ds::Field* field, TQxBlobStream::Mode mode);
    std::unique_ptr<TQxBlobStream> CreateBlobStreamByName(const std::string& name,
                                                          TQxBlobStream::Mode mode);
    void SetMField(const std::string& name, const std::vector<std::string>& lines);

protected:
    bool OpenTable(const std::string& fileName) override;
    void s_AppendWithLock() override;
    void s_DeleteWithLock() override;
    void s_RestoreWithLock() override;
    void s_ReplaceWithLock() override;

private:
    friend class TQxBlobStream;
    bool createTable();
    void openIndexes();
    void lockedWrite(const char* operation, bool (*lock)(), void (*write)(), const LockFailed& event,
                     const char* word);
    bool afterFind(bool found);

    bool exclusive_ = false;
};

// The component every table of the program is.
class TQxDbf : public TQxFileDataSet {};

}  // namespace qx
