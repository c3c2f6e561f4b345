// The housekeeping of the shutdown on real tables: the backup of the notes files, the trash bin
// emptied and packed, and their progress boxes, including what happens when another program
// stands in the way.
#include "app/housekeeping.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <functional>

#include "dialogs/status_box.h"
#include "platform/file.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using test::AppFixture;
using test::ChildProcess;

namespace {

// What the user saw of one progress box, gathered at every turn of the user interface.
struct SeenBox {
    QPointer<app::TFrmStatus> box;
    QString caption;
    QString status;
    int maximum = 0;
    QList<int> positions;  // each new position once, in order
    QSize size;
    bool centred = false;
    bool modal = false;
};

class BoxWatch : public test::RecordingUi {
public:
    void processMessages() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<app::TFrmStatus*>(w);
            if (!box || !box->isVisible()) continue;
            if (boxes.empty() || boxes.back().box != box) {
                SeenBox seen;
                seen.box = box;
                seen.caption = box->windowTitle();
                seen.status = box->LblStatus()->text();
                seen.maximum = box->ProgressBar1()->maximum();
                seen.size = box->size();
                const QScreen* screen = QGuiApplication::primaryScreen();
                seen.centred =
                    screen && (box->frameGeometry().center() - screen->geometry().center())
                                      .manhattanLength() <= 2;
                seen.modal = box->isModal() || QApplication::activeModalWidget() == box;
                boxes.push_back(seen);
            }
            const int position = box->ProgressBar1()->value();
            if (boxes.back().positions.isEmpty() || boxes.back().positions.last() != position)
                boxes.back().positions.append(position);
        }
        if (onTurn) onTurn();
        RecordingUi::processMessages();
    }

    std::vector<SeenBox> boxes;
    std::function<void()> onTurn;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The record count in a table's header.
int headerCount(const QString& dbf) {
    const QByteArray h = fileBytes(dbf).left(8);
    if (h.size() < 8) return -1;
    return static_cast<unsigned char>(h[4]) | static_cast<unsigned char>(h[5]) << 8 |
           static_cast<unsigned char>(h[6]) << 16 | static_cast<unsigned char>(h[7]) << 24;
}

void addNote(TQxDbf& table, const std::string& desc) {
    table.ClearRecord();
    table.SetCField("DESC", desc);
    table.SetCField("NOTEBOARD", desc);
    // A memo long enough that a pack visibly gives back its blocks.
    app::WriteMemo(table, "{\\rtf1 " + std::string(1500, 'm') + " " + desc + "}");
    QVERIFY(app::AppendLocked(table));
}

QList<int> upTo(int last) {
    QList<int> out;
    for (int i = 0; i <= last; ++i) out.append(i);
    return out;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

const char* const kMessage =
    "Some notes in the Trash Bin could not be removed because another program is using them.";

}  // namespace

class HousekeepingTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        watch_ = std::make_unique<BoxWatch>();
        platform::setUiHooks(watch_.get());
    }
    void cleanup() {
        f_.reset();
        watch_.reset();
    }

    void backup_data();
    void backup();
    void backupFailuresAreSilent_data();
    void backupFailuresAreSilent();
    void emptyTrash_data();
    void emptyTrash();
    void trashRecordLockedElsewhere_data();
    void trashRecordLockedElsewhere();
    void deleteThatDoesNotTake();
    void damagedTrashDoesNotStopShutdown_data();
    void damagedTrashDoesNotStopShutdown();
    void copyDataFile();
    void copyDataFileLongPathsAndOtherCase();

private:
    QString file(const char* name) const { return f_->folder + QLatin1String(name); }
    void configure(bool backupFiles, bool emptyTrash) {
        f_->writeConfig(QStringLiteral("[Configuration]\r\nBackupFiles=%1\r\nEmptyTrash=%2\r\n")
                            .arg(backupFiles ? 1 : 0)
                            .arg(emptyTrash ? 1 : 0)
                            .toLatin1());
    }
    // Trash records "trash 1" ... in record order; the first `deleted` of them deleted.
    void fillTrash(int count, int deleted) {
        TQxDbf& trash = f_->view(app::NoteTable::Trash);
        for (int i = 1; i <= count; ++i) addNote(trash, "trash " + std::to_string(i));
        for (int i = 1; i <= deleted; ++i) {
            trash.Go(i);
            QVERIFY(trash.RLock());
            trash.DeleteRec();
            trash.UnLock();
        }
        f_->views.clear();
    }

    std::unique_ptr<AppFixture> f_;
    std::unique_ptr<BoxWatch> watch_;
};

void HousekeepingTest::backup_data() {
    QTest::addColumn<bool>("oldBackup");
    QTest::addColumn<bool>("longFolder");
    QTest::newRow("no backup folder yet") << false << false;
    QTest::newRow("old backup replaced") << true << false;
    QTest::newRow("data folder path over 255 characters") << false << true;
}

void HousekeepingTest::backup() {
    QFETCH(bool, oldBackup);
    QFETCH(bool, longFolder);
    if (longFolder) {
        const QString deep = f_->dir.path() + u'/' + QString(120, u'a') + u'/' + QString(140, u'b');
        QVERIFY(QDir().mkpath(deep));
        f_->folder = deep + u'/';
        QVERIFY(f_->folder.toUtf8().size() > 255);
    }
    if (oldBackup) {
        // Another generation, spelt otherwise and larger than the new one: nothing of it stays.
        QVERIFY(QDir().mkdir(file("Backup")));
        for (const char* name : {"Backup/NOTES.DBF", "Backup/notes.dbt"}) {
            QFile old(file(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(300'000, 'x'));
        }
    }
    f_->installTemplates();
    configure(true, false);
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.NewNoteFromTemplate(1));
    QVERIFY(main.NewNoteFromTemplate(2));
    main.noteWindows().first()->editor().loadRtf("backed up");
    f_->shutdown();

    QCOMPARE(entries(file("Backup")), QStringList({"Notes.dbf", "Notes.dbt", "Notes.mdx"}));
    for (const auto& [copy, original] :
         {std::pair{"Backup/Notes.dbf", "notes.dbf"}, std::pair{"Backup/Notes.dbt", "notes.dbt"},
          std::pair{"Backup/Notes.mdx", "notes.mdx"}})
        QVERIFY2(fileBytes(file(copy)) == fileBytes(file(original)), copy);
    QVERIFY(fileBytes(file("Backup/Notes.dbt")).contains("backed up"));
    QVERIFY(watch_->messages.empty());

    QCOMPARE(watch_->boxes.size(), std::size_t(1));
    const SeenBox& box = watch_->boxes.front();
    QCOMPARE(box.caption, QStringLiteral("Back Up"));
    QCOMPARE(box.status, QStringLiteral("Backing up notes file"));
    QCOMPARE(box.maximum, 6);
    QCOMPARE(box.positions, upTo(6));
    QCOMPARE(box.size, QSize(237, 103));
    QVERIFY(box.centred);
    QVERIFY(!box.modal);
    QVERIFY(!box.box);  // freed at the end of the job
}

void HousekeepingTest::backupFailuresAreSilent_data() {
    QTest::addColumn<bool>("backupIsAFile");
    QTest::addColumn<QStringList>("copied");
    QTest::newRow("Backup is a file, no folder can be made") << true << QStringList();
    QTest::newRow("old copy held open by another program")
        << false << QStringList({"Notes.dbt", "Notes.mdx"});
}

void HousekeepingTest::backupFailuresAreSilent() {
    QFETCH(bool, backupIsAFile);
    QFETCH(QStringList, copied);
    const QByteArray stale("an old copy");
    platform::File held;
    if (backupIsAFile) {
        QFile blocker(file("Backup"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write(stale);
    } else {
        QVERIFY(QDir().mkdir(file("Backup")));
        QFile old(file("Backup/Notes.dbf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(stale);
        old.close();
        QCOMPARE(held.open(file("Backup/Notes.dbf").toStdString(),
                           platform::kAccessRead | platform::kShareDenyNone),
                 platform::kErrSuccess);
    }
    fillTrash(2, 0);
    f_->installTemplates();
    configure(true, true);
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.NewNoteFromTemplate(1));
    QSignalSpy finished(&main, &app::TFrmNotesMain::shutdownFinished);
    f_->shutdown();

    // Nobody was told, and the shutdown went all the way: clean end, trash emptied.
    QCOMPARE(finished.size(), 1);
    QVERIFY(watch_->messages.empty());
    QVERIFY(f_->config().contains("TerminatedOK=1"));
    QCOMPARE(headerCount(file("Trash.dbf")), 0);
    QCOMPARE(fileBytes(file(backupIsAFile ? "Backup" : "Backup/Notes.dbf")), stale);
    for (const QString& name : copied)
        QCOMPARE(fileBytes(file("Backup/") + name),
                 fileBytes(file("notes.") + name.section(u'.', 1).toLatin1()));
    QVERIFY(!watch_->boxes.empty());
    QCOMPARE(watch_->boxes.front().caption, QStringLiteral("Back Up"));
    QVERIFY(!watch_->boxes.front().box);
}

void HousekeepingTest::emptyTrash_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("emptyTrash");
    QTest::addColumn<bool>("compacted");
    QTest::newRow("live and deleted records") << 4 << 1 << true << true;
    QTest::newRow("only deleted records") << 2 << 2 << true << true;
    QTest::newRow("empty trash left alone") << 0 << 0 << true << false;
    QTest::newRow("setting off") << 3 << 1 << false << false;
}

void HousekeepingTest::emptyTrash() {
    QFETCH(int, records);
    QFETCH(int, deleted);
    QFETCH(bool, emptyTrash);
    QFETCH(bool, compacted);
    fillTrash(records, deleted);
    configure(false, emptyTrash);
    const QByteArray dbf = fileBytes(file("Trash.dbf"));
    const QByteArray dbt = fileBytes(file("Trash.dbt"));
    const QByteArray mdx = fileBytes(file("Trash.mdx"));
    f_->installTemplates();
    f_->start();
    f_->shutdown();
    QVERIFY(watch_->messages.empty());

    if (!compacted) {
        QVERIFY(watch_->boxes.empty());
        QCOMPARE(fileBytes(file("Trash.dbf")), dbf);
        QCOMPARE(fileBytes(file("Trash.dbt")), dbt);
        QCOMPARE(fileBytes(file("Trash.mdx")), mdx);
        return;
    }
    QCOMPARE(headerCount(file("Trash.dbf")), 0);
    QVERIFY(fileBytes(file("Trash.dbf")).size() < dbf.size());
    QVERIFY(fileBytes(file("Trash.dbt")).size() < dbt.size());
    QCOMPARE(watch_->boxes.size(), std::size_t(1));
    const SeenBox& box = watch_->boxes.front();
    QCOMPARE(box.caption, QStringLiteral("Compacting"));
    QCOMPARE(box.status, QStringLiteral("Compacting Trash Bin"));
    QCOMPARE(box.maximum, records);
    QCOMPARE(box.positions, upTo(records - deleted));
    QVERIFY(!box.box);
    // The packed table is sound: it opens, its index agrees, and it takes new records.
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    QCOMPARE(trash.recordCountTotal(), 0);
    addNote(trash, "after");
    QVERIFY(trash.SetOrderToTag("BOARD"));
    QVERIFY(trash.Find("AFTER"));
}

void HousekeepingTest::trashRecordLockedElsewhere_data() {
    QTest::addColumn<bool>("process");
    QTest::addColumn<bool>("letsGo");
    QTest::newRow("another work area holds it") << false << false;
    QTest::newRow("another process holds it") << true << false;
    QTest::newRow("another work area lets go meanwhile") << false << true;
    QTest::newRow("another process lets go meanwhile") << true << true;
}

void HousekeepingTest::trashRecordLockedElsewhere() {
    QFETCH(bool, process);
    QFETCH(bool, letsGo);
    fillTrash(3, 0);
    configure(false, true);
    const std::string trashPath = file("Trash.dbf").toStdString();
    // The first record, where every GoTop lands, is locked by the other side.
    std::unique_ptr<ChildProcess> child;
    TQxDbf* other = nullptr;
    if (process) {
        child = std::make_unique<ChildProcess>([&](const ChildProcess::Report& report) {
            Select(30);
            USE(trashPath + " ALIAS HOLDER");
            GO(1);
            report(RLock() ? 1 : 0);
        });
        QCOMPARE(child->result(), 1u);
    } else {
        other = &f_->view(app::NoteTable::Trash);
        other->Go(1);
        QVERIFY(other->RLock());
    }
    if (letsGo) {
        // The other side ends as soon as one record has gone.
        watch_->onTurn = [&] {
            if (watch_->boxes.empty() || watch_->boxes.back().positions.last() < 1) return;
            if (child) child->finish();
            if (other) other->close();
            watch_->onTurn = nullptr;
        };
    }
    f_->installTemplates();
    f_->start();
    f_->shutdown();
    watch_->onTurn = nullptr;
    if (child) QVERIFY(child->finish());

    QVERIFY(f_->config().contains("TerminatedOK=1"));
    QCOMPARE(watch_->boxes.size(), std::size_t(1));
    QVERIFY(!watch_->boxes.front().box);
    if (letsGo) {
        // Tried again once the holder was gone: everything removed and packed.
        QVERIFY(watch_->messages.empty());
        QCOMPARE(watch_->boxes.front().positions, upTo(3));
        QCOMPARE(headerCount(file("Trash.dbf")), 0);
        return;
    }
    // One message, no pack, and the held note is whole.
    QCOMPARE(watch_->messages.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(watch_->messages[0]).startsWith(QLatin1String(kMessage)));
    QCOMPARE(watch_->boxes.front().positions, upTo(2));
    QCOMPARE(headerCount(file("Trash.dbf")), 3);
    if (other) other->UnLock();
    child.reset();
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    QCOMPARE(AppFixture::column(trash, "DESC"), std::vector<std::string>{"trash 1"});
    trash.GoTop();
    QVERIFY(app::ReadMemo(trash).find(std::string(1500, 'm') + " trash 1") != std::string::npos);
}

void HousekeepingTest::deleteThatDoesNotTake() {
    // A table that refuses every write without refusing a lock: the job must still end.
    fillTrash(2, 0);
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    trash.ReadOnly = true;
    app::EmptyTrashBin(trash);
    QCOMPARE(watch_->messages.size(), std::size_t(1));
    QCOMPARE(watch_->boxes.size(), std::size_t(1));
    QVERIFY(!watch_->boxes.front().box);
    trash.ReadOnly = false;
    QCOMPARE(AppFixture::column(trash, "DESC"), (std::vector<std::string>{"trash 1", "trash 2"}));
}

void HousekeepingTest::damagedTrashDoesNotStopShutdown_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("at");
    QTest::newRow("index nodes overwritten") << "Trash.mdx" << qint64(512);
    QTest::newRow("memo blocks overwritten") << "Trash.dbt" << qint64(0);
    QTest::newRow("records cut off") << "Trash.dbf" << qint64(-1);
}

void HousekeepingTest::damagedTrashDoesNotStopShutdown() {
    QFETCH(QString, file);
    QFETCH(qint64, at);
    fillTrash(3, 1);
    f_->installTemplates();
    configure(true, true);
    app::TFrmNotesMain& main = f_->start();
    QVERIFY(main.QxTrash().active());
    // Damaged while the program runs, behind its back.
    QFile damaged(f_->folder + file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    if (at < 0) {
        QVERIFY(damaged.resize(damaged.size() - 700));
    } else {
        damaged.seek(at);
        damaged.write(QByteArray(4096, '\xEE'));
    }
    damaged.close();
    QSignalSpy finished(&main, &app::TFrmNotesMain::shutdownFinished);
    f_->shutdown();
    QCOMPARE(finished.size(), 1);
    QVERIFY(f_->config().contains("TerminatedOK=1"));
    QVERIFY(QDir(f_->folder + QStringLiteral("Backup")).exists(QStringLiteral("Notes.dbf")));
    for (const SeenBox& box : watch_->boxes) QVERIFY(!box.box);
}

void HousekeepingTest::copyDataFile() {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.dbf"));
    QFile f(from);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray bytes(200'000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    f.write(bytes);
    f.close();
    // A long path is no problem.
    const QString deep = dir.path() + QStringLiteral("/%1").arg(QString(120, u'x')) +
                         QStringLiteral("/%1").arg(QString(150, u'y'));
    QVERIFY(QDir().mkpath(deep));
    const QString to = deep + QStringLiteral("/Notes.dbf");
    QVERIFY(app::CopyDataFile(from, to));
    QFile copy(to);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    QVERIFY(!app::CopyDataFile(dir.filePath(QStringLiteral("missing")), to));
    QVERIFY(!app::CopyDataFile(from, dir.filePath(QStringLiteral("no/such/folder/x"))));
}

void HousekeepingTest::copyDataFileLongPathsAndOtherCase() {
    const QString deep = f_->dir.path() + u'/' + QString(130, u'c') + u'/' + QString(130, u'd');
    QVERIFY(QDir().mkpath(deep + QStringLiteral("/Backup")));
    QByteArray bytes(150'000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 256);
    {
        QFile source(deep + QStringLiteral("/NOTES.DBF"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(bytes);
    }
    const QString to = deep + QStringLiteral("/Backup/Notes.dbf");
    QVERIFY(to.size() > 255);
    // The source is found under the program's spelling; the whole path counts.
    QVERIFY(app::CopyDataFile(deep + QStringLiteral("/notes.dbf"), to));
    QCOMPARE(fileBytes(to), bytes);
    QVERIFY(!app::CopyDataFile(deep + QStringLiteral("/missing.dbf"), to));
    QCOMPARE(fileBytes(to), bytes);

    // A destination that another program has open is neither emptied nor written.
    platform::File reader;
    QCOMPARE(reader.open(to.toStdString(), platform::kAccessRead | platform::kShareDenyNone),
             platform::kErrSuccess);
    QFile smaller(deep + QStringLiteral("/small"));
    QVERIFY(smaller.open(QIODevice::WriteOnly));
    smaller.write("small");
    smaller.close();
    QVERIFY(!app::CopyDataFile(smaller.fileName(), to));
    QCOMPARE(fileBytes(to), bytes);
}

QTEST_MAIN(HousekeepingTest)
#include "housekeeping_test.moc"
