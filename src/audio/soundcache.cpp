// The sound cache and playback requests: every sound decoded once, kept by name until
// freeallsounds, and started as a playing record with volume, speed, position and flags.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "resource/resource.h"
#include "audio/soundformat.h"

namespace {

// Entries lie back to back in one growable byte area and link to each other by offset:
// next in bucket (int32), previous entry (int32), the sound (pointer), the name with its zero.
struct SoundCache {
    // May move when it grows, so entries link by offset and a pointer from entryname lasts only
    // until the next storesound.
    uint8_t* area;
    int32_t capacity;
    int32_t used;
    // Head of the chain through previousentry that freeallsounds walks; -1 ends it.
    int32_t newest;
    // Zero here would be a valid offset, so storesound fills these with -1 when it allocates the
    // area, and findsound tests area before reading them.
    int32_t buckets[256];
};
SoundCache cache{nullptr, 0, 0, -1, {}};

constexpr int32_t ENTRYHEADER = 8 + sizeof(SoundData*);

struct EntryHeader {
    int32_t nextinbucket;
    int32_t previousentry;
    SoundData* sound;
};

// Names of varying length leave entries unaligned, so the fields are copied out bytewise.
EntryHeader entryat(int32_t offset) {
    EntryHeader e;
    const uint8_t* p = cache.area + offset;
    std::memcpy(&e.nextinbucket, p, 4);
    std::memcpy(&e.previousentry, p + 4, 4);
    std::memcpy(&e.sound, p + 8, sizeof e.sound);
    return e;
}

const char* entryname(int32_t offset) {
    return reinterpret_cast<const char*>(cache.area + offset + ENTRYHEADER);
}

// Names compare with a-z folded to upper case and '/' the same as '\'.
bool samename(const char* a, const char* b) {
    for (; foldnamechar(*a) == foldnamechar(*b); a++, b++) {
        if (!*a) return true;
    }
    return false;
}

// Only the name is folded to lower case, so the suffix must be given in lower case.
bool endswith(const char* name, const char* suffix) {
    size_t n = std::strlen(name), k = std::strlen(suffix);
    if (n < k) return false;
    for (size_t i = 0; i < k; i++) {
        char c = name[n - k + i];
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != suffix[i]) return false;
    }
    return true;
}

// The unsigned mask keeps a negative hash in range: -1 gives bucket 255.
int bucketof(const char* name) {
    return int(unsigned(namehash(name)) & 255);
}

SoundData* findsound(const char* name) {
    if (!cache.area) return nullptr;
    for (int32_t at = cache.buckets[bucketof(name)]; at != -1; at = entryat(at).nextinbucket) {
        if (samename(entryname(at), name)) return entryat(at).sound;
    }
    return nullptr;
}

// Takes ownership of the sound only when it returns true. Duplicates are not checked for;
// loadsound searches first.
bool storesound(const char* name, SoundData* sound) {
    if (!cache.area) {
        cache.area = static_cast<uint8_t*>(std::malloc(8192));
        if (!cache.area) return false;
        cache.capacity = 8192;
        cache.used = 0;
        cache.newest = -1;
        std::fill_n(cache.buckets, 256, -1);
    }
    size_t namebytes = std::strlen(name) + 1;
    // Capacity, 8192 doubled, never passes 2^30, so with this limit on the name used + size still
    // fits 32 bits.
    if (namebytes > size_t(INT32_MAX / 4)) return false;
    int32_t size = ENTRYHEADER + int32_t(namebytes);
    if (cache.used + size > cache.capacity) {
        // Doubling in 64 bits lets 2^31 be reached and refused below instead of overflowing. With
        // 8180 bytes used, a 30-byte entry grows 8192 to 16384.
        int64_t capacity = cache.capacity;
        while (cache.used + size > capacity) capacity *= 2;
        if (capacity > INT32_MAX) return false;
        auto* grown = static_cast<uint8_t*>(std::realloc(cache.area, size_t(capacity)));
        if (!grown) return false;
        cache.area = grown;
        cache.capacity = int32_t(capacity);
    }
    int bucket = bucketof(name);
    // Takes the old heads of both chains before they are replaced by this entry's offset.
    EntryHeader e{cache.buckets[bucket], cache.newest, sound};
    uint8_t* p = cache.area + cache.used;
    std::memcpy(p, &e.nextinbucket, 4);
    std::memcpy(p + 4, &e.previousentry, 4);
    std::memcpy(p + 8, &e.sound, sizeof e.sound);
    std::memcpy(p + ENTRYHEADER, name, namebytes);
    cache.buckets[bucket] = cache.newest = cache.used;
    cache.used += size;
    return true;
}

// A name '<' plus 16 characters carries the address of a RIFF WAVE image, one hexadecimal
// digit in the low 4 bits of each character. The image is read no further than its RIFF
// header says it reaches: 8 bytes and the size they give.
SoundData* loadimage(const char* name) {
    uintptr_t address = 0;
    for (int i = 1; i <= 16; i++) {
        if (!name[i]) return refusesound("image name is shorter than 16 digits");
        // Digits come highest first, and only the low 4 bits count: '@' is 0, 'A' is 1 and 'O' is
        // 15.
        address = address * 16 + (uintptr_t(name[i]) & 15);
    }
    const auto* image = reinterpret_cast<const uint8_t*>(address);
    return loadwavememory(image, size_t{8} + le32(image + 4));
}

SoundData* loadflac(const char* name) {
    int rate, bytespersample, channels;
    int count = flacopen(name, &rate, &bytespersample, &channels);
    SoundData* sound = count > 0 ? allocsound(count) : nullptr;
    if (!sound) {
        closeresource();
        if (count < 0) return nullptr;  // flacopen has recorded why
        return refusesound(count > 0 ? "no memory for the samples" : "stream holds no samples");
    }
    if (flacdecode(soundsamples(sound), count, 2, 1) < 0) {
        std::free(sound);
        return nullptr;  // flacdecode has recorded why
    }
    // Without a loop start, startsound drops SOUND_LOOP for this sound.
    finishsound(sound, count, uint32_t(rate), SOUND_NOLOOP);
    return sound;
}

}  // namespace

// The cache owns the result, so callers must not free it. Failed loads are not stored and are
// tried again on the next request.
SoundData* loadsound(const char* name) {
    soundrefusal.clear();
    if (SoundData* cached = findsound(name)) return cached;
    SoundData* sound;
    if (name[0] == '<') sound = loadimage(name);
    else if (endswith(name, ".flac")) sound = loadflac(name);
    else if (endswith(name, ".voc")) sound = loadvocfile(name);
    else sound = loadwavefile(name);
    if (sound && !storesound(name, sound)) {
        std::free(sound);
        return refusesound("no memory for the sound cache");
    }
    return sound;
}

void startsound(const char* name, int volume, float freqfactor, const float* pos, int flags) {
    char generated[18];
    if (flags & SOUND_NUMBERNAME) {
        // Here the name pointer is itself the number, not a string. Its digits become '@' to 'O',
        // the form loadimage reads back: 0x1A ends in "AJ".
        auto number = reinterpret_cast<uintptr_t>(name);
        generated[0] = '<';
        for (int i = 0; i < 16; i++) generated[1 + i] = char(0x40 + (uint64_t(number) >> (60 - 4 * i) & 15));
        generated[17] = 0;
        name = generated;
    }
    SoundData* p = loadsound(name);
    if (!p) return;
    int32_t step = truncint(p->rate1024 * mixrecip * freqfactor);
    // Volume is a percentage, held as a 16-bit gain in the upper half: 50 gives 16384 << 16. 100
    // would give 32768, which turns negative when shifted, hence the limit of 32767.
    int64_t gain = int64_t(volume) * 32768 / 100;
    if (gain >= 32768) gain = 32767;
    int32_t volume16 = int32_t(uint32_t(gain) << 16);
    if (!pos) flags &= ~(SOUND_POSITIONED | SOUND_FOLLOW);
    // Following only refreshes x, y and z in mixrecord; earmotion ignores them unless the sound is
    // positioned.
    if (flags & SOUND_FOLLOW) flags |= SOUND_POSITIONED;
    if ((flags & SOUND_LOOP) && p->loopstart == SOUND_NOLOOP) flags &= ~SOUND_LOOP;

    PlayingSound ps{};
    // Kept even when not following, as the key changesound matches. With SOUND_FOLLOW the mixer
    // reads through it for every piece, so it must outlive the sound.
    ps.follow = pos;
    ps.curl = ps.curr = volume16;
    if (flags & SOUND_POSITIONED) {
        Placement place = placesound(pos, volume16, step);
        ps.x = pos[0];
        ps.y = pos[1];
        ps.z = pos[2];
        ps.curl = place.gainl;
        ps.curr = place.gainr;
        // A negative position is the wait before the sound arrives: a delay of 2048 at step 1024
        // gives two silent frames.
        ps.posl = int32_t(0u - uint32_t(place.delayl));
        ps.posr = int32_t(0u - uint32_t(place.delayr));
    }
    // A sound without samples is already past its end at position 0 and takes no record.
    if ((ps.posl >> 10) >= p->length && (ps.posr >> 10) >= p->length && !(flags & SOUND_LOOP)) return;
    if (numplayingsounds == MAXPLAYINGSOUNDS) return;
    ps.flags = flags;
    ps.sound = p;
    ps.step = step;
    ps.volume = volume16;
    ps.filter = (flags & SOUND_LOWPASS) ? &lowpasstable : &cubictable;
    playingsounds[numplayingsounds++] = ps;
    // Paired with the decrement in removesound.
    p->usecount++;
}

void freeallsounds() {
    // Playing records point into the sounds freed below, so they are dropped first.
    numplayingsounds = 0;
    if (!cache.area) return;
    // The links lie in the area, not in the sounds, so the area must be freed last.
    for (int32_t at = cache.newest; at != -1; at = entryat(at).previousentry) std::free(entryat(at).sound);
    std::free(cache.area);
    cache = SoundCache{nullptr, 0, 0, -1, {}};
}
