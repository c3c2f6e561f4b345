#include "ui/services/sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <atomic>

namespace qx::ui {

namespace {

std::atomic<bool> muted{false};

// The longest an asynchronous sound may keep its player: a sound that never reports its end
// must not keep one alive for the rest of the run.
constexpr int kAsyncLifetimeMs = 60000;

// Whether playing `path` is worth trying: sounds on, an event loop to play in, a device to play
// on, and a readable file that starts like a wave file. The header test saves the player's
// asynchronous decoding a trip for anything that is plainly no sound.
bool playable(const QString& path) {
    if (muted.load() || path.isEmpty() || !QCoreApplication::instance()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = file.read(12);
    if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return false;
    return !QMediaDevices::audioOutputs().isEmpty();
}

// Starts `effect` once its file is loaded and calls `done` once it has played to its end or
// failed to load. Playing is started only from Ready: what play() does while the file is still
// loading differs between Qt's audio back ends.
template <typename Done>
void playThen(QSoundEffect* effect, QObject* context, Done done) {
    auto startWhenReady = [effect, done] {
        if (effect->status() == QSoundEffect::Error) done();
        if (effect->status() == QSoundEffect::Ready && !effect->isPlaying()) effect->play();
    };
    QObject::connect(effect, &QSoundEffect::statusChanged, context, startWhenReady);
    QObject::connect(effect, &QSoundEffect::playingChanged, context, [effect, done] {
        if (!effect->isPlaying()) done();
    });
}

}  // namespace

void PlaySoundSync(const QString& path, int timeoutMs) {
    if (timeoutMs <= 0 || !playable(path)) return;
    QEventLoop loop;
    QSoundEffect effect;
    bool finished = false;
    playThen(&effect, &loop, [&loop, &finished] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    effect.setSource(QUrl::fromLocalFile(path));
    // A file loaded before may be ready at once, without a status change.
    if (effect.status() == QSoundEffect::Ready) effect.play();
    if (!finished) loop.exec();
    effect.stop();
}

void PlaySoundAsync(const QString& path) {
    if (!playable(path)) return;
    auto* effect = new QSoundEffect(QCoreApplication::instance());
    playThen(effect, effect, [effect] { effect->deleteLater(); });
    QTimer::singleShot(kAsyncLifetimeMs, effect, &QObject::deleteLater);
    effect->setSource(QUrl::fromLocalFile(path));
    if (effect->status() == QSoundEffect::Ready) effect->play();
}

void SetSoundsMuted(bool on) {
    muted.store(on);
}

bool SoundsMuted() {
    return muted.load();
}

}  // namespace qx::ui
