// What the benchmark programs share around their measurements: the program's scratch folder and
// its removal, setup that stops the program with a message when it fails, the engine's start,
// small file and record helpers, number text, and the summary printed after the runs.
//
// A program describes itself once, in main, and hands over to runBenchmarks:
//
//   int main(int argc, char** argv) {
//       return qx::bench::runBenchmarks(argc, argv, {.name = "qx_table_bench",
//                                                    .folderPattern = "/tmp/qxbench-XXXXXX"});
//   }
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/error.h"
#include "engine/workarea.h"
#include "platform/file.h"

namespace qx::bench {

using Clock = std::chrono::steady_clock;

// Open mode of the floors' files: read/write, deny none, as a default USE opens a table.
inline constexpr std::uint32_t kSharedReadWrite =
    platform::kAccessReadWrite | platform::kShareDenyNone;

// What a program tells the scaffolding about itself.
struct Program {
    // Begins every failure message: "<name>: <step> failed: <reason>".
    const char* name = "qx_bench";
    // The mkdtemp pattern of the scratch folder, made before the benchmarks run and removed,
    // with everything in it, after them.
    std::string folderPattern = "/tmp/qxbench-XXXXXX";
    // The line above the summary, and the width of the summary's labels.
    std::string summaryHeading = "";
    int labelWidth = 8;
    // Lets go of every file the engine holds, so that the folder can go (also the first step of
    // startEngine).
    void (*closeFiles)() = ResetEngine;
    // What startEngine starts after the table engine, if anything.
    void (*startMore)() = nullptr;
    // Run once, after the flags are read and the folder made, before the benchmarks.
    void (*setUp)() = nullptr;
};

struct Session {
    Program program;
    std::string folder;  // the scratch folder; empty before it is made and after its removal
    int serial = 0;      // numbers the files made in the folder
    // The lines printed at the end, in key order: a label (empty to continue the one above) and
    // the figures; then the note, if there is one.
    std::map<int, std::pair<std::string, std::string>> summary;
    std::string summaryNote;
};

inline Session& session() {
    static Session s;
    return s;
}

inline std::map<int, std::pair<std::string, std::string>>& summary() {
    return session().summary;
}

inline void removeFolder() {
    Session& s = session();
    if (s.folder.empty()) return;
    s.program.closeFiles();
    std::error_code ignored;
    std::filesystem::remove_all(s.folder, ignored);
    s.folder.clear();
}

// Setup that fails leaves nothing worth measuring: say why and stop.
[[noreturn]] inline void setupFailed(const std::string& step, const std::string& reason) {
    std::fprintf(stderr, "%s: %s failed: %s\n", session().program.name, step.c_str(),
                 reason.c_str());
    removeFolder();
    std::exit(1);
}

inline void checkEngine(const std::string& step) {
    if (EngineErrorCode() != 0) setupFailed(step, ErrorMessage());
}

inline void checkFile(platform::WinError err, const std::string& step) {
    if (err != 0) setupFailed(step, "system error " + std::to_string(err));
}

// The engine from its start values, errors not reported (read through EngineErrorCode).
inline void startEngine() {
    const Program& p = session().program;
    p.closeFiles();
    InitEngine();
    if (p.startMore) p.startMore();
    SetErrorReporting(false);
    checkEngine("engine start");
}

// A file name in the scratch folder not used before in this run.
inline std::string freshPath(const std::string& stem, const char* extension = ".dbf") {
    Session& s = session();
    return s.folder + "/" + stem + std::to_string(++s.serial) + extension;
}

// Written data goes to disk now, not while a later benchmark is timing.
inline void syncFile(const std::string& path) {
    platform::File file;
    checkFile(file.open(path, kSharedReadWrite), "opening " + path);
    checkFile(file.flush(), "syncing " + path);
}

// `text` in the typed slot of C field `field` of the current area's buffer, cut to the field.
inline void setText(int field, std::string_view text) {
    std::uint8_t* slot = FieldAddress(field);
    const std::size_t len =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(FieldLen(field)));
    slot[0] = static_cast<std::uint8_t>(len);
    std::memcpy(slot + 1, text.data(), len);
}

// A positive count from the environment variable `name`, at most `limit`; else `fallback`.
inline std::int32_t countFromEnvironment(const char* name, std::int32_t fallback,
                                         long limit = 100'000'000) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= limit ? static_cast<std::int32_t>(value) : fallback;
}

struct Geometry {
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
};

inline Geometry geometryOfCurrentArea() {
    const WorkArea* a = CurrentArea();
    return {a->dbf.headerLength, a->dbf.recordLength};
}

inline double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `value` with `decimals` digits after the point.
inline std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

inline const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

inline void printSummary() {
    const Session& s = session();
    if (s.summary.empty()) return;
    std::printf("\n%s\n", s.program.summaryHeading.c_str());
    for (const auto& [order, line] : s.summary)
        std::printf("  %-*s %s\n", s.program.labelWidth, line.first.c_str(), line.second.c_str());
    if (!s.summaryNote.empty()) std::printf("  %s\n", s.summaryNote.c_str());
}

// The whole program: the flags read, the scratch folder made, the benchmarks run, the summary
// printed, the folder removed.
inline int runBenchmarks(int argc, char** argv, Program program) {
    Session& s = session();
    s.program = std::move(program);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string folder = s.program.folderPattern;
    if (!::mkdtemp(folder.data()))
        setupFailed("creating the folder " + s.program.folderPattern, std::strerror(errno));
    s.folder = folder;
    if (s.program.setUp) s.program.setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    removeFolder();
    return 0;
}

}  // namespace qx::bench
