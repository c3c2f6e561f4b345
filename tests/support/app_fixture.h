// The program on real tables in a fresh data folder: a controller made the way main() makes it
// (without a tray, as on a desktop that has none), user-interface hooks that record what a user
// would have been shown, no sounds, and a component of the test's own on each table to look at
// what the program wrote.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_start.h"
#include "app/note_window.h"
#include "app/notes_main.h"
#include "app/store/note_store.h"
#include "engine/error.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/ui_hooks.h"
#include "support/recording_ui.h"
#include "ui/services/sound.h"

namespace qx::test {

// A text field's value without the blanks that pad it to its width.
inline std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class AppFixture {
public:
    AppFixture() {
        static const bool started = (app::StartEngine(QLocale(QLocale::English, QLocale::UnitedStates)), true);
        (void)started;
        ResetEngine();
        ResetIndexEngine();
        ResetSemaphores();
        DisableErrorReporting();
        platform::setUiHooks(&ui);
        ui::SetSoundsMuted(true);
        folder = dir.path() + u'/';
    }
    ~AppFixture() {
        main.reset();
        views.clear();
        ResetEngine();
        ResetSemaphores();
        platform::setUiHooks(nullptr);
    }

    std::string path(const char* name) const { return (folder + QLatin1String(name)).toStdString(); }
    bool exists(const char* name) const { return QFile::exists(folder + QLatin1String(name)); }

    // The ten templates the installation ships.
    void installTemplates() {
        for (const char* name : {"defaults.dbf", "defaults.dbt", "defaults.mdx"})
            QVERIFY(QFile::copy(QStringLiteral(QX_DATA_DIR "/") + QLatin1String(name),
                                folder + QLatin1String(name)));
    }
    void writeConfig(const QByteArray& text) {
        QFile f(folder + QStringLiteral("config.cfg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray config() const {
        QFile f(folder + QStringLiteral("config.cfg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Starts the program; with `initialize` the 250 ms step runs at once.
    app::TFrmNotesMain& start(bool initialize = true) {
        main = std::make_unique<app::TFrmNotesMain>(folder, false);
        if (initialize) main->Initialize();
        return *main;
    }
    // Ends the program through its shutdown sequence.
    void shutdown() {
        main->Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
    }
    // Frees closed windows, as the event loop would.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The files of the data folder (not its subfolders), to be put back by restoreFolder.
    using FolderSnapshot = std::map<QString, QByteArray>;
    FolderSnapshot snapshotFolder() const {
        FolderSnapshot files;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder + name);
            if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
        }
        return files;
    }
    // The data folder emptied, subfolders and all, and the snapshot's files written back.
    void restoreFolder(const FolderSnapshot& files) const {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const auto& [name, bytes] : files) {
            QFile file(folder + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
    }

    // A component of the test's own on one of the tables, opened the way the program opens it.
    TQxDbf& view(app::NoteTable table) {
        auto t = std::make_unique<TQxDbf>();
        app::ConfigureNoteTable(*t, table, folder.toStdString());
        t->name = "TestView" + std::to_string(views.size() + 1);
        t->open();
        t->SetIndexTo("");
        views.push_back(std::move(t));
        return *views.back();
    }
    // The live records of a table, in record order, as (record number, DESC) and a field.
    static std::vector<std::string> column(TQxDbf& t, const char* field) {
        std::vector<std::string> out;
        t.SetOrderTo(0);
        for (t.GoTop(); !t.AtEof(); t.Skip(1)) {
            std::string value = t.GetField(field);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
            out.push_back(value);
        }
        return out;
    }

    QTemporaryDir dir;
    QString folder;
    RecordingUi ui;
    std::unique_ptr<app::TFrmNotesMain> main;
    std::vector<std::unique_ptr<TQxDbf>> views;
};

}  // namespace qx::test
