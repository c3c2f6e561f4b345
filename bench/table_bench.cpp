// Speed of the table engine, measured against the system calls it cannot do without.
//
// Every benchmark times the engine and, in the same iteration, its floor: the bare positioned
// reads or writes that the same work needs at the least, made through platform::File on the
// same file (or on a file of the same shape) in the same order. Nanoseconds depend on the
// machine; the ratio engine / floor says how much the engine adds on top of the kernel, and that
// is what the targets bound:
//
//   benchmark    work per record                                floor per record         target
//   Scan         GoTop, then SKIP(1) until dEOF, table shared   one pread of a record    <= 1.5
//   Append       ALock, Append, Unlock, table shared            lock, pwrite, unlock     <= 1.5
//   HiddenScan   Scan with HideDeleted on, every second record   one pread of a record    (shown)
//                deleted; counted per record read
//
// Append also shows a second floor with the file size read under the lock, which a shared append
// cannot do without (see lockedWritePass).
//
// The scan tables are built once per process, through the engine itself, in a fresh folder under
// /tmp, synced so that write-back does not run during the timings, and removed at the end. The
// append benchmark appends to a fresh table in every iteration, so that each pass writes the same
// file sizes. Engine and floor take turns going first, so neither always meets the colder cache.
//
// QX_BENCH_SCAN_RECORDS and QX_BENCH_APPEND_RECORDS override the record counts, for runs under a
// profiler (valgrind) where the full tables would take too long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::bench {
namespace {

constexpr double kTargetRatio = 1.5;

std::int32_t scanRecords() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_SCAN_RECORDS", 1'000'000);
    return n;
}

std::int32_t appendRecords() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_APPEND_RECORDS", 100'000);
    return n;
}

// Ten fields of the kinds a notes table holds: 99 bytes a record with the deletion flag.
const std::vector<DbfFieldDef>& fieldDefs() {
    static const std::vector<DbfFieldDef> defs = {
        {"NAME", 'C', 25, 0}, {"CITY", 'C', 15, 0},  {"CODE", 'C', 6, 0},   {"PRICE", 'N', 10, 2},
        {"QTY", 'N', 6, 0},   {"WEIGHT", 'N', 8, 3}, {"SERIAL", 'N', 9, 0}, {"DUE", 'D', 8, 0},
        {"DONE", 'L', 1, 0},  {"TAG", 'C', 10, 0},
    };
    return defs;
}

// The scan tables, built on first use in the scratch folder.
struct Fixture {
    std::string scanTable;     // scanRecords() live records
    std::string deletedTable;  // as many records, every second one deleted
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void createTable(const std::string& path) {
    DbfDescriptor d;
    CreateDbf(d, path, fieldDefs());
    checkEngine("CreateDbf " + path);
}

// Record i of the fixtures in the current area's buffer: every field varies with i, so that the
// decoder sees different numbers and dates, not one record over and over.
void fillRecord(std::int32_t i) {
    static constexpr std::string_view kCities[] = {"Aachen", "Bergen", "Cork",  "Dijon",
                                                   "Essen",  "Faro",   "Genoa", "Haarlem"};
    char text[32];
    std::snprintf(text, sizeof text, "Note number %07d", static_cast<int>(i));
    setText(1, text);
    setText(2, kCities[i % 8]);
    std::snprintf(text, sizeof text, "K%05d", static_cast<int>(i % 100'000));
    setText(3, text);
    codec::storeUnaligned(FieldAddress(4), (i % 100'000) / 100.0 + 0.25);
    codec::storeUnaligned(FieldAddress(5), static_cast<std::int32_t>(i % 1000));
    codec::storeUnaligned(FieldAddress(6), (i % 7919) / 8.0);
    codec::storeUnaligned(FieldAddress(7), static_cast<std::int32_t>(i));
    std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(2000 + i % 25),
                  static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28));
    setText(8, DateTextFromYmd(text));
    *FieldAddress(9) = i % 3 == 0 ? 1 : 0;
    setText(10, i % 5 == 0 ? "urgent" : "");
}

// A table of `count` records written through the engine; with `deleteEverySecond` the even
// records carry the deletion flag.
std::string buildTable(const std::string& stem, std::int32_t count, bool deleteEverySecond) {
    const std::string path = freshPath(stem);
    createTable(path);
    USE(path + " EXCLUSIVE");
    checkEngine("USE " + path);
    for (std::int32_t i = 1; i <= count; ++i) {
        fillRecord(i);
        FieldAddress(0)[0] = deleteEverySecond && i % 2 == 0 ? 1 : 0;
        Append();
        if (EngineErrorCode() != 0) checkEngine("Append to " + path);
    }
    USE("");
    checkEngine("closing " + path);
    syncFile(path);
    return path;
}

const std::string& scanTable() {
    if (fixture().scanTable.empty()) {
        startEngine();
        fixture().scanTable = buildTable("scan", scanRecords(), false);
    }
    return fixture().scanTable;
}

const std::string& deletedTable() {
    if (fixture().deletedTable.empty()) {
        startEngine();
        fixture().deletedTable = buildTable("deleted", scanRecords(), true);
    }
    return fixture().deletedTable;
}

// The floor of a scan: one bare read of each record, in record order, on a descriptor of its own.
// Returns the nanoseconds taken, or a negative value when a read fails or comes up short.
double preadPass(const std::string& path, Geometry g, std::int32_t count) {
    platform::File file;
    if (file.open(path, kSharedReadWrite) != 0) return -1;
    std::vector<char> record(g.recordLength);
    std::size_t done = 0;
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint64_t offset =
            g.headerLength + static_cast<std::uint64_t>(i) * g.recordLength;
        if (file.readAt(offset, record.data(), record.size(), done) != 0 || done != record.size())
            return -1;
    }
    return nanosecondsSince(start);
}

// The engine's scan of the current area: the nanoseconds taken and the records it stood on.
double scanPass(std::int64_t& visible) {
    visible = 0;
    const Clock::time_point start = Clock::now();
    for (GoTop(); !dEOF(); SKIP(1)) {
        if (EngineErrorCode() != 0) break;
        ++visible;
    }
    const double ns = nanosecondsSince(start);
    return EngineErrorCode() == 0 ? ns : -1;
}

void scanBenchmark(benchmark::State& state, bool hideDeleted) {
    const std::string& path = hideDeleted ? deletedTable() : scanTable();
    startEngine();
    engineSettings().hideDeleted = hideDeleted;
    USE(path);
    checkEngine("USE " + path);
    const Geometry g = geometryOfCurrentArea();
    const std::int32_t records = scanRecords();
    const std::int64_t expected = hideDeleted ? (records + 1) / 2 : records;

    double engineNs = 0;
    double floorNs = 0;
    int pass = 0;
    for (auto _ : state) {
        const bool floorFirst = pass++ % 2 == 0;
        double floor = floorFirst ? preadPass(path, g, records) : 0;
        std::int64_t visible = 0;
        const double ns = scanPass(visible);
        if (!floorFirst) floor = preadPass(path, g, records);
        if (ns < 0 || visible != expected) {
            state.SkipWithError(("scan stood on " + std::to_string(visible) + " records, not " +
                                 std::to_string(expected) + "; " + ErrorMessage())
                                    .c_str());
            break;
        }
        if (floor < 0) {
            state.SkipWithError("the bare read of a record failed");
            break;
        }
        engineNs += ns;
        floorNs += floor;
        state.SetIterationTime(ns / 1e9);
    }
    USE("");
    engineSettings().hideDeleted = false;
    if (pass == 0 || floorNs <= 0) return;

    const double read = static_cast<double>(pass) * records;
    const double ratio = engineNs / floorNs;
    std::string line;
    if (hideDeleted) {
        const double shown = static_cast<double>(pass) * static_cast<double>(expected);
        state.counters["ns_per_visible"] = engineNs / shown;
        state.counters["ns_per_read"] = engineNs / read;
        state.counters["floor_ns_per_read"] = floorNs / read;
        state.counters["ratio"] = ratio;
        line = fixed(engineNs / shown, 1) + " ns per visible record, " + fixed(engineNs / read, 1) +
               " ns per record read; floor " + fixed(floorNs / read, 1) + " ns per pread; ratio " +
               fixed(ratio, 2) + " per record read";
    } else {
        state.counters["ns_per_record"] = engineNs / read;
        state.counters["floor_ns_per_record"] = floorNs / read;
        state.counters["ratio"] = ratio;
        line = fixed(engineNs / read, 1) + " ns per record; floor " + fixed(floorNs / read, 1) +
               " ns per pread; ratio " + fixed(ratio, 2) + " (target <= " + fixed(kTargetRatio, 1) +
               ": " + verdict(ratio <= kTargetRatio) + ")";
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(read));
    if (hideDeleted)
        summary()[4] = {"HiddenScan", line};
    else
        summary()[1] = {"Scan", line};
}

void BM_Scan(benchmark::State& state) {
    scanBenchmark(state, false);
}
void BM_HiddenScan(benchmark::State& state) {
    scanBenchmark(state, true);
}

// Typed buffers of the first records of the fixtures, copied in before each append so that
// filling the buffer costs next to nothing inside the timing.
std::vector<std::vector<std::uint8_t>> sampleBuffers() {
    const std::string path = freshPath("sample");
    createTable(path);
    USE(path);
    checkEngine("USE " + path);
    std::vector<std::vector<std::uint8_t>> buffers;
    const std::uint8_t* buffer = FieldAddress(0);
    for (std::int32_t i = 1; i <= 256; ++i) {
        ClearRecord();
        fillRecord(i);
        buffers.emplace_back(buffer, buffer + CurrentArea()->bufferSize);
    }
    USE("");
    std::filesystem::remove(path);
    return buffers;
}

// The engine's appends to the current area: the nanoseconds taken, negative on failure.
double appendPass(const std::vector<std::vector<std::uint8_t>>& samples, std::int32_t count) {
    std::uint8_t* buffer = FieldAddress(0);
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t>& sample =
            samples[static_cast<std::size_t>(i) % samples.size()];
        std::memcpy(buffer, sample.data(), sample.size());
        if (!ALock()) return -1;
        Append();
        if (EngineErrorCode() != 0) return -1;
        Unlock();
    }
    const double ns = nanosecondsSince(start);
    return EngineErrorCode() == 0 ? ns : -1;
}

// The floor of an append: take the append lock byte, write one record past the end, release the
// lock; on an empty table of the same shape opened as USE opens one. With `readSize` the file
// size is read under the lock as well, as a shared append must: other programs may have appended
// since the lock was last held, and only the size tells where the table ends.
double lockedWritePass(const std::string& path, Geometry g, std::int32_t count, bool readSize) {
    platform::File file;
    if (file.open(path, kSharedReadWrite) != 0) return -1;
    std::vector<char> record(g.recordLength, ' ');
    std::size_t done = 0;
    std::uint64_t size = 0;
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint64_t offset =
            g.headerLength + static_cast<std::uint64_t>(i) * g.recordLength;
        if (file.lock(kAppendLockOffset, 1) != 0) return -1;
        if (readSize && file.size(size) != 0) return -1;
        if (file.writeAt(offset, record.data(), record.size(), done) != 0) return -1;
        if (file.unlock(kAppendLockOffset, 1) != 0) return -1;
    }
    return nanosecondsSince(start);
}

void BM_Append(benchmark::State& state) {
    startEngine();
    const std::vector<std::vector<std::uint8_t>> samples = sampleBuffers();
    const std::int32_t records = appendRecords();

    double engineNs = 0;
    double floorNs = 0;
    double sizedNs = 0;
    int pass = 0;
    for (auto _ : state) {
        const std::string table = freshPath("append");
        const std::string floorFile = freshPath("floor");
        const std::string sizedFile = freshPath("sized");
        createTable(table);
        createTable(floorFile);
        createTable(sizedFile);
        USE(table);
        checkEngine("USE " + table);
        const Geometry g = geometryOfCurrentArea();

        const bool floorFirst = pass++ % 2 == 0;
        double floor = 0;
        double sized = 0;
        if (floorFirst) {
            floor = lockedWritePass(floorFile, g, records, false);
            sized = lockedWritePass(sizedFile, g, records, true);
        }
        const double ns = appendPass(samples, records);
        if (!floorFirst) {
            floor = lockedWritePass(floorFile, g, records, false);
            sized = lockedWritePass(sizedFile, g, records, true);
        }
        const std::int32_t count = RecCount();
        const std::string error = ns < 0 ? ErrorMessage() : std::string();
        USE("");
        std::filesystem::remove(table);
        std::filesystem::remove(floorFile);
        std::filesystem::remove(sizedFile);
        if (ns < 0 || count != records) {
            state.SkipWithError(("append left " + std::to_string(count) + " records, not " +
                                 std::to_string(records) + "; " + error)
                                    .c_str());
            break;
        }
        if (floor < 0 || sized < 0) {
            state.SkipWithError("the bare locked write of a record failed");
            break;
        }
        engineNs += ns;
        floorNs += floor;
        sizedNs += sized;
        state.SetIterationTime(ns / 1e9);
    }
    if (pass == 0 || floorNs <= 0 || sizedNs <= 0) return;

    const double written = static_cast<double>(pass) * records;
    const double ratio = engineNs / floorNs;
    state.counters["ns_per_record"] = engineNs / written;
    state.counters["floor_ns_per_record"] = floorNs / written;
    state.counters["ratio"] = ratio;
    // Shown beside the target's floor: the floor with the one system call a shared append
    // cannot leave out.
    state.counters["sized_floor_ns_per_record"] = sizedNs / written;
    state.counters["ratio_to_sized"] = engineNs / sizedNs;
    state.SetItemsProcessed(static_cast<std::int64_t>(written));
    summary()[2] = {
        "Append", fixed(engineNs / written, 1) + " ns per record; floor " +
                      fixed(floorNs / written, 1) + " ns per lock + pwrite + unlock; ratio " +
                      fixed(ratio, 2) + " (target <= " + fixed(kTargetRatio, 1) + ": " +
                      verdict(ratio <= kTargetRatio) + ")"};
    summary()[3] = {"", "with the size read under the lock as well: floor " +
                                    fixed(sizedNs / written, 1) + " ns per record; ratio " +
                                    fixed(engineNs / sizedNs, 2)};
}

// Three passes each: enough to steady the figures, few enough to keep a run to a minute or two.
BENCHMARK(BM_Scan)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiddenScan)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

int main(int argc, char** argv) {
    return qx::bench::runBenchmarks(
        argc, argv,
        {.name = "qx_table_bench",
         .folderPattern = "/tmp/qxbench-XXXXXX",
         .summaryHeading = "Per-record figures (engine against the bare system calls, same run):",
         .labelWidth = 12});
}
