// Writes the program's own sounds, synthesized: the ship's bells struck one to eight
// times and the alarm's big bell. 44.1 kHz, 16-bit mono WAV.
//
// A bell is a sum of inharmonic partials, each a slightly detuned pair (the beating of
// a real bell's split modes), struck with a short burst of noise; the high partials die
// away fast, the hum and prime linger. On ships the strokes come in pairs: ding-ding,
// pause, ding-ding, and an odd count ends with a single stroke.
//
// usage: make_sounds OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

struct Partial {
    double ratio;     // to the bell's base frequency
    double amplitude;
    double decay;     // seconds to fall to 1/e
};

// Ratios of a bell's partials (hum, prime, tierce, quint, nominal and above).
const std::vector<Partial> ShipsBell = {
    {0.50, 0.25, 3.0}, {1.00, 0.55, 2.6}, {1.19, 0.45, 2.0}, {1.51, 0.20, 1.4}, {2.00, 1.00, 2.2},
    {2.51, 0.35, 0.9}, {2.66, 0.30, 0.8}, {3.01, 0.25, 0.6}, {4.17, 0.15, 0.35}, {5.43, 0.10, 0.22},
};
const std::vector<Partial> BigBell = {
    {0.50, 0.60, 7.0}, {1.00, 0.70, 5.0}, {1.19, 0.55, 4.0}, {1.51, 0.25, 2.5}, {2.00, 1.00, 3.5},
    {2.51, 0.30, 1.6}, {2.66, 0.30, 1.4}, {3.01, 0.20, 1.0}, {4.17, 0.12, 0.6}, {5.43, 0.08, 0.4},
};

constexpr double ShipsBellBase = 700.0; // nominal at 1400 Hz: a small, bright bell
constexpr double BigBellBase = 196.0;   // nominal at 392 Hz
constexpr double Detune = 0.35;         // Hz between the two modes of a partial
constexpr double AttackSeconds = 0.0015;
constexpr double StrikeNoiseSeconds = 0.006;

// One stroke of a bell added into `out` from `start` on, ringing to the end of `out`.
// With `looped` set, `out` is one period of a steady ringing: the stroke recurs every
// out.size() samples, and what all its earlier recurrences still ring is added too (a
// geometric series per mode), so the end of `out` runs on into its start.
void Strike(std::vector<double>& out, long start, const std::vector<Partial>& bell, double base, double strength,
            bool looped, std::mt19937& noise)
{
    using Complex = std::complex<double>;
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    const long size = long(out.size());
    const long n = looped ? size : size - start;
    const double period = double(size) / Rate;
    struct Mode {
        Complex rate;   // decay and turning, per second
        Complex echoes; // the sum of all earlier recurrences, relative to this one
        double amplitude;
        double phase;
    };
    std::vector<Mode> modes;
    for (const Partial& p : bell) {
        for (int split = 0; split < 2; ++split) {
            const double f = base * p.ratio + split * Detune;
            const Complex rate(-1.0 / p.decay, 2 * Pi * f);
            const Complex q = std::exp(rate * period);
            modes.push_back({rate, looped ? q / (1.0 - q) : Complex(0.0), 0.5 * p.amplitude, split * 0.7});
        }
    }
    double lowpassed = 0.0;
    for (long i = 0; i < n; ++i) {
        const double t = double(i) / Rate;
        double now = 0.0, earlier = 0.0;
        for (const Mode& m : modes) {
            const Complex z = m.amplitude * std::exp(m.rate * t + Complex(0.0, m.phase));
            now += z.imag();
            earlier += (z * m.echoes).imag();
        }
        double v = now * std::min(1.0, t / AttackSeconds) + earlier;
        if (t < StrikeNoiseSeconds) { // the clapper's knock
            lowpassed += 0.3 * (white(noise) - lowpassed);
            v += 0.6 * lowpassed * (1.0 - t / StrikeNoiseSeconds);
        }
        out[size_t((start + i) % size)] += strength * v;
    }
}

void Normalize(std::vector<double>& samples, double peak)
{
    double highest = 1e-9;
    for (double s : samples)
        highest = std::max(highest, std::abs(s));
    for (double& s : samples)
        s *= peak / highest;
}

void FadeOut(std::vector<double>& samples, double seconds)
{
    const size_t n = std::min(samples.size(), size_t(seconds * Rate));
    for (size_t i = 0; i < n; ++i)
        samples[samples.size() - 1 - i] *= double(i) / double(n);
}

bool WriteWav(const std::string& path, const std::vector<double>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [f](std::uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f); };
    auto u16 = [f](std::uint16_t v) { std::fputc(v & 0xFF, f); std::fputc(v >> 8, f); };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::fputs("RIFF", f);
    u32(36 + dataBytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(Rate);
    u32(Rate * 2); // bytes per second
    u16(2);        // bytes per frame
    u16(16);       // bits per sample
    std::fputs("data", f);
    u32(dataBytes);
    for (double s : samples)
        u16(std::uint16_t(std::int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0))));
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

// Strokes of the ship's bell: in pairs, a lone stroke last for an odd count.
std::vector<double> ShipsBells(int strokes, std::mt19937& noise)
{
    constexpr double WithinPair = 0.42;
    constexpr double BetweenPairs = 1.05;
    constexpr double Ringing = 3.8;
    std::vector<double> starts;
    double t = 0.02;
    for (int i = 0; i < strokes; ++i) {
        starts.push_back(t);
        t += (i % 2 == 0) ? WithinPair : BetweenPairs;
    }
    std::vector<double> out(size_t((starts.back() + Ringing) * Rate), 0.0);
    for (size_t i = 0; i < starts.size(); ++i) {
        const double strength = (i % 2 == 0) ? 1.0 : 0.88; // the return stroke is lighter
        Strike(out, long(starts[i] * Rate), ShipsBell, ShipsBellBase, strength, false, noise);
    }
    FadeOut(out, 0.4);
    Normalize(out, 0.8);
    return out;
}

// The alarm: a big bell rung steadily, made as one period of a steady ringing so that
// its end runs on into its start when it is played over and over.
std::vector<double> AlarmBell(std::mt19937& noise)
{
    constexpr int StrokesPerLoop = 4;
    constexpr double Period = 1.5;
    std::vector<double> out(size_t(StrokesPerLoop * Period * Rate), 0.0);
    const double strengths[StrokesPerLoop] = {1.0, 0.9, 0.96, 0.86};
    for (int k = 0; k < StrokesPerLoop; ++k) {
        std::mt19937 same = noise; // one clapper: the same knock every time
        Strike(out, long(k * Period * Rate), BigBell, BigBellBase, strengths[k], true, same);
    }
    Normalize(out, 0.8);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::mt19937 noise(1852); // fixed, so every build writes the same files
    struct { const char* name; int strokes; } bells[] = {
        {"onebell.wav", 1}, {"twobells.wav", 2}, {"fourbells.wav", 4}, {"sixbells.wav", 6}, {"eightbells.wav", 8}};
    for (const auto& bell : bells) {
        if (!WriteWav(folder + bell.name, ShipsBells(bell.strokes, noise))) {
            std::perror(bell.name);
            return 1;
        }
    }
    if (!WriteWav(folder + "BigBellALARM.wav", AlarmBell(noise))) {
        std::perror("BigBellALARM.wav");
        return 1;
    }
    return 0;
}
