// The data-aware controls on real tables: the grid model (its rows, texts and current row as the
// dataset moves, filters, orders, appends and deletes, checked throughout by
// QAbstractItemModelTester, and cursor moves that read nothing again), the grid over it (the
// current row both ways, Ctrl+Delete) and the memo link (the current record's text, written back
// when the record changes or the editor loses the focus, kept when the lock is refused).
#include "ui/data/dataset_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dataset/qx_dbf.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/ui_hooks.h"
#include "support/recording_ui.h"
#include "ui/data/data_grid.h"
#include "ui/data/memo_link.h"
#include "ui/services/datetime.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using test::RecordingUi;
using ui::DataGrid;
using ui::DataSetModel;
using ui::GridColumn;
using ui::MemoLink;
using ui::RichEdit;

namespace {

const std::vector<std::string> kFields = {"desc, C, 30, 0", "flag, C, 1, 0",  "created, D, 8, 0",
                                          "qty, N, 6, 0",   "price, N, 8, 2", "done, L, 1, 0",
                                          "memo, M, 10, 0"};
const std::vector<std::string> kTags = {"DESC,F,F,upper(desc)", "", "FLAG,F,F,flag", ""};

const QList<GridColumn> kColumns = {{QStringLiteral("DESC"), QStringLiteral("Item"), 120},
                                    {QStringLiteral("FLAG"), QStringLiteral("Flag"), 30},
                                    {QStringLiteral("CREATED"), QStringLiteral("Created"), 0},
                                    {QStringLiteral("QTY"), QStringLiteral("Qty"), 40},
                                    {QStringLiteral("PRICE"), QStringLiteral("Price"), 50},
                                    {QStringLiteral("DONE"), QStringLiteral("Done"), 30},
                                    {QStringLiteral("MEMO"), QStringLiteral("Memo"), 0}};

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

std::string memoOf(TQxDbf& t) {
    const std::unique_ptr<TQxBlobStream> s =
        t.CreateBlobStreamByName("MEMO", TQxBlobStream::bmRead);
    return s ? s->ReadAll() : std::string();
}

void setMemo(TQxDbf& t, const std::string& text) {
    const std::unique_ptr<TQxBlobStream> s =
        t.CreateBlobStreamByName("MEMO", TQxBlobStream::bmReadWrite);
    if (s && !text.empty()) s->Write(text.data(), static_cast<std::int32_t>(text.size()));
}

// The record's DESC without its padding.
std::string descOf(TQxDbf& t) {
    std::string d = t.GetCField("DESC");
    while (!d.empty() && d.back() == ' ') d.pop_back();
    return d;
}

}  // namespace

class DataSetModelTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsAndHeaders();
    void testerThroughNavigationFiltersOrdersAppendsDeletes();
    void currentRowFollowsTheDatasetBothWays();
    void cursorMovesReadNothingAgain();
    void aThousandsOfRowsTable();
    void rowDeletedByAnotherComponent();
    void editsOfTheCurrentRecordShowAtOnce();
    void closingEmptiesTheModel();
    void gridFollowsAndMovesTheDataset();
    void gridCtrlDeleteAsksFirst();
    void memoShowsTheCurrentRecord();
    void memoWrittenWhenTheRecordChanges();
    void memoWrittenWhenTheEditorLosesFocus();
    void memoKeptWhenTheLockIsRefused();
    void memoWriteKeepsWhatOthersWrote();
    void memoOfAnEmptyTableIsReadOnly();

  private:
    TQxDbf& table(const std::string& component = "Items");
    // Appends `count` rows: DESC "Item NNN" counting down (so that the DESC order reverses the
    // record order), FLAG "Y" on every third, QTY the row's number, a memo "memo N".
    void fill(TQxDbf& t, int count, int first = 1);
    static void append(TQxDbf& t, const std::string& desc, const char* flag, int qty);

    std::unique_ptr<QTemporaryDir> dir_;
    RecordingUi ui_;
    std::vector<std::unique_ptr<TQxDbf>> tables_;
};

void DataSetModelTest::initTestCase() {
    InitEngine();
    InitIndexEngine();
}

void DataSetModelTest::init() {
    ResetEngine();
    ResetIndexEngine();
    ResetSemaphores();
    DisableErrorReporting();
    ui_ = RecordingUi();
    platform::setUiHooks(&ui_);
    dir_ = std::make_unique<QTemporaryDir>();
}

void DataSetModelTest::cleanup() {
    tables_.clear();
    ResetEngine();
    ResetSemaphores();
    platform::setUiHooks(nullptr);
    dir_.reset();
}

TQxDbf& DataSetModelTest::table(const std::string& component) {
    auto t = std::make_unique<TQxDbf>();
    t->name = component;
    t->SetDbfFileName((dir_->path() + QStringLiteral("/items.dbf")).toStdString());
    t->DbfFields = kFields;
    t->IndexList = kTags;
    t->HideDeletedRecs = true;
    t->ShowProgress = false;
    t->open();
    t->SetIndexTo("");
    t->SetOrderTo(0);  // record order; opening the index makes its first tag the order
    tables_.push_back(std::move(t));
    return *tables_.back();
}

void DataSetModelTest::append(TQxDbf& t, const std::string& desc, const char* flag, int qty) {
    t.ClearRecord();
    t.SetCField("DESC", desc);
    t.SetCField("FLAG", flag);
    t.SetLongField("QTY", qty);
    t.SetDField("CREATED", DateFrom(2024, 1 + qty % 12, 1 + qty % 28));
    t.SetRealField("PRICE", qty * 1.5);
    setMemo(t, "memo " + std::to_string(qty));
    QVERIFY(t.ALock());
    t.AppendRec();
    t.UnLock();
    QCOMPARE(EngineErrorCode(), 0);
}

void DataSetModelTest::fill(TQxDbf& t, int count, int first) {
    for (int i = first; i < first + count; ++i) {
        char desc[32];
        std::snprintf(desc, sizeof desc, "Item %03d", 1000 - i);
        append(t, desc, i % 3 == 0 ? "Y" : "N", i);
    }
}

// --- the model ------------------------------------------------------------------------------

void DataSetModelTest::textsAndHeaders() {
    TQxDbf& t = table();
    append(t, "Caf\xE9 au lait", "Y", 7);
    append(t, "Plain", "N", 12);
    // A logical field set through the dataset's own edit and post; a date cleared.
    t.GoTop();
    t.edit();
    t.fieldByName("DONE").setAsBoolean(true);
    t.fieldByName("CREATED").clear();
    t.post();

    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    QVERIFY(model.reloadPending());
    settle();
    QVERIFY(!model.reloadPending());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Item"));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Price"));

    QCOMPARE(model.textAt(0, 0), QString::fromUtf8("Café au lait"));
    QCOMPARE(model.textAt(0, 1), QStringLiteral("Y"));
    QCOMPARE(model.textAt(0, 2), QString());  // no date
    QCOMPARE(model.textAt(0, 3), QStringLiteral("7"));
    QCOMPARE(model.textAt(0, 4), QStringLiteral("10.5"));
    QCOMPARE(model.textAt(0, 6), QStringLiteral("(MEMO)"));
    QCOMPARE(model.textAt(1, 1), QStringLiteral("N"));
    // A date in the locale's short form, whatever the engine's date format.
    QCOMPARE(model.textAt(1, 2), ui::FormatListDate(QDate(2024, 1, 13)));
    QVERIFY(!model.textAt(1, 2).isEmpty());

    // Logical fields are check boxes without text; numbers stand on the right.
    QCOMPARE(model.data(model.index(0, 5), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(model.index(1, 5), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.data(model.index(0, 5)).toString(), QString());
    QVERIFY(!model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
    QVERIFY(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignRight);
    QVERIFY(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignLeft);
    // A column of a field the table lacks stays empty.
    model.setColumns({{QStringLiteral("NOSUCH"), QStringLiteral("?"), 0}});
    settle();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.textAt(0, 0), QString());
}

void DataSetModelTest::testerThroughNavigationFiltersOrdersAppendsDeletes() {
    TQxDbf& t = table();
    DataSetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.currentRow(), -1);

    fill(t, 30);
    settle();
    QCOMPARE(model.rowCount(), 30);
    QCOMPARE(model.textAt(0, 0), QStringLiteral("Item 999"));

    // Navigation.
    t.GoTop();
    settle();
    QCOMPARE(model.currentRow(), 0);
    t.Skip(5);
    QCOMPARE(model.currentRow(), 5);
    t.Go(20);
    settle();
    QCOMPARE(model.currentRow(), 19);
    t.last();
    settle();
    QCOMPARE(model.currentRow(), 29);
    t.Skip(-3);
    QCOMPARE(model.currentRow(), 26);

    // A filter: every third row, in record order.
    t.SetFilterTo("FLAG == \"Y\"");
    t.GoTop();
    settle();
    QCOMPARE(model.rowCount(), 10);
    for (int r = 0; r < 10; ++r) QCOMPARE(model.textAt(r, 3), QString::number(3 * (r + 1)));
    QCOMPARE(model.currentRow(), 0);
    // An order: by DESC, which counts down as the records count up.
    t.SetOrderToTag("DESC");
    t.GoTop();
    settle();
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.textAt(0, 3), QStringLiteral("30"));
    QCOMPARE(model.textAt(9, 3), QStringLiteral("3"));
    // A prefix comparison as a filter, and the filter taken away.
    t.SetOrderTo(0);
    t.SetFilterTo("DESC = \"Item 99\"");
    settle();
    QCOMPARE(model.rowCount(), 10);  // Item 999 ... Item 990
    t.SetFilterTo("");
    settle();
    QCOMPARE(model.rowCount(), 30);

    // Appends: a new record shows, the dataset's current row with it.
    append(t, "Newest", "N", 31);
    settle();
    QCOMPARE(model.rowCount(), 31);
    QCOMPARE(model.textAt(30, 0), QStringLiteral("Newest"));
    QCOMPARE(model.currentRow(), 30);
    // An append that the filter hides changes nothing visible.
    t.SetFilterTo("FLAG == \"Y\"");
    settle();
    const int flagged = model.rowCount();
    append(t, "Hidden", "N", 32);
    settle();
    QCOMPARE(model.rowCount(), flagged);
    t.SetFilterTo("");
    settle();
    QCOMPARE(model.rowCount(), 32);

    // Deletes: the current one, then all.
    t.Go(10);
    QVERIFY(t.RLock());
    t.DeleteRec();
    t.UnLock();
    settle();
    QCOMPARE(model.rowCount(), 31);
    QVERIFY(!model.textAt(9, 0).isEmpty());
    QCOMPARE(model.textAt(9, 3), QStringLiteral("11"));
    QCOMPARE(model.currentRow(), 9);
    QCOMPARE(model.textAt(model.currentRow(), 0), QString::fromStdString(descOf(t)));
    for (t.GoTop(); !t.AtEof(); t.GoTop()) {
        QVERIFY(t.RLock());
        t.DeleteRec();
        t.UnLock();
    }
    settle();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.currentRow(), -1);
    // And new rows again.
    fill(t, 3, 100);
    settle();
    QCOMPARE(model.rowCount(), 3);
}

void DataSetModelTest::currentRowFollowsTheDatasetBothWays() {
    TQxDbf& t = table();
    fill(t, 12);
    DataSetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    QSignalSpy moved(&model, &DataSetModel::currentRowChanged);

    // Model to dataset.
    for (int row : {4, 0, 11, 7}) {
        model.setCurrentRow(row);
        QCOMPARE(model.currentRow(), row);
        QCOMPARE(QString::fromStdString(descOf(t)), model.textAt(row, 0));
        QCOMPARE(t.recNo(), row + 1);
        QCOMPARE(moved.takeLast().at(0).toInt(), row);
    }
    // Out of range: nothing.
    model.setCurrentRow(12);
    model.setCurrentRow(-1);
    QCOMPARE(model.currentRow(), 7);
    QCOMPARE(t.recNo(), 8);
    // Dataset to model, through its navigation and its direct moves.
    t.Skip(1);
    QCOMPARE(model.currentRow(), 8);
    QCOMPARE(moved.takeLast().at(0).toInt(), 8);
    t.Go(3);
    QCOMPARE(model.currentRow(), 2);
    t.GoTop();
    QCOMPARE(model.currentRow(), 0);
    QVERIFY(t.Locate("QTY", {"6"}, false, false));
    QCOMPARE(model.currentRow(), 5);
}

void DataSetModelTest::cursorMovesReadNothingAgain() {
    TQxDbf& t = table();
    fill(t, 200);
    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    const int reads = model.reads();
    QCOMPARE(reads, 1);
    t.GoTop();
    settle();
    const int afterTop = model.reads();
    for (int i = 0; i < 199; ++i) {
        t.Skip(1);
        QCOMPARE(model.currentRow(), i + 1);
    }
    for (int row = 199; row >= 0; row -= 7) {
        model.setCurrentRow(row);
        QCOMPARE(t.recNo(), row + 1);
    }
    settle();
    QCOMPARE(model.reads(), afterTop);
    // Many notifications in one turn of the event loop make one read.
    for (int i = 0; i < 20; ++i) t.Go(i + 1);
    settle();
    QCOMPARE(model.reads(), afterTop + 1);
}

void DataSetModelTest::aThousandsOfRowsTable() {
    TQxDbf& t = table();
    // Made in one go under one append lock, without memos.
    QElapsedTimer clock;
    clock.start();
    t.disableControls();
    QVERIFY(t.ALock());
    for (int i = 1; i <= 3000; ++i) {
        t.ClearRecord();
        t.SetCField("DESC", "Row " + std::to_string(i));
        t.SetCField("FLAG", i % 2 ? "Y" : "N");
        t.SetLongField("QTY", i);
        t.AppendRec();
    }
    t.UnLock();
    t.enableControls();
    qInfo("3000 rows made in %lld ms", static_cast<long long>(clock.elapsed()));
    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    clock.restart();
    QVERIFY(model.reloadNow());
    qInfo("3000 rows read in %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(model.rowCount(), 3000);
    clock.restart();
    for (int row = 0; row < 3000; row += 3) model.setCurrentRow(row);
    qInfo("1000 grid moves in %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(t.recNo(), 2998);
    QCOMPARE(model.reads(), 1);
}

void DataSetModelTest::rowDeletedByAnotherComponent() {
    TQxDbf& t = table();
    fill(t, 6);
    TQxDbf& other = table("Other");
    DataSetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    model.setCurrentRow(1);
    other.Go(4);
    QVERIFY(other.RLock());
    other.DeleteRec();
    other.UnLock();
    // The grid does not know yet; moving there finds the record gone and reads the rows again.
    QCOMPARE(model.rowCount(), 6);
    model.setCurrentRow(3);
    QCOMPARE(QString::fromStdString(descOf(t)), model.textAt(model.currentRow(), 0));
    settle();
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(QString::fromStdString(descOf(t)), model.textAt(model.currentRow(), 0));
    // Records appended by another component show after a refresh.
    append(other, "From elsewhere", "N", 50);
    settle();
    QCOMPARE(model.rowCount(), 5);
    t.refresh();
    settle();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.textAt(5, 0), QStringLiteral("From elsewhere"));
}

void DataSetModelTest::editsOfTheCurrentRecordShowAtOnce() {
    TQxDbf& t = table();
    fill(t, 4);
    DataSetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    t.Go(2);
    settle();
    const int reads = model.reads();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    t.SetCField("FLAG", "Y");
    QCOMPARE(model.textAt(1, 1), QStringLiteral("Y"));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
    QVERIFY(t.RLock());
    t.ReplaceRec();
    t.UnLock();
    settle();
    QCOMPARE(model.textAt(1, 1), QStringLiteral("Y"));
    // The write had the rows read again, found the same records and reset nothing.
    QCOMPARE(model.reads(), reads + 1);
    QCOMPARE(model.rowCount(), 4);
    // A setter whose record is not written is dropped with the edit.
    t.SetCField("DESC", "Not kept");
    QCOMPARE(model.textAt(1, 0), QStringLiteral("Not kept"));
    t.cancel();
    settle();
    QCOMPARE(model.textAt(1, 0), QStringLiteral("Item 998"));
}

void DataSetModelTest::closingEmptiesTheModel() {
    TQxDbf& t = table();
    fill(t, 3);
    DataSetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(kColumns);
    model.bind(&t);
    settle();
    QCOMPARE(model.rowCount(), 3);
    t.close();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.currentRow(), -1);
    t.open();
    settle();
    QCOMPARE(model.rowCount(), 3);
    model.bind(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

// --- the grid -------------------------------------------------------------------------------

void DataSetModelTest::gridFollowsAndMovesTheDataset() {
    TQxDbf& t = table();
    fill(t, 8);
    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    DataGrid grid;
    grid.setDataModel(&model);
    grid.resize(400, 300);
    grid.show();
    settle();
    QCOMPARE(grid.columnWidth(0), 120);
    QCOMPARE(grid.columnWidth(3), 40);
    QCOMPARE(grid.columnWidth(2), grid.horizontalHeader()->defaultSectionSize());
    QVERIFY(grid.verticalHeader()->isHidden());
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);

    t.Go(5);
    settle();
    QCOMPARE(grid.currentIndex().row(), 4);
    QVERIFY(grid.selectionModel()->isRowSelected(4, QModelIndex()));
    // The user's width survives the rows being read again.
    grid.setColumnWidth(0, 150);
    t.refresh();
    settle();
    QCOMPARE(grid.columnWidth(0), 150);
    QCOMPARE(grid.currentIndex().row(), 4);

    // A click moves the dataset.
    const QRect cell = grid.visualRect(model.index(2, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(t.recNo(), 3);
    QCOMPARE(model.currentRow(), 2);
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(t.recNo(), 4);
    // Double clicks are told, on a row or not.
    QSignalSpy doubles(&grid, &DataGrid::doubleClickedAnywhere);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(390, 290));
    QCOMPARE(doubles.size(), 2);
}

void DataSetModelTest::gridCtrlDeleteAsksFirst() {
    TQxDbf& t = table();
    fill(t, 3);
    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    DataGrid grid;
    grid.setDataModel(&model);
    grid.show();
    settle();
    model.setCurrentRow(1);
    ui_.confirmAnswers = {false};
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(ui_.questions, std::vector<std::string>{"Delete Record ?"});
    settle();
    QCOMPARE(model.rowCount(), 3);
    ui_.confirmAnswers = {true};
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    settle();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.textAt(0, 0), QStringLiteral("Item 999"));
    QCOMPARE(model.textAt(1, 0), QStringLiteral("Item 997"));
    QVERIFY(ui_.messages.empty());
    // Deleted, not moved anywhere: the record is marked in the file.
    TQxDbf& other = table("Other");
    other.HideDeletedRecs = false;
    other.Go(2);
    QVERIFY(other.Deleted());
    // Read-only: nothing is asked.
    grid.setReadOnly(true);
    ui_.questions.clear();
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(ui_.questions.empty());
    // A plain Delete is no command.
    grid.setReadOnly(false);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QVERIFY(ui_.questions.empty());
}

// --- the memo link --------------------------------------------------------------------------

void DataSetModelTest::memoShowsTheCurrentRecord() {
    TQxDbf& t = table();
    fill(t, 3);
    RichEdit editor;
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    t.GoTop();
    QCOMPARE(editor.plainText(), QStringLiteral("memo 1"));
    QVERIFY(!editor.isReadOnly());
    t.Skip(1);
    QCOMPARE(editor.plainText(), QStringLiteral("memo 2"));
    t.Go(3);
    QCOMPARE(editor.plainText(), QStringLiteral("memo 3"));
    // Another component writes the memo: a refresh shows it.
    TQxDbf& other = table("Other");
    other.Go(3);
    setMemo(other, "{\\rtf1 rewritten}");
    QVERIFY(other.RLock());
    other.ReplaceRec();
    other.UnLock();
    t.refresh();
    QCOMPARE(editor.plainText(), QStringLiteral("rewritten"));
    QVERIFY(!link.modified());
}

void DataSetModelTest::memoWrittenWhenTheRecordChanges() {
    TQxDbf& t = table();
    fill(t, 3);
    DataSetModel model;
    model.setColumns(kColumns);
    model.bind(&t);
    RichEdit editor;
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    settle();
    model.setCurrentRow(1);
    QCOMPARE(editor.plainText(), QStringLiteral("memo 2"));
    editor.setCaretPosition(6);
    QTest::keyClicks(&editor, " changed");
    QVERIFY(link.modified());
    // Moving on writes the text into the record it belongs to.
    model.setCurrentRow(2);
    QCOMPARE(editor.plainText(), QStringLiteral("memo 3"));
    QVERIFY(!link.modified());
    TQxDbf& other = table("Other");
    other.Go(2);
    QVERIFY(QByteArray::fromStdString(memoOf(other)).startsWith("{\\rtf1"));
    RichEdit check;
    check.loadRtf(QByteArray::fromStdString(memoOf(other)));
    QCOMPARE(check.plainText(), QStringLiteral("memo 2 changed"));
    QCOMPARE(t.state(), ds::DataSetState::Browse);
    // A skip through the table's own navigation writes too.
    QTest::keyClicks(&editor, "X");
    t.Skip(-1);
    other.Go(3);
    check.loadRtf(QByteArray::fromStdString(memoOf(other)));
    QCOMPARE(check.plainText(), QStringLiteral("Xmemo 3"));
    QCOMPARE(editor.plainText(), QStringLiteral("memo 2 changed"));
}

void DataSetModelTest::memoWrittenWhenTheEditorLosesFocus() {
    TQxDbf& t = table();
    fill(t, 2);
    RichEdit editor;
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    t.GoTop();
    QTest::keyClicks(&editor, "New ");
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&editor, &out);
    QVERIFY(!link.modified());
    QCOMPARE(t.recNo(), 1);
    TQxDbf& other = table("Other");
    other.GoTop();
    RichEdit check;
    check.loadRtf(QByteArray::fromStdString(memoOf(other)));
    QCOMPARE(check.plainText(), QStringLiteral("New memo 1"));
    // Nothing changed, nothing written.
    std::int32_t block = 0;
    QVERIFY(t.fieldByName("MEMO").getData(&block));
    QCoreApplication::sendEvent(&editor, &out);
    t.refresh();
    std::int32_t after = 0;
    QVERIFY(t.fieldByName("MEMO").getData(&after));
    QCOMPARE(after, block);
}

void DataSetModelTest::memoKeptWhenTheLockIsRefused() {
    TQxDbf& t = table();
    fill(t, 2);
    RichEdit editor;
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    t.GoTop();
    TQxDbf& other = table("Other");
    other.GoTop();
    QVERIFY(other.RLock());
    QTest::keyClicks(&editor, "Mine ");
    QVERIFY(!link.save());
    QVERIFY(link.modified());
    QCOMPARE(editor.plainText(), QStringLiteral("Mine memo 1"));
    QCOMPARE(t.state(), ds::DataSetState::Browse);
    QCOMPARE(memoOf(other), std::string("memo 1"));
    QVERIFY(ui_.messages.empty());
    // A refresh keeps the unwritten text; with the lock free it is written.
    t.refresh();
    QCOMPARE(editor.plainText(), QStringLiteral("Mine memo 1"));
    other.UnLock();
    QVERIFY(link.save());
    other.refresh();
    RichEdit check;
    check.loadRtf(QByteArray::fromStdString(memoOf(other)));
    QCOMPARE(check.plainText(), QStringLiteral("Mine memo 1"));
}

// Another component changes the record after the editor read it: writing the text changes the
// memo and nothing else.
void DataSetModelTest::memoWriteKeepsWhatOthersWrote() {
    TQxDbf& t = table();
    fill(t, 2);
    RichEdit editor;
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    t.GoTop();
    QTest::keyClicks(&editor, "Mine ");
    TQxDbf& other = table("Other");
    other.GoTop();
    other.SetCField("FLAG", "Y");
    other.SetLongField("QTY", 77);
    setMemo(other, "{\\rtf1 theirs}");
    QVERIFY(other.RLock());
    other.ReplaceRec();
    other.UnLock();
    QVERIFY(link.save());
    other.refresh();
    QCOMPARE(other.GetCField("FLAG"), std::string("Y"));
    QCOMPARE(other.GetLongField("QTY"), 77);
    RichEdit check;
    check.loadRtf(QByteArray::fromStdString(memoOf(other)));
    QCOMPARE(check.plainText(), QStringLiteral("Mine memo 1"));
    // The second record's memo is untouched by the blocks given back and taken.
    other.Go(2);
    QCOMPARE(memoOf(other), std::string("memo 2"));
    QCOMPARE(t.GetCField("FLAG"), std::string("Y"));
}

void DataSetModelTest::memoOfAnEmptyTableIsReadOnly() {
    TQxDbf& t = table();
    RichEdit editor;
    editor.loadRtf("{\\rtf1 left over}");
    MemoLink link(&editor, QStringLiteral("MEMO"));
    link.bind(&t);
    QCOMPARE(editor.plainText(), QString());
    QVERIFY(editor.isReadOnly());
    append(t, "One", "N", 1);
    QCOMPARE(editor.plainText(), QStringLiteral("memo 1"));
    QVERIFY(!editor.isReadOnly());
    link.bind(nullptr);
    QCOMPARE(editor.plainText(), QString());
    QVERIFY(editor.isReadOnly());
}

QTEST_MAIN(DataSetModelTest)
#include "dataset_model_test.moc"
