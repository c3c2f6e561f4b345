// Finding notes as the user types: the words of a growing query ("m", "me", ... "meeting", then
// "meeting cafe") matched against the folded texts a NoteSearch holds for 1,000 notes of 2 KiB of
// plain text each — the work of one keystroke in the Notes & Reminders search field before the
// grid is read again.
//
//   benchmark   work timed                                                           target
//   Keystroke   SearchWords(query) and matching(words) over the 1,000 notes         <= 30 ms
//               (ratio: against one pass of std::search over the same plain texts,
//               not folded, for the same words)
//
// The texts are words drawn at random (a fixed seed) from a list with accented words among them,
// some capitalised; "meeting" stands in one note of ten and "Café" in four of ten (those with
// "meeting" among them), so that the longer queries find fewer notes. QX_BENCH_SEARCH_NOTES
// overrides the number of notes.
#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/store/note_search.h"
#include "bench/bench_support.h"

namespace qx::bench {
namespace {

constexpr double kTargetMs = 30.0;
constexpr int kTextChars = 2048;
constexpr std::array kQueries = {"m",     "me",     "mee",     "meet",
                                 "meeti", "meetin", "meeting", "meeting cafe"};

std::int32_t noteCount() {
    return countFromEnvironment("QX_BENCH_SEARCH_NOTES", 1000, 100'000);
}

struct Notes {
    std::vector<std::string> plain;  // UTF-8, as typed: what std::search looks through
    std::unique_ptr<app::NoteSearch> search;
};

const Notes& notes() {
    static const Notes made = [] {
        static const std::vector<std::string> words = {
            "the",     "and",      "call",     "buy",     "milk",    "bread",   "monday",
            "morning", "market",   "member",   "memo",    "message", "mention", "method",
            "metro",   "merge",    "mess",     "menu",    "money",   "month",   "move",
            "réunion", "naïve",    "crème",    "über",    "Straße",  "déjà",    "résumé",
            "façade",  "garçon",   "fiancée",  "élève",   "project", "report",  "review",
            "dentist", "garage",   "tyres",    "invoice", "rent",    "friday",  "remember",
            "send",    "letter",   "school",   "teacher", "holiday", "ticket",  "train",
            "doctor",  "pharmacy", "birthday", "present", "gift",    "dinner",  "lunch",
            "friends", "family",   "weekend",  "garden",  "flowers", "water",   "plants"};
        std::mt19937 random(20261218);
        std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        Notes n;
        n.search = std::make_unique<app::NoteSearch>(app::NoteTable::Notes, session().folder);
        for (std::int32_t record = 1; record <= noteCount(); ++record) {
            QString text;
            if (record % 10 == 3) text += QStringLiteral("The meeting at ten. ");
            if (record % 10 <= 3) text += QStringLiteral("Café with friends. ");
            while (text.size() < kTextChars) {
                QString word = QString::fromStdString(words[pick(random)]);
                if (percent(random) < 10) word[0] = word[0].toUpper();
                text += word + (percent(random) < 8 ? QStringLiteral(". ") : QStringLiteral(" "));
            }
            text.truncate(kTextChars);
            const std::string caption = "Note " + std::to_string(record);
            n.search->put(record, record, caption, text);
            n.plain.push_back(caption + "\n" + text.toStdString());
        }
        return n;
    }();
    return made;
}

// One pass of std::search: the notes whose plain text holds every word, as typed.
std::size_t plainPass(const std::vector<std::string>& words) {
    std::size_t found = 0;
    for (const std::string& text : notes().plain) {
        found += std::all_of(words.begin(), words.end(), [&text](const std::string& word) {
            return std::search(text.begin(), text.end(), word.begin(), word.end()) != text.end();
        });
    }
    return found;
}

std::vector<std::string> plainWords(const char* query) {
    std::vector<std::string> words;
    for (const QString& w : QString::fromUtf8(query).split(u' ', Qt::SkipEmptyParts))
        words.push_back(w.toStdString());
    return words;
}

// The time per keystroke of each query's last run.
std::map<int, double>& keystrokeMs() {
    static std::map<int, double> ms;
    return ms;
}

void BM_Keystroke(benchmark::State& state) {
    const char* query = kQueries[static_cast<std::size_t>(state.range(0))];
    const Notes& n = notes();
    const QString typed = QString::fromUtf8(query);
    // The plain pass, best of a few, as the measure of what a bare scan costs.
    const std::vector<std::string> plain = plainWords(query);
    double plainNs = 1e18;
    std::size_t plainFound = 0;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        plainFound = plainPass(plain);
        plainNs = std::min(plainNs, nanosecondsSince(start));
    }
    std::size_t found = 0;
    double totalNs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const app::RecordSet set = n.search->matching(app::SearchWords(typed));
        const double ns = nanosecondsSince(start);
        found = static_cast<std::size_t>(std::count(set.begin(), set.end(), true));
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(ns / 1e9);
        totalNs += ns;
    }
    const double keyMs = totalNs / static_cast<double>(state.iterations()) / 1e6;
    const double ratio = keyMs * 1e6 / plainNs;
    state.counters["notes_found"] = static_cast<double>(found);
    state.counters["plain_found"] = static_cast<double>(plainFound);
    state.counters["ratio_to_std_search"] = ratio;
    state.SetLabel(query);
    keystrokeMs()[static_cast<int>(state.range(0))] = keyMs;
    double worstMs = 0;
    for (const auto& [query, ms] : keystrokeMs()) worstMs = std::max(worstMs, ms);
    summary()[static_cast<int>(state.range(0))] = {
        std::string("\"") + query + "\"", fixed(keyMs, 2) + " ms per keystroke, " +
                                              std::to_string(found) + " notes found; std::search " +
                                              fixed(plainNs / 1e6, 2) + " ms; ratio " +
                                              fixed(ratio, 2)};
    summary()[100] = {"Worst", fixed(worstMs, 2) +
                                   " ms per keystroke (target <= " + fixed(kTargetMs, 0) +
                                   " ms: " + verdict(worstMs <= kTargetMs) + ")"};
}
BENCHMARK(BM_Keystroke)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

int main(int argc, char** argv) {
    return qx::bench::runBenchmarks(
        argc, argv,
        {.name = "qx_search_bench",
         .folderPattern = "/tmp/qxsearchbench-XXXXXX",
         .summaryHeading = "Search over " + std::to_string(qx::bench::noteCount()) +
                           " notes of 2 KiB, per keystroke:",
         .labelWidth = 16});
}
