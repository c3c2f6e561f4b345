// The program's sounds: the reminder, and the collapse and expand of a note. Sounds are a
// courtesy: a missing or damaged file, a machine without an audio device or a sound that never
// reports its end all pass in silence, and nothing waits for a sound longer than its timeout.
#pragma once

#include <QString>

namespace qx::ui {

// Plays a wave file and returns when it has ended, running the event loop meanwhile (so windows
// keep painting and timers keep firing), or after `timeoutMs` at the latest.
void PlaySoundSync(const QString& path, int timeoutMs = 5000);

// Starts a wave file and returns at once; the player lives until the sound ends.
void PlaySoundAsync(const QString& path);

// Switches every sound off (tests, machines where sounds are unwanted) or on again.
void SetSoundsMuted(bool muted);
bool SoundsMuted();

}  // namespace qx::ui
