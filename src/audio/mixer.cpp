// The software mixer: every playing sound is resampled through a 4-tap filter, scaled by a
// per-ear gain and summed into 32-bit accumulators, which are saturated to 16-bit stereo.
// Placed sounds are attenuated with distance, panned across the ear axis and delayed per
// ear by their travel time; steering each ear towards its delayed position once per piece
// gives moving sources their Doppler shift.
//
// One plain integer path serves every processor. Positions are checked in 64 bits so that
// no read leaves a sound's samples and its four-sample tail, whatever the steps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/soundformat.h"
#include "shell/pcm.h"

PlayingSound playingsounds[MAXPLAYINGSOUNDS];
int numplayingsounds;
int mixrate = 44100;
float mixrecip = 1.0f / 44100.0f;
FilterTable cubictable;
FilterTable lowpasstable;
float listenerpos[3];
float listenerright[3];

namespace {

int mixchannels = 2;
int mixbytespersample = 2;
int mixframeshift = 2;
int32_t mixbuffer[MIXFRAMES][2];

// Two's-complement wrapping arithmetic on the 32-bit record fields.
int32_t wrapadd(int32_t a, int64_t b) {
    return int32_t(uint32_t(a) + uint32_t(uint64_t(b)));
}
int32_t wrapmul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}

void buildtables() {
    for (int r = 0; r < 32; r++) {
        // Lagrange interpolation through four samples, evaluated between the middle two.
        double x = 1 + r / 32.0;
        for (int i = 0; i < 4; i++) {
            double denominator = 1;
            for (int j = 0; j < 4; j++) {
                if (j != i) denominator *= i - j;
            }
            double w = 32757 / denominator;
            for (int j = 0; j < 4; j++) {
                if (j != i) w *= x - j;
            }
            cubictable[r][i] = int16_t(w);
        }
        // A windowed sinc with its first zeros 4 samples out: a soft smoothing filter.
        double raw[4], sum = 0;
        for (int m = 0; m < 4; m++) {
            double a = (r + 32 - 32 * m) / 32.0 * std::numbers::pi;
            double sinc = a == 0 ? 1 : std::sin(a / 4) / (a / 4);
            raw[m] = sinc * (1 + std::cos(a / 2)) / 2;
            sum += raw[m];
        }
        for (int m = 0; m < 4; m++) lowpasstable[r][m] = int16_t(raw[m] * (32757 / sum));
    }
}

// Mixes n frames of one ear into column c (stride 2) from read position p with step st and
// gain v changing by dv per frame. Reads stay inside s[0 .. len + 3].
void mixear(const int16_t* s, int32_t len, int64_t p, int64_t st, int n, int32_t v, int32_t dv,
            const FilterTable& w, int32_t* c) {
    const int64_t end = int64_t(len) * 1024;
    if (n <= 0 || p + st * n < st || p >= end) return;
    if (p < 0) {  // the frames before the sound reaches this ear
        int64_t k = (st - p - 1) / st;
        p += k * st;
        v = wrapadd(v, k * dv);
        c += 2 * k;
        n -= int(k);
    }
    if (p + st * (n - 1) >= end) n = int((end - p + st - 1) / st);
    for (int f = 0; f < n; f++) {
        const int16_t* x = s + (p >> 10);
        const int16_t* t = w[(p & 1023) >> 5];
        int32_t sum = x[0] * t[0] + x[1] * t[1] + x[2] * t[2] + x[3] * t[3];
        c[2 * f] += ((sum >> 16) * (v >> 16)) >> 15;
        v = wrapadd(v, dv);
        p += st;
    }
}

// One ear of a looping sound: the filter window that straddles the loop end reads the first
// samples of the loop, which are copied into the tail for the time of the call.
void mixlooped(SoundData* sound, int64_t p, int64_t st, int n, int32_t v, int32_t dv,
               const FilterTable& w, int32_t* c) {
    const int32_t len = sound->length;
    const int64_t end = int64_t(len) * 1024;
    const int64_t looplength = int64_t(len - sound->loopstart) * 1024;
    auto wrap = [&](int64_t& q) {
        if (q >= end) q -= ((q - end) / looplength + 1) * looplength;
    };
    wrap(p);
    // Frames before the sound reaches this ear (p < 0) are skipped by mixear.
    int16_t* s = soundsamples(sound);
    // One sample at a time: a loop shorter than the tail repeats into it.
    for (int i = 0; i < SOUND_TAIL; i++) s[len + i] = s[sound->loopstart + i];
    while (n > 0 && p + st * (n - 1) >= end) {
        int m = int((end - p + st - 1) / st);
        mixear(s, len, p, st, m, v, dv, w, c);
        v = wrapadd(v, int64_t(m) * dv);
        c += 2 * m;
        n -= m;
        p += m * st;
        wrap(p);
    }
    mixear(s, len, p, st, n, v, dv, w, c);
    std::fill_n(s + len, SOUND_TAIL, int16_t(0));
}

void removesound(int k) {
    playingsounds[k].sound->usecount--;
    numplayingsounds--;
    if (k != numplayingsounds) playingsounds[k] = playingsounds[numplayingsounds];
}

// How a record's two ears move over a piece: the step of each read position and the
// change of each gain per frame.
struct EarMotion {
    int32_t stepl, stepr;
    int32_t dvl, dvr;
};

// A placed sound's ears step so that each reaches its new delay behind the sound's own
// time by the end of the piece, and their gains slide to the new placement's; an unplaced
// sound steps at its rate with its gains held. A stopping sound fades to silence.
EarMotion earmotion(const PlayingSound& ps, int frames) {
    EarMotion e = {ps.step, ps.step, 0, 0};
    if (ps.flags & SOUND_POSITIONED) {
        const float pos[3] = {ps.x, ps.y, ps.z};
        const Placement place = placesound(pos, ps.volume, ps.step);
        const int32_t target = wrapadd(ps.time, int64_t(wrapmul(ps.step, frames)));
        e.stepl = wrapadd(target, -int64_t(place.delayl) - ps.posl) / frames;
        e.stepr = wrapadd(target, -int64_t(place.delayr) - ps.posr) / frames;
        e.dvl = int32_t((int64_t(place.gainl) - ps.curl) / frames);
        e.dvr = int32_t((int64_t(place.gainr) - ps.curr) / frames);
    }
    if (ps.flags & SOUND_STOPPING) {
        e.dvl = ps.curl / -frames;
        e.dvr = ps.curr / -frames;
    }
    return e;
}

// Adds both ears of the record to the mixing buffer, left and right interleaved.
void mixears(const PlayingSound& ps, const EarMotion& e, int frames) {
    SoundData* sound = ps.sound;
    const FilterTable& w = *ps.filter;
    if (ps.flags & SOUND_LOOP) {
        mixlooped(sound, ps.posl, e.stepl, frames, ps.curl, e.dvl, w, &mixbuffer[0][0]);
        mixlooped(sound, ps.posr, e.stepr, frames, ps.curr, e.dvr, w, &mixbuffer[0][1]);
    } else {
        mixear(soundsamples(sound), sound->length, ps.posl, e.stepl, frames, ps.curl, e.dvl, w, &mixbuffer[0][0]);
        mixear(soundsamples(sound), sound->length, ps.posr, e.stepr, frames, ps.curr, e.dvr, w, &mixbuffer[0][1]);
    }
}

// Moves the record's time, read positions and gains on by the piece.
void advanceears(PlayingSound& ps, const EarMotion& e, int frames) {
    ps.time = wrapadd(ps.time, int64_t(wrapmul(ps.step, frames)));
    ps.posl = wrapadd(ps.posl, int64_t(wrapmul(e.stepl, frames)));
    ps.posr = wrapadd(ps.posr, int64_t(wrapmul(e.stepr, frames)));
    ps.curl = wrapadd(ps.curl, int64_t(wrapmul(e.dvl, frames)));
    ps.curr = wrapadd(ps.curr, int64_t(wrapmul(e.dvr, frames)));
}

// Whether a sound has played out: both ears past its end. A looping sound never does;
// once both ears are past the end it goes back whole loop lengths, keeping their distance.
bool playedout(PlayingSound& ps) {
    const SoundData* sound = ps.sound;
    if (!(ps.flags & SOUND_LOOP)) return (ps.posl >> 10) >= sound->length && (ps.posr >> 10) >= sound->length;
    const int64_t end = int64_t(sound->length) * 1024;
    const int64_t looplength = int64_t(sound->length - sound->loopstart) * 1024;
    if (ps.posl >= end && ps.posr >= end) {
        const int64_t loops = std::min(ps.posl - end, ps.posr - end) / looplength + 1;
        ps.time = wrapadd(ps.time, -loops * looplength);
        ps.posl = int32_t(ps.posl - loops * looplength);
        ps.posr = int32_t(ps.posr - loops * looplength);
    }
    return false;
}

void mixrecord(int k, int frames) {
    PlayingSound& ps = playingsounds[k];
    if (ps.flags & SOUND_FOLLOW) {
        ps.x = ps.follow[0];
        ps.y = ps.follow[1];
        ps.z = ps.follow[2];
    }
    const EarMotion e = earmotion(ps, frames);
    mixears(ps, e, frames);
    advanceears(ps, e, frames);
    if (playedout(ps) || (ps.flags & SOUND_STOPPING)) removesound(k);
}

void mixpiece(uint8_t* out, int bytes) {
    bool stereo16 = mixchannels == 2 && mixbytespersample == 2;
    int frames = bytes >> mixframeshift;
    if (numplayingsounds == 0 || !stereo16 || frames == 0) {
        std::memset(out, pcmsilence(mixbytespersample), size_t(bytes));
        return;
    }
    std::memset(mixbuffer, 0, size_t(frames) * sizeof mixbuffer[0]);
    for (int k = numplayingsounds - 1; k >= 0; k--) mixrecord(k, frames);
    for (int f = 0; f < frames; f++, out += 4) {
        for (int e = 0; e < 2; e++) {
            int32_t v = std::clamp(mixbuffer[f][e], -32768, 32767);
            out[2 * e] = uint8_t(v);
            out[2 * e + 1] = uint8_t(v >> 8);
        }
    }
    std::memset(out, 0, size_t(bytes - frames * 4));
}

}  // namespace

void mixerinit(int rate, int channels, int bytespersample) {
    mixrate = rate;
    mixchannels = channels;
    mixbytespersample = bytespersample;
    mixframeshift = pcmframeshift(channels, bytespersample);
    mixrecip = 1.0f / float(rate);
    buildtables();
}

void setlistener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy,
                 float uz) {
    listenerpos[0] = px;
    listenerpos[1] = py;
    listenerpos[2] = pz;
    float up = std::sqrt(ux * ux + uy * uy + uz * uz);
    listenerright[0] = (uy * fz - uz * fy) / up;
    listenerright[1] = (uz * fx - ux * fz) / up;
    listenerright[2] = (ux * fy - uy * fx) / up;
}

Placement placesound(const float pos[3], int32_t volume, int32_t step) {
    float dx = pos[0] - listenerpos[0];
    float dy = pos[1] - listenerpos[1];
    float dz = pos[2] - listenerpos[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float side = dx * listenerright[0] + dy * listenerright[1] + dz * listenerright[2];
    float distance = 32, gain = float(volume);
    if (d2 > 1024) {  // inverse-distance attenuation beyond 32 units
        distance = std::sqrt(d2);
        gain = float(volume) * 32 / distance;
    }
    float q = side / distance;
    Placement place;
    place.gainl = truncint(std::max(0.0f, 1 - std::max(0.0f, q / 2)) * gain);
    place.gainr = truncint(std::max(0.0f, 1 + std::min(0.0f, q / 2)) * gain);
    // Travel time: 4096 units a second, 16/65536 s per unit, plus the interaural part 4q.
    float beyond = distance - 32, across = 4 * q;
    int64_t rate = wrapmul(step, mixrate);
    place.delayl = int32_t((truncint(std::max(0.0f, beyond + across) * 16) * rate) >> 16);
    place.delayr = int32_t((truncint(std::max(0.0f, beyond - across) * 16) * rate) >> 16);
    return place;
}

void mixsounds(void* out, int bytes) {
    auto* dest = static_cast<uint8_t*>(out);
    while (bytes > 0) {
        int piece = std::min(bytes, MIXFRAMES * 4);
        mixpiece(dest, piece);
        dest += piece;
        bytes -= piece;
    }
}

void changesound(const float* key, intptr_t op) {
    for (int k = numplayingsounds - 1; k >= 0; k--) {
        PlayingSound& ps = playingsounds[k];
        if (key && ps.follow != key) continue;
        if (op == SOUND_SETLOWPASS) {
            ps.flags |= SOUND_LOWPASS;
            ps.filter = &lowpasstable;
        } else if (op == SOUND_SETCUBIC) {
            ps.flags &= ~SOUND_LOWPASS;
            ps.filter = &cubictable;
        } else {
            ps.follow = reinterpret_cast<const float*>(op);
            if (op == 0 || op == SOUND_STOP) ps.flags &= ~SOUND_FOLLOW;
            if (op == SOUND_STOP) ps.flags |= SOUND_STOPPING;
        }
    }
}
