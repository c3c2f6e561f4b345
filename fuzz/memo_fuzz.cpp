// Memo files from outside: any bytes opened as the memo file of a valid table must give an engine
// error or memos that can be read to their end, never a crash, a hang or a read outside a buffer.
//
// Each input becomes the whole memo file beside a small valid table whose records point at a
// spread of blocks (the first ones, FoxPro's first blocks after its 512-byte header, negative
// dBASE III stream pointers, the largest pointer). Every memo is read through the stream (in
// pieces, with seeks from the end) and through GetMemo and the line-oriented text file.
//
// Byte 4 lies in a part of the header that all three layouts leave zero, so it chooses the
// table's kind and the options; the seeds stay real memo files and the fuzzer still reaches every
// choice. With the write bit, memos are then rewritten through the stream and the line table
// (which walks and changes the dBASE IV free chain), read again, and the memo file is packed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "fuzz/scratch_folder.h"

namespace {

constexpr std::size_t kSettingsByte = 4;

// The bits of the settings byte.
constexpr std::uint8_t kKindMask = 0x03;  // 0 and 3: dBASE IV (0x8B), 1: dBASE III, 2: FoxPro
constexpr std::uint8_t kTranslate = 0x04;
constexpr std::uint8_t kWrite = 0x08;
constexpr std::uint8_t kHooks = 0x10;
constexpr std::uint8_t kNetworkOff = 0x20;

constexpr std::uint8_t kKinds[4] = {0x8B, 0x83, 0xF5, 0x8B};
constexpr std::int32_t kPointers[] = {1,  2,  3,  4,  5,  6,  7,  8,          9,
                                      10, 12, 16, 24, -1, -2, -3, 2147483647, -999999999};
constexpr int kMemoField = 2;

using qx::fuzz::folder;
using qx::fuzz::readWhole;
using qx::fuzz::writeFile;

// The table of each kind, made once by the engine itself; its bytes are written for every input.
std::vector<std::uint8_t>& tableOf(int kind) {
    static std::vector<std::uint8_t> tables[4];
    return tables[kind];
}

void makeTables() {
    for (int kind = 0; kind < 3; ++kind) {
        qx::ResetEngine();
        qx::SetErrorReporting(false);
        qx::engineSettings().memoVersionByte = kKinds[kind];
        const std::string path = (folder() / "TEMPLATE.DBF").string();
        qx::DbfDescriptor d;
        const qx::DbfFieldDef defs[] = {{"NAME", 'C', 8, 0}, {"NOTE", 'M', 10, 0}};
        qx::CreateDbf(d, path, defs);
        qx::USE(path + " EXCLUSIVE");
        if (qx::EngineErrorCode() != 0) std::abort();
        for (const std::int32_t pointer : kPointers) {
            qx::ClearRecord();
            qx::codec::storeUnaligned(qx::FieldAddress(kMemoField), pointer);
            qx::Append();
        }
        qx::USE("");
        if (qx::EngineErrorCode() != 0) std::abort();
        tableOf(kind) = readWhole(path);
        std::filesystem::remove(path);
        std::filesystem::remove((folder() / "TEMPLATE.DBT").string());
        std::filesystem::remove((folder() / "TEMPLATE.FPT").string());
    }
    tableOf(3) = tableOf(0);
}

void positionalXor(char* data, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>(data[i] ^ (0x5A + i));
}

std::int32_t currentPointer() {
    return qx::codec::loadUnaligned<std::int32_t>(qx::FieldAddress(kMemoField));
}

void readThroughStream(std::int32_t block, bool translate) {
    if (qx::CreateBlobDescriptor(translate, block, 1) == 0 && qx::EngineErrorCode() != 0) return;
    char piece[777];
    // Every call that returns something moves on through a file of bounded size.
    while (qx::ReadBlobStream(piece, sizeof piece) > 0) {
    }
    (void)qx::SeekBlobStream(0, 2);
    (void)qx::SeekBlobStream(-5, 2);
    (void)qx::ReadBlobStream(piece, sizeof piece);
    (void)qx::SeekBlobStream(3, 0);
    (void)qx::ReadBlobStream(piece, 10);
    qx::DestroyBlobDescriptor();
}

void readThroughLines() {
    qx::MemoTextFile file;
    qx::AssignMemo(file, qx::FieldAddress(kMemoField));
    file.reset();
    for (std::string line; file.readLine(line);) {
    }
    file.close();
}

// Every memo through the stream and the line table; `asTextFile` adds the line-oriented text file
// (the same GetMemo underneath, so once per input is enough).
void readAll(bool translate, bool asTextFile) {
    const std::int32_t count = qx::RecCount();
    for (std::int32_t r = 1; r <= count; ++r) {
        qx::GO(r);
        if (qx::EngineErrorCode() != 0) return;
        const std::int32_t block = currentPointer();
        readThroughStream(block, translate);
        qx::GetMemo(block);
        if (asTextFile) readThroughLines();
    }
    (void)qx::GetMemoType();
}

void writeSome(bool translate) {
    qx::GO(1);
    std::string text = "a rewritten memo that spans more than one piece of text ";
    const std::int32_t streamed = qx::CreateBlobDescriptor(translate, currentPointer(), 2);
    if (streamed != 0) {
        for (int i = 0; i < 12; ++i)
            qx::WriteBlobStream(text.data(), static_cast<std::int32_t>(text.size()));
        qx::DestroyBlobDescriptor();
    }
    qx::GO(2);
    qx::MemoTextFile file;
    qx::AssignMemo(file, qx::FieldAddress(kMemoField));
    file.rewrite();
    file.writeLine("first line");
    file.write(std::string(600, 'w'));
    file.close();
    qx::MemoLines() = {{"a new memo", false}, {"in two lines", true}};
    (void)qx::EditMemo_CloseMemo(0);
    if (streamed != 0) {
        qx::GO(1);
        qx::codec::storeUnaligned(qx::FieldAddress(kMemoField), streamed);
        qx::Replace();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::fuzz::makeFolder("memo");
    qx::InitEngine();
    makeTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::ResetEngine();
    // ResetEngine turns reporting back on; with it on, the first error would end the process.
    qx::SetErrorReporting(false);
    const std::uint8_t bits = size > kSettingsByte ? data[kSettingsByte] : 0;
    const int kind = bits & kKindMask;
    qx::engineSettings().networkMode = (bits & kNetworkOff) == 0;
    const bool translate = (bits & kTranslate) != 0;

    const std::string table = (folder() / "FUZZ.DBF").string();
    const std::string memo = (folder() / (kKinds[kind] == 0xF5 ? "FUZZ.FPT" : "FUZZ.DBT")).string();
    const bool hooks = (bits & kHooks) != 0;
    std::vector<std::uint8_t> bytes = tableOf(kind);
    if (hooks) {
        // The records as a table with these hooks stores them.
        const std::size_t header = qx::codec::getLe16(&bytes[8]);
        const std::size_t length = qx::codec::getLe16(&bytes[10]);
        for (std::size_t at = header; at + length <= bytes.size(); at += length)
            positionalXor(reinterpret_cast<char*>(&bytes[at + 1]), length - 1);
    }
    if (!writeFile(table, bytes.data(), bytes.size()) || !writeFile(memo, data, size)) std::abort();
    const bool write = (bits & kWrite) != 0;
    qx::USE(write ? table + " EXCLUSIVE" : table, nullptr, 0, hooks ? positionalXor : nullptr,
            hooks ? positionalXor : nullptr);
    if (qx::CurrentArea() != nullptr) {
        readAll(translate, true);
        if (write) {
            writeSome(translate);
            readAll(translate, false);
            qx::PackMemofile();
            readAll(translate, false);
        }
    }
    qx::USE("");
    std::remove(table.c_str());
    std::remove(memo.c_str());
    for (const char* ext : {".DB$", ".DT$", ".MX$", ".PK$"})
        std::remove((folder() / (std::string("FUZZ") + ext)).string().c_str());
    return 0;
}
