// Work areas: the engine's command-style interface after the dBASE language.
//
// 35 numbered slots each hold at most one open table with its cursor, typed record buffer,
// filter, alias, locks and the attachments of the memo unit and the index engine. Slots 1-33 are
// the ones Select accepts; 34 and 35 belong to the engine. Every operation acts on the current
// work area and starts by clearing the engine error code; failures are recorded in the engine's
// error state (error.h) and the operation returns a neutral result.
//
// The cursor of an open area is always in one of three states:
//   1. on a record 1..count, both flags clear (GO may stand on an invisible record);
//   2. on the phantom record count + 1, the end-of-file flag set and the buffer blank, as after
//      ClearRecord; the beginning-of-file flag is set too when no record is visible at all;
//   3. in an empty table, on record 0 with both flags set.
// The beginning-of-file flag is set only by backward movement that reaches the top, by GoTop or
// GoBottom finding nothing visible, by GO on an empty table and when an empty table is opened.
//
// Visibility: a record is hidden when HideDeleted is on and it is marked deleted, or when the
// filter procedure or filter expression rejects it.
//
// Other programs may append to a shared table at any time, so the record count is refreshed from
// the file size wherever a stale count could hide their records: before moving past the known
// last record, GoBottom, GO beyond the count, RecCount, Append. Records are never removed while
// the file is open shared, so a count can only grow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbf.h"
#include "engine/hooks.h"

namespace qx {

inline constexpr int kWorkAreaCount = 35;
inline constexpr int kSelectableAreas = 33;
inline constexpr std::size_t kMaxAlias = 64;

enum class LockState : std::uint8_t { None = 0, Append = 2, Records = 3 };

using FilterProc = bool (*)();

struct WorkArea {
    int number = 0;
    DbfDescriptor dbf;
    std::uint8_t* buffer = nullptr;  // the typed record buffer: the caller's or `ownedBuffer`
    std::uint16_t bufferSize = 0;
    std::vector<std::uint8_t> ownedBuffer;
    FilterProc filterProc = nullptr;
    std::unique_ptr<AreaAttachment> filterExpr;
    std::string alias;
    FilterProc whileProc = nullptr;
    std::unique_ptr<AreaAttachment> whileExpr;
    std::unique_ptr<AreaAttachment> memo;
    LockState lockState = LockState::None;
    std::vector<std::int32_t> lockedRecords;  // oldest first, newest last
    std::vector<std::uint8_t> swapBuffer;
    bool exclusive = false;
    bool exclusiveByUse = false;  // opened with " EXCLUSIVE" (or as exclusive by the settings)
    bool reopened = false;        // the file was reopened by ReopenTable
    std::unique_ptr<AreaAttachment> index;

    bool bufferOwned() const { return buffer == ownedBuffer.data() && buffer != nullptr; }
};

// The current work area, or null when nothing is open there.
WorkArea* CurrentArea();
// The work area in slot n (1-35), or null.
WorkArea* AreaAt(int n);

void Select(int n);
int SelectedArea();
void USE(const std::string& command, void* buffer = nullptr, std::uint16_t size = 0,
         TranslateHook writeHook = nullptr, TranslateHook readHook = nullptr);
void CloseAllAreas();
std::string AreaAlias();

void ClearRecord();
void Append();
void Replace();
void DeleteRec();
void RecallRec();
bool Deleted();

void GoTop();
void GoBottom();
void SKIP(std::int32_t n = 1);
void GO(std::int32_t n);
void Dbf4RawGo(std::int32_t n);
bool dEOF();
bool dBOF();
std::int32_t RecNo();
std::int32_t RecCount();
std::int32_t RecSize();
void RecountFromFileSize();

void Set_Filter_To(const std::string& expression);
bool IsWhileOn();
bool WhileTest();
// Before a record is copied from area `source` into a new record of the current area: the next
// write keeps the source record's bytes in every field that it leaves with the source record's
// value. Only between tables of one layout and one translation; false for others (the copy is
// then written as the values give it).
bool KeepBytesOfRecordIn(int source);
// A record is visible under the current area's deletion and filter settings.
bool RecordVisible();

// Field access on the current work area.
char FieldType(int n);
int FieldLen(int n);
int FieldDec(int n);
std::uint8_t* FieldAddress(int n);
std::string Field(int n);
int FieldNo(const std::string& name);
int FieldCount();
// The current record buffer's value of field n as display text.
std::string FieldText(int n);

// Locks (all on the current work area).
bool ALock();
bool RLock();
bool IsLocked(std::int32_t n);
bool UnlockRec(std::int32_t n);
void Unlock();
bool LockTable();
bool UnlockTable();

// Engine start: date settings from the locale. Call once before the engine is used.
void InitEngine();
// Closes areas 34 and 35, then every other, swallowing engine exceptions.
void ShutdownEngine();
// Closes every area and restores all engine-wide state to its start values (tests).
void ResetEngine();

// Flags of MdxFlag/SetMdxFlag: header byte 28 of the current table.
bool MdxFlag();
void SetMdxFlag(bool on);

}  // namespace qx
