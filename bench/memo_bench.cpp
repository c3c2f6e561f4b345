// Speed of the memo streams: 10,000 memos of 4 KiB written through the stream interface into a
// fresh memo file, then read back through it, the way the program stores and loads note texts.
//
//   benchmark  work per memo                                             target
//   Write      CreateBlobDescriptor (write), WriteBlobStream of 4 KiB,   >= 100 MB/s of text
//              DestroyBlobDescriptor; table shared, as the program opens it
//   Read       CreateBlobDescriptor (read), ReadBlobStream to the end,   >= 100 MB/s of text
//              DestroyBlobDescriptor
//
// MB are 10^6 bytes of memo text. Each pass also times its floor in the same run: the bare system
// calls the same work needs at the least, through platform::File on a file of its own (write: lock
// byte 10, the file size, the text and its group header, unlock, fdatasync; read: the group header,
// then the text). A memo write ends with a flush to disk, so the write figures depend on the disk
// far more than on the engine; the floor shows how much.
//
// The memos are written to a fresh table in every pass, so each pass writes the same file sizes;
// the read pass reads the memos the write pass just wrote, and they are compared with what was
// written after the timing. Everything lives in a fresh folder in $TMPDIR (else /tmp), removed at
// the end; with TMPDIR on a tmpfs, where a flush costs nothing, the figures show the engine's own
// cost. QX_BENCH_MEMOS overrides the number of memos (for runs under a profiler).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::bench {
namespace {

constexpr double kTargetMBps = 100.0;
constexpr std::size_t kMemoSize = 4096;

std::int32_t memoCount() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_MEMOS", 10'000, 1'000'000);
    return n;
}

struct Fixture {
    std::vector<std::string> texts;    // memo i holds texts[i % texts.size()]
    std::vector<std::int32_t> blocks;  // of the memos the last write pass wrote
    std::string table;                 // the table the last write pass wrote to
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Sixteen different texts of 4 KiB: printable, with line breaks, as notes are.
const std::vector<std::string>& texts() {
    std::vector<std::string>& t = fixture().texts;
    if (t.empty()) {
        for (int k = 0; k < 16; ++k) {
            std::string text(kMemoSize, ' ');
            for (std::size_t i = 0; i < kMemoSize; ++i)
                text[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + (i * 7 + k) % 26);
            t.push_back(std::move(text));
        }
    }
    return t;
}

// The engine's write pass: a fresh table, every memo through the stream. Seconds, -1 on failure.
double writePass() {
    Fixture& f = fixture();
    f.table = freshPath("notes", ".dbf");
    DbfDescriptor d;
    const DbfFieldDef defs[] = {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}};
    CreateDbf(d, f.table, defs);
    checkEngine("CreateDbf");
    USE(f.table);
    checkEngine("USE");
    f.blocks.assign(static_cast<std::size_t>(memoCount()), 0);
    std::string buffer(kMemoSize, ' ');
    const std::vector<std::string>& t = texts();
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = 0; i < memoCount(); ++i) {
        // The stream may convert the caller's buffer in place, so it writes from a copy.
        std::memcpy(buffer.data(), t[static_cast<std::size_t>(i) % t.size()].data(), kMemoSize);
        const std::int32_t block = CreateBlobDescriptor(false, 0, 2);
        const std::int32_t n = WriteBlobStream(buffer.data(), kMemoSize);
        DestroyBlobDescriptor();
        if (block == 0 || n != static_cast<std::int32_t>(kMemoSize) || EngineErrorCode() != 0)
            return -1;
        f.blocks[static_cast<std::size_t>(i)] = block;
    }
    return secondsSince(start);
}

// The engine's read pass over the memos of the last write pass. Seconds, -1 on failure.
double readPass(std::vector<char>& out) {
    Fixture& f = fixture();
    out.assign(static_cast<std::size_t>(memoCount()) * kMemoSize, 0);
    char* p = out.data();
    const Clock::time_point start = Clock::now();
    for (const std::int32_t block : f.blocks) {
        if (CreateBlobDescriptor(false, block, 1) != block) return -1;
        std::size_t got = 0;
        // One call reads the whole memo; the second finds its end.
        for (std::int32_t n;
             (n = ReadBlobStream(p + got, static_cast<std::int32_t>(kMemoSize + 1 - got))) > 0;)
            got += static_cast<std::size_t>(n);
        DestroyBlobDescriptor();
        if (got != kMemoSize || EngineErrorCode() != 0) return -1;
        p += kMemoSize;
    }
    return secondsSince(start);
}

bool sameAsWritten(const std::vector<char>& out) {
    const std::vector<std::string>& t = texts();
    for (std::size_t i = 0; i < static_cast<std::size_t>(memoCount()); ++i) {
        if (std::memcmp(out.data() + i * kMemoSize, t[i % t.size()].data(), kMemoSize) != 0)
            return false;
    }
    return true;
}

// The floor of the write pass: what one memo write needs of the system at the least.
double writeFloor(const std::string& path) {
    platform::File file;
    if (file.create(path) != 0) return -1;
    std::vector<char> zero(512, 0);
    std::size_t done = 0;
    if (file.writeAt(0, zero.data(), zero.size(), done) != 0) return -1;
    file.close();
    if (file.open(path, kSharedReadWrite) != 0) return -1;
    const std::vector<std::string>& t = texts();
    std::uint8_t head[8] = {0xFF, 0xFF, 0x08, 0x00};
    codec::putLe32(head + 4, kMemoSize + 8);
    std::uint64_t size = 512;
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = 0; i < memoCount(); ++i) {
        if (file.lock(kMemoLockOffset, 1) != 0 || file.size(size) != 0) return -1;
        const std::uint64_t at = (size + 511) / 512 * 512;
        if (file.writeAt(at + 8, t[static_cast<std::size_t>(i) % t.size()].data(), kMemoSize,
                         done) != 0 ||
            file.writeAt(at, head, sizeof head, done) != 0 ||
            file.unlock(kMemoLockOffset, 1) != 0 || file.flush() != 0)
            return -1;
    }
    return secondsSince(start);
}

// The floor of the read pass: the group header, then the text, of each memo.
double readFloor(const std::string& path, const std::vector<std::int32_t>& blocks) {
    platform::File file;
    if (file.open(path, kSharedReadWrite) != 0) return -1;
    std::vector<char> text(kMemoSize);
    std::uint8_t head[8];
    std::size_t got = 0;
    const Clock::time_point start = Clock::now();
    for (const std::int32_t block : blocks) {
        const std::uint64_t at = static_cast<std::uint64_t>(block) * 512;
        if (file.readAt(at, head, sizeof head, got) != 0 ||
            file.readAt(at + 8, text.data(), text.size(), got) != 0 || got != text.size())
            return -1;
    }
    return secondsSince(start);
}

double megabytes(int passes) {
    return static_cast<double>(passes) * memoCount() * static_cast<double>(kMemoSize) / 1e6;
}

void BM_MemoWriteThenRead(benchmark::State& state) {
    startEngine();
    double writeSeconds = 0, readSeconds = 0, writeFloorSeconds = 0, readFloorSeconds = 0;
    int passes = 0;
    std::vector<char> out;
    for (auto _ : state) {
        const bool floorFirst = passes % 2 == 0;
        const std::string floorFile = freshPath("floor", ".dbt");
        double wf = floorFirst ? writeFloor(floorFile) : 0;
        const double w = writePass();
        if (!floorFirst) wf = writeFloor(floorFile);
        double rf = floorFirst ? readFloor(floorFile, fixture().blocks) : 0;
        const double r = w < 0 ? -1 : readPass(out);
        if (!floorFirst) rf = readFloor(floorFile, fixture().blocks);
        const std::string error = EngineErrorCode() != 0 ? ErrorMessage() : std::string();
        USE("");
        if (w < 0 || r < 0 || !sameAsWritten(out)) {
            state.SkipWithError(("the memos did not round-trip: " + error).c_str());
            break;
        }
        if (wf < 0 || rf < 0) {
            state.SkipWithError("the bare system calls failed");
            break;
        }
        std::filesystem::remove(fixture().table);
        std::filesystem::remove(WithExtension(fixture().table, ".dbt"));
        std::filesystem::remove(floorFile);
        writeSeconds += w;
        readSeconds += r;
        writeFloorSeconds += wf;
        readFloorSeconds += rf;
        state.SetIterationTime(w + r);
        ++passes;
    }
    if (passes == 0) return;
    const double mb = megabytes(passes);
    const double writeMBps = mb / writeSeconds, readMBps = mb / readSeconds;
    const double memos = static_cast<double>(passes) * memoCount();
    state.counters["write_MBps"] = writeMBps;
    state.counters["read_MBps"] = readMBps;
    state.counters["write_floor_MBps"] = mb / writeFloorSeconds;
    state.counters["read_floor_MBps"] = mb / readFloorSeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(2 * mb * 1e6));
    // One summary line a direction: the engine's MB/s and time a memo, then the floor's.
    const auto line = [&](double seconds, double floorSeconds) {
        const double mbps = mb / seconds;
        return fixed(mbps, 1) + " MB/s, " + fixed(seconds / memos * 1e6, 1) +
               " us per memo (target >= " + fixed(kTargetMBps, 0) +
               " MB/s: " + verdict(mbps >= kTargetMBps) + "); floor " +
               fixed(mb / floorSeconds, 1) + " MB/s, " + fixed(floorSeconds / memos * 1e6, 1) +
               " us per memo";
    };
    summary()[1] = {"Write", line(writeSeconds, writeFloorSeconds)};
    summary()[2] = {"Read", line(readSeconds, readFloorSeconds)};
}

BENCHMARK(BM_MemoWriteThenRead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

int main(int argc, char** argv) {
    using qx::bench::kMemoSize;
    using qx::bench::memoCount;
    return qx::bench::runBenchmarks(
        argc, argv,
        {.name = "qx_memo_bench",
         .folderPattern = qx::platform::tempFolder() + "qxbench-memo-XXXXXX",
         .summaryHeading = std::to_string(memoCount()) + " memos of " + std::to_string(kMemoSize) +
                           " bytes a pass, MB = 10^6 bytes of text (engine; floor = the bare "
                           "system calls, same run):",
         .labelWidth = 6});
}
