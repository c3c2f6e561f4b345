#include "ui/services/sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using qx::ui::PlaySoundAsync;
using qx::ui::PlaySoundSync;

namespace {

void appendLE(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit PCM wave of `ms` milliseconds of a quiet tone at 8 kHz.
QByteArray wave(int ms) {
    const quint32 samples = 8 * static_cast<quint32>(ms);
    QByteArray data;
    for (quint32 i = 0; i < samples; ++i) appendLE(data, (i % 16 < 8) ? 500 : quint16(-500), 2);
    QByteArray out("RIFF");
    appendLE(out, 36 + data.size(), 4);
    out += "WAVEfmt ";
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);      // PCM
    appendLE(out, 1, 2);      // mono
    appendLE(out, 8000, 4);   // samples a second
    appendLE(out, 16000, 4);  // bytes a second
    appendLE(out, 2, 2);      // block size
    appendLE(out, 16, 2);     // bits a sample
    out += "data";
    appendLE(out, data.size(), 4);
    return out + data;
}

int liveEffects() {
    return static_cast<int>(QCoreApplication::instance()->findChildren<QSoundEffect*>().size());
}

}  // namespace

class SoundTest : public QObject {
    Q_OBJECT

  private:
    QString file(const char* name, const QByteArray& contents) {
        const QString path = dir_->filePath(QString::fromLatin1(name));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size()) return {};
        return path;
    }

    std::unique_ptr<QTemporaryDir> dir_;

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        qx::ui::SetSoundsMuted(false);
    }
    void cleanup() {
        QTRY_COMPARE_WITH_TIMEOUT(liveEffects(), 0, 10000);
        dir_.reset();
    }

    // Nothing to play: back at once, whatever the timeout.
    void nothingToPlay_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("empty path") << "empty";
        QTest::newRow("folder") << "folder";
        QTest::newRow("empty file") << "zero";
        QTest::newRow("text file") << "text";
        QTest::newRow("wave header only") << "header";
        QTest::newRow("RIFF but not WAVE") << "avi";
    }
    void nothingToPlay() {
        QFETCH(QString, kind);
        QString path;
        if (kind == "missing") path = dir_->filePath(QStringLiteral("Reminder.wav"));
        if (kind == "folder") path = dir_->path();
        if (kind == "zero") path = file("zero.wav", {});
        if (kind == "text") path = file("text.wav", "not a sound at all, just some text");
        if (kind == "header") path = file("header.wav", wave(100).left(12));
        if (kind == "avi") path = file("avi.wav", "RIFF\x10\0\0\0AVI LIST");
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundSync(path, 20000);
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        PlaySoundAsync(path);
        QCOMPARE(liveEffects(), 0);
    }

    // With or without an audio device, a short sound comes back well within its timeout.
    void shortSoundReturns() {
        const QString path = file("Expand.wav", wave(80));
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundSync(path, 3000);
        QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void longSoundIsCutAtTheTimeout() {
        const QString path = file("Long.wav", wave(10000));
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundSync(path, 400);
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void timeoutOfZeroPlaysNothing() {
        const QString path = file("Expand.wav", wave(80));
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundSync(path, 0);
        QVERIFY(elapsed.elapsed() < 500);
    }

    void mutedPlaysNothing() {
        const QString path = file("Reminder.wav", wave(2000));
        qx::ui::SetSoundsMuted(true);
        QVERIFY(qx::ui::SoundsMuted());
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundSync(path, 5000);
        PlaySoundAsync(path);
        QVERIFY(elapsed.elapsed() < 500);
        QCOMPARE(liveEffects(), 0);
        qx::ui::SetSoundsMuted(false);
        QVERIFY(!qx::ui::SoundsMuted());
    }

    // The caller goes on at once; the player goes away once the sound is over (cleanup waits
    // for that).
    void asyncReturnsAtOnce() {
        const QString path = file("Collapse.wav", wave(80));
        QElapsedTimer elapsed;
        elapsed.start();
        PlaySoundAsync(path);
        QVERIFY(elapsed.elapsed() < 500);
    }

    // The event loop turns while a sound plays: timers fire.
    void eventsRunWhileWaiting() {
        if (QMediaDevices::audioOutputs().isEmpty()) QSKIP("no audio device: nothing is played");
        const QString path = file("Long.wav", wave(10000));
        bool fired = false;
        QTimer::singleShot(50, [&fired] { fired = true; });
        PlaySoundSync(path, 300);
        QCoreApplication::processEvents();
        QVERIFY(fired);
    }
};

QTEST_GUILESS_MAIN(SoundTest)
#include "sound_test.moc"
