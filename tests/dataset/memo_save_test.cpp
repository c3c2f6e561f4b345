// A note saved the way the program saves it (app/note_window.cpp writeRecord: the record lock,
// the setters, the text through a write stream as app/note_store.cpp WriteMemo writes it,
// ReplaceRec, the unlock), on a shared table of notes configured as the program configures its
// own, whose texts span one to ten blocks, with a free chain left by earlier saves and a deleted
// note that still owns its memo. Whichever call of the save fails (a full disk from there on) or
// ends the process, and whatever a bad memo pointer points at: every note reads its old text or,
// the saved one, its new text; no other note's text changes; the memo checker finds nothing
// (blocks left unused are no problem); the table opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dataset/qx_dbf.h"
#include "engine/codec.h"
#include "engine/memo_check.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/fault.h"
#include "platform/ui_hooks.h"
#include "support/engine_fixture.h"
#include "support/fault_walk.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Notes = std::map<int, std::string>;  // record number: memo text, or "<error N>"

// The program's notes table in short (app/note_store.cpp): its fields around MEMO, its tags on
// NOTEBOARD, HANDLE and SHOWING. The record is long enough that a record write cut in half (the
// fault plan's crash writes half) has written the memo pointer, as in the program's table.
const std::vector<std::string> kFields = {
    "desc, C, 50, 0",   "memo, M, 10, 0",      "color, N, 10, 0",  "left, N, 10, 0",
    "top, N, 10, 0",    "width, N, 10, 0",     "height, N, 10, 0", "minimized, C, 1, 0",
    "showing, C, 1, 0", "noteboard, C, 50, 0", "handle, N, 10, 0", "char1, C, 40, 0"};
const std::vector<std::string> kTags = {"BOARD,F,F,upper(Noteboard)", "", "HANDLE,F,F,handle", "",
                                        "SHOWING,F,F,showing",        ""};
constexpr std::size_t kMemoFieldOffset = 51;  // after the deletion flag and DESC

// The notes of the table before every test: record, length of its text (0: no memo). Note 6 is
// deleted; notes 7, 8 and 9 had texts that were emptied, which left their blocks in the chain.
const std::vector<std::pair<int, std::size_t>> kFirstTexts = {
    {1, 40}, {2, 1500}, {3, 600}, {4, 5000}, {5, 0}, {6, 900}, {7, 700}, {8, 200}, {9, 1100}};
constexpr int kNotes = 9;
constexpr int kDeleted = 6;
const std::vector<int> kChained = {7, 8, 9};

// A text as the program stores it: RTF, different for every note and version.
std::string textFor(int note, int version, std::size_t length) {
    std::string text =
        "{\\rtf1\\ansi note " + std::to_string(note) + " version " + std::to_string(version) + " ";
    while (text.size() + 1 < length)
        text += static_cast<char>('a' + (note * 7 + version * 3 + text.size()) % 26);
    return text + "}";
}
std::size_t lengthFor(int note, int version) {
    return 20 + static_cast<std::size_t>(note * 397 + version * 131) % 4000;
}

class QuietUi : public platform::UiHooks {
  public:
    void messageBox(const std::string& text, const std::string&, platform::MessageIcon) override {
        messages.push_back(text);
    }
    std::vector<std::string> messages;
};

// ConfigureNoteTable of app/note_store.cpp, for this table.
void configure(TQxDbf& t, const std::string& folder) {
    t.name = "QxNotes";
    t.DbfFields = kFields;
    t.IndexList = kTags;
    t.HideDeletedRecs = true;
    t.ShowProgress = false;
    t.tableLanguage = TableLanguage::tlOem;
    t.ReadOnly = false;
    t.CreateIndex = TCreateIndex::ciNotFound;
    t.SetExclusive(false);
    t.CreateIfNotFound = true;
    t.loading = true;
    t.SetDbfFileName(folder + "notes.dbf");
    t.loading = false;
}

// app/note_store.cpp WriteMemo.
bool writeMemo(TQxDbf& table, const std::string& bytes) {
    const std::unique_ptr<TQxBlobStream> stream =
        table.CreateBlobStreamByName("MEMO", TQxBlobStream::bmReadWrite);
    if (!stream) return false;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return stream->Finish();
}

struct Saved {
    bool locked = false;
    bool memo = false;      // the memo was written
    bool replaced = false;  // the record was written without an error
    std::uint16_t memoError = 0;
    std::uint16_t replaceError = 0;
    bool ok() const { return locked && memo && replaced; }
};

// One save of note `record` as TFrmNote::writeRecord makes it; `lines` instead of a text: the
// memo set through SetMField (the line-oriented path, which takes blocks from the free chain).
Saved save(TQxDbf& notes, int record, const std::string& text,
           const std::vector<std::string>* lines = nullptr) {
    Saved s;
    notes.Go(record);
    s.locked = notes.RLock();
    if (!s.locked) {
        notes.UnLock();
        return s;
    }
    notes.SetCField("SHOWING", "Y");
    notes.SetLongField("COLOR", 0xFFFF80);
    if (lines) {
        notes.SetMField("MEMO", *lines);
        s.memo = EngineErrorCode() == 0;
    } else {
        s.memo = writeMemo(notes, text);
    }
    s.memoError = EngineErrorCode();
    notes.SetCField("DESC", "note " + std::to_string(record) + " saved");
    notes.SetLongField("LEFT", 100);
    notes.ReplaceRec();
    s.replaceError = EngineErrorCode();
    s.replaced = s.replaceError == 0;
    notes.UnLock();
    return s;
}

std::string readMemo(std::int32_t block) {
    if (block == 0) return {};
    if (CreateBlobDescriptor(true, block, 1) == 0)
        return "<error " + std::to_string(EngineErrorCode()) + ">";
    std::string text;
    char piece[4096];
    for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
    const std::uint16_t code = EngineErrorCode();
    DestroyBlobDescriptor();
    return code ? "<error " + std::to_string(code) + ">" : text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

class MemoSaveTest : public test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        InitIndexEngine();
        ResetIndexEngine();
        ResetSemaphores();
        platform::setUiHooks(&ui_);
        folder_ = dir_.file("data") + "/";
        pristine_ = dir_.file("pristine") + "/";
        buildPristine();
    }
    void TearDown() override {
        platform::clearFaultPlan();
        platform::setUiHooks(nullptr);
        EngineTest::TearDown();
        ResetSemaphores();
    }

    // The table every test starts from, made once per test through the program's path.
    void buildPristine() {
        fs::create_directories(pristine_);
        TQxDbf t;
        configure(t, pristine_);
        t.open();
        ASSERT_TRUE(t.active());
        for (int r = 1; r <= kNotes; ++r) {
            t.ClearRecord();
            t.SetCField("DESC", "note " + std::to_string(r));
            t.SetCField("NOTEBOARD", "Main");
            t.SetLongField("HANDLE", r);
            ASSERT_TRUE(t.ALock());
            t.AppendRec();
            t.UnLock();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        }
        for (const auto& [r, length] : kFirstTexts)
            if (length > 0) {
                ASSERT_TRUE(save(t, r, textFor(r, 0, length)).ok()) << ErrorMessage();
            }
        // Earlier saves: two notes rewritten (their old blocks given back), three emptied, each
        // giving its blocks to the chain, which grows to four groups.
        ASSERT_TRUE(save(t, 2, textFor(2, 1, 1700)).ok());
        ASSERT_TRUE(save(t, 4, textFor(4, 1, 4800)).ok());
        const std::vector<std::string> none;
        for (const int r : kChained) ASSERT_TRUE(save(t, r, "", &none).ok()) << r;
        t.Go(kDeleted);
        ASSERT_TRUE(t.RLock());
        t.DeleteRec();
        t.UnLock();
        t.close();
        for (const auto& [r, length] : kFirstTexts) first_[r] = textFor(r, 0, length);
        first_[2] = textFor(2, 1, 1700);
        first_[4] = textFor(4, 1, 4800);
        for (const int r : kChained) first_[r] = "";
        first_[5] = "";
        const Notes notes = readNotes(pristine_, &problems_);
        ASSERT_EQ(notes, first_);
        ASSERT_TRUE(problems_.empty()) << joined(problems_);
        ASSERT_GE(freeBlocks_, 4u) << "the earlier saves left no chain";
    }

    // The data folder as the test starts.
    void lay() {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const auto& entry : fs::directory_iterator(pristine_))
            fs::copy_file(entry.path(), folder_ + entry.path().filename().string());
    }

    // Opens the table as the program does (it must open) and reads every record's memo by record
    // number, deleted records too; `problems` gets what the memo checker finds.
    Notes readNotes(const std::string& folder, std::vector<std::string>* problems = nullptr) {
        Notes out;
        TQxDbf t;
        configure(t, folder);
        t.name = "QxCheck";  // the alias: the program's own component may be open beside it
        t.open();
        EXPECT_TRUE(t.active()) << "the table does not open: " << ErrorMessage();
        if (!t.active()) return out;
        Select(t.workArea());
        const int field = FieldNo("MEMO");
        for (std::int32_t r = 1; r <= RecCount(); ++r) {
            GO(r);
            out[r] = readMemo(codec::loadUnaligned<std::int32_t>(FieldAddress(field)));
        }
        if (problems) {
            const MemoFileCheck check = CheckMemoFile();
            EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            *problems = check.problems;
            freeBlocks_ = check.freeBlocks;
        }
        t.close();
        return out;
    }

    // Every note but `saved` reads its text of `before`; `saved` one of `texts`.
    void expectNotes(const Notes& notes, const Notes& before, int saved,
                     const std::vector<std::string>& texts, const std::string& where) {
        ASSERT_EQ(notes.size(), before.size()) << where;
        for (const auto& [r, text] : before) {
            const std::string& now = notes.at(r);
            if (r == saved)
                EXPECT_NE(std::find(texts.begin(), texts.end(), now), texts.end())
                    << where << ": note " << r << " reads " << now.substr(0, 60);
            else
                EXPECT_EQ(now, text) << where << ": note " << r << " changed";
        }
    }

    void expectSound(const std::string& where) {
        std::vector<std::string> problems;
        readNotes(folder_, &problems);
        EXPECT_TRUE(problems.empty()) << where << joined(problems);
    }

    // The memo pointer of record r in the table file.
    std::uint64_t pointerAt(int r) const {
        const Bytes dbf = readFile(folder_ + "notes.dbf");
        const std::uint64_t at = codec::getLe16(&dbf[8]) +
                                 std::uint64_t(r - 1) * codec::getLe16(&dbf[10]) + kMemoFieldOffset;
        return static_cast<std::uint64_t>(
            codec::parseInteger(std::string_view(reinterpret_cast<const char*>(&dbf[at]), 10)));
    }
    void setPointer(int r, std::int64_t block) const {
        Bytes dbf = readFile(folder_ + "notes.dbf");
        const std::uint64_t at = codec::getLe16(&dbf[8]) +
                                 std::uint64_t(r - 1) * codec::getLe16(&dbf[10]) + kMemoFieldOffset;
        char text[11];
        std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(block));
        std::memcpy(&dbf[at], text, 10);
        writeFile(folder_ + "notes.dbf", dbf);
    }
    std::string dbt() const { return folder_ + "notes.dbt"; }

    // Saves in this process and checks the outcome.
    Saved saveHere(int record, const std::string& text,
                   const std::vector<std::string>* lines = nullptr) {
        TQxDbf t;
        configure(t, folder_);
        t.open();
        EXPECT_TRUE(t.active());
        const Saved s = save(t, record, text, lines);
        t.close();
        return s;
    }

    QuietUi ui_;
    std::string folder_;
    std::string pristine_;
    Notes first_;
    std::vector<std::string> problems_;
    std::uint64_t freeBlocks_ = 0;
};

// --- a crash at every call ------------------------------------------------------------------

struct CrashCase {
    const char* name;
    int record;
    std::size_t length;  // of the new text
    bool lines;          // through SetMField: blocks taken from the free chain
};

TEST_F(MemoSaveTest, ACrashAtAnyCallOfASaveLeavesEveryNoteWhole) {
    const std::vector<CrashCase> cases = {
        {"a longer text", 2, 3100, false},
        {"a shorter text", 4, 300, false},
        {"a first text", 5, 900, false},
        {"lines from the chain", 1, 0, true},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = textFor(c.record, 2, c.length);
        // Lines of at most 254 characters, which the line-oriented interface keeps whole.
        const std::vector<std::string> lines = {"first line " + std::to_string(c.record),
                                                std::string(200, 'l'), "last line"};
        const std::string joinedLines = lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2];
        const std::string wanted = c.lines ? joinedLines : text;
        int crashes = 0;
        test::walkCrashes(
            platform::kFaultAnyCall, [&] { lay(); },
            [&] {
                TQxDbf t;
                configure(t, folder_);
                t.open();
                if (!save(t, c.record, text, c.lines ? &lines : nullptr).ok()) ::_exit(3);
                t.close();
            },
            [&](std::uint64_t n, int status) {
                const std::string where = "crash at call " + std::to_string(n);
                EXPECT_TRUE(status == platform::kFaultExitStatus || status == 0)
                    << where << ": status " << status;
                crashes += status == platform::kFaultExitStatus;
                std::vector<std::string> problems;
                const Notes notes = readNotes(folder_, &problems);
                expectNotes(notes, first_, c.record, {first_.at(c.record), wanted}, where);
                EXPECT_TRUE(problems.empty()) << where << joined(problems);
            });
        EXPECT_GT(crashes, 8) << "the walk saw too few calls";
        // And without a crash the save lands: the lines in the first group of the chain.
        lay();
        const std::uint32_t chainHead = codec::getLe32(readFile(dbt()).data());
        ASSERT_TRUE(saveHere(c.record, text, c.lines ? &lines : nullptr).ok()) << ErrorMessage();
        const Notes notes = readNotes(folder_);
        expectNotes(notes, first_, c.record, {wanted}, "no crash");
        if (c.lines) {
            EXPECT_EQ(pointerAt(c.record), chainHead);
        }
    }
}

// --- a full disk from any call on -----------------------------------------------------------

TEST_F(MemoSaveTest, AFullDiskFromAnyCallOnKeepsTheOldTextAndTheRetrySaves) {
    const int record = 2;
    const std::string text = textFor(record, 2, 3100);
    const std::string retry = textFor(record, 3, 2200);
    // The save's calls, counted in this process.
    lay();
    std::uint64_t total = 0;
    {
        TQxDbf t;
        configure(t, folder_);
        t.open();
        platform::FaultPlan counting;
        platform::setFaultPlan(counting);
        ASSERT_TRUE(save(t, record, text).ok());
        total = platform::faultCallsSeen();
        platform::clearFaultPlan();
        t.close();
    }
    ASSERT_GT(total, 5u);
    for (std::uint64_t n = 1; n <= total; ++n) {
        const std::string where = "disk full from call " + std::to_string(n);
        SCOPED_TRACE(where);
        lay();
        TQxDbf t;
        configure(t, folder_);
        t.open();
        ASSERT_TRUE(t.active());
        platform::FaultPlan plan;
        plan.at = n;
        plan.action = platform::FaultAction::Fail;
        plan.sticky = true;
        platform::setFaultPlan(plan);
        // The index engine raises when it cannot write its semaphore file, whatever the
        // reporting: the program's handler shows that, as a failed save.
        bool raised = false;
        const Saved s = [&] {
            try {
                return save(t, record, text);
            } catch (const EQuorvexError&) {
                raised = true;
                return Saved{};
            }
        }();
        EXPECT_TRUE(platform::faultFired());
        platform::clearFaultPlan();
        std::vector<std::string> problems;
        const Notes notes = readNotes(folder_, &problems);
        expectNotes(notes, first_, record, {first_.at(record), text}, where);
        EXPECT_TRUE(problems.empty()) << joined(problems);
        // A memo that could not be written leaves the old text, and says so; the old text is
        // never kept silently.
        if (!raised && !s.memo) {
            EXPECT_EQ(notes.at(record), first_.at(record));
            EXPECT_NE(s.memoError, 0);
        }
        if (notes.at(record) == first_.at(record)) {
            EXPECT_TRUE(raised || !s.ok()) << "the save lost its text and reported nothing";
        }
        if (raised) t.UnLock();
        // With room on the disk again, the same component saves.
        ASSERT_TRUE(save(t, record, retry).ok()) << ErrorMessage();
        t.close();
        const Notes after = readNotes(folder_, &problems);
        expectNotes(after, first_, record, {retry}, where + ", then the retry");
        EXPECT_TRUE(problems.empty()) << joined(problems);
    }
}

// The stream and WriteMemo tell a failed write wherever it fails: the record buffer keeps the
// old block, the engine error says why, and the record written afterwards (the program writes it
// anyway) keeps the old memo.
TEST_F(MemoSaveTest, AFailedMemoWriteKeepsTheOldBlockInTheRecordBuffer) {
    const int record = 3;
    const std::string text = textFor(record, 5, 2000);
    lay();
    const std::uint64_t oldBlock = pointerAt(record);
    const auto writeUnderPlan = [&](const platform::FaultPlan& plan, bool& written,
                                    std::uint16_t& code, std::uint64_t& slot) {
        TQxDbf t;
        configure(t, folder_);
        t.open();
        t.Go(record);
        ASSERT_TRUE(t.RLock());
        platform::setFaultPlan(plan);
        {
            const std::unique_ptr<TQxBlobStream> stream =
                t.CreateBlobStreamByName("MEMO", TQxBlobStream::bmReadWrite);
            ASSERT_NE(stream, nullptr);
            const std::int32_t n =
                stream->Write(text.data(), static_cast<std::int32_t>(text.size()));
            written = stream->Finish();
            code = EngineErrorCode();
            // A short write fails the memo; a whole one may still fail when it is finished.
            if (n < static_cast<std::int32_t>(text.size())) {
                EXPECT_FALSE(written);
            }
            EXPECT_EQ(stream->failed(), !written);
            EXPECT_EQ(stream->error(), written ? 0 : code);
        }
        platform::clearFaultPlan();
        Select(t.workArea());
        slot = static_cast<std::uint64_t>(
            codec::loadUnaligned<std::int32_t>(FieldAddress(FieldNo("MEMO"))));
        t.ReplaceRec();
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        t.UnLock();
        t.close();
    };
    bool written = false;
    std::uint16_t code = 0;
    std::uint64_t slot = 0;
    platform::FaultPlan counting;
    writeUnderPlan(counting, written, code, slot);
    ASSERT_TRUE(written);
    const std::uint64_t total = platform::faultCallsSeen();
    ASSERT_GE(total, 3u);
    for (const bool sticky : {true, false}) {
        for (std::uint64_t n = 1; n <= total; ++n) {
            const std::string where =
                std::string(sticky ? "disk full" : "one failure") + " at call " + std::to_string(n);
            SCOPED_TRACE(where);
            lay();
            platform::FaultPlan plan;
            plan.at = n;
            plan.sticky = sticky;
            writeUnderPlan(plan, written, code, slot);
            std::vector<std::string> problems;
            const Notes notes = readNotes(folder_, &problems);
            EXPECT_TRUE(problems.empty()) << joined(problems);
            if (written) {
                EXPECT_NE(slot, oldBlock);
                expectNotes(notes, first_, record, {text}, where);
            } else {
                EXPECT_EQ(slot, oldBlock);
                EXPECT_NE(code, 0);
                EXPECT_EQ(pointerAt(record), oldBlock);
                expectNotes(notes, first_, 0, {}, where);
            }
        }
    }
    // A full disk on the first write is a full disk: code 1004.
    lay();
    platform::FaultPlan full;
    full.calls = platform::kFaultWrite;
    full.at = 1;
    full.sticky = true;
    writeUnderPlan(full, written, code, slot);
    EXPECT_FALSE(written);
    EXPECT_EQ(code, 1004);
    // The memo lock went with the failure: the next write goes through.
    ASSERT_TRUE(saveHere(record, textFor(record, 6, 800)).ok());
    expectNotes(readNotes(folder_), first_, record, {textFor(record, 6, 800)}, "the next write");
}

// A write stream whose record is not written (the edit cancelled) changes nothing on disk that
// a record points at; its blocks stay unused.
TEST_F(MemoSaveTest, ACancelledEditKeepsTheOldMemo) {
    lay();
    TQxDbf t;
    configure(t, folder_);
    t.open();
    t.Go(4);
    ASSERT_TRUE(t.RLock());
    ASSERT_TRUE(writeMemo(t, textFor(4, 7, 900)));
    t.cancel();
    t.UnLock();
    t.Go(4);
    ASSERT_TRUE(t.RLock());
    t.SetCField("DESC", "only the description");
    t.ReplaceRec();
    t.UnLock();
    t.close();
    std::vector<std::string> problems;
    expectNotes(readNotes(folder_, &problems), first_, 0, {}, "cancelled");
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// --- a process killed while it saves --------------------------------------------------------

const std::vector<int> kSavedByTheKilled = {1, 2, 3, 4, 5, 7};

[[noreturn]] void saveForEver(const std::string& folder, int first, int report) {
    TQxDbf t;
    configure(t, folder);
    t.open();
    for (int i = first;; ++i) {
        const int r = kSavedByTheKilled[static_cast<std::size_t>(i) % kSavedByTheKilled.size()];
        if (!save(t, r, textFor(r, i, lengthFor(r, i))).ok()) ::_exit(3);
        if (::write(report, &i, sizeof i) != sizeof i) ::_exit(4);
    }
}

TEST_F(MemoSaveTest, AProcessKilledWhileItSavesLeavesEveryNoteWhole) {
    lay();
    Notes expected = first_;
    std::mt19937 random(20261217);
    int next = 10;  // the version of the next save
    int saves = 0;
    for (int round = 0; round < 6; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            saveForEver(folder_, next, fds[1]);
        }
        ::close(fds[1]);
        const auto took = [&](int i) {
            const int r = kSavedByTheKilled[static_cast<std::size_t>(i) % kSavedByTheKilled.size()];
            expected[r] = textFor(r, i, lengthFor(r, i));
            next = i + 1;
            ++saves;
        };
        const int wanted = static_cast<int>(random() % 12) + 1;
        int i = 0;
        for (int seen = 0; seen < wanted && ::read(fds[0], &i, sizeof i) == sizeof i; ++seen)
            took(i);
        ::usleep(static_cast<useconds_t>(random() % 4000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << status;
        while (::read(fds[0], &i, sizeof i) == sizeof i) took(i);
        ::close(fds[0]);

        // The save under way when the kill came: its note reads the old or the new text.
        const int r = kSavedByTheKilled[static_cast<std::size_t>(next) % kSavedByTheKilled.size()];
        const std::string inFlight = textFor(r, next, lengthFor(r, next));
        std::vector<std::string> problems;
        const Notes notes = readNotes(folder_, &problems);
        const std::string where = "round " + std::to_string(round);
        expectNotes(notes, expected, r, {expected.at(r), inFlight}, where);
        EXPECT_TRUE(problems.empty()) << where << joined(problems);
        if (notes.count(r)) expected[r] = notes.at(r);
        ++next;
    }
    EXPECT_GT(saves, 6);
}

// --- bad memo pointers ----------------------------------------------------------------------

bool mentions(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

TEST_F(MemoSaveTest, APointerPastTheEndIsLostForItsNoteAlone) {
    lay();
    setPointer(3, 99999);
    Notes before = first_;
    before[3] = "<error 1003>";
    std::vector<std::string> problems;
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "damaged");
    EXPECT_TRUE(
        mentions(problems, "record 3, field MEMO: block 99999 lies past the end of the memo file"))
        << joined(problems);
    // Another note saves; the bad one stays as it was.
    ASSERT_TRUE(saveHere(2, textFor(2, 8, 900)).ok());
    before[2] = textFor(2, 8, 900);
    expectNotes(readNotes(folder_), before, 0, {}, "another note saved");
    // Saving the bad note stores its new text and writes nothing over what was there.
    const Bytes memo2 = readFile(dbt());
    ASSERT_TRUE(saveHere(3, textFor(3, 8, 700)).ok());
    before[3] = textFor(3, 8, 700);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "the bad note saved");
    EXPECT_TRUE(problems.empty()) << joined(problems);
    const Bytes after = readFile(dbt());
    ASSERT_GE(after.size(), memo2.size());
    EXPECT_TRUE(std::equal(memo2.begin() + 512, memo2.end(), after.begin() + 512))
        << "blocks that were there changed";
}

TEST_F(MemoSaveTest, AMemoFileCutShortLosesTheCutMemoAlone) {
    lay();
    // The memo furthest into the file is cut in half.
    int last = 0;
    for (int r = 1; r <= kNotes; ++r)
        if (!first_.at(r).empty() && (last == 0 || pointerAt(r) > pointerAt(last))) last = r;
    const std::uint64_t cutAt = pointerAt(last) * 512 + 8 + first_.at(last).size() / 2;
    Bytes memo = readFile(dbt());
    memo.resize(cutAt);
    writeFile(dbt(), memo);
    Notes before = first_;
    before[last] = "<error 30>";
    std::vector<std::string> problems;
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "cut");
    EXPECT_TRUE(mentions(problems, "record " + std::to_string(last) + ", field MEMO: block " +
                                       std::to_string(pointerAt(last)) + " has a group length of"))
        << joined(problems);
    // Another note's new text goes past what the cut memo claims: the cut memo never reads it.
    const int other = last == 2 ? 3 : 2;
    const std::string text = textFor(other, 9, 2500);
    ASSERT_TRUE(saveHere(other, text).ok());
    const Notes notes = readNotes(folder_, &problems);
    before[other] = text;
    expectNotes(notes, before, last, {"<error 30>", notes.at(last)}, "another note saved");
    const std::string& cut = notes.at(last);
    EXPECT_EQ(cut.find("note " + std::to_string(other)), std::string::npos);
    if (cut != "<error 30>") {
        const std::size_t kept = cutAt - pointerAt(last) * 512 - 8;
        EXPECT_EQ(cut.substr(0, kept), first_.at(last).substr(0, kept));
        EXPECT_EQ(cut.find_first_not_of('\0', kept), std::string::npos);
    }
    EXPECT_FALSE(mentions(problems, "share")) << joined(problems);
    // Saving the cut note gives it its new text and nothing of it back.
    ASSERT_TRUE(saveHere(last, textFor(last, 9, 1000)).ok());
    before[last] = textFor(last, 9, 1000);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "the cut note saved");
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(MemoSaveTest, APointerIntoAnotherMemoOrTheChainNeverFreesIt) {
    lay();
    // Note 1 points into the middle of note 4's text: a block without a group header.
    const std::uint64_t four = pointerAt(4);
    setPointer(1, static_cast<std::int64_t>(four + 3));
    std::vector<std::string> problems;
    readNotes(folder_, &problems);
    EXPECT_TRUE(mentions(problems, "record 1, field MEMO: block " + std::to_string(four + 3) +
                                       " has no group header"))
        << joined(problems);
    const auto groupOf4 = [&] {
        const Bytes f = readFile(dbt());
        return Bytes(f.begin() + static_cast<std::ptrdiff_t>(four * 512),
                     f.begin() + static_cast<std::ptrdiff_t>(four * 512 + 8 + first_.at(4).size()));
    };
    const Bytes old4 = groupOf4();
    // Saving note 4: its old group stays where it is, for note 1 reaches into it.
    ASSERT_TRUE(saveHere(4, textFor(4, 10, 600)).ok());
    EXPECT_EQ(groupOf4(), old4);
    // Saving note 1 stores its text and gives nothing back.
    ASSERT_TRUE(saveHere(1, textFor(1, 10, 300)).ok());
    EXPECT_EQ(groupOf4(), old4);
    Notes before = first_;
    before[1] = textFor(1, 10, 300);
    before[4] = textFor(4, 10, 600);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "both saved");
    EXPECT_TRUE(problems.empty()) << joined(problems);

    // Note 3 points at the first group of the free chain: no line-oriented save takes that group
    // (it goes to the end of the file), and saving note 3 does not free it a second time.
    lay();
    const Bytes pristineMemo = readFile(dbt());
    const std::uint32_t chained = codec::getLe32(&pristineMemo[0]);
    ASSERT_GT(chained, 0u);
    ASSERT_LT(std::uint64_t{chained} * 512, pristineMemo.size());
    setPointer(3, chained);
    const Bytes group(pristineMemo.begin() + chained * 512,
                      pristineMemo.begin() + chained * 512 + 8);
    const std::vector<std::string> lines = {"a short note"};
    ASSERT_TRUE(saveHere(2, "", &lines).ok()) << ErrorMessage();
    EXPECT_GT(pointerAt(2) * 512, pristineMemo.size() - 512);
    ASSERT_TRUE(saveHere(3, textFor(3, 10, 400)).ok());
    const Bytes f = readFile(dbt());
    EXPECT_EQ(Bytes(f.begin() + chained * 512, f.begin() + chained * 512 + 8), group);
    before = first_;
    before[2] = "a short note";
    before[3] = textFor(3, 10, 400);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "chain");
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(MemoSaveTest, TwoRecordsOnOneGroupKeepItUntilNeitherPointsAtIt) {
    lay();
    const std::uint64_t shared = pointerAt(3);
    setPointer(1, static_cast<std::int64_t>(shared));
    std::vector<std::string> problems;
    Notes before = first_;
    before[1] = first_.at(3);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "shared");
    EXPECT_TRUE(mentions(problems, "record 1, field MEMO and record 3, field MEMO share block " +
                                       std::to_string(shared)))
        << joined(problems);
    // Saving one of them leaves the other's text where it is.
    ASSERT_TRUE(saveHere(3, textFor(3, 11, 1200)).ok());
    before[3] = textFor(3, 11, 1200);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "one saved");
    EXPECT_TRUE(problems.empty()) << joined(problems);
    const Bytes f = readFile(dbt());
    EXPECT_EQ(codec::getLe32(&f[shared * 512]), 0x0008FFFFu) << "the group was given back";
    // Once the other points elsewhere too, the group is given back.
    ASSERT_TRUE(saveHere(1, textFor(1, 11, 100)).ok());
    before[1] = textFor(1, 11, 100);
    expectNotes(readNotes(folder_, &problems), before, 0, {}, "both saved");
    EXPECT_TRUE(problems.empty()) << joined(problems);
    const Bytes g = readFile(dbt());
    EXPECT_EQ(codec::getLe32(&g[0]), shared);
    EXPECT_NE(codec::getLe32(&g[shared * 512]), 0x0008FFFFu);
}

}  // namespace
}  // namespace qx
