// Table files from outside: any bytes opened as a .DBF must give an engine error or a table that
// can be walked end to end, never a crash or a read outside a buffer.
//
// Each input becomes the whole file, opened shared as a program opening a user's table would,
// then walked forward field by field, backward from the bottom and by record number, in and out of
// range. Header bytes 12 and 13 lie in the reserved area the engine never interprets, so they
// choose the engine settings that change how records decode, and whether the first record is
// written back and appended again (what was decoded from the file goes through the encoder too);
// the seeds stay real tables and the fuzzer still reaches every choice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/dates.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "fuzz/scratch_folder.h"

namespace {

// Enough to leave the records the header announces without making one input slow.
constexpr int kMaxForward = 1000;
constexpr int kMaxBackward = 3;
constexpr std::size_t kSettingsByte = 12;
constexpr std::size_t kDateFormatByte = 13;  // taken modulo the nine date formats

// The bits of the settings byte; make_dbf_seeds.py names them the same way.
constexpr std::uint8_t kCentury = 0x01;
constexpr std::uint8_t kDecimalComma = 0x02;
constexpr std::uint8_t kWriteBack = 0x04;
constexpr std::uint8_t kHideDeleted = 0x10;
constexpr std::uint8_t kAnsiTables = 0x20;
constexpr std::uint8_t kRecountOnOpen = 0x40;
constexpr std::uint8_t kNetworkOff = 0x80;  // every table exclusive: counts never refreshed

using qx::fuzz::folder;
using qx::fuzz::writeFile;

void applySettings(std::uint8_t bits, std::uint8_t format) {
    qx::EngineSettings& s = qx::engineSettings();
    s.hideDeleted = (bits & kHideDeleted) != 0;
    s.ansiTables = (bits & kAnsiTables) != 0;
    s.recountOnOpen = (bits & kRecountOnOpen) != 0;
    s.networkMode = (bits & kNetworkOff) == 0;
    qx::DateSettings& d = qx::dateSettings();
    d.centuryOn = (bits & kCentury) != 0;
    d.decimalChar = (bits & kDecimalComma) != 0 ? ',' : '.';
    qx::SetDateFormat(format % 9);
}

void readCurrentRecord() {
    const int fields = qx::FieldCount();
    for (int i = 1; i <= fields; ++i) {
        (void)qx::FieldText(i);
        (void)qx::FieldLen(i);
        (void)qx::FieldNo(qx::Field(i));
    }
    (void)qx::Deleted();
    (void)qx::RecNo();
}

void walkTable() {
    qx::GoTop();
    for (int i = 0; i < kMaxForward && !qx::dEOF(); ++i) {
        readCurrentRecord();
        qx::SKIP(1);
        // A record the header counts but the file lacks ends the walk with an error.
        if (qx::EngineErrorCode() != 0) break;
    }
    readCurrentRecord();  // the phantom record, or the last one read

    qx::GoBottom();
    readCurrentRecord();
    for (int i = 0; i < kMaxBackward && !qx::dBOF(); ++i) {
        qx::SKIP(-1);
        readCurrentRecord();
    }
    qx::SKIP(0);

    const std::int32_t count = qx::RecCount();
    const std::int32_t past = count == INT32_MAX ? count : count + 1;
    const std::int32_t targets[] = {1, count / 2, count, past, 0, -1, INT32_MAX, INT32_MIN, 2};
    for (std::int32_t n : targets) {
        qx::GO(n);
        readCurrentRecord();
    }
    qx::Dbf4RawGo(count);
    readCurrentRecord();
}

void writeBack() {
    qx::GoTop();
    if (qx::RLock()) qx::Replace();
    qx::Unlock();
    if (qx::ALock()) qx::Append();
    qx::Unlock();
    qx::GoBottom();
    readCurrentRecord();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::fuzz::makeFolder("dbf");
    qx::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::ResetEngine();
    // ResetEngine turns reporting back on; with it on, the first error would end the process.
    qx::SetErrorReporting(false);
    const std::uint8_t bits = size > kSettingsByte ? data[kSettingsByte] : 0;
    applySettings(bits, size > kDateFormatByte ? data[kDateFormatByte] : 0);

    const std::string path = (folder() / "FUZZ.DBF").string();
    if (!writeFile(path, data, size)) std::abort();
    qx::USE(path);
    // The open table lives on through its descriptor; unlinked now, a run that crashes leaves no
    // file behind, however large a lying header made the engine write it.
    std::remove(path.c_str());
    if (qx::CurrentArea() != nullptr) {
        walkTable();
        if ((bits & kWriteBack) != 0) writeBack();
    }
    qx::USE("");
    return 0;
}
