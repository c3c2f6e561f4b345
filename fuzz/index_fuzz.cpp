// Index files from outside: any bytes opened as the production index of a valid table must give
// an engine error or tags that can be walked, searched, checked and kept up to date, never a
// crash, a hang or a read outside a buffer.
//
// Each input becomes the whole .MDX beside a fixed table of kRecords records, every seventh
// deleted (made once by the engine; make_index_seeds.py writes the same records, so that its
// seeds are indexes of this very table). The tag listing reads the file raw; then every tag that
// opens is walked forward to its end and back from the bottom, searched and checked against the
// table; then a record is replaced, one appended and one deleted, which drives the maintenance
// code through whatever tree the file holds, and the index is checked again.
//
// Header byte 29 lies in the part of the index header the engine never interprets, so it chooses
// the settings; the seeds stay real index files and the fuzzer still reaches every choice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "fuzz/scratch_folder.h"
#include "index/check.h"
#include "index/index.h"

namespace {

constexpr std::size_t kSettingsByte = 29;

// The bits of the settings byte; make_index_seeds.py names them the same way.
constexpr std::uint8_t kExclusive = 0x01;
constexpr std::uint8_t kHideDeleted = 0x02;
constexpr std::uint8_t kExact = 0x04;
constexpr std::uint8_t kNoWrites = 0x08;
constexpr std::uint8_t kReindex = 0x10;
constexpr std::uint8_t kNetworkOff = 0x20;
constexpr std::uint8_t kFilter = 0x40;

// The fixed table: make_index_seeds.py computes the same values.
constexpr int kRecords = 100;
constexpr int kMaxSteps = kRecords + 20;  // a walk longer than the table is going round
constexpr int kBackSteps = 4;
constexpr std::size_t kMdxFlagOffset = 28;

const char* const kWords[] = {"red", "Green", "blue", "Amber", "white"};

using qx::fuzz::folder;
using qx::fuzz::readWhole;
using qx::fuzz::writeFile;

std::vector<std::uint8_t>& tableBytes() {
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

void useDateSettings() {
    // Four-digit years in the record buffer, as qxdbf writes them.
    qx::SetDateFormat(0);
    qx::dateSettings().centuryOn = true;
}

void setText(int field, const std::string& text) {
    std::uint8_t* slot = qx::FieldAddress(field);
    slot[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(slot + 1, text.data(), text.size());
}

// Record i (1-based) of the fixed table in the record buffer.
void fillRecord(int i) {
    qx::ClearRecord();
    char name[48];
    std::snprintf(name, sizeof name, "note %03d %s", (i * 37) % kRecords, kWords[i % 5]);
    setText(1, name);
    qx::codec::storeUnaligned(qx::FieldAddress(2), (i * 53) % 199 - 50 + 0.25 * (i % 4));
    if (i % 9 != 0) setText(3, qx::DateFrom(2000 + i % 30, 1 + i % 12, 1 + i % 28));
    qx::FieldAddress(4)[0] = i % 3 == 0 ? 1 : 0;
}

void makeTable() {
    qx::ResetEngine();
    qx::SetErrorReporting(false);
    useDateSettings();
    const std::string path = (folder() / "TEMPLATE.DBF").string();
    qx::DbfDescriptor d;
    const qx::DbfFieldDef defs[] = {
        {"NAME", 'C', 40, 0}, {"QTY", 'N', 8, 2}, {"DUE", 'D', 8, 0}, {"DONE", 'L', 1, 0}};
    qx::CreateDbf(d, path, defs);
    qx::USE(path + " EXCLUSIVE");
    if (qx::EngineErrorCode() != 0) std::abort();
    for (int i = 1; i <= kRecords; ++i) {
        fillRecord(i);
        qx::Append();
        if (i % 7 == 0) qx::DeleteRec();
    }
    qx::USE("");
    if (qx::EngineErrorCode() != 0) std::abort();
    tableBytes() = readWhole(path);
    std::filesystem::remove(path);
    if (tableBytes().size() <= kMdxFlagOffset) std::abort();
    tableBytes()[kMdxFlagOffset] = 1;
}

// Runs one step; an EQuorvexError (a damaged file, a refused order) is what the program reports
// to its user, and the next step goes on.
template <typename Step>
void guarded(Step step) {
    try {
        step();
    } catch (const qx::EQuorvexError&) {
    }
}

void readCurrentRecord() {
    for (int n = 1; n <= qx::FieldCount(); ++n) (void)qx::FieldText(n);
    (void)qx::Deleted();
    (void)qx::RecNo();
}

void walkOrder() {
    qx::GoTop();
    for (int i = 0; i < kMaxSteps && !qx::dEOF(); ++i) {
        readCurrentRecord();
        qx::SKIP(1);
        if (qx::EngineErrorCode() != 0) break;
    }
    qx::GoBottom();
    readCurrentRecord();
    for (int i = 0; i < kBackSteps && !qx::dBOF(); ++i) {
        qx::SKIP(-1);
        readCurrentRecord();
    }
    qx::SKIP(0);
    qx::GO(kRecords / 2);
    qx::SKIP(1);
    qx::SKIP(-2);
}

void findSome() {
    for (const char* key : {"note 1", "note 120 blue", "12.25", "-3", "05/06/2011", "zzz", " "}) {
        qx::Find(key);
        (void)qx::Found();
        readCurrentRecord();
        qx::SKIP(1);
    }
}

// Walks, searches and keys every tag in turn, then natural order.
void visitTags() {
    const int tags = qx::TagCount();
    for (int n = 1; n <= tags; ++n) {
        qx::Set_Order_To(n);
        if (qx::EngineErrorCode() != 0) continue;
        walkOrder();
        findSome();
        for (int t = 1; t <= tags; ++t) (void)qx::KeyText(t);
    }
    if (tags > 1) guarded([tags] { qx::SetOrderToTag(qx::TagName(tags)); });
    qx::Set_Order_To(0);
    qx::GoTop();
    qx::SKIP(3);
    qx::Set_Order_To(1);
}

// A replace that changes every key, an append and a deletion, under the locks a program holds.
void writeSome(bool exclusive) {
    qx::GO(3);
    if (qx::EngineErrorCode() == 0 && (exclusive || qx::RLock())) {
        fillRecord(kRecords + 7);
        qx::Replace();
        qx::Unlock();
    }
    if (exclusive || qx::ALock()) {
        fillRecord(kRecords + 1);
        qx::Append();
        qx::Unlock();
    }
    qx::GO(5);
    if (qx::EngineErrorCode() == 0 && (exclusive || qx::RLock())) {
        qx::DeleteRec();
        qx::Unlock();
    }
    qx::GoTop();
    qx::SKIP(2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::fuzz::makeFolder("index");
    qx::InitEngine();
    qx::InitIndexEngine();
    makeTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::ResetEngine();
    qx::ResetIndexEngine();
    // ResetEngine turns reporting back on; with it on, the first error would end the process.
    qx::SetErrorReporting(false);
    useDateSettings();
    const std::uint8_t bits = size > kSettingsByte ? data[kSettingsByte] : 0;
    qx::engineSettings().networkMode = (bits & kNetworkOff) == 0;
    qx::engineSettings().hideDeleted = (bits & kHideDeleted) != 0;
    qx::SetExactMatch((bits & kExact) != 0);
    const bool exclusive = (bits & kExclusive) != 0;

    const std::string table = (folder() / "FUZZ.DBF").string();
    const std::string index = (folder() / "FUZZ.MDX").string();
    const std::vector<std::uint8_t>& bytes = tableBytes();
    if (!writeFile(table, bytes.data(), bytes.size()) || !writeFile(index, data, size))
        std::abort();
    qx::USE(exclusive ? table + " EXCLUSIVE" : table);
    if (qx::CurrentArea() == nullptr) std::abort();
    if ((bits & kFilter) != 0) qx::Set_Filter_To("QTY > 0 .AND. .NOT. DONE");
    (void)qx::TagListing(index);
    bool opened = false;
    guarded([&opened] {
        qx::SetIndexTo();
        opened = qx::IndexOpen();
    });
    if (opened) {
        guarded(visitTags);
        guarded([] { (void)qx::CheckIndex(); });
        if ((bits & kNoWrites) == 0) {
            guarded([exclusive] { writeSome(exclusive); });
            qx::Unlock();
            guarded(visitTags);
            guarded([] { (void)qx::CheckIndex(); });
        }
        if ((bits & kReindex) != 0) {
            guarded([] {
                qx::Reindex();
                walkOrder();
            });
        }
    }
    guarded(qx::CloseIndex);
    qx::USE("");
    std::remove(table.c_str());
    std::remove(index.c_str());
    return 0;
}
