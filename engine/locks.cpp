// Record and append locks, on the lock regions of the table file (dbf.h).
//
// Each work area keeps its own list of the records it holds; the operating system enforces the
// regions against other opens. A table opened exclusive takes no system lock at all: its locks
// are only kept in the list so that ALock and RLock answer the same way.
//
// A lock the system refuses is not an engine error: ALock and RLock answer false with the error
// code 0, and the reason is kept in engineSettings().lastLockError.
#include <algorithm>

#include "engine/area_checks.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "platform/wait.h"

namespace qx {
namespace {

bool systemLocks(const WorkArea& a) { return engineSettings().networkMode && !a.exclusive; }

std::uint64_t recordRegion(const WorkArea& a, std::int32_t n) {
    // With a header length of 97 and a record length of 20, record 3 locks the 20 bytes from
    // kLockBase + 97 + 2 * 20 = kLockBase + 137. The product is formed in 64 bits, since a large
    // table's offsets do not fit in 32.
    return kLockBase + a.dbf.headerLength +
           static_cast<std::uint64_t>(static_cast<std::int64_t>(n) - 1) * a.dbf.recordLength;
}

// Waits while letting the user interface run; ends early when the program is ending.
void waitSeconds(int seconds) {
    platform::waitProcessingMessages(static_cast<std::uint64_t>(seconds) * 1000, 20,
                                     platform::OnTerminate::Stop);
}

// Tries once and then lockRetries times more: with lockRetries at 3 that is four attempts and
// three waits. After a failed round lockRetryProc, when set, decides whether a whole new round
// starts; without it the lock is refused.
bool lockRegion(WorkArea& a, std::uint64_t offset, std::uint64_t len) {
    EngineSettings& s = engineSettings();
    if (!s.networkMode) return true;
    for (;;) {
        for (int attempt = 0; attempt <= s.lockRetries; ++attempt) {
            const platform::WinError err = a.dbf.file.lock(offset, len);
            if (err == 0) return true;
            // The reason is only stored here, not recorded as an engine error; each refused
            // attempt overwrites the one before.
            s.lastLockError = static_cast<std::uint16_t>(err);
            if (attempt < s.lockRetries) waitSeconds(s.lockRetryWait);
        }
        if (!(s.lockRetryProc && s.lockRetryProc())) return false;
    }
}

platform::WinError unlockRegion(WorkArea& a, std::uint64_t offset, std::uint64_t len) {
    if (!engineSettings().networkMode) return 0;
    const platform::WinError err = a.dbf.file.unlock(offset, len);
    if (err != 0) engineSettings().lastLockError = static_cast<std::uint16_t>(err);
    return err;
}

// Releases one entry of the list; false (with the system's code) when the unlock failed.
bool releaseRecord(WorkArea& a, std::size_t index) {
    const std::int32_t n = a.lockedRecords[index];
    // The entry leaves the list before the system is asked, so a failed unlock does not keep it
    // there, and the loop in UnlockRec(-3) gets shorter with each pass and must end.
    a.lockedRecords.erase(a.lockedRecords.begin() + static_cast<std::ptrdiff_t>(index));
    // With the last record gone the state must go back to None, or ALock would go on refusing.
    if (a.lockedRecords.empty()) a.lockState = LockState::None;
    if (!systemLocks(a)) return true;
    const platform::WinError err = unlockRegion(a, recordRegion(a, n), a.dbf.recordLength);
    if (err == 0) return true;
    SetEngineError(static_cast<std::uint16_t>(err), "Error attempting to UNLOCK record " +
                                                        std::to_string(n) + " in " +
                                                        a.dbf.fileName + " [UnlockRec]");
    return false;
}

}  // namespace

bool detail::HoldsRecordLock(const WorkArea& a, std::int32_t n) {
    return std::find(a.lockedRecords.begin(), a.lockedRecords.end(), n) != a.lockedRecords.end();
}

bool ALock() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("ALock");
    if (!a) return false;
    if (a->lockState == LockState::Append) return true;
    // Within one area the append lock and record locks exclude each other; the record locks must
    // be released first. RLock applies the same rule the other way round.
    if (a->lockState == LockState::Records) return false;
    if (systemLocks(*a) && !lockRegion(*a, kAppendLockOffset, 1)) return false;
    // Set only once the region is held, so a refused lock leaves the state as it was.
    a->lockState = LockState::Append;
    return true;
}

bool RLock() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("RLock");
    if (!a) return false;
    const int limit = engineSettings().recordLockLimit;
    // A limit of 0 or less means no limit; with a limit of 50, a call made while 50 records are
    // held fails with 212.
    if (limit > 0 && a->lockedRecords.size() >= static_cast<std::size_t>(limit)) {
        SetEngineError(212, "Quorvex record lock limit exceeded [RLock]");
        return false;
    }
    const std::int32_t n = a->dbf.recordNumber;
    if (a->lockState == LockState::Records && detail::HoldsRecordLock(*a, n)) return true;
    if (a->lockState == LockState::Append) return false;
    if (systemLocks(*a) && !lockRegion(*a, recordRegion(*a, n), a->dbf.recordLength)) return false;
    // New locks go to the end, which keeps the list in the order of locking that UnlockRec relies
    // on for -1 and -2.
    a->lockedRecords.push_back(n);
    a->lockState = LockState::Records;
    return true;
}

// Answers from this area's own list alone; a record locked by another program or another work area
// is not seen.
bool IsLocked(std::int32_t n) {
    ClearEngineError();
    const WorkArea* a = detail::RequireArea("IsLocked");
    return a && detail::HoldsRecordLock(*a, n);
}

// A positive n names a record; -1 releases the lock taken first, -2 the one taken last and -3 all
// of them. Zero and anything below -3 are error 220.
bool UnlockRec(std::int32_t n) {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("UnlockRec");
    if (!a) return false;
    const std::string where = "[UnlockRec(" + std::to_string(n) + ")]";
    if (n == -3) {
        // The release stands before "&& ok" so that it still runs after an earlier one has failed;
        // the result is true only when all succeeded.
        bool ok = true;
        while (!a->lockedRecords.empty()) ok = releaseRecord(*a, a->lockedRecords.size() - 1) && ok;
        return ok;
    }
    if (n < -3 || n == 0) {
        SetEngineError(220, where);
        return false;
    }
    std::size_t index = 0;
    if (n == -1 || n == -2) {
        if (a->lockedRecords.empty()) {
            // Only noted: the caller gets false and the code 220, but the error handler is not
            // called, so releasing a record that is not held does not interrupt the program.
            NoteEngineError(220, "Record not locked. " + where);
            return false;
        }
        index = n == -1 ? 0 : a->lockedRecords.size() - 1;
    } else {
        const auto it = std::find(a->lockedRecords.begin(), a->lockedRecords.end(), n);
        if (it == a->lockedRecords.end()) {
            NoteEngineError(220, "Record not locked. " + where);
            return false;
        }
        index = static_cast<std::size_t>(it - a->lockedRecords.begin());
    }
    return releaseRecord(*a, index);
}

void Unlock() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("Unlock");
    if (!a) return;
    switch (a->lockState) {
        case LockState::None: return;
        case LockState::Records: UnlockRec(-3); break;
        case LockState::Append: {
            // Cleared before the system unlock because SetEngineError may raise, which would skip
            // the assignment at the end and leave the area marked as holding the append lock.
            a->lockState = LockState::None;
            if (systemLocks(*a)) {
                const platform::WinError err = unlockRegion(*a, kAppendLockOffset, 1);
                if (err != 0)
                    SetEngineError(static_cast<std::uint16_t>(err),
                                   "Error attempting to UNLOCK file " + a->dbf.fileName +
                                       " in Workarea " + std::to_string(a->number) + " [Unlock]");
            }
            break;
        }
    }
    a->lockState = LockState::None;
}

// The table lock is not entered in lockState, so Unlock does not release it; each successful call
// needs its own UnlockTable.
bool LockTable() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("LockTable");
    if (!a) return false;
    return lockRegion(*a, kTableLockOffset, 1);
}

bool UnlockTable() {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("UnlockTable");
    if (!a) return false;
    const platform::WinError err = unlockRegion(*a, kTableLockOffset, 1);
    if (err == 0) return true;
    // Unlike a refused lock, which leaves the error code at 0, a failed unlock is recorded as an
    // engine error.
    SetEngineError(static_cast<std::uint16_t>(err), "Error attempting to UNLOCK file " +
                                                        a->dbf.fileName + " in Workarea " +
                                                        std::to_string(a->number));
    return false;
}

}  // namespace qx
