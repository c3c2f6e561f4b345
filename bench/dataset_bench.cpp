// The table component's scan against the engine's own: GoTop, then Skip(1) to the end, reading
// three fields of every record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "dataset/qx_dbf.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/workarea.h"
#include "index/index.h"

namespace qx::bench {
namespace {

std::int32_t scanRecords() {
    return countFromEnvironment("QX_BENCH_DATASET_RECORDS", 100'000, 10'000'000);
}

std::string& tablePath() {
    static std::string path;
    return path;
}

void buildTable() {
    tablePath() = freshPath("notes");
    const std::vector<DbfFieldDef> fields = {
        {"NOTEBOARD", 'C', 30, 0}, {"HANDLE", 'N', 10, 0}, {"PRICE", 'N', 10, 2}, {"SHOWING", 'C', 1, 0}};
    DbfDescriptor d;
    CreateDbf(d, tablePath(), fields);
    checkEngine("creating the table");
    CloseDbf(d);
    Select(1);
    USE(tablePath() + " EXCLUSIVE");
    checkEngine("opening the table");
    for (std::int32_t i = 1; i <= scanRecords(); ++i) {
        ClearRecord();
        setText(1, "note " + std::to_string(i));
        codec::storeUnaligned(FieldAddress(2), i);
        codec::storeUnaligned(FieldAddress(3), i / 100.0);
        setText(4, "T");
        Append();
    }
    checkEngine("filling the table");
    USE("");
}

// The engine's own scan, reading the same three fields from its record buffer.
double engineScan(std::int64_t& sum) {
    Select(1);
    USE(tablePath());
    checkEngine("opening the table");
    const auto start = Clock::now();
    std::int64_t records = 0;
    for (GoTop(); !dEOF(); SKIP(1)) {
        sum += FieldAddress(1)[0];
        sum += codec::loadUnaligned<std::int32_t>(FieldAddress(2));
        sum += static_cast<std::int64_t>(codec::loadUnaligned<double>(FieldAddress(3)));
        ++records;
    }
    const double ns = nanosecondsSince(start) / static_cast<double>(std::max<std::int64_t>(records, 1));
    USE("");
    return ns;
}

double componentScan(std::int64_t& sum) {
    TQxDbf t;
    t.name = "Notes";
    t.SetDbfFileName(tablePath());
    t.HideDeletedRecs = true;
    t.ShowProgress = false;
    t.open();
    ds::Field& board = t.fieldByName("NOTEBOARD");
    ds::Field& handle = t.fieldByName("HANDLE");
    ds::Field& price = t.fieldByName("PRICE");
    const auto start = Clock::now();
    std::int64_t records = 0;
    for (t.GoTop(); !t.AtEof(); t.Skip(1)) {
        sum += static_cast<std::int64_t>(board.asString().size());
        sum += handle.asInteger();
        sum += static_cast<std::int64_t>(price.asFloat());
        ++records;
    }
    const double ns = nanosecondsSince(start) / static_cast<double>(std::max<std::int64_t>(records, 1));
    t.close();
    return ns;
}

void BM_ComponentScan(benchmark::State& state) {
    if (tablePath().empty()) buildTable();
    double engineNs = 0;
    double componentNs = 0;
    std::int64_t sum = 0;
    for (auto _ : state) {
        engineNs = engineScan(sum);
        componentNs = componentScan(sum);
        state.SetIterationTime(componentNs * scanRecords() / 1e9);
    }
    benchmark::DoNotOptimize(sum);
    const double ratio = componentNs / engineNs;
    state.counters["engine_ns_per_record"] = engineNs;
    state.counters["component_ns_per_record"] = componentNs;
    state.counters["ratio"] = ratio;
    summary()[0] = {"Scan", fixed(componentNs, 1) + " ns per record through TQxDbf (three fields); engine " +
                                fixed(engineNs, 1) + " ns; ratio " + fixed(ratio, 2) +
                                " (target <= 3.0: " + verdict(ratio <= 3.0) + ")"};
}
BENCHMARK(BM_ComponentScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

int main(int argc, char** argv) {
    return qx::bench::runBenchmarks(argc, argv,
                                    {.name = "qx_dataset_bench",
                                     .folderPattern = "/tmp/qxdatasetbench-XXXXXX",
                                     .setUp = [] {
                                         qx::bench::startEngine();
                                         qx::InitIndexEngine();
                                     }});
}
