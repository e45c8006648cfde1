// Sound output through Web Audio, in the game's stream format (44100 Hz, 16-bit stereo).
// The device pulls: a ScriptProcessorNode's callback, on the page's thread between frames,
// takes bytes out of the stream's ring at the play cursor (memoryring.h) and hands them to
// the browser as floats. All mixing stays in the game's frame, which keeps the ring ahead
// of that cursor. Browsers start an AudioContext only after a user gesture, so the context
// resumes on the first key press or click; until then the ring's cursor stands still.
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "shell/memoryring.h"
#include "shell/web/web.h"

namespace {

constexpr int DEVICERATE = 44100;
constexpr int DEVICECHANNELS = 2;
constexpr int DEVICEFRAMES = 2048;  // about 46 ms a callback, as short as the node plays smoothly

bool audioopen;
SoundRing* playingring;
std::vector<int16_t> pulled;

// 1 when a context at rate could be made; its node calls _webaudiopull for every buffer.
EM_JS(int, openaudiocontext, (int rate, int frames), {
    const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) return 0;
    let context;
    try {
        context = new Context({sampleRate: rate});
    } catch (e) {
        return 0;
    }
    if (context.sampleRate != rate) {
        context.close();
        return 0;
    }
    const node = context.createScriptProcessor(frames, 0, 2);
    node.onaudioprocess = (e) => {
        const out = e.outputBuffer;
        const n = out.length;
        const at = Module._webaudiopull(n) >> 1;
        const left = out.getChannelData(0), right = out.getChannelData(1);
        for (let i = 0; i < n; i++) {
            left[i] = HEAP16[at + 2 * i] / 32768;
            right[i] = HEAP16[at + 2 * i + 1] / 32768;
        }
    };
    node.connect(context.destination);
    const audio = Module.skorrelAudio = {context, node, playing: true};
    audio.resume = () => {
        if (audio.playing && context.state == 'suspended') context.resume();
    };
    for (const type of ['keydown', 'mousedown', 'touchstart']) window.addEventListener(type, audio.resume, true);
    audio.resume();
    return 1;
});

// While the game is inactive no frame tops the ring up, so the output stops rather than
// play the ring's old contents round and round; it resumes with the game.
EM_JS(void, playaudiocontext, (int playing), {
    const audio = Module.skorrelAudio;
    if (!audio) return;
    audio.playing = playing != 0;
    if (audio.playing)
        audio.resume();
    else if (audio.context.state == 'running')
        audio.context.suspend();
});

EM_JS(void, closeaudiocontext, (), {
    const audio = Module.skorrelAudio;
    if (!audio) return;
    for (const type of ['keydown', 'mousedown', 'touchstart']) window.removeEventListener(type, audio.resume, true);
    audio.node.disconnect();
    audio.context.close();
    Module.skorrelAudio = null;
});

}  // namespace

// The next frames frames of 16-bit stereo for the browser: from the ring, or silence.
extern "C" EMSCRIPTEN_KEEPALIVE int16_t* webaudiopull(int frames) {
    pulled.assign(size_t(frames) * DEVICECHANNELS, 0);
    if (playingring)
        memoryringconsume(playingring, reinterpret_cast<uint8_t*>(pulled.data()), uint32_t(pulled.size() * 2));
    return pulled.data();
}

int webopensound() {
    audioopen = openaudiocontext(DEVICERATE, DEVICEFRAMES) != 0;
    return audioopen ? 1 : 0;
}

void webplaysound(bool playing) {
    if (audioopen) playaudiocontext(playing ? 1 : 0);
}

void webclosesound() {
    if (audioopen) closeaudiocontext();
    audioopen = false;
    playingring = nullptr;
}

// The output plays one ring, in its own format; other formats and a second stream are
// refused, and the game goes on without that stream.
SoundRing* webcreatering(int rate, int channels, int bytespersample) {
    if (!audioopen || playingring) return nullptr;
    if (rate != DEVICERATE || channels != DEVICECHANNELS || bytespersample != 2) return nullptr;
    playingring = memoryringcreate(rate, channels, bytespersample);
    return playingring;
}

void webdestroyring(SoundRing* ring) {
    if (ring == playingring) playingring = nullptr;
    memoryringdestroy(ring);
}

int webplaycursor() {
    uint32_t cursor;
    if (!playingring || !memoryringposition(playingring, &cursor)) return -1;
    return int(cursor);
}
