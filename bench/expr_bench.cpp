// Speed of expression evaluation, and proof that it allocates nothing.
//
// Three expressions of the kinds the program uses: a character key (upper(Noteboard)), a filter
// (ALARMACT == "Y") and a numeric expression of five operators. Each is evaluated once per record
// of a 1,000,000-record table in a scan; the cost of an evaluation is the scan with evaluations
// less the same scan without them, measured in the same run. A second figure evaluates the
// expression over and over on one record, the evaluator alone. Every call of operator new during
// the evaluations is counted: the target is none at all (and at most 100 ns an evaluation).
//
// QX_BENCH_EXPR_RECORDS overrides the record count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/workarea.h"
#include "parser/parser.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Out of line here as they are for every other caller: inlined into this file's own code, GCC
// would see memory from malloc reach operator delete (or from operator new reach free) and warn
// of a mismatch that these replacements rule out.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qx::bench {
namespace {

// Read afresh on every call: the evaluator-alone loop of BM_Evaluate calls it in its condition,
// and its figures have always been taken that way.
std::int32_t recordCount() {
    return countFromEnvironment("QX_BENCH_EXPR_RECORDS", 1'000'000);
}

std::string& tablePath() {
    static std::string path;
    return path;
}

// NOTEBOARD C(40), ALARMACT C(1), A N(10,2), B N(8,0), C N(6,1).
void buildTable() {
    tablePath() = freshPath("notes");
    const std::vector<DbfFieldDef> fields = {{"NOTEBOARD", 'C', 40, 0}, {"ALARMACT", 'C', 1, 0},
                                             {"A", 'N', 10, 2},         {"B", 'N', 8, 0},
                                             {"C", 'N', 6, 1}};
    DbfDescriptor d;
    CreateDbf(d, tablePath(), fields);
    checkEngine("CreateDbf");
    USE(tablePath() + " EXCLUSIVE");
    checkEngine("USE");
    for (std::int32_t i = 1; i <= recordCount(); ++i) {
        ClearRecord();
        setText(1, "Note board number " + std::to_string(i));
        setText(2, i % 3 == 0 ? "Y" : "N");
        codec::storeUnaligned(FieldAddress(3), (i % 10000) / 4.0);
        codec::storeUnaligned(FieldAddress(4), static_cast<std::int32_t>(i % 977));
        codec::storeUnaligned(FieldAddress(5), (i % 50) / 2.0 + 1);
        Append();
        checkEngine("Append");
    }
    USE("");
}

double scanSeconds(CompiledExpr* expr, long& allocated) {
    USE(tablePath());
    checkEngine("USE");
    const long before = allocations.load();
    const auto start = Clock::now();
    for (GoTop(); !dEOF(); SKIP(1)) {
        if (expr) benchmark::DoNotOptimize(Evaluate(expr));
    }
    const double seconds = secondsSince(start);
    allocated = allocations.load() - before;
    USE("");
    return seconds;
}

void BM_Evaluate(benchmark::State& state, const char* text) {
    if (tablePath().empty()) buildTable();
    const double n = recordCount();
    double withEval = 0, without = 0, alone = 0;
    long allocated = 0;
    for (auto _ : state) {
        USE(tablePath());
        CompiledExpr* expr = AssignExpr(text);
        checkEngine(std::string("AssignExpr ") + text);
        USE("");
        long ignored = 0;
        without += scanSeconds(nullptr, ignored);
        // The first evaluation may grow the value stack; every one after it must not allocate.
        USE(tablePath());
        Evaluate(expr);
        USE("");
        long scanAllocated = 0;
        withEval += scanSeconds(expr, scanAllocated);
        USE(tablePath());
        GoTop();
        const long before = allocations.load();
        const auto start = Clock::now();
        for (std::int32_t i = 0; i < recordCount(); ++i) benchmark::DoNotOptimize(Evaluate(expr));
        alone += secondsSince(start);
        allocated += scanAllocated + (allocations.load() - before);
        USE("");
        FreeExpr(expr);
        state.SetIterationTime(withEval - without);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double inScan = (withEval - without) / iterations / n * 1e9;
    const double evaluator = alone / iterations / n * 1e9;
    state.counters["ns_in_scan"] = inScan;
    state.counters["ns_alone"] = evaluator;
    state.counters["allocations"] = static_cast<double>(allocated);
    std::printf("%-28s %7.1f ns per evaluation in a scan, %7.1f ns alone, %ld allocations "
                "(target <= 100 ns, 0 allocations: %s)\n",
                text, inScan, evaluator, allocated,
                verdict(inScan <= 100 && allocated == 0));
}

}  // namespace
}  // namespace qx::bench

using qx::bench::BM_Evaluate;
BENCHMARK_CAPTURE(BM_Evaluate, upper, "upper(Noteboard)")
    ->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Evaluate, filter, "ALARMACT == \"Y\"")
    ->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Evaluate, numeric, "(A + B) * C - A / 2 + B")
    ->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return qx::bench::runBenchmarks(argc, argv,
                                    {.name = "qx_expr_bench",
                                     .folderPattern = "/tmp/qxexprbench-XXXXXX",
                                     .startMore = qx::InitParser,
                                     .setUp = qx::bench::startEngine});
}
