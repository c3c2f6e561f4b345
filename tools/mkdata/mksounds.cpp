// mksounds: writes the program's sounds into a folder, as 16-bit PCM mono WAV files at 44.1 kHz.
//
// usage: mksounds FOLDER
//
//   Reminder.wav  a chime of three falling bell tones (G5, E5, C5), 1.3 s, played when a reminder
//                 comes due
//   Collapse.wav  a falling sweep, 1400 Hz to 500 Hz in 120 ms, when a note rolls up to its caption
//   Expand.wav    the same sweep rising, when it unrolls
//
// Every sound starts and ends at silence: a short raised-cosine fade at both ends keeps the
// speaker from clicking. The samples are computed, never drawn at random, so the files have the
// same bytes on every build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Signal = std::vector<double>;

std::size_t samples(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * kRate));
}

// 0 at the first sample of the fade, 1 after `length` samples, along half a cosine.
double rise(std::size_t n, std::size_t length) {
    if (n >= length) return 1;
    return 0.5 -
           0.5 * std::cos(std::numbers::pi * static_cast<double>(n) / static_cast<double>(length));
}

// Fades in over the first `in` samples and out over the last `out`, the last sample silent.
void fadeEnds(Signal& s, std::size_t in, std::size_t out) {
    for (std::size_t n = 0; n < s.size(); ++n) {
        const std::size_t left = s.size() - 1 - n;  // samples after this one
        s[n] *= rise(n, in) * rise(left, out);
    }
}

// Scales the signal so that its loudest sample is `peak` of full scale.
void normalize(Signal& s, double peak) {
    double max = 0;
    for (double v : s) max = std::max(max, std::abs(v));
    if (max > 0)
        for (double& v : s) v *= peak / max;
}

// A struck bell at `start` seconds: the fundamental and two overtones, each dying away, the
// higher ones sooner.
void addBell(Signal& s, double frequency, double start) {
    struct Partial {
        double ratio, amplitude, decay;  // decay: seconds to fall to 1/e
    };
    static constexpr Partial kPartials[] = {{1.0, 1.0, 0.45}, {2.0, 0.30, 0.22}, {3.0, 0.10, 0.12}};
    const std::size_t first = samples(start);
    const std::size_t attack = samples(0.006);
    for (std::size_t n = first; n < s.size(); ++n) {
        const double t = static_cast<double>(n - first) / kRate;
        double v = 0;
        for (const Partial& p : kPartials)
            v += p.amplitude * std::exp(-t / p.decay) * std::sin(kTwoPi * p.ratio * frequency * t);
        s[n] += v * rise(n - first, attack);
    }
}

Signal reminder() {
    Signal s(samples(1.3), 0.0);
    addBell(s, 783.99, 0.0);   // G5
    addBell(s, 659.26, 0.22);  // E5
    addBell(s, 523.25, 0.44);  // C5
    fadeEnds(s, 1, samples(0.15));
    normalize(s, 0.6);
    return s;
}

// A tone gliding from `from` to `to` Hz at an even pace in pitch, with a soft second harmonic.
Signal sweep(double from, double to) {
    Signal s(samples(0.12), 0.0);
    double phase = 0;
    for (std::size_t n = 0; n < s.size(); ++n) {
        s[n] = std::sin(phase) + 0.15 * std::sin(2 * phase);
        const double frequency =
            from * std::pow(to / from, static_cast<double>(n) / static_cast<double>(s.size() - 1));
        phase = std::fmod(phase + kTwoPi * frequency / kRate, kTwoPi);
    }
    fadeEnds(s, samples(0.004), samples(0.03));
    normalize(s, 0.45);
    return s;
}

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The RIFF/WAVE file: a "fmt " chunk for PCM, 1 channel, 16 bits, then the "data" chunk.
bool writeWav(const std::string& path, const Signal& s) {
    std::string data;
    for (double v : s) {
        const long sample = std::lround(std::clamp(v, -1.0, 1.0) * 32767);
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)));
    }
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(36 + data.size()));
    file += "WAVEfmt ";
    put32(file, 16);
    put16(file, 1);  // PCM
    put16(file, 1);  // mono
    put32(file, kRate);
    put32(file, kRate * 2);  // bytes per second
    put16(file, 2);          // bytes per frame
    put16(file, 16);         // bits per sample
    file += "data";
    put32(file, static_cast<std::uint32_t>(data.size()));
    file += data;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksounds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        Signal signal;
    } sounds[] = {
        {"Reminder.wav", reminder()},
        {"Collapse.wav", sweep(1400, 500)},
        {"Expand.wav", sweep(500, 1400)},
    };
    for (const auto& sound : sounds) {
        const std::string path = folder + "/" + sound.name;
        if (!writeWav(path, sound.signal)) {
            std::fprintf(stderr, "mksounds: %s cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
