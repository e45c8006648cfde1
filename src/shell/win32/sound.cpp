// Sound output on DirectSound, created through COM. Each stream's ring is a looping
// secondary buffer of 65536 bytes in the stream's own format, mixed by the device in
// software and audible while another application has the focus; the shell's streams keep
// it filled ahead of its play cursor. Without a sound device the game runs silent; a device
// that refuses the priority level or its primary buffer ends the run with a message.
#include "shell/win32/win32.h"

#include "shell/pcm.h"

HRESULT cominit = E_FAIL;

struct SoundRing {
    LPDIRECTSOUNDBUFFER buffer;
    void* region[2];  // the regions of the outstanding lock
    DWORD bytes[2];
};

namespace {

LPDIRECTSOUND directsound;
LPDIRECTSOUNDBUFFER primarybuffer;

constexpr DWORD STREAMFLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

void releasedevice() {
    if (primarybuffer) primarybuffer->Release();
    primarybuffer = nullptr;
    if (directsound) directsound->Release();
    directsound = nullptr;
}

// The buffer description of the first DirectSound version: 20 bytes, no 3-D algorithm.
DSBUFFERDESC bufferdescription(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC1);
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    return desc;
}

}  // namespace

int win32opensound() {
    cominit = CoInitialize(nullptr);
    releasedevice();
    if (cominit == S_OK &&
        CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                         reinterpret_cast<void**>(&directsound)) == S_OK &&
        directsound->Initialize(nullptr) != DS_OK) {
        // No device to play on (Wine without an audio driver says E_INVALIDARG here).
        releasedevice();
    }
    if (!directsound) return 0;
    if (directsound->SetCooperativeLevel(mainwindow, DSSCL_PRIORITY) != DS_OK) {
        releasedevice();
        showmessage("SetCooperativeLevel");
        return -1;
    }
    DSBUFFERDESC desc = bufferdescription(DSBCAPS_PRIMARYBUFFER, 0, nullptr);
    if (directsound->CreateSoundBuffer(&desc, &primarybuffer, nullptr) != DS_OK) {
        releasedevice();
        showmessage("CreateSoundBuffer (primary) failed");
        return -1;
    }
    primarybuffer->Play(0, 0, DSBPLAY_LOOPING);
    return 1;
}

void win32closesound() {
    releasedevice();
}

SoundRing* win32createring(int rate, int channels, int bytespersample) {
    if (!directsound) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nBlockAlign = static_cast<WORD>(pcmframebytes(channels, bytespersample));
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * format.nBlockAlign;
    format.wBitsPerSample = static_cast<WORD>(8 * bytespersample);
    DSBUFFERDESC desc = bufferdescription(STREAMFLAGS, SOUNDRINGBYTES, &format);
    auto* ring = new SoundRing{};
    if (directsound->CreateSoundBuffer(&desc, &ring->buffer, nullptr) != DS_OK) {
        delete ring;
        return nullptr;
    }
    return ring;
}

void win32destroyring(SoundRing* ring) {
    ring->buffer->Stop();
    ring->buffer->Release();
    delete ring;
}

int win32lockring(SoundRing* ring, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                  uint32_t* bytes2) {
    if (ring->buffer->Lock(offset, bytes, &ring->region[0], &ring->bytes[0], &ring->region[1], &ring->bytes[1], 0) !=
        DS_OK)
        return 0;
    if (!ring->region[1]) ring->bytes[1] = 0;
    *region1 = ring->region[0];
    *bytes1 = ring->bytes[0];
    *region2 = ring->region[1];
    *bytes2 = ring->bytes[1];
    return 1;
}

void win32unlockring(SoundRing* ring) {
    ring->buffer->Unlock(ring->region[0], ring->bytes[0], ring->region[1], ring->bytes[1]);
}

void win32playring(SoundRing* ring) {
    ring->buffer->SetCurrentPosition(0);
    ring->buffer->Play(0, 0, DSBPLAY_LOOPING);
}

int win32ringposition(SoundRing* ring, uint32_t* playcursor) {
    DWORD play, write;
    if (ring->buffer->GetCurrentPosition(&play, &write) != DS_OK) return 0;
    *playcursor = play;
    return 1;
}
