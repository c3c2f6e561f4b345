// Packing a table with memos, against copying its files.
//
// A table of 200,000 records, each with a memo of a few hundred bytes, every second record
// deleted, is packed in place; the floor is `cp` of the table and memo files, which moves the
// same bytes once without looking at them. Pack reads every record, moves the live half, and
// copies every live memo into a new memo file, renumbering the records; it is reported in
// seconds and as a ratio to the copy. The table is built afresh for every iteration.
//
// QX_BENCH_PACK_RECORDS overrides the record count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/pack.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::int32_t packRecords() {
    const char* text = std::getenv("QX_BENCH_PACK_RECORDS");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 && n <= 10'000'000 ? static_cast<std::int32_t>(n) : 200'000;
}

[[noreturn]] void fail(const std::string& step) {
    std::fprintf(stderr, "qx_pack_bench: %s failed: %s\n", step.c_str(), ErrorMessage().c_str());
    std::exit(1);
}

void check(const std::string& step) {
    if (EngineErrorCode() != 0) fail(step);
}

void syncFile(const std::string& path) {
    platform::File file;
    if (file.open(path, platform::kAccessReadWrite | platform::kShareDenyNone) == 0) file.flush();
}

// The table with `count` records, every second one deleted, each with its own memo.
void build(const std::string& path, std::int32_t count) {
    const std::vector<DbfFieldDef> fields = {
        {"ID", 'N', 8, 0}, {"NAME", 'C', 30, 0}, {"NOTE", 'M', 10, 0}};
    DbfDescriptor d;
    CreateDbf(d, path, fields);
    check("CreateDbf");
    USE(path + " EXCLUSIVE");
    check("USE");
    std::string note;
    for (std::int32_t i = 1; i <= count; ++i) {
        ClearRecord();
        codec::storeUnaligned(FieldAddress(1), i);
        char name[32];
        const int len = std::snprintf(name, sizeof name, "note %d", static_cast<int>(i));
        FieldAddress(2)[0] = static_cast<std::uint8_t>(len);
        std::memcpy(FieldAddress(2) + 1, name, static_cast<std::size_t>(len));
        note.assign(static_cast<std::size_t>(200 + (i * 37) % 400), static_cast<char>('a' + i % 26));
        // Whole texts, not streams: a finished stream is flushed to disk, and 200,000 flushes
        // would make building the fixture the slowest part by far.
        const std::int32_t block = WriteMemoText(0, note, false);
        check("memo");
        codec::storeUnaligned(FieldAddress(3), block);
        FieldAddress(0)[0] = i % 2 == 0 ? 1 : 0;
        Append();
        check("Append");
    }
    USE("");
    syncFile(path);
    syncFile(WithExtension(path, ".dbt"));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Pack(benchmark::State& state) {
    const std::int32_t count = packRecords();
    char folder[] = "/tmp/qxpackbench-XXXXXX";
    if (!mkdtemp(folder)) std::exit(1);
    const std::string path = std::string(folder) + "/pack.dbf";
    const std::string memo = WithExtension(path, ".dbt");
    double packSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        build(path, count);
        const std::string copy = "cp '" + path + "' '" + memo + "' '" + folder + "/copy/'";
        std::filesystem::create_directory(std::string(folder) + "/copy");
        const auto copyStart = Clock::now();
        if (std::system(copy.c_str()) != 0) std::exit(1);
        const double copied = seconds(Clock::now() - copyStart);
        USE(path + " EXCLUSIVE");
        check("USE for Pack");
        const auto packStart = Clock::now();
        const bool packed = Pack();
        const double took = seconds(Clock::now() - packStart);
        check("Pack");
        if (!packed || RecCount() != (count + 1) / 2) fail("Pack result");
        USE("");
        state.SetIterationTime(took);
        packSeconds += took;
        copySeconds += copied;
        std::filesystem::remove_all(std::string(folder) + "/copy");
    }
    std::filesystem::remove_all(folder);
    const double n = static_cast<double>(state.iterations());
    state.counters["pack_s"] = packSeconds / n;
    state.counters["cp_s"] = copySeconds / n;
    state.counters["ratio"] = packSeconds / copySeconds;
    std::printf("\nPack of %d records with memos, half deleted: %.3f s; cp of the files: %.3f s; "
                "ratio %.1f\n",
                static_cast<int>(count), packSeconds / n, copySeconds / n, packSeconds / copySeconds);
}

}  // namespace
}  // namespace qx::bench

BENCHMARK(qx::bench::BM_Pack)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qx::ResetEngine();
    qx::InitEngine();
    qx::SetErrorReporting(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
