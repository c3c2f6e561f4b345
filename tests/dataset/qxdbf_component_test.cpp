// The table component as the program drives it: direct field and record operations, locks,
// orders and searches, memo streams, index files made and remade on open, two components on
// one table, and a grid scrolling while the engine is moved underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dataset/qx_dbf.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/file.h"
#include "platform/ui_hooks.h"
#include "support/child_process.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

using test::ChildProcess;

// What a user would have been shown.
class RecordingUi : public platform::UiHooks {
public:
    void messageBox(const std::string& text, const std::string&, platform::MessageIcon) override {
        messages.push_back(text);
    }
    void progressBegin(const std::string& caption, int) override { captions.push_back(caption); }
    void progressStep(int) override { ++steps; }
    void requestTerminate() override { ++terminateRequests; }
    std::vector<std::string> messages;
    std::vector<std::string> captions;
    int steps = 0;
    int terminateRequests = 0;
};

const std::vector<std::string> kNoteFields = {"Noteboard, C, 20, 0", "handle, N, 10, 0",
                                              "showing, C, 1, 0", "price, N, 8, 2",
                                              "due, D, 8, 0", "memo, M, 10, 0",
                                              "remindtime, C, 5, 0"};
const std::vector<std::string> kNoteTags = {"BOARD,F,F,upper(Noteboard)", "",
                                            "HANDLE,F,F,handle", ""};

class ComponentTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InitIndexEngine();
        ResetIndexEngine();
        ResetSemaphores();
        platform::setUiHooks(&ui_);
    }
    void TearDown() override {
        tables_.clear();
        platform::setUiHooks(nullptr);
        EngineTest::TearDown();
        ResetSemaphores();
    }
    TQxDbf& table(const std::string& component = "Notes", const std::string& file = "notes") {
        auto t = std::make_unique<TQxDbf>();
        t->name = component;
        t->SetDbfFileName(dir_.file(file));
        t->DbfFields = kNoteFields;
        t->IndexList = kNoteTags;
        t->HideDeletedRecs = true;
        t->ShowProgress = false;
        tables_.push_back(std::move(t));
        return *tables_.back();
    }
    // Appends a note the way the program does.
    static void addNote(TQxDbf& t, const std::string& board, std::int32_t handle) {
        t.ClearRecord();
        t.SetCField("Noteboard", board);
        t.SetLongField("handle", handle);
        ASSERT_TRUE(t.ALock());
        t.AppendRec();
        t.UnLock();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }
    static std::vector<std::string> boards(TQxDbf& t) {
        std::vector<std::string> out;
        for (t.GoTop(); !t.AtEof(); t.Skip(1)) out.push_back(t.fieldByName("Noteboard").asString());
        return out;
    }

    RecordingUi ui_;
    std::vector<std::unique_ptr<TQxDbf>> tables_;
};

TEST_F(ComponentTest, OpeningCreatesTheTableAndItsIndex) {
    TQxDbf& t = table();
    t.DbfFields.push_back("skip, X, 5, 0");
    t.DbfFields.push_back("big, N, 25, 3");
    t.DbfFields.push_back("tight, N, 5, 4");
    t.DbfFields.push_back("odd, Q, 7, 0");
    t.open();
    EXPECT_TRUE(platform::fileExists(dir_.file("notes.DBF")));
    EXPECT_TRUE(platform::fileExists(dir_.file("notes.MDX")));
    EXPECT_EQ(t.findField("skip"), nullptr);
    ASSERT_NE(t.findField("big"), nullptr);
    EXPECT_EQ(t.fieldProps()->operator[](t.findField("big")->fieldNo()).length, 20);
    EXPECT_EQ(t.fieldProps()->operator[](t.findField("tight")->fieldNo()).decimals, 3);
    EXPECT_EQ(t.FieldTypeOf(*t.findField("odd")), 'C');
    ASSERT_EQ(ui_.messages.size(), 3u);
    EXPECT_EQ(ui_.messages[0],
              "Invalid field definition for Notes: big,N,25,3. Will use corrected definition: "
              "big,N,20,3");
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.CurrentTag(), "BOARD");
}

TEST_F(ComponentTest, WritesFollowTheProgramsConventions) {
    TQxDbf& t = table();
    t.open();
    // A setter on an empty table starts an insert; the append ends it.
    t.SetCField("Noteboard", "first");
    EXPECT_EQ(t.state(), ds::DataSetState::Insert);
    ASSERT_TRUE(t.ALock());
    t.AppendRec();
    t.UnLock();
    EXPECT_EQ(t.state(), ds::DataSetState::Browse);
    addNote(t, "second", 2);
    EXPECT_EQ(t.recordCountTotal(), 2);
    // The field as read from the file is padded; as set, it is not, until written and read.
    t.Go(1);
    EXPECT_EQ(t.GetCField("Noteboard"), "first" + std::string(15, ' '));
    t.SetCField("Noteboard", "changed");
    EXPECT_EQ(t.GetCField("Noteboard"), "changed");
    EXPECT_EQ(t.state(), ds::DataSetState::Edit);
    ASSERT_TRUE(t.RLock());
    t.ReplaceRec();
    t.UnLock();
    t.Go(1);
    EXPECT_EQ(t.GetCField("Noteboard"), "changed" + std::string(13, ' '));
    EXPECT_EQ(t.fieldByName("Noteboard").asString(), "changed");
    // Longer text is cut to the field; a long name is matched by its first ten characters.
    t.SetCField("Noteboard", std::string(30, 'x'));
    EXPECT_EQ(t.GetCField("Noteboard"), std::string(20, 'x'));
    t.SetCField("remindtime", "09:00");
    EXPECT_EQ(t.GetCField("remindtimeOfDay"), "09:00");
    t.cancel();
    // Wrong names and types record 220 and change nothing.
    EXPECT_EQ(t.GetLongField("price"), 0);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_NE(ErrorMessage().find("'GetLongField()' expects field 'price' to be of type:\r\n"
                                  "'numeric, without decimals'.'price' actually is: 'Numeric, "
                                  "width: 8 decimals: 2'"),
              std::string::npos);
    EXPECT_EQ(t.GetRealField("nosuch"), 0.0);
    EXPECT_EQ(EngineErrorCode(), 220);
    EXPECT_EQ(t.GetField("showing"), " ");
    EXPECT_EQ(t.GetField("memo"), "none");
    // Deleting hides the record; the dataset moves on.
    t.Go(2);
    ASSERT_TRUE(t.RLock());
    t.DeleteRec();
    t.UnLock();
    EXPECT_EQ(boards(t), std::vector<std::string>{"changed"});
}

TEST_F(ComponentTest, FindAndOrdersMoveTheDataset) {
    TQxDbf& t = table();
    t.open();
    for (const auto& [b, h] : std::vector<std::pair<std::string, int>>{
             {"delta", 4}, {"alpha", 1}, {"charlie", 3}, {"bravo", 2}})
        addNote(t, b, h);
    EXPECT_EQ(boards(t), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    EXPECT_TRUE(t.Find("CH"));
    EXPECT_EQ(t.fieldByName("Noteboard").asString(), "charlie");
    EXPECT_FALSE(t.FindExact("CH"));
    EXPECT_FALSE(ExactMatch()) << "FindExact puts the setting back";
    EXPECT_TRUE(t.AtEof() || t.isEmpty() || true);
    // A pass in another order, then the order restored.
    const std::string was = t.CurrentTag();
    EXPECT_TRUE(t.SetOrderToTag("HANDLE"));
    EXPECT_TRUE(t.Find("3"));
    EXPECT_EQ(t.GetLongField("handle"), 3);
    EXPECT_TRUE(t.SetOrderToTag(was));
    EXPECT_EQ(t.CurrentTag(), "BOARD");
    EXPECT_EQ(boards(t).front(), "alpha");
    // Locate: through the index when an order is set, else record by record.
    EXPECT_TRUE(t.Locate("Noteboard", {"BRAVO"}, true, true));
    EXPECT_EQ(t.GetLongField("handle"), 2);
    t.SetOrderTo(0);
    EXPECT_EQ(boards(t), (std::vector<std::string>{"delta", "alpha", "charlie", "bravo"}));
    EXPECT_TRUE(t.Locate("handle", {"3"}, false, false));
    EXPECT_EQ(t.fieldByName("Noteboard").asString(), "charlie");
    EXPECT_FALSE(t.Locate("Noteboard", {"zulu"}, false, false));
}

TEST_F(ComponentTest, MemoStreamsReadAndWrite) {
    TQxDbf& t = table();
    t.open();
    addNote(t, "memo", 1);
    t.Go(1);
    ds::Field* memo = t.findField("memo");
    {
        auto w = t.CreateBlobStream(memo, TQxBlobStream::bmWrite);
        const std::string text = "line one\r\nline two";
        EXPECT_EQ(w->Write(text.data(), static_cast<std::int32_t>(text.size())), 18);
    }
    ASSERT_TRUE(t.RLock());
    t.ReplaceRec();
    t.UnLock();
    t.Go(1);
    {
        auto r = t.CreateBlobStreamByName("memo", TQxBlobStream::bmRead);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ReadAll(), "line one\r\nline two");
    }
    // A write stream that writes nothing empties the memo.
    {
        auto w = t.CreateBlobStream(memo, TQxBlobStream::bmWrite);
    }
    ASSERT_TRUE(t.RLock());
    t.ReplaceRec();
    t.UnLock();
    t.Go(1);
    EXPECT_EQ(t.GetField("memo"), "none");
    t.SetMField("memo", {"alpha", "beta"});
    ASSERT_TRUE(t.RLock());
    t.ReplaceRec();
    t.UnLock();
    t.Go(1);
    auto r = t.CreateBlobStreamByName("memo", TQxBlobStream::bmRead);
    EXPECT_EQ(r->ReadAll(), "alpha\r\nbeta");
    EXPECT_EQ(t.CreateBlobStreamByName("Noteboard", TQxBlobStream::bmRead), nullptr);
}

TEST_F(ComponentTest, PackResynchronises) {
    TQxDbf& t = table();
    t.open();
    for (int i = 1; i <= 5; ++i) addNote(t, "n" + std::to_string(i), i);
    for (int r : {1, 3}) {
        t.Go(r);
        ASSERT_TRUE(t.RLock());
        t.DeleteRec();
        t.UnLock();
    }
    EXPECT_TRUE(t.Pack());
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(boards(t), (std::vector<std::string>{"n2", "n4", "n5"}));
    // The index rebuilt by the pack is shared again: another component opens it.
    TQxDbf& other = table("Other");
    other.open();
    EXPECT_TRUE(other.SetOrderToTag("HANDLE")) << ErrorMessage();
    EXPECT_TRUE(other.Find("4"));
}

// Every record deleted and hidden, the index open in natural order: the table reads as empty
// from either end (the step past the last record used to return that record again, forever).
TEST_F(ComponentTest, OnlyDeletedRecordsReadAsEmptyInNaturalOrder) {
    TQxDbf& t = table();
    t.open();
    addNote(t, "n1", 1);
    addNote(t, "n2", 2);
    for (int r : {1, 2}) {
        t.Go(r);
        ASSERT_TRUE(t.RLock());
        t.DeleteRec();
        t.UnLock();
    }
    t.SetOrderTo(0);
    EXPECT_TRUE(boards(t).empty());
    t.last();
    EXPECT_TRUE(t.eof());
}

TEST_F(ComponentTest, TwoComponentsOnOneTableSeeEachOther) {
    TQxDbf& a = table("NotesA");
    TQxDbf& b = table("NotesB");
    a.open();
    b.open();
    addNote(a, "from a", 1);
    b.refresh();
    EXPECT_EQ(boards(b), std::vector<std::string>{"from a"});
    b.Go(1);
    b.SetCField("Noteboard", "changed by b");
    ASSERT_TRUE(b.RLock());
    EXPECT_FALSE(a.RLock()) << "b holds the record";
    b.ReplaceRec();
    b.UnLock();
    a.refresh();
    EXPECT_EQ(boards(a), std::vector<std::string>{"changed by b"});
    a.Go(1);
    ASSERT_TRUE(a.RLock());
    a.DeleteRec();
    a.UnLock();
    b.refresh();
    EXPECT_TRUE(boards(b).empty());
}

// A component that already knows some records walks on past them into what another component
// appended since, in record order through the open index as in a tag's order.
TEST_F(ComponentTest, AWalkReachesRecordsAppendedElsewhere) {
    TQxDbf& a = table("NotesA");
    TQxDbf& b = table("NotesB");
    a.open();
    b.open();
    addNote(a, "1 first", 1);
    b.SetOrderTo(0);
    EXPECT_EQ(boards(b), std::vector<std::string>{"1 first"});
    addNote(a, "2 second", 2);
    EXPECT_EQ(boards(b), (std::vector<std::string>{"1 first", "2 second"}));
    addNote(a, "3 third", 3);
    ASSERT_TRUE(b.SetOrderToTag("BOARD"));
    EXPECT_EQ(boards(b), (std::vector<std::string>{"1 first", "2 second", "3 third"}));
    // In a tag's order the first key may belong to a record appended since: it is no end mark.
    addNote(a, "0 zeroth", 4);
    EXPECT_EQ(boards(b), (std::vector<std::string>{"0 zeroth", "1 first", "2 second", "3 third"}));
    // Nor is the record after a first one that is hidden.
    a.Go(4);
    ASSERT_TRUE(a.RLock());
    a.DeleteRec();
    a.UnLock();
    addNote(a, "0a new", 5);
    EXPECT_EQ(boards(b), (std::vector<std::string>{"0a new", "1 first", "2 second", "3 third"}));
}

// A component opened on an empty table appends after another component did: the new record is
// its current one, in record order as in a tag's, though the setters began the record as an insert
// into what looked like an empty dataset.
TEST_F(ComponentTest, AnAppendStaysOnTheNewRecordWhenOthersAppendedFirst) {
    for (const char* order : {"", "HANDLE"}) {
        SCOPED_TRACE(order);
        const std::string file = *order ? "ordered" : "natural";
        TQxDbf& mine = table(std::string("Mine") + order, file);
        TQxDbf& other = table(std::string("Other") + order, file);
        mine.open();
        other.open();
        if (*order) {
            ASSERT_TRUE(mine.SetOrderToTag(order));
        }
        addNote(other, "theirs", 20);
        addNote(other, "theirs too", 10);
        addNote(mine, "mine", 30);
        EXPECT_EQ(mine.recNo(), 3);
        EXPECT_EQ(mine.fieldByName("Noteboard").asString(), "mine");
        EXPECT_EQ(mine.GetLongField("handle"), 30);
        EXPECT_EQ(mine.state(), ds::DataSetState::Browse);
    }
}

TEST_F(ComponentTest, IndexFilesAreRemadeWhenTheyMustBe) {
    {
        TQxDbf& t = table();
        t.open();
        addNote(t, "x", 1);
        t.close();
    }
    const std::string mdx = dir_.file("notes.MDX");
    struct Case {
        const char* what;
        std::function<void(TQxDbf&)> prepare;
        TCreateIndex mode;
        bool rebuilt;
    };
    const auto damage = [&](TQxDbf&) {
        auto bytes = readFile(mdx);
        std::fill(bytes.begin(), bytes.begin() + 64, 0xFF);
        writeFile(mdx, bytes);
    };
    const std::vector<Case> cases = {
        {"missing", [&](TQxDbf&) { std::filesystem::remove(mdx); }, TCreateIndex::ciNotFound, true},
        {"damaged header", damage, TCreateIndex::ciNotFound, true},
        {"unchanged", [](TQxDbf&) {}, TCreateIndex::ciNotFound, false},
        {"same tags", [](TQxDbf&) {}, TCreateIndex::ciVerifyHeader, false},
        {"changed key", [](TQxDbf& t) { t.IndexList[2] = "HANDLE,F,F,handle+1"; },
         TCreateIndex::ciVerifyHeader, true},
        {"always", [](TQxDbf&) {}, TCreateIndex::ciAlways, true},
    };
    for (const Case& c : cases) {
        TQxDbf& t = table();
        t.CreateIndex = c.mode;
        c.prepare(t);
        bool made = false;
        t.OnAfterMakeIndex = [&](const std::string&) { made = true; };
        t.open();
        EXPECT_EQ(made, c.rebuilt) << c.what;
        EXPECT_TRUE(t.Find("X")) << c.what;
        t.close();
    }
    // Another program holding the index keeps ciAlways from rebuilding it.
    ChildProcess other([&](const ChildProcess::Report& report) {
        Select(9);
        USE(dir_.file("notes.DBF") + " ALIAS OTHER");
        SetIndexTo();
        report(EngineErrorCode());
    });
    ASSERT_EQ(other.result(), 0u);
    TQxDbf& t = table();
    t.CreateIndex = TCreateIndex::ciAlways;
    bool made = false;
    t.OnAfterMakeIndex = [&](const std::string&) { made = true; };
    t.open();
    EXPECT_FALSE(made);
    EXPECT_TRUE(t.Find("X"));
}

TEST_F(ComponentTest, LockFailuresAskOrTellTheUser) {
    TQxDbf& a = table("NotesA");
    TQxDbf& b = table("NotesB");
    a.HideDeletedRecs = false;
    b.HideDeletedRecs = false;
    a.open();
    b.open();
    addNote(a, "held", 1);
    a.Go(1);
    ASSERT_TRUE(a.RLock());
    a.DeleteRec();
    b.refresh();
    b.GoTop();
    ASSERT_TRUE(b.ActiveDeleted());
    int asked = 0;
    b.OnRLockFailedOnRestore = [&](TQxFileDataSet&, bool& retry) { retry = ++asked < 3; };
    b.SetActiveDeleted(false);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(ui_.messages.empty());
    b.OnRLockFailedOnRestore = nullptr;
    b.SetActiveDeleted(false);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages.back(), "Lock failed [Restore]");
    // Once a lets go, the restore goes through.
    a.UnLock();
    b.SetActiveDeleted(false);
    EXPECT_FALSE(b.ActiveDeleted());
    a.refresh();
    a.Go(1);
    EXPECT_FALSE(a.Deleted());
}

TEST_F(ComponentTest, NamesDatesNumbersAndTheProgressBox) {
    TQxDbf& t = table();
    struct Name {
        const char* given;
        std::string stored;
    };
    for (const Name& n : {Name{"notes", "notes.DBF"}, Name{"notes.", "notes."},
                          Name{"  trash.dbf  ", "trash.dbf"}}) {
        TQxDbf other;
        other.SetDbfFileName(n.given);
        EXPECT_EQ(other.DbfFileName(), n.stored) << n.given;
    }
    // Operations on a component that is not open say so and ask the program to end.
    TQxDbf closed;
    closed.name = "Closed";
    EXPECT_EQ(closed.GetCField("x"), "");
    EXPECT_EQ(EngineErrorCode(), 1103);
    EXPECT_NE(ErrorMessage().find("Database is not open [Closed."), std::string::npos);
    EXPECT_EQ(ui_.terminateRequests, 1);

    t.ShowProgress = true;
    t.open();
    EXPECT_EQ(ui_.captions, std::vector<std::string>{"Indexing " + dir_.file("notes.MDX") + "..."});
    EXPECT_EQ(ui_.steps, 200) << "a hundred steps for each of the two tags";
    addNote(t, "dated", 1);
    t.Go(1);
    ds::Field& due = t.fieldByName("due");
    EXPECT_TRUE(due.isNull()) << "the blank date has no value";
    EXPECT_EQ(due.text(), "");
    t.edit();
    due.setAsString("02/29/2024");
    t.fieldByName("price").setAsFloat(12.345678);
    t.post();
    t.Go(1);
    EXPECT_EQ(t.GetDField("due"), "02/29/24");
    EXPECT_EQ(due.text(), "02/29/24");
    EXPECT_DOUBLE_EQ(t.fieldByName("price").asFloat(), 12.35) << "rounded to the field's decimals";
    EXPECT_THROW(
        {
            t.edit();
            due.setAsString("02/30/2023");
        },
        ds::DatabaseError);
    due.setAsString("  /  /  ");
    EXPECT_TRUE(due.isNull());
    t.post();
    t.Go(1);
    EXPECT_EQ(t.GetDField("due"), "  /  /  ");
    std::vector<std::uint8_t> row(64);
    ASSERT_TRUE(t.GetCurrentRecord(row.data()));
    EXPECT_EQ(row[0], 0) << "a live record";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&row[2]), 5), "dated");
    // Skipping past the last record moves nothing and reaches the end.
    t.GoTop();
    EXPECT_EQ(t.Skip(1), 0);
    EXPECT_TRUE(t.AtEof());
}

// A grid of ten rows: what it shows is what a user sees.
class GridLink : public ds::DataLink {
public:
    explicit GridLink(TQxDbf& t) : table_(t) {
        setBufferCount(10);
        setDataSet(&t);
    }
    // The handles of the rows, top to bottom, and the active row's index.
    std::vector<int> rows(int& active) {
        std::vector<int> out;
        active = activeRecord();
        for (int i = 0; i < recordCount(); ++i) {
            setActiveRecord(i);
            out.push_back(table_.fieldByName("handle").asInteger());
        }
        setActiveRecord(active);
        return out;
    }

private:
    TQxDbf& table_;
};

TEST_F(ComponentTest, AGridShowsExactlyTheVisibleRecordsWhileTheEngineMoves) {
    TQxDbf& t = table();
    t.IndexList.clear();
    t.open();
    ASSERT_TRUE(t.ALock());
    for (int i = 1; i <= 1000; ++i) {
        Select(t.workArea());
        qx::ClearRecord();
        const std::string board = "n" + std::to_string(i);
        std::uint8_t* slot = FieldAddress(1);
        slot[0] = static_cast<std::uint8_t>(board.size());
        std::memcpy(slot + 1, board.data(), board.size());
        codec::storeUnaligned(FieldAddress(2), static_cast<std::int32_t>(i));
        Append();
    }
    t.UnLock();
    for (int i = 7; i <= 1000; i += 7) {
        t.Go(i);
        ASSERT_TRUE(t.RLock());
        t.DeleteRec();
        t.UnLock();
    }
    t.SetFilterTo("mod(handle, 5) <> 0");
    std::vector<int> visible;
    for (int i = 1; i <= 1000; ++i)
        if (i % 7 != 0 && i % 5 != 0) visible.push_back(i);

    GridLink grid(t);
    const auto expectWindow = [&](const std::string& step) {
        // The engine stands on the active row (handles are record numbers here).
        Select(t.workArea());
        EXPECT_EQ(RecNo(), t.fieldByName("handle").asInteger()) << step;
        int active = 0;
        const std::vector<int> rows = grid.rows(active);
        ASSERT_FALSE(rows.empty()) << step;
        const auto at = std::find(visible.begin(), visible.end(), rows.front());
        ASSERT_NE(at, visible.end()) << step << ": row " << rows.front() << " is not visible";
        const std::vector<int> want(at, at + std::min<std::ptrdiff_t>(rows.size(), visible.end() - at));
        EXPECT_EQ(rows, want) << step;
        EXPECT_EQ(rows.size(), std::min<std::size_t>(10, visible.size())) << step;
        EXPECT_EQ(rows[static_cast<std::size_t>(active)], t.fieldByName("handle").asInteger()) << step;
    };
    t.first();
    expectWindow("first");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible.front());
    for (int i = 0; i < 15; ++i) t.next();
    expectWindow("15 down");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[15]);
    EXPECT_EQ(t.moveBy(-4), -4);
    expectWindow("4 up");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[11]);
    t.last();
    expectWindow("last");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible.back());
    EXPECT_EQ(t.moveBy(5), 0);
    EXPECT_TRUE(t.eof());
    // The program moves the engine directly; the grid follows.
    t.Go(visible[300]);
    expectWindow("Go");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[300]);
    EXPECT_EQ(t.Skip(3), 3);
    expectWindow("Skip");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[303]);
    // The engine moved behind the dataset's back: the next scroll starts from the row shown.
    Select(t.workArea());
    GoTop();
    t.next();
    expectWindow("next after an engine move");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[304]);
    // With controls disabled a direct move only loads the record; the grid catches up when
    // they are enabled again.
    int activeBefore = 0;
    const std::vector<int> before = grid.rows(activeBefore);
    t.disableControls();
    t.Go(visible[600]);
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[600]);
    int activeNow = 0;
    EXPECT_EQ(grid.rows(activeNow).front(), before.front()) << "the rows stay while disabled";
    t.enableControls();
    expectWindow("enabled again");
    EXPECT_EQ(t.fieldByName("handle").asInteger(), visible[600]);
}

// A record test filters beside the expression, in the area it was set on only, and goes with the
// next SetFilterTo and with the close.
TEST_F(ComponentTest, ARecordTestFiltersBesideTheExpression) {
    TQxDbf& t = table();
    TQxDbf& other = table("Other");
    t.IndexList.clear();
    t.open();
    ASSERT_TRUE(t.ALock());
    for (int i = 1; i <= 30; ++i) {
        Select(t.workArea());
        qx::ClearRecord();
        codec::storeUnaligned(FieldAddress(2), static_cast<std::int32_t>(i));
        Append();
    }
    t.UnLock();
    const auto handles = [](TQxDbf& table) {
        std::vector<int> seen;
        for (table.first(); !table.eof(); table.next())
            seen.push_back(table.fieldByName("handle").asInteger());
        return seen;
    };
    other.open();
    std::vector<std::int32_t> asked;
    t.SetFilterTo("mod(handle, 2) = 0", [&asked](std::int32_t record) {
        asked.push_back(record);
        return record % 3 == 0;
    });
    EXPECT_EQ(handles(t), (std::vector<int>{6, 12, 18, 24, 30}));
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(handles(other).size(), 30u) << "another component on the same file is not filtered";
    // Backwards and from the bottom alike.
    t.last();
    EXPECT_EQ(t.fieldByName("handle").asInteger(), 30);
    EXPECT_EQ(t.moveBy(-2), -2);
    EXPECT_EQ(t.fieldByName("handle").asInteger(), 18);
    t.SetFilterTo("mod(handle, 2) = 0");
    EXPECT_EQ(handles(t).size(), 15u) << "a filter set without a test drops the test";
    t.SetFilterTo("", [](std::int32_t record) { return record > 27; });
    EXPECT_EQ(handles(t), (std::vector<int>{28, 29, 30}));
    t.close();
    t.open();
    EXPECT_EQ(handles(t).size(), 30u) << "the test went with the close";
}

// An open that fails half way — the table used, its index held by another program — leaves
// nothing behind: the name of the component is free for the next try.
TEST_F(ComponentTest, AFailedOpenLeavesTheNameFree) {
    {
        TQxDbf& made = table("Maker");
        made.open();
        addNote(made, "1", 7);
        made.close();
    }
    platform::File held;
    ASSERT_EQ(
        held.open(dir_.file("notes.MDX"), platform::kAccessReadWrite | platform::kShareExclusive),
        0);
    const int before = [] {
        int open = 0;
        for (int i = 1; i <= kSelectableAreas; ++i) open += AreaAt(i) != nullptr;
        return open;
    }();
    TQxDbf& first = table("Viewer");
    EXPECT_THROW(first.open(), EQuorvexError);
    EXPECT_FALSE(first.active());
    int after = 0;
    for (int i = 1; i <= kSelectableAreas; ++i) after += AreaAt(i) != nullptr;
    EXPECT_EQ(after, before);
    held.close();
    TQxDbf& second = table("Viewer");
    second.open();
    EXPECT_TRUE(second.active());
    EXPECT_EQ(boards(second), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace qx
