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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/pack.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::bench {
namespace {

std::int32_t packRecords() {
    return countFromEnvironment("QX_BENCH_PACK_RECORDS", 200'000, 10'000'000);
}

// The table with `count` records, every second one deleted, each with its own memo.
void build(const std::string& path, std::int32_t count) {
    const std::vector<DbfFieldDef> fields = {
        {"ID", 'N', 8, 0}, {"NAME", 'C', 30, 0}, {"NOTE", 'M', 10, 0}};
    DbfDescriptor d;
    CreateDbf(d, path, fields);
    checkEngine("CreateDbf");
    USE(path + " EXCLUSIVE");
    checkEngine("USE");
    std::string note;
    for (std::int32_t i = 1; i <= count; ++i) {
        ClearRecord();
        codec::storeUnaligned(FieldAddress(1), i);
        char name[32];
        const int len = std::snprintf(name, sizeof name, "note %d", static_cast<int>(i));
        setText(2, std::string_view(name, static_cast<std::size_t>(len)));
        note.assign(static_cast<std::size_t>(200 + (i * 37) % 400), static_cast<char>('a' + i % 26));
        // Whole texts, not streams: a finished stream is flushed to disk, and 200,000 flushes
        // would make building the fixture the slowest part by far.
        const std::int32_t block = WriteMemoText(0, note, false);
        checkEngine("memo");
        codec::storeUnaligned(FieldAddress(3), block);
        FieldAddress(0)[0] = i % 2 == 0 ? 1 : 0;
        Append();
        checkEngine("Append");
    }
    USE("");
    syncFile(path);
    syncFile(WithExtension(path, ".dbt"));
}

void BM_Pack(benchmark::State& state) {
    const std::int32_t count = packRecords();
    const std::string& folder = session().folder;
    const std::string path = folder + "/pack.dbf";
    const std::string memo = WithExtension(path, ".dbt");
    double packSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        build(path, count);
        const std::string copy = "cp '" + path + "' '" + memo + "' '" + folder + "/copy/'";
        std::filesystem::create_directory(folder + "/copy");
        const auto copyStart = Clock::now();
        if (std::system(copy.c_str()) != 0) setupFailed("cp of the files", copy);
        const double copied = secondsSince(copyStart);
        USE(path + " EXCLUSIVE");
        checkEngine("USE for Pack");
        const auto packStart = Clock::now();
        const bool packed = Pack();
        const double took = secondsSince(packStart);
        checkEngine("Pack");
        if (!packed || RecCount() != (count + 1) / 2) setupFailed("Pack result", ErrorMessage());
        USE("");
        state.SetIterationTime(took);
        packSeconds += took;
        copySeconds += copied;
        std::filesystem::remove_all(folder + "/copy");
    }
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
    return qx::bench::runBenchmarks(argc, argv,
                                    {.name = "qx_pack_bench",
                                     .folderPattern = "/tmp/qxpackbench-XXXXXX",
                                     .setUp = qx::bench::startEngine});
}
