// Sound output on one SDL audio device, opened at start-up in the game's stream format
// (44100 Hz, 16-bit stereo). The device pulls: its callback, on SDL's audio thread, only
// copies bytes out of the stream's ring and advances the play cursor. All mixing stays on
// the game thread, which keeps the ring 1/8 second ahead of that cursor. Without a device
// the game says so once and runs silent.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "shell/memoryring.h"
#include "shell/sdl/sdlinternal.h"

namespace {

constexpr int DEVICERATE = 44100;
constexpr int DEVICECHANNELS = 2;
constexpr int DEVICEFRAMES = 1024;  // about 23 ms a callback

SDL_AudioDeviceID audiodevice;
SDL_AudioSpec devicespec;
SoundRing* playingring;  // the ring the device reads; changed under the device lock

void SDLCALL audiocallback(void*, Uint8* out, int bytes) {
    if (playingring)
        memoryringconsume(playingring, out, static_cast<uint32_t>(bytes));
    else
        std::memset(out, devicespec.silence, static_cast<size_t>(bytes));
}

// The ALSA library, when SDL reaches a sound card through it, prints every failure of its
// own on the terminal (eight lines when there is no card at all). Its messages go through
// one process-wide handler; this one drops them, and the game reports the outcome itself.
// The library is opened here only to set the handler; SDL opens the same copy.
void* alsalibrary;

void quietalsa(const char*, int, const char*, int, const char*, ...) {}

void silencealsa() {
    if (alsalibrary) return;
    alsalibrary = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsalibrary) return;
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsalibrary, "snd_lib_error_set_handler"))) set(quietalsa);
}

void releasealsa() {
    if (alsalibrary) dlclose(alsalibrary);
    alsalibrary = nullptr;
}

int playsilent() {
    releasealsa();
    std::fputs("skorrel: no sound device: playing silent\n", stderr);
    return 0;
}

}  // namespace

int sdlopensound() {
    silencealsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return playsilent();
    SDL_AudioSpec want{};
    want.freq = DEVICERATE;
    want.format = AUDIO_S16LSB;
    want.channels = DEVICECHANNELS;
    want.samples = DEVICEFRAMES;
    want.callback = audiocallback;
    // SDL converts to whatever the hardware takes, so the ring's format is exactly ours.
    audiodevice = SDL_OpenAudioDevice(nullptr, 0, &want, &devicespec, 0);
    if (audiodevice == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return playsilent();
    }
    SDL_PauseAudioDevice(audiodevice, 0);
    return 1;
}

void sdlclosesound() {
    if (audiodevice != 0) {
        SDL_CloseAudioDevice(audiodevice);
        audiodevice = 0;
        playingring = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    releasealsa();
}

// The device plays one ring, in its own format; other formats and a second stream are
// refused, and the game goes on without that stream.
SoundRing* sdlcreatering(int rate, int channels, int bytespersample) {
    if (audiodevice == 0 || playingring) return nullptr;
    if (rate != devicespec.freq || channels != devicespec.channels || bytespersample != 2) return nullptr;
    SoundRing* ring = memoryringcreate(rate, channels, bytespersample);
    SDL_LockAudioDevice(audiodevice);
    playingring = ring;
    SDL_UnlockAudioDevice(audiodevice);
    return ring;
}

void sdldestroyring(SoundRing* ring) {
    if (audiodevice != 0 && ring == playingring) {
        SDL_LockAudioDevice(audiodevice);
        playingring = nullptr;
        SDL_UnlockAudioDevice(audiodevice);
    }
    memoryringdestroy(ring);
}
