#include "index/semaphore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/wait.h"

namespace qx {
namespace {

// Work areas 1..34 have a semaphore record; 35 belongs to the engine alone.
constexpr int kSemaphoreAreas = kWorkAreaCount - 1;

// Locks are tried this often, with a short pause after each refusal: about ten seconds in all.
constexpr int kLockAttempts = 1001;
constexpr std::uint32_t kPauseMs = 10;

// A writer waits this long for the readers to leave, in the PC's timer ticks (18.2 a second).
constexpr std::int64_t kWriterTimeoutTicks = 1820;
constexpr double kTicksPerSecond = 18.20648193;

constexpr std::uint8_t kMaxReaders = 127;

// The Windows errors with which creating the file says that other programs have it open.
constexpr platform::WinError kInUseErrors[] = {3, 5, 32, 150, 162, 163};

// A read that meets the end of the file: the semaphore file was cut short by someone.
constexpr platform::WinError kShortRead = 100;

// DO NOT CHANGE THESE VALUES: every program sharing the tables uses them.
constexpr std::size_t kPrograms = 0;
constexpr std::size_t kReaders = 1;
constexpr std::size_t kCounterLow = 2;
constexpr std::size_t kCounterHigh = 3;

struct SemaphoreRecord {
    platform::File file;
    std::string fileName;
    std::array<std::uint8_t, 4> bytes{};  // the content as last read or written
    std::uint16_t seenCounter = 0;
    bool holdsLock = false;
    bool systemLock = false;  // the lock was taken from the system (network mode at the time)
    bool countedReader = false;
    // The bytes were read under the lock when this program entered as a reader or writer: no
    // write can happen before it leaves, so the change counter in them stays true meanwhile.
    bool current = false;
    int readNesting = 0;
    int lockNesting = 0;

    std::uint16_t counter() const {
        return static_cast<std::uint16_t>(bytes[kCounterLow] | (bytes[kCounterHigh] << 8));
    }
    void setCounter(std::uint16_t value) {
        bytes[kCounterLow] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[kCounterHigh] = static_cast<std::uint8_t>(value >> 8);
    }
};

struct SemaphoreState {
    std::array<std::unique_ptr<SemaphoreRecord>, kSemaphoreAreas + 1> records;  // [1..34]
    std::array<int, kSemaphoreAreas + 1> readProcNesting{};
    std::array<int, kSemaphoreAreas + 1> lockProcNesting{};
};

SemaphoreState& state() {
    static SemaphoreState s;
    return s;
}

const char* actionName(SemaphoreAction action) {
    switch (action) {
        case SemaphoreAction::Login:
            return "LOGIN";
        case SemaphoreAction::Logout:
            return "LOGOUT";
        case SemaphoreAction::IncRead:
            return "INCREAD";
        case SemaphoreAction::DecRead:
            return "DECREAD";
        case SemaphoreAction::LockSemaphore:
            return "LOCKSEMAPHORE";
        case SemaphoreAction::UnlockSemaphore:
            return "UNLOCKSEMAPHORE";
    }
    return "?";
}

void pause() {
    platform::waitMs(kPauseMs);
}

std::uint16_t asCode(platform::WinError err) {
    return static_cast<std::uint16_t>(err);
}

SemaphoreRecord* recordOf(const WorkArea* a) {
    return a ? state().records[static_cast<std::size_t>(a->number)].get() : nullptr;
}

// A table opened exclusive has no semaphore. One that a pack or an index build holds alone for a
// while (ReopenTable) is shared again after, and keeps its semaphore meanwhile: an area that
// logged in stays in until it logs out, whatever its table's mode became in between, so that
// every login is matched by its logout.
bool withoutSemaphore(const WorkArea& a) {
    return a.exclusive && !a.reopened && !recordOf(&a);
}

// The area whose semaphore the wrappers and the change check work on: open, 1..34, and one that
// has a semaphore.
WorkArea* sharedArea() {
    WorkArea* a = CurrentArea();
    if (!a || a->number < 1 || a->number > kSemaphoreAreas || withoutSemaphore(*a)) return nullptr;
    return a;
}

platform::WinError readBytes(SemaphoreRecord& r) {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t done = 0;
    platform::WinError err = r.file.readAt(0, bytes.data(), bytes.size(), done);
    if (err == 0 && done != bytes.size()) err = kShortRead;
    if (err == 0) r.bytes = bytes;
    return err;
}

platform::WinError writeBytes(SemaphoreRecord& r) {
    std::size_t done = 0;
    return r.file.writeAt(0, r.bytes.data(), r.bytes.size(), done);
}

// One action of HandleSemafore on one area. Whatever the action took (the semaphore lock, the
// table's login lock) is given back before a failure interrupts the caller.
class Action {
  public:
    Action(WorkArea& area, SemaphoreAction action, SemaphoreRecord* record)
        : area_(area), name_(actionName(action)), record_(record) {}

    void login();
    void logout();
    void incRead();
    void decRead();
    void lockSemaphore();
    void unlockSemaphore();

  private:
    [[noreturn]] void fail(std::uint16_t code, const std::string& message);
    // The failure of a read or write of the content, with the action's name.
    [[noreturn]] void failTransfer(const char* what, platform::WinError err) {
        fail(asCode(err), std::string(what) + record_->fileName + " " + name_);
    }

    void takeLoginLock();
    void releaseLoginLock();
    void takeSemaphoreLock();
    void releaseSemaphoreLock();
    void releaseSemaphoreLockQuietly();
    // Closes the file and forgets the area's record.
    void dropRecord();
    // Ends a write: the counter moves on, the writer's mark goes.
    void endWrite();

    WorkArea& area_;
    std::string name_;
    SemaphoreRecord* record_;
    bool loginLocked_ = false;
    bool tookLock_ = false;       // the semaphore lock is this action's to give back on failure
    bool dropOnFailure_ = false;  // a failed LOGIN or LOGOUT leaves the area logged out
    int* undoNesting_ = nullptr;  // a failed INCREAD or LOCKSEMAPHORE does not count
};

void Action::fail(std::uint16_t errorCode, const std::string& message) {
    if (record_ && tookLock_) releaseSemaphoreLockQuietly();
    if (undoNesting_) --*undoNesting_;
    if (loginLocked_) {
        loginLocked_ = false;
        if (engineSettings().networkMode) area_.dbf.file.unlock(kTableLockOffset, 1);
    }
    if (dropOnFailure_) dropRecord();
    RaiseEngineError(errorCode, message);
}

void Action::takeLoginLock() {
    if (engineSettings().networkMode) {
        platform::WinError err = 0;
        for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
            err = area_.dbf.file.lock(kTableLockOffset, 1);
            if (err == 0) break;
            if (attempt < kLockAttempts) pause();
        }
        if (err != 0)
            fail(1202, "Cannot lock database for: " + record_->fileName + " Action=" + name_ +
                           " [Database Semaphore]");
    }
    loginLocked_ = true;
}

void Action::releaseLoginLock() {
    if (!loginLocked_) return;
    loginLocked_ = false;
    if (!engineSettings().networkMode) return;
    const platform::WinError err = area_.dbf.file.unlock(kTableLockOffset, 1);
    if (err != 0)
        SetEngineError(asCode(err), "Error attempting to UNLOCK file " + area_.dbf.fileName +
                                        " in Workarea " + std::to_string(area_.number));
}

void Action::takeSemaphoreLock() {
    SemaphoreRecord& r = *record_;
    if (r.holdsLock) return;
    if (engineSettings().networkMode) {
        platform::WinError err = 0;
        for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
            err = r.file.lock(kSemaphoreLockOffset, kSemaphoreLockLength);
            if (err == 0) break;
            if (attempt < kLockAttempts) pause();
        }
        if (err != 0)
            fail(1202, "10 second timeout: Cannot lock index semaphore file: " + r.fileName + " " +
                           name_ + "\r\nPossible cause: Network lock limit exceeded\r\n" +
                           " Lock result code: " + std::to_string(err));
        r.systemLock = true;
    }
    r.holdsLock = true;
    tookLock_ = true;
}

void Action::releaseSemaphoreLock() {
    SemaphoreRecord& r = *record_;
    if (!r.holdsLock) return;
    r.holdsLock = false;
    if (!r.systemLock) return;
    r.systemLock = false;
    const platform::WinError err = r.file.unlock(kSemaphoreLockOffset, kSemaphoreLockLength);
    if (err != 0)
        fail(asCode(err), "Cannot unlock index semaphore file: " + r.fileName + " " + name_ +
                              " Reason code: " + std::to_string(err));
}

void Action::releaseSemaphoreLockQuietly() {
    SemaphoreRecord& r = *record_;
    if (r.holdsLock && r.systemLock) r.file.unlock(kSemaphoreLockOffset, kSemaphoreLockLength);
    r.holdsLock = false;
    r.systemLock = false;
}

void Action::dropRecord() {
    state().records[static_cast<std::size_t>(area_.number)].reset();
    record_ = nullptr;
}

void Action::endWrite() {
    SemaphoreRecord& r = *record_;
    r.setCounter(static_cast<std::uint16_t>(r.counter() + 1));
    r.bytes[kReaders] = 0;
}

void Action::login() {
    auto& slot = state().records[static_cast<std::size_t>(area_.number)];
    if (slot) return;
    slot = std::make_unique<SemaphoreRecord>();
    record_ = slot.get();
    dropOnFailure_ = true;
    SemaphoreRecord& r = *record_;
    r.fileName = SemaphoreFileName(area_.dbf.fileName);

    takeLoginLock();
    const platform::WinError created = r.file.create(r.fileName);
    if (created == 0) {
        // The first program in: nobody else has the file open, so whatever a crashed program
        // left in it is gone and the counts start from zero.
        r.bytes = {};
        if (const platform::WinError err = writeBytes(r); err != 0)
            fail(asCode(err),
                 "Cannot write to: " + r.fileName + " Action=" + name_ + " [Database Semaphore]");
        r.file.close();
        if (const platform::WinError err = r.file.open(r.fileName, 66); err != 0)
            fail(asCode(err),
                 "Cannot open: " + r.fileName + " Action=" + name_ + " [Database Semaphore]");
        takeSemaphoreLock();
    } else if (std::find(std::begin(kInUseErrors), std::end(kInUseErrors), created) !=
               std::end(kInUseErrors)) {
        if (const platform::WinError err = r.file.open(r.fileName, 66); err != 0)
            fail(asCode(err), "Cannot open: " + r.fileName + " " + name_);
        takeSemaphoreLock();
        if (const platform::WinError err = readBytes(r); err != 0)
            failTransfer("Cannot read: ", err);
    } else {
        fail(asCode(created), "Cannot open/create: " + r.fileName + " " + name_);
    }

    if (r.bytes[kPrograms] < 0xFF) ++r.bytes[kPrograms];
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    releaseSemaphoreLock();
    r.seenCounter = r.counter();
    dropOnFailure_ = false;
    releaseLoginLock();
}

void Action::logout() {
    SemaphoreRecord& r = *record_;
    // The area leaves even when the file cannot tell so: a failure must not keep it logged in.
    dropOnFailure_ = true;
    const bool writing = r.holdsLock;
    takeLoginLock();
    takeSemaphoreLock();
    if (const platform::WinError err = readBytes(r); err != 0) failTransfer("Cannot read: ", err);
    // A write left open ends here as UNLOCKSEMAPHORE would end it, so that the others do not
    // wait for a writer that has gone.
    if (writing) endWrite();
    if (r.countedReader && r.bytes[kReaders] > 0) --r.bytes[kReaders];
    if (r.bytes[kPrograms] > 0) --r.bytes[kPrograms];
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    releaseSemaphoreLock();
    const bool last = r.bytes[kPrograms] == 0;
    const std::string path = r.file.path();
    r.file.close();
    // The login lock keeps everybody else from joining meanwhile, so nobody has it open. Should
    // the delete fail all the same, the next first program recreates the file.
    if (last) platform::deleteFile(path);
    dropRecord();
    releaseLoginLock();
}

void Action::incRead() {
    SemaphoreRecord& r = *record_;
    if (r.readNesting++ > 0) return;
    if (r.holdsLock || r.countedReader) return;
    undoNesting_ = &r.readNesting;
    takeSemaphoreLock();
    if (const platform::WinError err = readBytes(r); err != 0) failTransfer("Cannot read: ", err);
    if (r.bytes[kReaders] < kMaxReaders) ++r.bytes[kReaders];
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    r.countedReader = true;
    r.current = true;
    releaseSemaphoreLock();
}

void Action::decRead() {
    SemaphoreRecord& r = *record_;
    if (--r.readNesting < 0) {
        r.readNesting = 0;
        fail(254, "Unbalanced IncRead/DecRead for semaphore file: " + r.fileName + " " + name_);
    }
    if (r.readNesting > 0) return;
    if (r.holdsLock || !r.countedReader) return;
    r.current = false;
    takeSemaphoreLock();
    if (const platform::WinError err = readBytes(r); err != 0) failTransfer("Cannot read: ", err);
    if (r.bytes[kReaders] > 0) --r.bytes[kReaders];
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    r.countedReader = false;
    releaseSemaphoreLock();
}

void Action::lockSemaphore() {
    SemaphoreRecord& r = *record_;
    if (r.lockNesting++ > 0 || r.holdsLock) return;
    undoNesting_ = &r.lockNesting;

    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.tickMs();
    const auto timedOut = [&] {
        const std::uint64_t now = clock.tickMs();
        const double ms = now > start ? static_cast<double>(now - start) : 0.0;
        return std::llround(ms / 1000.0 * kTicksPerSecond) > kWriterTimeoutTicks;
    };

    // The readers are waited for without the lock, so that they can come and go meanwhile.
    bool acquired = false;
    bool expired = false;
    bool first = true;
    while (!acquired && !expired) {
        while (!first && readBytes(r) != 0) {
            expired = timedOut();
            if (expired) break;
            pause();
        }
        if (expired) break;
        takeSemaphoreLock();
        if (const platform::WinError err = readBytes(r); err != 0)
            failTransfer("Cannot read: ", err);
        first = false;
        if (r.bytes[kReaders] == 0) {
            acquired = true;
        } else {
            releaseSemaphoreLock();
            expired = timedOut();
            if (!expired) pause();
        }
    }
    if (!acquired) {
        const std::string seconds = std::to_string(kWriterTimeoutTicks / 18);
        fail(1202, seconds + " second timeout, cannot read: " + r.fileName + "\r\n" +
                       "Possible cause: Other user's program has terminated abnormally." + "\r\n" +
                       "Cure: Log all users of this application off the network," + "\r\n" +
                       "then delete " + r.fileName);
    }
    ++r.bytes[kReaders];
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    r.current = true;
}

void Action::unlockSemaphore() {
    SemaphoreRecord& r = *record_;
    if (--r.lockNesting < 0) {
        r.lockNesting = 0;
        tookLock_ = true;
        fail(254, "Unbalanced Lock/Unlock for semaphore file: " + r.fileName + " " + name_);
    }
    if (r.lockNesting > 0 || !r.holdsLock) return;
    tookLock_ = true;  // the write ends here, whatever happens
    r.current = false;
    endWrite();
    if (const platform::WinError err = writeBytes(r); err != 0)
        failTransfer("Cannot write to: ", err);
    releaseSemaphoreLock();
    // Our own write is no news to us.
    r.seenCounter = r.counter();
}

// The nesting wrappers: the first enter does `enterAction`, the last leave `leaveAction`.
void nestSemaphore(int enter, std::array<int, kSemaphoreAreas + 1>& counts,
                   SemaphoreAction enterAction, SemaphoreAction leaveAction, const char* proc) {
    ClearEngineError();
    WorkArea* a = sharedArea();
    if (!a) return;
    int& count = counts[static_cast<std::size_t>(a->number)];
    if (enter != 0) {
        if (count++ > 0 || !recordOf(a)) return;
        try {
            HandleSemafore(enterAction);
        } catch (...) {
            --count;
            throw;
        }
        return;
    }
    if (--count < 0) {
        count = 0;
        SetEngineError(254, std::string("Non-symmetrical Lock-Unlock [") + proc + "]");
        return;
    }
    if (count > 0) return;
    // Only a bracket whose enter reached the file is closed in it (the area may have logged in
    // inside the bracket).
    const SemaphoreRecord* r = recordOf(a);
    if (!r) return;
    const int nesting = leaveAction == SemaphoreAction::DecRead ? r->readNesting : r->lockNesting;
    if (nesting > 0) HandleSemafore(leaveAction);
}

}  // namespace

void HandleSemafore(SemaphoreAction action) {
    ClearEngineError();
    WorkArea* a = CurrentArea();
    const int number = a ? a->number : SelectedArea();
    if (!a || number < 1 || number > kSemaphoreAreas)
        RaiseEngineError(
            254, "Work area [" + std::to_string(number) + "] out of range. [HandleSemafore]");
    if (withoutSemaphore(*a)) return;

    Action act(*a, action, recordOf(a));
    if (action == SemaphoreAction::Login) {
        act.login();
        return;
    }
    const SemaphoreRecord* r = recordOf(a);
    if (!r) return;
    if (a->exclusive) {
        // A pack or an index build holds the table alone: nobody else can reach the index
        // meanwhile, so a bracket that starts now leaves no mark in the file; one that started
        // before still ends there.
        if (action == SemaphoreAction::IncRead || action == SemaphoreAction::LockSemaphore) return;
        if (action == SemaphoreAction::DecRead && r->readNesting == 0) return;
        if (action == SemaphoreAction::UnlockSemaphore && r->lockNesting == 0) return;
    }
    switch (action) {
        case SemaphoreAction::Login:
            break;
        case SemaphoreAction::Logout:
            act.logout();
            break;
        case SemaphoreAction::IncRead:
            act.incRead();
            break;
        case SemaphoreAction::DecRead:
            act.decRead();
            break;
        case SemaphoreAction::LockSemaphore:
            act.lockSemaphore();
            break;
        case SemaphoreAction::UnlockSemaphore:
            act.unlockSemaphore();
            break;
    }
}

void SetReadSemaphoreProc(int enter) {
    nestSemaphore(enter, state().readProcNesting, SemaphoreAction::IncRead,
                  SemaphoreAction::DecRead, "SetReadSemaphoreProc");
}

void SetLockSemaphoreProc(int enter) {
    nestSemaphore(enter, state().lockProcNesting, SemaphoreAction::LockSemaphore,
                  SemaphoreAction::UnlockSemaphore, "SetLockSemaphoreProc");
}

bool SemaphoreCounterChanged() {
    ClearEngineError();
    SemaphoreRecord* r = recordOf(sharedArea());
    if (!r) return false;
    if (!r->current) {
        if (const platform::WinError err = readBytes(*r); err != 0) {
            NoteEngineError(asCode(err),
                            "Cannot read: " + r->fileName + " [SemaphoreCounterChanged]");
            return false;
        }
    }
    const std::uint16_t counter = r->counter();
    if (counter == r->seenCounter) return false;
    r->seenCounter = counter;
    return true;
}

bool SemaphoreLoggedIn() {
    return recordOf(sharedArea()) != nullptr;
}

std::optional<std::uint16_t> PeekSemaphoreCounter(const std::string& tableFileName) {
    platform::File file;
    if (file.open(SemaphoreFileName(tableFileName),
                  platform::kAccessRead | platform::kShareDenyNone) != 0)
        return std::nullopt;
    if (file.lock(kSemaphoreLockOffset, kSemaphoreLockLength) != 0) return std::nullopt;
    unsigned char bytes[4] = {};
    std::size_t done = 0;
    const bool read = file.readAt(0, bytes, sizeof bytes, done) == 0 && done == sizeof bytes;
    (void)file.unlock(kSemaphoreLockOffset, kSemaphoreLockLength);
    if (!read) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
}

std::string SemaphoreFileName(const std::string& tableFileName) {
    return WithExtension(tableFileName, ".@S@");
}

void ResetSemaphores() {
    SemaphoreState& s = state();
    for (auto& record : s.records) {
        if (record) record->file.close();
        record.reset();
    }
    s.readProcNesting.fill(0);
    s.lockProcNesting.fill(0);
}

}  // namespace qx
