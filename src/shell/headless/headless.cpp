// The headless devices: a memory frame, a virtual sound device, scripted input.
#include "shell/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "shell/memoryring.h"
#include "shell/pcm.h"
#include "shell/shots.h"

namespace {

// Set only once the script has loaded; startwav and finishwav read the WAV path from here.
ShellOptions options;
std::vector<ScriptEvent> script;
// Index of the first script event not yet posted. The script is sorted by frame, so it only moves
// forward during a run.
size_t nextevent;

// Display.
std::vector<uint32_t> frame;
// The size frame was allocated for. Locking reports this size, not screenwidth and screenheight,
// which may have changed since.
int framewidth, frameheight;

// Sound: every live ring and how many frames of it the device has played. The first ring
// created is the one written to the WAV file.
struct PlayingRing {
    SoundRing* ring;
    double start;  // elapsedtime when it began to play; < 0 while stopped
    int64_t played;
};
std::vector<PlayingRing> rings;
// Stays set after its ring is destroyed, so a later ring does not reopen the file and overwrite
// the recording; closing the sound clears it.
SoundRing* recorded;
FILE* wavfile;
uint32_t wavbytes;

double now() {
    double t;
    elapsedtime(&t);
    return t;
}

int headlessopendisplay() {
    // The product is taken in 64 bits so that large sizes cannot overflow before the test. The
    // limit of 1 << 26 pixels is 256 MB at 4 bytes each.
    if (screenwidth <= 0 || screenheight <= 0 || static_cast<int64_t>(screenwidth) * screenheight > (1 << 26)) {
        failoutput("cannot make a " + std::to_string(screenwidth) + " x " + std::to_string(screenheight) + " frame");
        return 0;
    }
    framewidth = screenwidth;
    frameheight = screenheight;
    frame.assign(static_cast<size_t>(framewidth) * frameheight, 0);
    return 1;
}

void headlessclosedisplay() {
    frame.clear();
    frame.shrink_to_fit();
}

// The pointer is good until the display is opened again or closed, since both may reallocate or
// free the frame.
int headlesslockframe(FrameTarget* target) {
    *target = {frame.data(), framewidth * 4, framewidth, frameheight};
    return 1;
}

void headlessunlockframe() {}

// The frame stays in memory; the shell core saves the shots from it.
void headlessshowframe() {}

// WAV fields are little-endian, so the low byte goes first whatever the host's order: 16 in 4
// bytes is written as 16, 0, 0, 0.
void putle(uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) std::fputc(static_cast<int>((v >> (8 * i)) & 255), wavfile);
}

// Writes the 44-byte header with both size fields zero, as the length is not known yet; finishwav
// fills them in. When the file cannot be opened, recorded stays null and the next ring created
// tries again.
void startwav(SoundRing* ring) {
    wavfile = std::fopen(options.wav.c_str(), "wb");
    if (!wavfile) {
        failoutput("cannot write the sound file '" + options.wav + "'");
        return;
    }
    int rate, channels, bytespersample;
    memoryringformat(ring, &rate, &channels, &bytespersample);
    // The literal contains zero bytes, so its length is given explicitly.
    std::fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, wavfile);
    putle(16, 4);
    putle(1, 2);  // PCM
    putle(static_cast<uint32_t>(channels), 2);
    putle(static_cast<uint32_t>(rate), 4);
    const int framebytes = pcmframebytes(channels, bytespersample);
    // Bytes per second: 22050 frames of 2 channels at 2 bytes make 22050 * 4 = 88200.
    putle(static_cast<uint32_t>(rate * framebytes), 4);
    putle(static_cast<uint32_t>(framebytes), 2);
    putle(static_cast<uint32_t>(8 * bytespersample), 2);
    std::fwrite("data\0\0\0\0", 1, 8, wavfile);
    wavbytes = 0;
    recorded = ring;
}

// Does nothing without an open file, so closing the sound after the recorded ring was destroyed is
// harmless.
void finishwav() {
    if (!wavfile) return;
    if (wavbytes & 1) std::fputc(0, wavfile);  // chunks are padded to an even length
    std::fseek(wavfile, 4, SEEK_SET);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. With 5 data bytes it is
    // 36 + 5 + 1 = 42, while the data size at offset 40 stays 5, without the padding.
    putle(36 + wavbytes + (wavbytes & 1), 4);
    std::fseek(wavfile, 40, SEEK_SET);
    putle(wavbytes, 4);
    // The stream's error flag keeps any write that failed on the way (a full disk).
    const bool written = !std::ferror(wavfile);
    if (std::fclose(wavfile) != 0 || !written) failoutput("cannot write the sound file '" + options.wav + "'");
    wavfile = nullptr;
}

// The virtual device plays each ring up to the current time.
void playrings() {
    // One reading of the clock serves all rings, so they advance to the same instant.
    double t = now();
    for (PlayingRing& r : rings) {
        if (r.start < 0) continue;
        int rate, channels, bytespersample;
        memoryringformat(r.ring, &rate, &channels, &bytespersample);
        // Counted from the start each time rather than added up per call, so rounding does not
        // accumulate. Half a second at 22050 Hz makes 11025 frames due; with 11000 played, 25 are
        // left to consume.
        int64_t due = static_cast<int64_t>(std::floor((t - r.start) * rate));
        int framebytes = pcmframebytes(channels, bytespersample);
        uint8_t chunk[SOUNDRINGBYTES];
        while (r.played < due) {
            // Whole frames only, and never more than chunk can hold; a longer gap takes several
            // turns of the loop.
            int64_t frames = std::min<int64_t>(due - r.played, SOUNDRINGBYTES / framebytes);
            uint32_t bytes = static_cast<uint32_t>(frames * framebytes);
            bool keep = r.ring == recorded && wavfile;
            memoryringconsume(r.ring, keep ? chunk : nullptr, bytes);
            // Keeps the header's 32-bit sizes from wrapping, with 64 bytes to spare for the 36
            // header bytes and the padding. Past the limit the ring still advances, but its sound
            // is no longer written.
            if (keep && wavbytes <= UINT32_MAX - 64 - bytes) {
                std::fwrite(chunk, 1, bytes, wavfile);
                wavbytes += bytes;
            }
            r.played += frames;
        }
    }
}

int headlessopensound() {
    return 1;
}

void headlessclosesound() {
    finishwav();
    recorded = nullptr;
}

SoundRing* headlesscreatering(int rate, int channels, int bytespersample) {
    if (!pcmformatcovered(channels, bytespersample)) return nullptr;  // the formats a stream's frame shift covers
    SoundRing* ring = memoryringcreate(rate, channels, bytespersample);
    // A start of -1 marks the ring as stopped, and playrings skips it until headlessplayring sets
    // a time.
    rings.push_back({ring, -1, 0});
    if (!options.wav.empty() && !recorded && !wavfile) startwav(ring);
    return ring;
}

// The ring is played up to the present first, so its last stretch still reaches the WAV file. Its
// entry must go as well, or playrings would use a destroyed ring.
void headlessdestroyring(SoundRing* ring) {
    playrings();
    if (ring == recorded) finishwav();
    std::erase_if(rings, [ring](const PlayingRing& r) { return r.ring == ring; });
    memoryringdestroy(ring);
}

void headlessplayring(SoundRing* ring) {
    memoryringplay(ring);
    for (PlayingRing& r : rings) {
        if (r.ring == ring) {
            // Start and played are reset together: a count left from an earlier run would exceed
            // the frames due and stall the ring until time caught up.
            r.start = now();
            r.played = 0;
        }
    }
}

int headlessopeninput() {
    return 1;
}

void headlesscloseinput() {}

// Before frame n runs, every script event up to frame n takes effect.
void headlesspumpevents() {
    // Sound advances before the events are posted, and on every pump, even when the script has
    // none left.
    playrings();
    int64_t ms = std::llround(now() * 1000);
    // Comparing with <= means that events of a frame that was passed over are posted late rather
    // than lost: at frame 5, events for frames 3 and 5 both go out, in that order.
    for (; nextevent < script.size() && script[nextevent].frame <= shellframe; nextevent++) {
        const ScriptEvent& e = script[nextevent];
        switch (e.kind) {
        case ScriptEvent::KEY:
            postkeyevent(e.code, e.down);
            break;
        case ScriptEvent::MOUSE:
            postmouseevent(MOUSE_X, e.dx, ms);
            postmouseevent(MOUSE_Y, e.dy, ms);
            break;
        case ScriptEvent::BUTTON:
            postmouseevent(MOUSE_BUTTON0 + e.code, e.down, ms);
            break;
        case ScriptEvent::QUIT:
            requestquit();
            break;
        }
    }
}

// A headless run is never inactive, so nothing waits.
void headlesswaitevents() {}

// Ring locking, unlocking and position go straight to the memory ring; only creating, destroying
// and starting a ring need the bookkeeping above.
const ShellBackend backend = {
    .name = "headless",
    .opendisplay = headlessopendisplay,
    .closedisplay = headlessclosedisplay,
    .lockframe = headlesslockframe,
    .unlockframe = headlessunlockframe,
    .showframe = headlessshowframe,
    .opensound = headlessopensound,
    .closesound = headlessclosesound,
    .createring = headlesscreatering,
    .destroyring = headlessdestroyring,
    .lockring = memoryringlock,
    .unlockring = memoryringunlock,
    .playring = headlessplayring,
    .ringposition = memoryringposition,
    .openinput = headlessopeninput,
    .closeinput = headlesscloseinput,
    .readinput = nullptr,
    .pumpevents = headlesspumpevents,
    .waitevents = headlesswaitevents,
};

}  // namespace

const ShellBackend* headlessbackend(const ShellOptions& chosen, std::string* error) {
    if (!chosen.record.empty()) {
        *error = "option '--record' needs the live input of a display; it cannot be used with --headless";
        return nullptr;
    }
    // Starts the script over, so choosing the backend again replays from the first event. A script
    // that fails to load leaves the earlier options in place.
    script.clear();
    nextevent = 0;
    if (!chosen.script.empty() && !loadscript(chosen.script, &script, error)) return nullptr;
    options = chosen;
    return &backend;
}
