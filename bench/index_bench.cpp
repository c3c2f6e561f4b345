// Speed of the index engine, measured against the work it cannot do without.
//
// Every benchmark times the engine and, in the same run, its floor: the bare system calls and
// the plain in-memory work that the same job needs at the least, made through platform::File on
// the same files (or on files of the same shape). The ratio engine / floor says how much the
// engine adds; some targets are absolute and are shown beside the ratio:
//
//   benchmark  work                                        floor                       target
//   Build      MakeIndex of one C tag (10-character key)   one pass of large reads,    <= 3x
//              over the 1,000,000-record table              std::sort of the (key,      floor
//                                                           record) pairs, the tree's
//                                                           nodes written in large
//                                                           writes
//   Find       Find of a random existing key, table         a bare descent: one pread   median
//              shared, logged in to the semaphore file      per node on the path and    <= 30 us
//                                                           one of the record; also
//                                                           shown with the reader's
//                                                           semaphore calls
//   Append     ALock, Append, Unlock with the five tags     lock, size, pwrite of the   <= 80 us
//              of the notes table open, table shared        record, the writer's        a record
//                                                           semaphore calls, one node
//                                                           pwrite per tag, unlock
//   Scan       GoTop, SKIP(1) to the end in index order     the natural-order scan of   (shown)
//                                                           the same table, no index
//
// Scan also shows, from one pass each, natural order with the index open (order 0) and index
// order on the table opened exclusive (no semaphore file), which tell where the time goes.
//
// System calls are counted per operation in a separate, untimed pass (open counters slow every
// call down) with the kernel's syscall tracepoints through perf_event_open; where those cannot be
// opened, /proc/self/io gives the read and write calls alone.
//
// The 1,000,000-record table is built once per process, through the engine itself, in a fresh
// folder under /tmp (or $TMPDIR), synced so that write-back does not run during the timings, and
// removed at the end. Its production index is built by Build (or first use) and serves Find and
// Scan. Append works on a fresh table in every iteration. Engine and floor take turns going
// first, so neither always meets the colder cache.
//
// QX_BENCH_INDEX_RECORDS and QX_BENCH_INDEX_APPENDS override the record counts (1,000,000 and
// 100,000), for runs under a profiler where the full tables would take too long.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/check.h"
#include "index/format.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/file.h"

namespace qx::bench {
namespace {

constexpr double kBuildTargetRatio = 3.0;
constexpr double kFindTargetUs = 30.0;
constexpr double kAppendTargetUs = 80.0;
// Large transfers of the floors.
constexpr std::size_t kLargeTransfer = 1 << 20;
// The semaphore file's size (index/semaphore.h).
constexpr std::size_t kSemaphoreBytes = 4;

std::int32_t tableRecords() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_INDEX_RECORDS", 1'000'000);
    return n;
}

std::int32_t appendRecords() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_INDEX_APPENDS", 100'000);
    return n;
}

// ---------------------------------------------------------------------------------------------
// System call counts.

// What a counting pass saw. `all` is every system call; the others are the file calls the
// engine makes (size is statx).
struct CallCounts {
    double all = 0, pread = 0, pwrite = 0, fcntl = 0, size = 0;
    bool tracepoints = false;  // false: only read and write calls, from /proc/self/io
};

// Counters of this process's system calls on the kernel's tracepoints, as one perf group; they
// count only between start() and stop(). While they are open every system call of the process
// takes the kernel's slow tracing path, so they live only as long as one counting pass.
class SyscallCounter {
public:
    SyscallCounter() {
        static constexpr const char* kEvents[] = {
            "raw_syscalls/sys_enter",    "syscalls/sys_enter_pread64",
            "syscalls/sys_enter_pwrite64", "syscalls/sys_enter_fcntl",
            "syscalls/sys_enter_statx",
        };
        for (const char* event : kEvents) {
            const long id = tracepointId(event);
            if (id < 0) {
                closeAll();
                return;
            }
            perf_event_attr attr{};
            attr.type = PERF_TYPE_TRACEPOINT;
            attr.size = sizeof attr;
            attr.config = static_cast<std::uint64_t>(id);
            attr.disabled = fds_.empty() ? 1 : 0;
            attr.read_format = PERF_FORMAT_GROUP;
            const int fd = static_cast<int>(
                syscall(SYS_perf_event_open, &attr, 0, -1, fds_.empty() ? -1 : fds_[0], 0));
            if (fd < 0) {
                closeAll();
                return;
            }
            fds_.push_back(fd);
        }
        // What starting and stopping costs by itself, taken off every count.
        start();
        overhead_ = stopRaw();
    }
    ~SyscallCounter() { closeAll(); }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    bool tracepoints() const { return !fds_.empty(); }

    void start() {
        if (tracepoints()) {
            ioctl(fds_[0], PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
            ioctl(fds_[0], PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
        } else {
            ioStart_ = readProcIo();
        }
    }

    // The counts since start(), divided by `operations`.
    CallCounts stop(double operations) {
        const std::array<double, 5> raw = stopRaw();
        CallCounts c;
        c.tracepoints = tracepoints();
        const auto per = [&](std::size_t i) {
            return std::max(0.0, raw[i] - overhead_[i]) / operations;
        };
        c.all = per(0);
        c.pread = per(1);
        c.pwrite = per(2);
        c.fcntl = per(3);
        c.size = per(4);
        return c;
    }

private:
    static long tracepointId(const char* event) {
        for (const char* root : {"/sys/kernel/tracing/events/", "/sys/kernel/debug/tracing/events/"}) {
            std::ifstream in(std::string(root) + event + "/id");
            long id = -1;
            if (in >> id) return id;
        }
        return -1;
    }

    // syscr and syscw of /proc/self/io.
    static std::array<double, 2> readProcIo() {
        std::ifstream in("/proc/self/io");
        std::string name;
        double value = 0;
        std::array<double, 2> out{};
        while (in >> name >> value) {
            if (name == "syscr:") out[0] = value;
            if (name == "syscw:") out[1] = value;
        }
        return out;
    }

    std::array<double, 5> stopRaw() {
        std::array<double, 5> out{};
        if (tracepoints()) {
            ioctl(fds_[0], PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
            std::array<std::uint64_t, 6> values{};
            if (read(fds_[0], values.data(), sizeof values) > 0 && values[0] == 5) {
                for (std::size_t i = 0; i < 5; ++i) out[i] = static_cast<double>(values[i + 1]);
            }
        } else {
            // Read and write calls only; the file calls cannot be told apart.
            const std::array<double, 2> now = readProcIo();
            out[1] = now[0] - ioStart_[0];
            out[2] = now[1] - ioStart_[1];
            out[0] = out[1] + out[2];
        }
        return out;
    }

    void closeAll() {
        for (int fd : fds_) close(fd);
        fds_.clear();
    }

    std::vector<int> fds_;
    std::array<double, 5> overhead_{};
    std::array<double, 2> ioStart_{};
};

// The system calls `work` makes, per operation of `operations`. A count from /proc/self/io is
// said under the summary.
template <typename Work>
CallCounts countCalls(double operations, Work&& work) {
    SyscallCounter counter;
    counter.start();
    work();
    const CallCounts calls = counter.stop(operations);
    if (!calls.tracepoints)
        session().summaryNote =
            "(the syscall tracepoints could not be opened: calls counted from /proc/self/io)";
    return calls;
}

std::string callsText(const CallCounts& c, const char* per) {
    if (!c.tracepoints)
        return fixed(c.all, 1) + " read+write calls per " + per + " (" + fixed(c.pread, 1) +
               " reads, " + fixed(c.pwrite, 1) + " writes; locks not counted)";
    return fixed(c.all, 1) + " system calls per " + per + ": " + fixed(c.pread, 1) + " pread, " +
           fixed(c.pwrite, 1) + " pwrite, " + fixed(c.fcntl, 1) + " fcntl (locks), " +
           fixed(c.size, 1) + " statx (size)";
}

void countersOf(benchmark::State& state, const CallCounts& c, const std::string& prefix) {
    state.counters[prefix + "syscalls"] = c.all;
    state.counters[prefix + "pread"] = c.pread;
    state.counters[prefix + "pwrite"] = c.pwrite;
    if (c.tracepoints) {
        state.counters[prefix + "fcntl"] = c.fcntl;
        state.counters[prefix + "statx"] = c.size;
    }
}

// ---------------------------------------------------------------------------------------------
// Fixtures.

// The big table, built on first use in the scratch folder.
struct Fixture {
    std::string table;  // tableRecords() records, KEY a unique 10-letter text
    bool indexBuilt = false;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Closes every area (and its index) and forgets the semaphore files, so nothing holds the files:
// the first step of startEngine, and of the folder's removal.
void closeFiles() {
    ResetEngine();
    ResetSemaphores();
}

// The index engine as well, from its start values; startEngine runs it after the table engine's.
void startIndexEngine() {
    InitIndexEngine();
    ResetIndexEngine();
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// The big table: 40 bytes a record with the deletion flag.
constexpr std::size_t kKeyLength = 10;
constexpr std::size_t kKeyOffset = 1;  // KEY is the first field of the raw record

const std::vector<DbfFieldDef>& tableFields() {
    static const std::vector<DbfFieldDef> defs = {
        {"KEY", 'C', 10, 0}, {"NAME", 'C', 20, 0}, {"QTY", 'N', 8, 0}, {"DONE", 'L', 1, 0}};
    return defs;
}

// A bijection of 32-bit numbers that scatters neighbours far apart.
std::uint32_t scatter(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Record i's key: ten capital letters, unique per record (the first seven spell a bijection of
// i), in an order that has nothing to do with the record order.
std::string keyOf(std::int32_t i) {
    std::string key(kKeyLength, 'A');
    std::uint32_t v = scatter(static_cast<std::uint32_t>(i));
    for (int d = 6; d >= 0; --d) {
        key[static_cast<std::size_t>(d)] = static_cast<char>('A' + v % 26);
        v /= 26;
    }
    std::uint32_t w = static_cast<std::uint32_t>(i) * 2654435761U;
    for (std::size_t d = 7; d < kKeyLength; ++d) {
        key[d] = static_cast<char>('A' + (w >> 27) % 26);
        w <<= 5;
    }
    return key;
}

const std::string& bigTable() {
    Fixture& f = fixture();
    if (!f.table.empty()) return f.table;
    startEngine();
    const std::string path = freshPath("keys");
    DbfDescriptor d;
    CreateDbf(d, path, tableFields());
    checkEngine("CreateDbf " + path);
    USE(path + " EXCLUSIVE");
    checkEngine("USE " + path);
    char name[32];
    for (std::int32_t i = 1; i <= tableRecords(); ++i) {
        setText(1, keyOf(i));
        std::snprintf(name, sizeof name, "Note number %07d", static_cast<int>(i));
        setText(2, name);
        codec::storeUnaligned(FieldAddress(3), static_cast<std::int32_t>(i % 100'000));
        *FieldAddress(4) = i % 3 == 0 ? 1 : 0;
        Append();
        if (EngineErrorCode() != 0) checkEngine("Append to " + path);
    }
    USE("");
    checkEngine("closing " + path);
    syncFile(path);
    f.table = path;
    return f.table;
}

const std::vector<TagDef>& keyTag() {
    static const std::vector<TagDef> tags = {{"KEY", "key", "", false, false}};
    return tags;
}

std::string indexOf(const std::string& table) { return WithExtension(table, ".mdx"); }

// The big table's production index, built now unless Build has left one.
void ensureIndex() {
    Fixture& f = fixture();
    const std::string& table = bigTable();
    if (f.indexBuilt) return;
    startEngine();
    USE(table);
    checkEngine("USE " + table);
    if (!MakeIndex(keyTag())) setupFailed("MakeIndex", ErrorMessage());
    USE("");
    syncFile(indexOf(table));
    f.indexBuilt = true;
}

// Opens the big table shared with its index, KEY in control.
void openIndexedTable(bool exclusive) {
    const std::string& table = bigTable();
    ensureIndex();
    startEngine();
    USE(exclusive ? table + " EXCLUSIVE" : table);
    checkEngine("USE " + table);
    SetIndexTo("");
    checkEngine("SetIndexTo");
    if (!SetOrderToTag("KEY")) setupFailed("SetOrderToTag(KEY)", ErrorMessage());
    if (!exclusive && !SemaphoreLoggedIn()) setupFailed("SetIndexTo", "not logged in");
}

// ---------------------------------------------------------------------------------------------
// Build.

struct BuildFloor {
    double readNs = 0, sortNs = 0, writeNs = 0;
    double total() const { return readNs + sortNs + writeNs; }
};

struct KeyPair {
    std::array<char, kKeyLength> key;
    std::uint32_t record;
};

// The memory of the floor's build, allocated and touched before the timing: first touches of
// fresh pages are costly on a virtual machine, and the floor should not pay for them over and
// over.
struct BuildFloorMemory {
    std::vector<KeyPair> pairs;
    std::vector<char> chunk;
    std::vector<std::uint8_t> nodes;

    BuildFloorMemory(std::int32_t count, Geometry g)
        : pairs(static_cast<std::size_t>(count)),
          chunk(kLargeTransfer / g.recordLength * g.recordLength),
          nodes(kLargeTransfer / mdx::kNodeSize * mdx::kNodeSize) {}
};

// The floor of a build: the table read once in large reads, the (key, record) pairs taken out,
// sorted with std::sort, and `nodes` nodes of 1024 bytes written to a new file in large writes,
// the leaves laid out from the sorted pairs. Negative on failure.
BuildFloor floorBuild(const std::string& table, Geometry g, std::int32_t count, std::size_t nodes,
                      const std::string& out, std::uint32_t leafEntries, BuildFloorMemory& memory) {
    BuildFloor f;
    std::vector<KeyPair>& pairs = memory.pairs;
    std::vector<char>& chunk = memory.chunk;
    {
        Clock::time_point start = Clock::now();
        platform::File file;
        if (file.open(table, kSharedReadWrite) != 0) return {-1, 0, 0};
        const std::size_t perRead = chunk.size() / g.recordLength;
        std::size_t done = 0;
        for (std::int32_t first = 0; first < count; first += static_cast<std::int32_t>(perRead)) {
            const std::size_t n = std::min<std::size_t>(perRead, static_cast<std::size_t>(count - first));
            const std::uint64_t offset =
                g.headerLength + static_cast<std::uint64_t>(first) * g.recordLength;
            if (file.readAt(offset, chunk.data(), n * g.recordLength, done) != 0 ||
                done != n * g.recordLength)
                return {-1, 0, 0};
            for (std::size_t i = 0; i < n; ++i) {
                KeyPair& p = pairs[static_cast<std::size_t>(first) + i];
                std::memcpy(p.key.data(), chunk.data() + i * g.recordLength + kKeyOffset, kKeyLength);
                p.record = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i) + 1;
            }
        }
        f.readNs = nanosecondsSince(start);
    }
    {
        const Clock::time_point start = Clock::now();
        std::sort(pairs.begin(), pairs.end(), [](const KeyPair& a, const KeyPair& b) {
            const int c = std::memcmp(a.key.data(), b.key.data(), kKeyLength);
            return c != 0 ? c < 0 : a.record < b.record;
        });
        f.sortNs = nanosecondsSince(start);
    }
    {
        const Clock::time_point start = Clock::now();
        platform::File file;
        if (file.create(out) != 0) return {-1, 0, 0};
        const std::size_t itemLength = mdx::ItemLength('C', kKeyLength);
        std::vector<std::uint8_t>& buffer = memory.nodes;
        const std::size_t perWrite = buffer.size() / mdx::kNodeSize;
        mdx::Node leaf;
        std::size_t next = 0;  // the next pair to lay out
        std::size_t done = 0;
        for (std::size_t first = 0; first < nodes; first += perWrite) {
            const std::size_t n = std::min(perWrite, nodes - first);
            std::fill(buffer.begin(), buffer.end(), 0);
            for (std::size_t k = 0; k < n && next < pairs.size(); ++k) {
                leaf.clear();
                std::uint32_t used = 0;
                for (; used < leafEntries && next < pairs.size(); ++used, ++next) {
                    leaf.setPointer(used, itemLength, pairs[next].record);
                    std::memcpy(leaf.key(used, itemLength), pairs[next].key.data(), kKeyLength);
                }
                leaf.setCount(used);
                std::memcpy(buffer.data() + k * mdx::kNodeSize, leaf.bytes.data(), mdx::kNodeSize);
            }
            if (file.writeAt(mdx::kHeaderSize + first * mdx::kNodeSize, buffer.data(),
                             n * mdx::kNodeSize, done) != 0)
                return {-1, 0, 0};
        }
        if (file.close() != 0) return {-1, 0, 0};
        f.writeNs = nanosecondsSince(start);
    }
    return f;
}

void BM_Build(benchmark::State& state) {
    const std::string& table = bigTable();
    const std::int32_t records = tableRecords();
    const std::string mdxFile = indexOf(table);
    const std::string floorFile = freshPath("floortree", ".mdx");
    const std::uint32_t leafEntries =
        mdx::MaxEntries(mdx::ItemLength('C', static_cast<std::uint16_t>(kKeyLength)));
    startEngine();
    USE(table);
    checkEngine("USE " + table);
    const Geometry g = geometryOfCurrentArea();
    USE("");
    BuildFloorMemory memory(records, g);

    double engineNs = 0;
    BuildFloor floorSum;
    std::size_t nodes = 0;  // tree nodes of the last engine build
    std::size_t runs = 0;
    CallCounts calls;
    int pass = 0;
    try {
        for (auto _ : state) {
            // The engine goes first on even passes: the floor writes as many nodes as the
            // engine's tree holds, which the first engine build tells.
            const bool floorFirst = pass++ % 2 == 1;
            BuildFloor floor;
            if (floorFirst) floor = floorBuild(table, g, records, nodes, floorFile, leafEntries, memory);
            USE(table);
            checkEngine("USE " + table);
            const Clock::time_point start = Clock::now();
            const bool built = MakeIndex(keyTag());
            const double ns = nanosecondsSince(start);
            const std::string error = built ? std::string() : ErrorMessage();
            runs = LastBuildRuns();
            if (built && pass == 1) {
                // Once: the tree holds every record in order.
                SetIndexTo("");
                SetOrderToTag("KEY");
                const std::vector<std::string> problems = CheckIndex();
                if (!problems.empty()) {
                    USE("");
                    state.SkipWithError(("the built index is unsound: " + problems[0]).c_str());
                    break;
                }
            }
            USE("");
            if (!built) {
                state.SkipWithError(("MakeIndex failed: " + error).c_str());
                break;
            }
            // Header, the tree's nodes, the anchor.
            const std::uint64_t size = fileSize(mdxFile);
            nodes = static_cast<std::size_t>((size - mdx::kHeaderSize) / mdx::kNodeSize - 1);
            fixture().indexBuilt = true;
            syncFile(mdxFile);
            if (!floorFirst) floor = floorBuild(table, g, records, nodes, floorFile, leafEntries, memory);
            if (floor.readNs < 0) {
                state.SkipWithError("the floor's bare reads or writes failed");
                break;
            }
            syncFile(floorFile);
            engineNs += ns;
            floorSum.readNs += floor.readNs;
            floorSum.sortNs += floor.sortNs;
            floorSum.writeNs += floor.writeNs;
            state.SetIterationTime(ns / 1e9);
        }
        // The system calls of one more build, untimed.
        if (pass > 0 && floorSum.total() > 0) {
            USE(table);
            checkEngine("USE " + table);
            bool built = false;
            calls = countCalls(1, [&] { built = MakeIndex(keyTag()); });
            if (!built) state.SkipWithError(("MakeIndex failed: " + ErrorMessage()).c_str());
            USE("");
            syncFile(mdxFile);
        }
    } catch (const EQuorvexError& e) {
        state.SkipWithError(("engine error: " + std::string(e.what())).c_str());
    }
    std::filesystem::remove(floorFile);
    if (pass == 0 || floorSum.total() <= 0) return;

    const double n = static_cast<double>(pass);
    const double ratio = engineNs / floorSum.total();
    state.counters["build_ms"] = engineNs / n / 1e6;
    state.counters["floor_ms"] = floorSum.total() / n / 1e6;
    state.counters["floor_read_ms"] = floorSum.readNs / n / 1e6;
    state.counters["floor_sort_ms"] = floorSum.sortNs / n / 1e6;
    state.counters["floor_write_ms"] = floorSum.writeNs / n / 1e6;
    state.counters["ratio"] = ratio;
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["nodes"] = static_cast<double>(nodes);
    countersOf(state, calls, "");
    state.SetItemsProcessed(static_cast<std::int64_t>(n * records));
    summary()[1] = {
        "Build", fixed(engineNs / n / 1e6, 1) + " ms for " + std::to_string(records) +
                     " keys (" + fixed(engineNs / n / records, 1) + " ns a key); floor " +
                     fixed(floorSum.total() / n / 1e6, 1) + " ms; ratio " + fixed(ratio, 2) +
                     " (target <= " + fixed(kBuildTargetRatio, 1) + ": " +
                     verdict(ratio <= kBuildTargetRatio) + ")"};
    summary()[2] = {
        "", "floor: read " + fixed(floorSum.readNs / n / 1e6, 1) + " ms, std::sort " +
                fixed(floorSum.sortNs / n / 1e6, 1) + " ms, write of " + std::to_string(nodes) +
                " nodes " + fixed(floorSum.writeNs / n / 1e6, 1) + " ms; the build spilled " +
                std::to_string(runs) + " sorted runs"};
    summary()[3] = {"", callsText(calls, "build")};
}

// ---------------------------------------------------------------------------------------------
// Find.

// A descent through the tag's tree with bare reads: the floor of a Find.
class BareTree {
public:
    bool open(const std::string& mdxFile, const std::string& table, Geometry g) {
        g_ = g;
        if (file_.open(mdxFile, kSharedReadWrite) != 0 || table_.open(table, kSharedReadWrite) != 0)
            return false;
        mdx::Header header;
        mdx::Anchor anchor;
        std::size_t got = 0;
        if (file_.readAt(0, header.bytes.data(), mdx::kHeaderSize, got) != 0 ||
            got != mdx::kHeaderSize || header.tagCount() < 1)
            return false;
        if (file_.readAt(std::uint64_t{header.anchorBlock(1)} * mdx::kBlockSize,
                         anchor.bytes.data(), mdx::kAnchorSize, got) != 0 ||
            got != mdx::kAnchorSize)
            return false;
        root_ = anchor.root();
        keyLength_ = anchor.keyLength();
        itemLength_ = anchor.itemLength();
        record_.resize(g.recordLength);
        return keyLength_ == kKeyLength;
    }

    // The record whose key is `key` (read as a Find reads it), 0 when there is none, -1 on a
    // failed read.
    std::int32_t find(const std::string& key) {
        std::uint32_t block = root_;
        std::size_t got = 0;
        for (int depth = 0; depth < 64; ++depth) {
            if (file_.readAt(std::uint64_t{block} * mdx::kBlockSize, node_.bytes.data(),
                             mdx::kNodeSize, got) != 0 ||
                got != mdx::kNodeSize)
                return -1;
            const std::uint32_t n = node_.count();
            std::uint32_t lo = 0;
            std::uint32_t hi = n;
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (std::memcmp(node_.key(mid, itemLength_), key.data(), keyLength_) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (!node_.leaf(itemLength_)) {
                block = node_.pointer(lo, itemLength_);
                continue;
            }
            if (lo == n || std::memcmp(node_.key(lo, itemLength_), key.data(), keyLength_) != 0)
                return 0;
            const std::uint32_t record = node_.pointer(lo, itemLength_);
            const std::uint64_t offset =
                g_.headerLength + std::uint64_t{record - 1} * g_.recordLength;
            if (table_.readAt(offset, record_.data(), record_.size(), got) != 0 ||
                got != record_.size())
                return -1;
            return static_cast<std::int32_t>(record);
        }
        return -1;
    }

private:
    platform::File file_;
    platform::File table_;
    Geometry g_;
    std::uint32_t root_ = 0;
    std::size_t keyLength_ = 0;
    std::size_t itemLength_ = 0;
    mdx::Node node_;
    std::vector<char> record_;
};

// The system calls a reader makes on the semaphore file at the least, on a file of its own:
// enter (lock, read, write the reader count, unlock), the change counter read, and leave.
class BareSemaphore {
public:
    bool open(const std::string& path) {
        if (file_.create(path) != 0) return false;
        const std::array<std::uint8_t, kSemaphoreBytes> zero{};
        std::size_t done = 0;
        if (file_.writeAt(0, zero.data(), zero.size(), done) != 0) return false;
        file_.close();
        return file_.open(path, kSharedReadWrite) == 0;
    }
    bool enter() { return bump(1); }
    bool leave() { return bump(-1); }
    bool counter() {
        std::size_t got = 0;
        return file_.readAt(0, bytes_.data(), bytes_.size(), got) == 0 && got == bytes_.size();
    }
    // Writer's calls: the lock and the writer's mark; the counter moved on and the lock given
    // back.
    bool lockForWrite() {
        std::size_t done = 0;
        if (file_.lock(kSemaphoreLockOffset, kSemaphoreLockLength) != 0 || !counter()) return false;
        bytes_[1] = 1;
        return file_.writeAt(0, bytes_.data(), bytes_.size(), done) == 0;
    }
    bool unlockAfterWrite() {
        std::size_t done = 0;
        bytes_[1] = 0;
        ++bytes_[2];
        if (file_.writeAt(0, bytes_.data(), bytes_.size(), done) != 0) return false;
        return file_.unlock(kSemaphoreLockOffset, kSemaphoreLockLength) == 0;
    }

private:
    bool bump(int by) {
        std::size_t done = 0;
        if (file_.lock(kSemaphoreLockOffset, kSemaphoreLockLength) != 0 || !counter()) return false;
        bytes_[1] = static_cast<std::uint8_t>(bytes_[1] + by);
        if (file_.writeAt(0, bytes_.data(), bytes_.size(), done) != 0) return false;
        return file_.unlock(kSemaphoreLockOffset, kSemaphoreLockLength) == 0;
    }

    platform::File file_;
    std::array<std::uint8_t, kSemaphoreBytes> bytes_{};
};

double median(std::vector<double>& values) {
    if (values.empty()) return 0;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const auto at = values.begin() +
                    static_cast<std::ptrdiff_t>(std::min(values.size() - 1,
                                                         static_cast<std::size_t>(p * values.size())));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void BM_Find(benchmark::State& state) {
    constexpr int kFinds = 20'000;
    constexpr int kCountedFinds = 2'000;
    const std::string& table = bigTable();
    openIndexedTable(false);
    const Geometry g = geometryOfCurrentArea();
    std::vector<std::int32_t> records(kFinds);
    std::vector<std::string> keys(kFinds);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::int32_t> pick(1, tableRecords());
    for (int i = 0; i < kFinds; ++i) {
        records[static_cast<std::size_t>(i)] = pick(random);
        keys[static_cast<std::size_t>(i)] = keyOf(records[static_cast<std::size_t>(i)]);
    }
    BareTree bare;
    if (!bare.open(indexOf(table), table, g)) setupFailed("reading the index bare", indexOf(table));
    BareSemaphore semaphore;
    const std::string semaphoreFile = freshPath("floor", ".@S@");
    if (!semaphore.open(semaphoreFile)) setupFailed("creating", semaphoreFile);

    std::vector<double> engine, floor, floorWithSemaphore;
    engine.reserve(static_cast<std::size_t>(kFinds) * 3);
    floor.reserve(engine.capacity());
    floorWithSemaphore.reserve(engine.capacity());
    const auto enginePass = [&]() -> std::string {
        for (int i = 0; i < kFinds; ++i) {
            const Clock::time_point start = Clock::now();
            Find(keys[static_cast<std::size_t>(i)]);
            engine.push_back(nanosecondsSince(start));
            if (!Found() || RecNo() != records[static_cast<std::size_t>(i)] || EngineErrorCode() != 0)
                return "Find(" + keys[static_cast<std::size_t>(i)] + ") stood on " +
                       std::to_string(RecNo()) + ", not " +
                       std::to_string(records[static_cast<std::size_t>(i)]) + "; " + ErrorMessage();
        }
        return {};
    };
    const auto floorPass = [&](bool withSemaphore) -> bool {
        std::vector<double>& out = withSemaphore ? floorWithSemaphore : floor;
        for (int i = 0; i < kFinds; ++i) {
            const Clock::time_point start = Clock::now();
            if (withSemaphore && (!semaphore.enter() || !semaphore.counter())) return false;
            const std::int32_t r = bare.find(keys[static_cast<std::size_t>(i)]);
            if (withSemaphore && !semaphore.leave()) return false;
            out.push_back(nanosecondsSince(start));
            if (r != records[static_cast<std::size_t>(i)]) return false;
        }
        return true;
    };

    int pass = 0;
    CallCounts calls;
    try {
        for (auto _ : state) {
            const bool floorFirst = pass++ % 2 == 0;
            if (floorFirst && (!floorPass(false) || !floorPass(true))) {
                state.SkipWithError("the bare descent failed or found another record");
                break;
            }
            const Clock::time_point start = Clock::now();
            const std::string error = enginePass();
            const double ns = nanosecondsSince(start);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                break;
            }
            if (!floorFirst && (!floorPass(false) || !floorPass(true))) {
                state.SkipWithError("the bare descent failed or found another record");
                break;
            }
            state.SetIterationTime(ns / 1e9);
        }
        // The system calls, in a pass of their own.
        calls = countCalls(kCountedFinds, [&] {
            for (int i = 0; i < kCountedFinds; ++i) Find(keys[static_cast<std::size_t>(i)]);
        });
    } catch (const EQuorvexError& e) {
        state.SkipWithError(("engine error: " + std::string(e.what())).c_str());
    }
    USE("");
    std::filesystem::remove(semaphoreFile);
    if (engine.empty() || floor.empty()) return;

    const double engineMedian = median(engine);
    const double engine90 = percentile(engine, 0.9);
    const double floorMedian = median(floor);
    const double semaphoreMedian = median(floorWithSemaphore);
    const double us = engineMedian / 1000;
    state.counters["median_us"] = us;
    state.counters["p90_us"] = engine90 / 1000;
    state.counters["floor_median_us"] = floorMedian / 1000;
    state.counters["ratio"] = engineMedian / floorMedian;
    state.counters["sem_floor_median_us"] = semaphoreMedian / 1000;
    state.counters["ratio_to_sem_floor"] = engineMedian / semaphoreMedian;
    countersOf(state, calls, "");
    state.SetItemsProcessed(static_cast<std::int64_t>(engine.size()));
    summary()[4] = {
        "Find", fixed(us, 2) + " us median (90th percentile " + fixed(engine90 / 1000, 2) +
                    " us); target <= " + fixed(kFindTargetUs, 0) + " us: " +
                    verdict(us <= kFindTargetUs)};
    summary()[5] = {
        "", "floor (bare descent, one pread a node and one of the record) " +
                fixed(floorMedian / 1000, 2) + " us: ratio " +
                fixed(engineMedian / floorMedian, 2) + "; with the reader's semaphore calls " +
                fixed(semaphoreMedian / 1000, 2) + " us: ratio " +
                fixed(engineMedian / semaphoreMedian, 2)};
    summary()[6] = {"", callsText(calls, "Find")};
}

// ---------------------------------------------------------------------------------------------
// Append.

const std::vector<DbfFieldDef>& notesFields() {
    static const std::vector<DbfFieldDef> defs = {
        {"NOTEBOARD", 'C', 50, 0}, {"HANDLE", 'N', 10, 0},   {"SHOWING", 'C', 1, 0},
        {"ALARMACT", 'C', 1, 0},   {"EXPIREACT", 'C', 1, 0}, {"TITLE", 'C', 40, 0},
        {"TEXT", 'C', 100, 0},
    };
    return defs;
}

const std::vector<TagDef>& notesTags() {
    static const std::vector<TagDef> tags = {
        {"BOARD", "upper(Noteboard)", "", false, false},
        {"HANDLE", "handle", "", false, false},
        {"SHOWING", "showing", "", false, false},
        {"ALARMACT", "alarmact", "", false, false},
        {"EXPIREACT", "expireact", "", false, false},
    };
    return tags;
}

constexpr int kHandleField = 2;

// Note i in the current area's buffer: a dozen boards, most notes showing, few with actions.
void fillNote(std::int32_t i) {
    static constexpr std::string_view kBoards[] = {
        "Kitchen", "Office",  "Garden",   "Shopping", "Travel", "Projects",
        "Ideas",   "Reading", "Birthdays", "Car",     "Health", "Work in progress"};
    setText(1, kBoards[static_cast<std::size_t>(i) % std::size(kBoards)]);
    codec::storeUnaligned(FieldAddress(kHandleField), i);
    setText(3, i % 4 == 0 ? "N" : "Y");
    setText(4, i % 10 == 0 ? "Y" : "N");
    setText(5, i % 20 == 0 ? "Y" : "N");
    char text[64];
    std::snprintf(text, sizeof text, "Note %d", static_cast<int>(i));
    setText(6, text);
    setText(7, "Call back about the quarterly figures before the meeting on Thursday");
}

// A fresh notes table, open shared with its production index of the five tags.
void openNotesTable(const std::string& path) {
    DbfDescriptor d;
    CreateDbf(d, path, notesFields());
    checkEngine("CreateDbf " + path);
    USE(path);
    checkEngine("USE " + path);
    if (!MakeIndex(notesTags())) setupFailed("MakeIndex of the notes tags", ErrorMessage());
    SetIndexTo("");
    checkEngine("SetIndexTo");
    if (!SemaphoreLoggedIn()) setupFailed("SetIndexTo", "not logged in");
}

// The engine's appends: ALock, Append, Unlock, each record's buffer copied in from `samples`
// and its handle set; the nanoseconds taken, negative on failure.
double appendPass(const std::vector<std::vector<std::uint8_t>>& samples, std::int32_t first,
                  std::int32_t count) {
    std::uint8_t* buffer = FieldAddress(0);
    std::uint8_t* handle = FieldAddress(kHandleField);
    const Clock::time_point start = Clock::now();
    for (std::int32_t i = first; i < first + count; ++i) {
        const std::vector<std::uint8_t>& sample =
            samples[static_cast<std::size_t>(i) % samples.size()];
        std::memcpy(buffer, sample.data(), sample.size());
        codec::storeUnaligned(handle, i);
        if (!ALock()) return -1;
        Append();
        if (EngineErrorCode() != 0) return -1;
        Unlock();
    }
    const double ns = nanosecondsSince(start);
    return EngineErrorCode() == 0 ? ns : -1;
}

// The floor of an append with five tags, on files of its own: the append lock taken, the file
// size read under it, the record written past the end, the semaphore taken for writing, one node
// of 1024 bytes written per tag, the semaphore given back, the append lock released.
double appendFloorPass(const std::string& stem, Geometry g, std::int32_t count, int tags) {
    const std::string tablePath = freshPath(stem + "table", ".dat");
    const std::string nodePath = freshPath(stem + "nodes", ".dat");
    const std::string semaphorePath = freshPath(stem, ".@S@");
    constexpr std::size_t kNodes = 1024;
    double ns = -1;
    {
        platform::File table;
        platform::File nodes;
        BareSemaphore semaphore;
        if (table.create(tablePath) != 0 || nodes.create(nodePath) != 0 ||
            !semaphore.open(semaphorePath))
            return -1;
        std::vector<std::uint8_t> node(mdx::kNodeSize, 0);
        std::size_t done = 0;
        std::vector<std::uint8_t> zeros(kNodes * mdx::kNodeSize, 0);
        if (nodes.writeAt(0, zeros.data(), zeros.size(), done) != 0) return -1;
        std::vector<char> record(g.recordLength, ' ');
        std::uint64_t size = 0;
        const Clock::time_point start = Clock::now();
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint64_t offset =
                g.headerLength + static_cast<std::uint64_t>(i) * g.recordLength;
            if (table.lock(kAppendLockOffset, 1) != 0 || table.size(size) != 0 ||
                table.writeAt(offset, record.data(), record.size(), done) != 0 ||
                !semaphore.lockForWrite())
                return -1;
            for (int t = 0; t < tags; ++t) {
                const std::uint64_t at =
                    (static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(tags) +
                     static_cast<std::uint64_t>(t)) % kNodes * mdx::kNodeSize;
                node[0] = static_cast<std::uint8_t>(i);
                if (nodes.writeAt(at, node.data(), node.size(), done) != 0) return -1;
            }
            if (!semaphore.unlockAfterWrite() || table.unlock(kAppendLockOffset, 1) != 0) return -1;
        }
        ns = nanosecondsSince(start);
    }
    std::filesystem::remove(tablePath);
    std::filesystem::remove(nodePath);
    std::filesystem::remove(semaphorePath);
    return ns;
}

void BM_Append(benchmark::State& state) {
    constexpr std::int32_t kCountedAppends = 2'000;
    const std::int32_t records = appendRecords();
    const int tags = static_cast<int>(notesTags().size());
    startEngine();

    double engineNs = 0;
    double floorNs = 0;
    int pass = 0;
    CallCounts calls;
    try {
        for (auto _ : state) {
            const std::string table = freshPath("notes");
            openNotesTable(table);
            const Geometry g = geometryOfCurrentArea();
            // Typed buffers of a few hundred notes, copied in before each append so that filling
            // the buffer costs next to nothing inside the timing.
            std::vector<std::vector<std::uint8_t>> samples;
            for (std::int32_t i = 0; i < 240; ++i) {
                ClearRecord();
                fillNote(i);
                samples.emplace_back(FieldAddress(0), FieldAddress(0) + CurrentArea()->bufferSize);
            }
            const bool floorFirst = pass++ % 2 == 0;
            double floor = floorFirst ? appendFloorPass("floor", g, records, tags) : 0;
            const double ns = appendPass(samples, 1, records);
            if (!floorFirst) floor = appendFloorPass("floor", g, records, tags);
            std::string error = ns < 0 ? ErrorMessage() : std::string();
            const std::int32_t count = RecCount();
            if (error.empty() && pass == 1) {
                // Once: the system calls of further appends, then the five trees checked whole.
                double counted = 0;
                calls = countCalls(kCountedAppends, [&] {
                    counted = appendPass(samples, records + 1, kCountedAppends);
                });
                if (counted < 0) error = ErrorMessage();
                if (error.empty()) {
                    const std::vector<std::string> problems = CheckIndex();
                    if (!problems.empty()) error = "the index is unsound: " + problems[0];
                }
            }
            USE("");
            std::filesystem::remove(table);
            std::filesystem::remove(indexOf(table));
            if (!error.empty() || count != records) {
                state.SkipWithError(("append left " + std::to_string(count) + " records, not " +
                                     std::to_string(records) + "; " + error)
                                        .c_str());
                break;
            }
            if (floor < 0) {
                state.SkipWithError("the floor's bare calls failed");
                break;
            }
            engineNs += ns;
            floorNs += floor;
            state.SetIterationTime(ns / 1e9);
        }
    } catch (const EQuorvexError& e) {
        state.SkipWithError(("engine error: " + std::string(e.what())).c_str());
    }
    if (pass == 0 || floorNs <= 0 || engineNs <= 0) return;

    const double written = static_cast<double>(pass) * records;
    const double us = engineNs / written / 1000;
    const double ratio = engineNs / floorNs;
    state.counters["us_per_record"] = us;
    state.counters["floor_us_per_record"] = floorNs / written / 1000;
    state.counters["ratio"] = ratio;
    countersOf(state, calls, "");
    state.SetItemsProcessed(static_cast<std::int64_t>(written));
    summary()[7] = {
        "Append", fixed(us, 2) + " us per record with " + std::to_string(tags) +
                      " tags; target <= " + fixed(kAppendTargetUs, 0) + " us: " +
                      verdict(us <= kAppendTargetUs)};
    summary()[8] = {
        "", "floor (lock, size, pwrite, semaphore for writing, " + std::to_string(tags) +
                " node pwrites, unlocks) " + fixed(floorNs / written / 1000, 2) +
                " us per record: ratio " + fixed(ratio, 2)};
    summary()[9] = {"", callsText(calls, "append")};
}

// ---------------------------------------------------------------------------------------------
// Scan.

// GoTop, then SKIP(1) until dEOF: the nanoseconds taken and the records stood on; negative on
// failure.
double scanPass(std::int64_t& visited) {
    visited = 0;
    const Clock::time_point start = Clock::now();
    for (GoTop(); !dEOF(); SKIP(1)) {
        if (EngineErrorCode() != 0) break;
        ++visited;
    }
    const double ns = nanosecondsSince(start);
    return EngineErrorCode() == 0 ? ns : -1;
}

// The system calls of the first `steps` SKIPs of a scan in the current order.
CallCounts countScan(std::int32_t steps) {
    GoTop();
    return countCalls(steps, [&] {
        for (std::int32_t i = 0; i < steps && !dEOF(); ++i) SKIP(1);
    });
}

enum class ScanKind { IndexShared, IndexExclusive, NaturalOrderZero, Natural };

// Opens the big table as `kind` scans it.
void openForScan(ScanKind kind) {
    switch (kind) {
        case ScanKind::IndexShared: openIndexedTable(false); break;
        case ScanKind::IndexExclusive: openIndexedTable(true); break;
        case ScanKind::NaturalOrderZero:
            openIndexedTable(false);
            Set_Order_To(0);
            checkEngine("Set_Order_To(0)");
            break;
        case ScanKind::Natural:
            startEngine();
            USE(bigTable());
            checkEngine("USE " + bigTable());
            break;
    }
}

void BM_Scan(benchmark::State& state) {
    constexpr std::int32_t kCountedSkips = 50'000;
    constexpr ScanKind kKinds[] = {ScanKind::IndexShared, ScanKind::Natural,
                                   ScanKind::NaturalOrderZero, ScanKind::IndexExclusive};
    bigTable();
    ensureIndex();
    const std::int64_t records = tableRecords();
    std::array<double, 4> ns{};
    std::array<CallCounts, 4> calls{};
    int pass = 0;
    try {
        for (auto _ : state) {
            // The index-order scan and the natural one take turns going first; the other two,
            // shown for the explanation, run in the first pass only.
            const bool naturalFirst = pass++ % 2 == 1;
            double timed = 0;
            for (std::size_t k = 0; k < (pass == 1 ? 4 : 2); ++k) {
                std::size_t kind = k;
                if (naturalFirst && k < 2) kind = 1 - k;
                openForScan(kKinds[kind]);
                std::int64_t visited = 0;
                const double took = scanPass(visited);
                if (took < 0 || visited != records) {
                    state.SkipWithError(("scan stood on " + std::to_string(visited) +
                                         " records, not " + std::to_string(records) + "; " +
                                         ErrorMessage())
                                            .c_str());
                    USE("");
                    return;
                }
                if (pass == 1) calls[kind] = countScan(std::min<std::int64_t>(kCountedSkips, records));
                USE("");
                ns[kind] += took;
                if (kind == 0) timed = took;
            }
            state.SetIterationTime(timed / 1e9);
        }
    } catch (const EQuorvexError& e) {
        state.SkipWithError(("engine error: " + std::string(e.what())).c_str());
        return;
    }
    if (pass == 0 || ns[1] <= 0) return;

    const double n = static_cast<double>(pass) * static_cast<double>(records);
    const double ratio = ns[0] / ns[1];
    state.counters["index_ns_per_record"] = ns[0] / n;
    state.counters["natural_ns_per_record"] = ns[1] / n;
    state.counters["ratio"] = ratio;
    // The two shown scans ran once.
    const double once = static_cast<double>(records);
    state.counters["order0_ns_per_record"] = ns[2] / once;
    state.counters["exclusive_index_ns_per_record"] = ns[3] / once;
    countersOf(state, calls[0], "index_");
    countersOf(state, calls[1], "natural_");
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    summary()[10] = {
        "Scan", "index order " + fixed(ns[0] / n, 1) + " ns per record; natural order " +
                    fixed(ns[1] / n, 1) + " ns per record (no index open); ratio " +
                    fixed(ratio, 2)};
    summary()[11] = {"", "index order: " + callsText(calls[0], "SKIP")};
    summary()[12] = {"", "natural order: " + callsText(calls[1], "SKIP")};
    summary()[13] = {
        "", "shown: natural order with the index open (order 0) " + fixed(ns[2] / once, 1) +
                " ns per record, " + callsText(calls[2], "SKIP")};
    summary()[14] = {
        "", "shown: index order, table exclusive (no semaphore) " + fixed(ns[3] / once, 1) +
                " ns per record, " + callsText(calls[3], "SKIP")};
}

BENCHMARK(BM_Build)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

int main(int argc, char** argv) {
    return qx::bench::runBenchmarks(
        argc, argv,
        {.name = "qx_index_bench",
         .folderPattern = qx::platform::tempFolder() + "qxindexbench-XXXXXX",
         .summaryHeading = "Index engine figures (engine against its floor, same run):",
         .labelWidth = 8,
         .closeFiles = qx::bench::closeFiles,
         .startMore = qx::bench::startIndexEngine});
}
