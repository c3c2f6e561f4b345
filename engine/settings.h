// Engine-wide settings, one set per process, with the values this program runs with.
#pragma once

#include <cstdint>

namespace qx {

using LockRetryProc = bool (*)();

struct EngineSettings {
    // Table files.
    std::uint8_t memoVersionByte = 0x8B;      // version byte of tables created with memo fields
    std::uint16_t memoBlockSize = 512;
    std::uint8_t customVersionByte = 0;       // 0: none
    std::uint8_t customMemoVersionByte = 0;   // 0: none
    bool flushAfterWrite = false;
    bool recountOnOpen = false;           // the count comes from the file size at every open

    // Work areas.
    std::uint32_t defaultOpenMode = 66;  // read/write, deny none
    bool networkMode = true;             // off: every table exclusive, locks do nothing
    int openModeOverride = -1;           // the exact mode for the next USE when not -1
    bool hideDeleted = false;
    bool ansiTables = false;             // off: tables hold OEM text
    bool updateIndexOnReplace = true;

    // Pack and Peek.
    bool packConfirm = false;  // Pack asks first
    int peekCacheSize = 0;     // bytes of Peek's read-ahead; 0: none

    // Locks.
    int lockRetries = 0;
    int lockRetryWait = 0;  // seconds
    LockRetryProc lockRetryProc = nullptr;
    int recordLockLimit = 0;  // 0: none
    std::uint16_t lastLockError = 0;
};

EngineSettings& engineSettings();

}  // namespace qx
