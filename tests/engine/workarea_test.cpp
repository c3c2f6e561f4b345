// Work areas: selection, USE and its options, navigation over visible records, and the checks
// around writes.
#include "engine/workarea.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/engine_fixture.h"

namespace qx {
namespace {

// The tests drive the engine through its global calls and check what each call leaves behind: the
// record number, the EOF and BOF flags, the record buffer, the error code and the message text.
// Most begin with openNames, which creates a table, opens it, appends rows and goes to the top;
// they then move, lock or write and look at the state again. The selected area, the settings and
// the hooks belong to the whole engine, so a test that swaps hooks saves them first and puts them
// back at the end. Where a result must be proved on disk, the table is closed and opened again, or
// its bytes are read directly.
class WorkAreaTest : public test::EngineTest {
protected:
    // NAME C(8) with the given names, opened in area 1.
    void openNames(const std::vector<std::string>& names, const std::string& options = "") {
        // The path is kept because the error messages quote it. The options are glued straight
        // onto it, so they must begin with a blank, as in " EXCLUSIVE".
        path_ = create("names.dbf", {{"name", 'C', 8, 0}});
        use(path_ + options);
        appendNames(names);
        // An append leaves the area on the new record, so this gives the tests a fixed starting
        // point: record 1, or EOF when no names were given.
        GoTop();
    }
    // The names met going forward from the top.
    static std::vector<std::string> forward() {
        std::vector<std::string> seen;
        // Uses the engine's own movement, so hidden records, a filter or an index order show in
        // the result. The loop tests EOF before reading, so the blank phantom record is not
        // collected.
        for (GoTop(); !dEOF(); SKIP(1)) seen.push_back(name());
        return seen;
    }
    std::string path_;
};

TEST_F(WorkAreaTest, Select) {
    const std::string path = create("t.dbf", {{"a", 'C', 1, 0}});
    // The same file is opened 33 times, which works because each area gets an alias of its own;
    // the default alias would be T every time and clash.
    for (int i = 1; i <= 33; ++i) {
        // Zero asks for a free area. As the previous round filled its area, round i must get area
        // i.
        Select(0);
        ASSERT_EQ(SelectedArea(), i);
        use(path + " ALIAS A" + std::to_string(i));
    }
    Select(0);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(TakeLastMessage(), "No free workarea available [Select(0)]");
    Select(34);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(TakeLastMessage(), "Invalid workarea selected = [Select(34)]");
    Select(-1);
    EXPECT_EQ(EngineErrorCode(), 220);
    CloseAllAreas();
    // The last area filled was 33, so this shows that closing everything also moves the selection
    // back to 1.
    EXPECT_EQ(SelectedArea(), 1);
    EXPECT_EQ(CurrentArea(), nullptr);
}

TEST_F(WorkAreaTest, UseOptionsAndAlias) {
    const std::string path = create("People.dbf", {{"a", 'C', 1, 0}});
    use(dir_.file("people"));
    // Without an ALIAS option the alias comes from the file name, in upper case.
    EXPECT_EQ(AreaAlias(), "PEOPLE");
    EXPECT_FALSE(CurrentArea()->exclusive);
    EXPECT_EQ(CurrentArea()->dbf.fileName, path);  // found without regard to case
    use(path + " exclusive alias Staff");
    EXPECT_TRUE(CurrentArea()->exclusive);
    EXPECT_EQ(AreaAlias(), "STAFF");
    // The open mode is not fixed by the exclusive flag alone: with networkMode off a table is
    // exclusive too, but its mode is 2.
    EXPECT_EQ(CurrentArea()->dbf.openMode, 18u);
    // " EXCLUSIVE" counts only as a whole word.
    USE(path + " EXCLUSIVELY");
    EXPECT_EQ(EngineErrorCode(), 2);
    // The table that was open as STAFF is gone: a USE that fails has already closed what the area
    // held.
    EXPECT_EQ(CurrentArea(), nullptr);
}

TEST_F(WorkAreaTest, UseFailures) {
    const std::string path = create("t.dbf", {{"name", 'C', 10, 0}, {"n", 'N', 4, 0}});
    use(path);
    // An alias in use elsewhere leaves the new area empty.
    Select(2);
    // No alias is given, so it becomes T, which area 1 still holds.
    USE(path);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(TakeLastMessage(), "Alias name \"T\" already in use. [USE]");
    EXPECT_EQ(CurrentArea(), nullptr);
    // The caller's buffer must have the computed size: 1 + 11 + 4.
    std::vector<std::uint8_t> buffer(15);
    USE(path + " ALIAS B", buffer.data(), 15);
    EXPECT_EQ(EngineErrorCode(), 266);
    EXPECT_EQ(TakeLastMessage(), "Database record/buffer size mismatch: " + path +
                                     " ALIAS B [USE()]\x0A\x0DRecord Size=16, Buffer Size=15");
    EXPECT_EQ(CurrentArea(), nullptr);
    // A buffer passed with size 0 is refused as well, but with a code other than that of a wrong
    // size.
    USE(path + " ALIAS B", buffer.data(), 0);
    EXPECT_EQ(EngineErrorCode(), 220);
    // The vector grows before the USE that takes its pointer, since growing may move its storage.
    buffer.resize(16);
    use(path + " ALIAS B");
    // Area 2 already holds alias B. Reusing it here is no clash, because the area gives up its old
    // table first.
    USE(path + " ALIAS B", buffer.data(), 16);
    ASSERT_EQ(EngineErrorCode(), 0);
    // The addresses are equal: the area works in the caller's memory, not in a copy, so the buffer
    // must outlive the open table.
    EXPECT_EQ(CurrentArea()->buffer, buffer.data());
    // An empty command only closes.
    USE("  ");
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(CurrentArea(), nullptr);
    // Operations on an empty area name themselves.
    SKIP(1);
    EXPECT_EQ(EngineErrorCode(), 215);
    EXPECT_EQ(TakeLastMessage(), "No database in use [SKIP()]  WorkArea = 2");
    GO(1);
    EXPECT_EQ(TakeLastMessage(), "No database in use [GO()]  WorkArea = 2");
    // Both ends are reported with no table open, so a loop on !dEOF() stops at once.
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
}

TEST_F(WorkAreaTest, EmptyTable) {
    openNames({});
    // An empty table stands on record 0, whereas a table with records has its phantom record at
    // count + 1.
    EXPECT_EQ(RecNo(), 0);
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    SKIP(1);
    EXPECT_EQ(EngineErrorCode(), 212);
    EXPECT_EQ(TakeLastMessage(), "Database \"" + path_ + "\" is past EOF. [SKIP]");
    // SKIP looks at the EOF flag before the record count, so the flag is cleared by hand to reach
    // the message for an empty table.
    CurrentArea()->dbf.eof = false;
    SKIP(1);
    EXPECT_EQ(TakeLastMessage(), "Database \"" + path_ + "\" is empty. [SKIP]");
    EXPECT_TRUE(dEOF() && dBOF());
    GO(1);
    EXPECT_EQ(EngineErrorCode(), 212);
    EXPECT_EQ(TakeLastMessage(), "Invalid record number = 1 Database \"" + path_ + "\" [GO]");
}

TEST_F(WorkAreaTest, ForwardToThePhantomRecordAndBack) {
    openNames({"a", "b", "c"});
    EXPECT_EQ(name(), "a");
    SKIP(2);
    EXPECT_EQ(name(), "c");
    SKIP(1);
    // The phantom record is count + 1, here 3 + 1. Arriving there is no error; the next SKIP(1)
    // from there is.
    EXPECT_EQ(RecNo(), 4);
    EXPECT_TRUE(dEOF());
    EXPECT_FALSE(dBOF());
    EXPECT_EQ(getC(1), "        ");
    SKIP(1);
    EXPECT_EQ(EngineErrorCode(), 212);
    SKIP(-1);
    EXPECT_EQ(name(), "c");
    EXPECT_FALSE(dEOF());
    // Record 3 minus 5 would be -2; the move stops at record 1 and sets BOF.
    SKIP(-5);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_TRUE(dBOF());
    SKIP(-1);
    // The ends differ: a further step back at BOF is quietly ignored, while a step forward at EOF
    // gives 212.
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(RecNo(), 1);
    GoBottom();
    EXPECT_EQ(name(), "c");
    SKIP(0);
    EXPECT_EQ(name(), "c");
}

TEST_F(WorkAreaTest, HiddenDeletedRecords) {
    openNames({"a", "b", "c", "d", "e"});
    deleteRecords({1, 3, 5});
    // The setting acts on the table already open; no new USE is needed.
    engineSettings().hideDeleted = true;
    EXPECT_EQ(forward(), (std::vector<std::string>{"b", "d"}));
    GoBottom();
    EXPECT_EQ(name(), "d");
    SKIP(-1);
    EXPECT_EQ(name(), "b");
    // Before b there is just record 1, which is hidden, so the move comes back to b and sets BOF.
    SKIP(-1);
    EXPECT_EQ(name(), "b");
    EXPECT_TRUE(dBOF());
    // GO ignores visibility.
    GO(3);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(name(), "c");
    EXPECT_TRUE(Deleted());
    engineSettings().hideDeleted = false;
    EXPECT_EQ(forward().size(), 5u);
}

TEST_F(WorkAreaTest, EverythingHidden) {
    openNames({"a", "b"});
    deleteRecords({1, 2});
    engineSettings().hideDeleted = true;
    GoTop();
    // With both records hidden there is nowhere to stand but the phantom record, 2 + 1, and both
    // flags are set as for an empty table.
    EXPECT_EQ(RecNo(), 3);
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    GoBottom();
    EXPECT_EQ(RecNo(), 3);
    EXPECT_TRUE(dEOF() && dBOF());
}

TEST_F(WorkAreaTest, GoOutOfRangeStandsOnThePhantomRecord) {
    openNames({"a", "b"});
    for (int n : {0, -3, 3, 100}) {
        // Returning to a good record each round makes sure the position checked below comes from
        // this failing GO and not from the round before.
        GO(1);
        GO(n);
        EXPECT_EQ(EngineErrorCode(), 212) << n;
        EXPECT_EQ(RecNo(), 3) << n;
        EXPECT_TRUE(dEOF()) << n;
        EXPECT_EQ(getC(1), "        ") << n;
    }
    Dbf4RawGo(0);
    EXPECT_EQ(EngineErrorCode(), 212);
    EXPECT_EQ(TakeLastMessage(), " [Dbf4RawGo]");
    Dbf4RawGo(2);
    EXPECT_EQ(name(), "b");
}

TEST_F(WorkAreaTest, WritesNeedTheirLocks) {
    openNames({"a", "b"});
    // Append needs the append lock on a shared table.
    ClearRecord();
    setC(1, "new");
    Append();
    EXPECT_EQ(EngineErrorCode(), 5);
    EXPECT_EQ(TakeLastMessage(), "File must be locked to append: " + path_ + " [APPEND]");
    ASSERT_TRUE(ALock());
    Append();
    ASSERT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(RecNo(), 3);
    EXPECT_EQ(name(), "new");
    // The append lock does not allow replacing.
    setC(1, "changed");
    // The refused write leaves "changed" in the buffer while the file still holds "new".
    Replace();
    EXPECT_EQ(EngineErrorCode(), 1200);
    EXPECT_EQ(TakeLastMessage(), "Record #3 in " + path_ + " [REPLACE]");
    DeleteRec();
    EXPECT_EQ(TakeLastMessage(), path_ + " Record not locked [DeleteRec]");
    RecallRec();
    EXPECT_EQ(TakeLastMessage(), "Record not locked [RecallRec]");
    Unlock();
    ASSERT_TRUE(RLock());
    // Nothing set the field again: neither the refusals nor RLock reread the record, so the buffer
    // still holds "changed" and this writes it.
    Replace();
    ASSERT_EQ(EngineErrorCode(), 0);
    // Record locks do not allow appending.
    Append();
    EXPECT_EQ(EngineErrorCode(), 5);
    Unlock();
    // Going to the record again reads it from the table, which shows what Replace stored.
    GO(3);
    EXPECT_EQ(name(), "changed");
    // At the phantom record there is nothing to write.
    SKIP(1);
    // The lock is granted even at the phantom record, so the refusals below come from the EOF
    // check and not from a missing lock.
    ASSERT_TRUE(RLock());
    Replace();
    EXPECT_EQ(EngineErrorCode(), 212);
    EXPECT_EQ(TakeLastMessage(), "Database \"" + path_ + "\" is at EOF. [REPLACE]");
    DeleteRec();
    EXPECT_EQ(EngineErrorCode(), 1103);
    EXPECT_EQ(TakeLastMessage(), path_ + " at EOF [DeleteRec]");
}

TEST_F(WorkAreaTest, ExclusiveTablesNeedNoSystemLocks) {
    openNames({"a"}, " EXCLUSIVE");
    ClearRecord();
    setC(1, "b");
    Append();  // no append lock needed
    ASSERT_EQ(EngineErrorCode(), 0);
    setC(1, "c");
    Replace();
    ASSERT_EQ(EngineErrorCode(), 0);
    DeleteRec();
    ASSERT_EQ(EngineErrorCode(), 0);
    EXPECT_TRUE(RLock());
    EXPECT_TRUE(IsLocked(2));
    Unlock();
    // Closing and opening the table again, shared this time, makes the checks below read the disk
    // and not the old buffer.
    USE("");
    use(path_);
    GO(2);
    EXPECT_EQ(name(), "c");
    EXPECT_TRUE(Deleted());
}

TEST_F(WorkAreaTest, RecallClearsTheMarkOnDisk) {
    openNames({"a", "b"});
    deleteRecords({2});
    GO(2);
    ASSERT_TRUE(RLock());
    RecallRec();
    ASSERT_EQ(EngineErrorCode(), 0);
    Unlock();
    USE("");
    use(path_);
    GO(2);
    EXPECT_FALSE(Deleted());
}

TEST_F(WorkAreaTest, NetworkModeOffMakesEveryTableExclusive) {
    const std::string path = create("t.dbf", {{"name", 'C', 8, 0}});
    // Must be set before the table is opened, as the open decides whether it is exclusive.
    engineSettings().networkMode = false;
    use(path);
    EXPECT_TRUE(CurrentArea()->exclusive);
    EXPECT_EQ(CurrentArea()->dbf.openMode, 2u);
    ClearRecord();
    Append();
    EXPECT_EQ(EngineErrorCode(), 0);
}

TEST_F(WorkAreaTest, TwoAreasOnOneTableSeeEachOthersAppends) {
    openNames({"a"});
    Select(2);
    // Needs its own alias, because the default one from the file name is taken by area 1.
    use(path_ + " ALIAS SECOND");
    GoBottom();
    EXPECT_EQ(name(), "a");
    Select(1);
    appendNames({"b"});
    Select(2);
    SKIP(1);  // past the known count: the file size tells of the new record
    EXPECT_FALSE(dEOF());
    EXPECT_EQ(name(), "b");
    // The other area's append lock excludes this one.
    Select(1);
    ASSERT_TRUE(ALock());
    Select(2);
    // Both areas live in one process, so the lock must hold between areas too. A lock held
    // elsewhere is an ordinary answer: false with no engine error, and the reason in
    // lastLockError.
    EXPECT_FALSE(ALock());
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_EQ(engineSettings().lastLockError, 33);
}

TEST_F(WorkAreaTest, FilterNeedsTheParserAndHidesRecords) {
    openNames({"ant", "bee", "cat", "bat"});
    Set_Filter_To("x");
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(TakeLastMessage(), "QXParser unit not linked in. [Set_Filter_To]");

    // A stand-in parser: the expression text is the letter a name must start with.
    struct Letter : AreaAttachment {
        char letter;
    };
    ParserHooks saved = engineHooks().parser;
    engineHooks().parser.compile = [](const std::string& text) -> std::unique_ptr<AreaAttachment> {
        auto e = std::make_unique<Letter>();
        e->letter = text[0];
        return e;
    };
    // Called with the record to judge already in the buffer, so getC reads that record. The cast
    // relies on compile above being the source of each expression.
    engineHooks().parser.evaluate = [](AreaAttachment& e) {
        return getC(1)[0] == static_cast<Letter&>(e).letter;
    };
    Set_Filter_To("b");
    EXPECT_EQ(forward(), (std::vector<std::string>{"bee", "bat"}));
    GoBottom();
    EXPECT_EQ(name(), "bat");
    Set_Filter_To("   ");
    EXPECT_EQ(forward().size(), 4u);
    engineHooks().parser = saved;
}

// The work-area layer drives an index through its hooks: here a stand-in that orders records
// by descending record number.
struct ReverseIndex {
    // The hooks capture nothing, so what they share is static. The engine asks for these flags
    // after a move, so a hook that cannot move sets one and returns the record it stands on.
    static inline bool eof = false, bof = false;
    // The bracket counters add 1 for on and subtract 1 for off, so a value of 0 afterwards means
    // they were balanced.
    static inline int readBrackets = 0, lockBrackets = 0, afterAppend = 0;
    static std::int32_t count() { return CurrentArea()->dbf.recordCount; }
    static IndexHooks hooks() {
        IndexHooks h;
        h.indexActive = [] { return true; };
        h.setReadSemaphore = [](bool on) { readBrackets += on ? 1 : -1; };
        h.setLockSemaphore = [](bool on) { lockBrackets += on ? 1 : -1; };
        h.indexFirst = [] { return count() == 0 ? 1 : count(); };
        h.indexLast = [] { return count() == 0 ? 1 : 1; };
        // The next entry is the record number below: from 4 to 3. Record 1 is the end of this
        // order.
        h.indexNext = [] {
            const std::int32_t r = RecNo();
            if (r <= 1) {
                eof = true;
                return r;
            }
            return r - 1;
        };
        h.indexPrev = [] {
            const std::int32_t r = RecNo();
            if (r >= count()) {
                bof = true;
                return r;
            }
            return r + 1;
        };
        h.indexEof = [] { return eof; };
        h.indexBof = [] { return bof; };
        h.indexSetEof = [] { eof = true; };
        h.indexSetBof = [] { bof = true; };
        // Clears both flags, so an end reached earlier does not outlast a new position.
        h.indexReposition = [] { eof = bof = false; };
        // Takes over the area's flags, the opposite direction to indexEof and indexBof.
        h.indexSync = [] {
            eof = CurrentArea()->dbf.eof;
            bof = CurrentArea()->dbf.bof;
        };
        h.indexAfterAppend = [] { ++afterAppend; };
        return h;
    }
};

TEST_F(WorkAreaTest, NavigationFollowsTheIndexHooks) {
    openNames({"a", "b", "c", "d"});
    const IndexHooks saved = engineHooks().index;
    engineHooks().index = ReverseIndex::hooks();
    deleteRecords({3});
    engineSettings().hideDeleted = true;
    // The order is 4, 3, 2, 1, and record 3 is deleted, so c drops out.
    EXPECT_EQ(forward(), (std::vector<std::string>{"d", "b", "a"}));
    GoBottom();
    EXPECT_EQ(name(), "a");
    SKIP(-1);
    EXPECT_EQ(name(), "b");
    GO(4);
    // Record 4 is the first in this order though the last in the table, so stepping back from it
    // meets BOF.
    SKIP(-1);
    EXPECT_TRUE(dBOF());
    EXPECT_EQ(name(), "d");
    EXPECT_EQ(ReverseIndex::readBrackets, 0);
    appendNames({"e"});
    EXPECT_EQ(ReverseIndex::afterAppend, 1);
    EXPECT_EQ(ReverseIndex::lockBrackets, 0);
    engineHooks().index = saved;
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A program that ends with tables still open leaves their headers up to date.
TEST_F(WorkAreaTest, TablesLeftOpenAreClosedAtExit) {
    const std::string path = create("exit.dbf", {{"name", 'C', 8, 0}});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The areas inherited from the test process are closed here too; none is open.
        InitEngine();
        SetErrorReporting(false);
        USE(path);
        appendNames({"a", "b"});
        // std::exit runs the exit handlers and static destructors, which gives the engine its
        // chance to close the table; _exit would skip them. The error code becomes the exit status
        // the parent checks.
        std::exit(EngineErrorCode());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::uint8_t> f = readFile(path);
    // Bytes 4 to 7 of a dBASE header hold the record count, and 0x1A is the end mark after the
    // last record.
    EXPECT_EQ(codec::getLe32(&f[4]), 2u);
    EXPECT_EQ(f.back(), 0x1A);
}

}  // namespace
}  // namespace qx
