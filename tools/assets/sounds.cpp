// The game's four sounds, synthesised here and encoded with our FLAC encoder: mono,
// 44100 Hz, 16-bit, each well under a second.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets.h"
#include "flacencoder.h"

namespace {

constexpr int RATE = 44100;
constexpr double TAU = 2 * std::numbers::pi;

// Deterministic white noise in [-1, 1).
class Noise {
public:
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 23) - 1;
    }

private:
    uint32_t state = 12345;
};

// Attack-then-exponential-decay envelope at time t (seconds).
double envelope(double t, double attack, double decay) {
    return t < attack ? t / attack : std::exp(-(t - attack) / decay);
}

// seconds of samples, each sample(t) at time t in seconds, in order.
template <class Sample>
std::vector<double> render(double seconds, Sample sample) {
    std::vector<double> out(size_t(RATE * seconds));
    for (size_t i = 0; i < out.size(); i++) out[i] = sample(double(i) / RATE);
    return out;
}

// A crow's caw: a buzzy, rough tone whose pitch bends down, with breath noise, driven
// into soft clipping and through a throat-like lowpass, twice.
std::vector<double> crow() {
    Noise noise;
    double phase = 0, breath = 0, throat = 0;
    return render(0.62, [&](double t) {
        double caw = t < 0.27 ? t : t - 0.32;  // two calls
        if (caw < 0) return 0.0;
        double shape = std::sin(std::numbers::pi * std::min(caw / 0.27, 1.0));
        double pitch = 620 - 260 * caw / 0.27 + 40 * std::sin(TAU * 31 * t);  // falling, rough
        phase += pitch / RATE;
        double saw = 2 * (phase - std::floor(phase)) - 1;
        breath += 0.3 * (noise.next() - breath);
        double voice = saw + 0.5 * std::sin(TAU * 2 * phase) + 0.6 * breath;
        throat += 0.3 * (std::tanh(3 * voice) - throat);
        return throat * shape * 0.8;
    });
}

// A shot: a sharp noise crack over a falling low thump.
std::vector<double> weapon() {
    Noise noise;
    double phase = 0, smooth = 0;
    return render(0.35, [&](double t) {
        smooth += 0.5 * (noise.next() - smooth);
        double crack = smooth * envelope(t, 0.002, 0.04);
        phase += (140 * std::exp(-t / 0.06) + 45) / RATE;
        double thump = std::sin(TAU * phase) * envelope(t, 0.004, 0.09);
        return std::clamp(0.8 * crack + 0.7 * thump, -1.0, 1.0);
    });
}

// A bright chime: two bell-like notes a fourth apart, each with inharmonic partials.
std::vector<double> pickup() {
    const double notes[2][2] = {{0.0, 1318.5}, {0.07, 1760.0}};             // start, frequency
    const double partials[3][2] = {{1.0, 1.0}, {2.76, 0.35}, {5.4, 0.15}};  // ratio, level
    return render(0.55, [&](double t) {
        double v = 0;
        for (const auto& note : notes) {
            double u = t - note[0];
            if (u < 0) continue;
            for (const auto& p : partials) v += p[1] * std::sin(TAU * note[1] * p[0] * u) * envelope(u, 0.003, 0.15 / p[0]);
        }
        return 0.45 * v;
    });
}

// Passing a gate: an electric buzz that swells and fades, chopped into "sz" pulses of
// hissing noise.
std::vector<double> szszsz() {
    Noise noise;
    double phase = 0, previous = 0;
    return render(0.7, [&](double t) {
        double swell = std::sin(std::numbers::pi * t / 0.7);
        phase += (95 + 30 * t) / RATE;
        double buzz = 2 * (phase - std::floor(phase)) - 1;
        double n = noise.next();
        double hiss = n - previous;  // high-passed noise
        previous = n;
        double pulse = std::pow(std::max(0.0, std::sin(TAU * 11 * t)), 2);
        return std::clamp(swell * (0.35 * buzz + 0.55 * hiss * pulse), -1.0, 1.0);
    });
}

std::vector<uint8_t> encode(const std::vector<double>& signal) {
    std::vector<int32_t> samples(signal.size());
    for (size_t i = 0; i < signal.size(); i++) samples[i] = int32_t(std::lrint(std::clamp(signal[i], -1.0, 1.0) * 32767));
    return flacencode(samples, 1, 16, RATE);
}

}  // namespace

void assetsounds(std::vector<AssetMember>& members) {
    members.push_back({"crow.flac", encode(crow())});
    members.push_back({"weapon.flac", encode(weapon())});
    members.push_back({"pickup.flac", encode(pickup())});
    members.push_back({"szszsz.flac", encode(szszsz())});
}
