// Index semaphore files: a readers-writer lock between the programs that share a table's index.
//
// Beside the table, "<table name>.@S@" holds four bytes:
//   0     programs logged in
//   1     readers inside the index; a writer holding the lock marks it with 1 while it writes
//   2-3   change counter, little-endian, +1 after every write (wraps at 65536)
// The semaphore lock (below) is the mutual exclusion; the table lock (kTableLockOffset, dbf.h)
// serialises logging in and out, so that only one program at a time creates, joins or deletes
// the file. A program that sees another change counter than the one it last saw knows that
// another program has written the index and re-reads what it holds in memory.
//
// Every action works on the current work area (1-34), and nothing at all happens for a table opened
// exclusively. A table that a pack or an index build reopens exclusive for a while (ReopenTable)
// keeps its semaphore: an area that logged in stays in until it logs out, whatever its table's
// mode meanwhile, so that the last program out always deletes the file. File locks are taken only
// while the engine runs in network mode; the counts are kept either way. Every failure of
// HandleSemafore is recorded and interrupts its caller with EQuorvexError (RaiseEngineError).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

// The semaphore lock, the one lock region of a semaphore file: bytes 1-4, held by a writer for
// its whole write and by every other action for the moment it changes the counts. DO NOT CHANGE
// THESE VALUES: every program sharing the tables uses them.
inline constexpr std::uint64_t kSemaphoreLockOffset = 1;
inline constexpr std::uint64_t kSemaphoreLockLength = 4;

enum class SemaphoreAction : int {
    Login = 0,
    Logout = 1,
    IncRead = 2,
    DecRead = 3,
    LockSemaphore = 4,
    UnlockSemaphore = 5,
};

void HandleSemafore(SemaphoreAction action);

// Nesting wrappers per work area: the first enter does INCREAD (LOCKSEMAPHORE), the matching last
// leave DECREAD (UNLOCKSEMAPHORE).
void SetReadSemaphoreProc(int enter);
void SetLockSemaphoreProc(int enter);

// The change check for the current work area: true when the counter in the file differs from the
// last one this program saw, which it then remembers. False when the area is not logged in.
bool SemaphoreCounterChanged();

// The current work area is logged in to its semaphore file.
bool SemaphoreLoggedIn();

// The change counter of the semaphore file of the table file `tableFileName`, read without logging
// in: the file is opened for the moment of the read, so that a network file system shows what
// the server holds, and read under a shared lock of the semaphore's region, which a writer holds
// for its whole write. Nothing when there is no such file, it cannot be read, or a write is under
// way: the caller looks again later.
std::optional<std::uint16_t> PeekSemaphoreCounter(const std::string& tableFileName);

// "<folder>/<name>.@S@" for a table file name.
std::string SemaphoreFileName(const std::string& tableFileName);

// Forgets every semaphore record, closing the files without logging out (tests, after a fork).
void ResetSemaphores();

}  // namespace qx
