// The note store on its own: a note record read and written whole, the lock taken before anything
// is set, and the names the rest of the program reaches the tables by.
#include <QFileInfo>
#include <QtTest>

#include "app/store/record_values.h"
#include "engine/pack.h"
#include "engine/workarea.h"
#include "platform/fault.h"
#include "support/app_fixture.h"

using namespace qx;
using app::NoteRecord;
using app::NoteWrite;
using test::AppFixture;

namespace {

// One record, "plain", appended by the test.
std::int32_t addPlainNote(TQxDbf& notes) {
    notes.ClearRecord();
    notes.SetCField("DESC", "plain");
    if (!app::AppendLocked(notes)) return 0;
    return notes.recNo();
}

NoteWrite saveCaption(TQxDbf& notes, const char* caption, const std::string& memo) {
    return app::SaveNote(
        notes,
        [caption](NoteRecord& n) {
            n.caption = caption;
            return true;
        },
        &memo);
}

NoteWrite addCaption(TQxDbf& notes, const char* caption, const std::string& memo) {
    return app::AddNote(
        notes, nullptr, [caption](NoteRecord& n) { n.caption = caption; }, &memo);
}

// What another program may have put into a note, written straight into the file: text without
// an ANSI equivalent (box drawing of code page 437) and numbers written in its own way.
bool writeForeignBytes(TQxDbf& notes, std::int32_t record) {
    const struct {
        const char* field;
        std::string bytes;
    } others[] = {
        {"DESC", "Box\xBE\xC4\xE4"},
        {"NUM3", "            1.5"},
        {"LEFT", "0000000012"},
    };
    if (!notes.RLock()) return false;
    Select(notes.workArea());
    for (const auto& o : others) Poke(o.bytes, FieldNo(o.field), record);
    const bool written = EngineErrorCode() == 0;
    notes.UnLock();
    return written;
}

// The stored bytes of every field but the memo.
std::vector<std::string> storedFields(TQxDbf& table, std::int32_t record) {
    std::vector<std::string> fields;
    Select(table.workArea());
    for (int n = 1; n <= FieldCount(); ++n)
        fields.push_back(FieldType(n) == 'M' ? "" : Peek(n, record));
    return fields;
}

}  // namespace

class NoteStoreTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { f_ = std::make_unique<AppFixture>(); }
    void cleanup() {
        platform::clearFaultPlan();
        f_.reset();
    }

    void everyMemberReadsAndWritesItsField();
    void aChangeKeepsTheBytesOfEveryOtherField();
    void aRefusedLockTouchesNothing();
    void aFailedMemoLeavesTheRecordAsItWas();
    void aDeclinedChangeWritesNothing();
    void tagAndFieldNamesExist();
    void copyNoteRecordCarriesEverything();
    void theTrashKeepsTheBytesOfEveryField();

  private:
    std::unique_ptr<AppFixture> f_;
};

// Each field of the table gets a value no other field has; the record read back must carry each
// in its own member, and a note written whole must put each back into its own field.
void NoteStoreTest::everyMemberReadsAndWritesItsField() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    const std::int32_t record = addPlainNote(notes);
    QVERIFY(record > 0);
    const struct {
        const char* field;
        std::string NoteRecord::*member;
        std::string value;
        std::string changed;
    } texts[] = {
        {"DESC", &NoteRecord::caption, "caption", "caption 2"},
        {"MINIMIZED", &NoteRecord::minimized, "m", "M"},
        {"SHOWING", &NoteRecord::showing, "s", "S"},
        {"NOTEBOARD", &NoteRecord::board, "7", "8"},
        {"ALARMACT", &NoteRecord::alarmActive, "a", "A"},
        {"ALARMTIME", &NoteRecord::alarmTime, "9:5", "9:6"},
        {"STAYONTOP", &NoteRecord::stayOnTop, "t", "T"},
        {"READ", &NoteRecord::read, "r", "R"},
        {"CHAR1", &NoteRecord::char1, "c1", "C1"},
        {"CHAR2", &NoteRecord::char2, "c2", "C2"},
        {"CHAR3", &NoteRecord::char3, "c3", "C3"},
        {"CHAR4", &NoteRecord::char4, "c4", "C4"},
        {"EXPIRES", &NoteRecord::expires, "e", "E"},
        {"EXPIRETIME", &NoteRecord::expireTime, "10:15", "10:16"},
        {"EXPIRETRSH", &NoteRecord::expireToTrash, "x", "X"},
        {"CAPFONTNAM", &NoteRecord::captionFontName, "Font", "Font 2"},
        {"TIMEALMACT", &NoteRecord::alarmFiredTime, "11:20", "11:21"},
    };
    const struct {
        const char* field;
        std::string NoteRecord::*member;
        int day;
    } dates[] = {
        {"DATECREATE", &NoteRecord::created, 1},    {"ALARMDATE", &NoteRecord::alarmDate, 2},
        {"EXPIREDATE", &NoteRecord::expireDate, 3}, {"DATEALMACT", &NoteRecord::alarmFiredDate, 4},
        {"DATE1", &NoteRecord::date1, 5},
    };
    const struct {
        const char* field;
        std::int32_t NoteRecord::*member;
        std::int32_t value;
    } wholes[] = {
        {"COLOR", &NoteRecord::color, 101},
        {"LEFT", &NoteRecord::left, 102},
        {"TOP", &NoteRecord::top, 103},
        {"WIDTH", &NoteRecord::width, 104},
        {"HEIGHT", &NoteRecord::height, 105},
        {"ALARMTYPE", &NoteRecord::alarmType, 3},
        {"HANDLE", &NoteRecord::handle, 106},
        {"NUM1", &NoteRecord::num1, 107},
        {"NUM2", &NoteRecord::num2, 108},
        {"EXPIRETYPE", &NoteRecord::expireType, 2},
        {"CAPFONTCOL", &NoteRecord::captionFontColor, 109},
    };
    const struct {
        const char* field;
        double NoteRecord::*member;
        double value;
    } reals[] = {
        {"NUM3", &NoteRecord::num3, 1.25},
        {"NUM4", &NoteRecord::num4, -2.5},
        {"CAPFONTSIZ", &NoteRecord::captionFontSize, 9.5},
    };
    QCOMPARE(std::size(texts) + std::size(dates) + std::size(wholes) + std::size(reals),
             app::NoteFieldList(app::NoteTable::Notes).size() - 1);  // all but the memo
    const auto dateText = [](int day) { return app::DateToFieldText(QDate(2026, 3, day)); };

    // Read: fields set by name come back in their members.
    notes.Go(record);
    for (const auto& t : texts) notes.SetCField(t.field, t.value);
    for (const auto& d : dates) notes.SetDField(d.field, dateText(d.day));
    for (const auto& w : wholes) notes.SetLongField(w.field, w.value);
    for (const auto& r : reals) notes.SetRealField(r.field, r.value);
    QVERIFY(app::ReplaceLocked(notes));
    notes.Go(record);
    const NoteRecord read = app::ReadNote(notes);
    for (const auto& t : texts) QCOMPARE(test::Trimmed(read.*t.member), t.value);
    for (const auto& d : dates) QCOMPARE(read.*d.member, notes.GetDField(d.field));
    for (const auto& d : dates)
        QCOMPARE(app::FieldTextToDate(read.*d.member), QDate(2026, 3, d.day));
    for (const auto& w : wholes) QCOMPARE(read.*w.member, w.value);
    for (const auto& r : reals) QCOMPARE(read.*r.member, r.value);

    // Write: every member, changed, reaches its own field.
    QCOMPARE(app::ChangeNote(notes,
                             [&](NoteRecord& n) {
                                 for (const auto& t : texts) n.*t.member = t.changed;
                                 for (const auto& d : dates) n.*d.member = dateText(d.day + 10);
                                 for (const auto& w : wholes) n.*w.member = w.value + 1;
                                 for (const auto& r : reals) n.*r.member = r.value * 2;
                             }),
             NoteWrite::Written);
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    other.Go(record);
    for (const auto& t : texts) QCOMPARE(test::Trimmed(other.GetCField(t.field)), t.changed);
    for (const auto& d : dates)
        QCOMPARE(app::FieldTextToDate(other.GetDField(d.field)), QDate(2026, 3, d.day + 10));
    for (const auto& w : wholes) QCOMPARE(other.GetLongField(w.field), w.value + 1);
    for (const auto& r : reals) QCOMPARE(other.GetRealField(r.field), r.value * 2);
}

// A note written by another program keeps what it wrote in the fields a change leaves alone.
void NoteStoreTest::aChangeKeepsTheBytesOfEveryOtherField() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    const std::int32_t record = addPlainNote(notes);
    QVERIFY(writeForeignBytes(notes, record));
    std::vector<std::string> expected = storedFields(notes, record);
    notes.Go(record);
    QCOMPARE(app::ChangeNote(notes, [](NoteRecord& n) { n.handle = 4711; }), NoteWrite::Written);
    notes.Go(record);
    QCOMPARE(notes.GetLongField("HANDLE"), 4711);
    Select(notes.workArea());
    expected[static_cast<std::size_t>(FieldNo("HANDLE") - 1)] = Peek(FieldNo("HANDLE"), record);
    QCOMPARE(storedFields(notes, record), expected);
}

// While another program holds the lock, a change, a save and an append set nothing: the component
// holds no edit that a later move could post, the record and the memo file stay as they were.
void NoteStoreTest::aRefusedLockTouchesNothing() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    const std::int32_t record = addPlainNote(notes);
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    other.Go(record);
    const std::string dbt = f_->path("notes.dbt");
    const qint64 memoSize = QFileInfo(QString::fromStdString(dbt)).size();

    QVERIFY(other.RLock());
    notes.Go(record);
    QCOMPARE(app::ChangeNote(notes, [](NoteRecord& n) { n.caption = "changed"; }),
             NoteWrite::LockRefused);
    QCOMPARE(saveCaption(notes, "saved", std::string(3000, 'm')), NoteWrite::LockRefused);
    QCOMPARE(notes.state(), ds::DataSetState::Browse);
    other.UnLock();

    QVERIFY(other.ALock());
    const std::string memo(3000, 'n');
    QCOMPARE(addCaption(notes, "added", memo), NoteWrite::LockRefused);
    QCOMPARE(notes.state(), ds::DataSetState::Browse);
    other.UnLock();

    // A move of the component posts nothing.
    notes.GoTop();
    notes.Skip(1);
    QCOMPARE(AppFixture::column(other, "DESC"), std::vector<std::string>{"plain"});
    QCOMPARE(QFileInfo(QString::fromStdString(dbt)).size(), memoSize);
    // And the lock was given back: the next write goes through.
    notes.Go(record);
    QCOMPARE(app::ChangeNote(notes, [](NoteRecord& n) { n.caption = "changed"; }),
             NoteWrite::Written);
    QCOMPARE(AppFixture::column(other, "DESC"), std::vector<std::string>{"changed"});
}

void NoteStoreTest::aFailedMemoLeavesTheRecordAsItWas() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    const std::int32_t record = addPlainNote(notes);
    // The memo's write fails as on a full disk. A save reads the record again under its lock,
    // which counts it in and out as a reader of the index (two writes of its semaphore file);
    // the memo's is the third write, an append's the first.
    platform::FaultPlan full;
    full.calls = platform::kFaultWrite;
    full.at = 3;

    notes.Go(record);
    platform::setFaultPlan(full);
    QCOMPARE(saveCaption(notes, "saved", std::string(3000, 'm')), NoteWrite::Failed);
    QVERIFY(platform::faultFired());
    QCOMPARE(notes.state(), ds::DataSetState::Browse);
    full.at = 1;
    platform::setFaultPlan(full);
    const std::string memo(3000, 'n');
    QCOMPARE(addCaption(notes, "added", memo), NoteWrite::Failed);
    QVERIFY(platform::faultFired());
    QCOMPARE(notes.state(), ds::DataSetState::Browse);
    platform::clearFaultPlan();

    TQxDbf& other = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(other, "DESC"), std::vector<std::string>{"plain"});
    other.Go(record);
    QVERIFY(app::ReadMemo(other).empty());
    // Neither lock was kept.
    QVERIFY(other.RLock());
    other.UnLock();
    QVERIFY(other.ALock());
    other.UnLock();
}

void NoteStoreTest::aDeclinedChangeWritesNothing() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    const std::int32_t record = addPlainNote(notes);
    notes.Go(record);
    std::string seen;
    const std::string text = "text";
    QCOMPARE(app::SaveNote(
                 notes,
                 [&seen](NoteRecord& n) {
                     seen = test::Trimmed(n.caption);
                     n.caption = "not this";
                     return false;
                 },
                 &text),
             NoteWrite::LeftAlone);
    QCOMPARE(seen, std::string("plain"));
    TQxDbf& other = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(other, "DESC"), std::vector<std::string>{"plain"});
    other.Go(record);
    QVERIFY(other.RLock());
    other.UnLock();
}

void NoteStoreTest::tagAndFieldNamesExist() {
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    for (app::NoteTag tag : {app::NoteTag::Board, app::NoteTag::Handle, app::NoteTag::Showing,
                             app::NoteTag::AlarmActive, app::NoteTag::ExpireActive}) {
        QVERIFY(notes.SetOrderToTag(app::TagName(tag)));
        QCOMPARE(notes.CurrentTag(), std::string(app::TagName(tag)));
    }
    Select(notes.workArea());
    for (app::NoteField field :
         {app::NoteField::Caption, app::NoteField::Text, app::NoteField::Showing,
          app::NoteField::Created, app::NoteField::AlarmActive, app::NoteField::Expires,
          app::NoteField::ExpireDate, app::NoteField::CaptionFontName})
        QVERIFY2(FieldNo(app::FieldName(field)) > 0, app::FieldName(field));
    // The widths the dialogs limit their edits to are the table's.
    for (app::NoteField field : {app::NoteField::Caption, app::NoteField::CaptionFontName})
        QCOMPARE(app::FieldWidth(field), FieldLen(FieldNo(app::FieldName(field))));
    // The filters compile and select what they say.
    notes.ClearRecord();
    notes.SetCField("NOTEBOARD", "10");
    notes.SetCField("ALARMACT", "Y");
    QVERIFY(app::AppendLocked(notes));
    notes.ClearRecord();
    notes.SetCField("NOTEBOARD", "2");
    QVERIFY(app::AppendLocked(notes));
    notes.SetOrderTo(0);
    notes.SetFilterTo(app::ActiveReminderFilter());
    QCOMPARE(AppFixture::column(notes, "NOTEBOARD"), std::vector<std::string>{"10"});
    notes.SetFilterTo(app::TemplateNotesFilter(1));
    QCOMPARE(AppFixture::column(notes, "NOTEBOARD"), std::vector<std::string>{"10"});
    notes.SetFilterTo(app::TemplateNotesFilter(2));
    QCOMPARE(AppFixture::column(notes, "NOTEBOARD"), std::vector<std::string>{"2"});
}

void NoteStoreTest::copyNoteRecordCarriesEverything() {
    AppFixture& f = *f_;
    f.installTemplates();
    TQxDbf& defaults = f.view(app::NoteTable::Defaults);
    TQxDbf& notes = f.view(app::NoteTable::Notes);
    defaults.Go(3);
    // Every field gets a value that shows whether it arrived.
    defaults.SetCField("READ", "R");
    defaults.SetCField("CHAR1", "c1");
    defaults.SetCField("CHAR4", "c4");
    defaults.SetLongField("NUM2", 42);
    defaults.SetRealField("NUM3", 3.25);
    defaults.SetRealField("NUM4", -7.5);
    defaults.SetCField("ALARMTIME", "9:5");
    defaults.SetCField("TIMEALMACT", "8:0");
    defaults.SetDField("DATEALMACT", app::DateToFieldText(QDate(2026, 1, 2)));
    defaults.SetDField("DATE1", app::DateToFieldText(QDate(2025, 3, 4)));
    defaults.SetLongField("HANDLE", 123456);
    QVERIFY(app::ReplaceLocked(defaults));
    defaults.Go(3);
    app::CopyNoteRecord(defaults, notes);
    QVERIFY(app::AppendLocked(notes));
    for (const std::string& line : app::NoteFieldList(app::NoteTable::Notes)) {
        const std::string name = line.substr(0, line.find(','));
        if (name == "memo") continue;
        QCOMPARE(notes.GetField(name), defaults.GetField(name));
    }
    QCOMPARE(test::Trimmed(notes.GetCField("TIMEALMACT")), std::string("8:0"));
    QCOMPARE(notes.GetLongField("HANDLE"), 123456);
    QVERIFY(!app::ReadMemo(defaults).empty());
    QCOMPARE(app::ReadMemo(notes), app::ReadMemo(defaults));
}

// A note written by another program moves to the trash byte for byte.
void NoteStoreTest::theTrashKeepsTheBytesOfEveryField() {
    AppFixture& f = *f_;
    f.installTemplates();
    TQxDbf& notes = f.view(app::NoteTable::Notes);
    TQxDbf& trash = f.view(app::NoteTable::Trash);
    notes.ClearRecord();
    notes.SetCField("DESC", "plain");
    QVERIFY(app::AppendLocked(notes));
    const std::int32_t record = notes.recNo();
    QVERIFY(writeForeignBytes(notes, record));
    // An edit of another field posts none of them anew.
    std::vector<std::string> expected = storedFields(notes, record);
    notes.Go(record);
    notes.SetCField("CHAR1", "edited");
    QVERIFY(app::ReplaceLocked(notes));
    Select(notes.workArea());
    expected[static_cast<std::size_t>(FieldNo("CHAR1") - 1)] = Peek(FieldNo("CHAR1"), record);
    QCOMPARE(storedFields(notes, record), expected);
    notes.Go(record);
    QVERIFY(app::MoveNoteToTrash(notes, trash));
    const std::int32_t copy = trash.recNo();
    Select(notes.workArea());
    const int fields = FieldCount();
    for (int n = 1; n <= fields; ++n) {
        Select(notes.workArea());
        if (FieldType(n) == 'M') continue;
        const std::string name = Field(n);
        const std::string before = Peek(n, record);
        Select(trash.workArea());
        QCOMPARE(Peek(FieldNo(name), copy), before);
    }
}

QTEST_MAIN(NoteStoreTest)
#include "note_store_test.moc"
