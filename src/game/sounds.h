// The game's sounds by their names in the asset archive, said once, and the two ways the
// game starts them: unplaced at full volume, or following an object.
#pragma once

#include "audio/audio.h"
#include "game/random.h"

constexpr const char* CROWSOUND = "crow.flac";      // a hit, a death, a creature's touch, Enter
constexpr const char* GATESOUND = "szszsz.flac";    // the bird crossing into a new segment
constexpr const char* WEAPONSOUND = "weapon.flac";  // a shot fired
constexpr const char* PICKUPSOUND = "pickup.flac";  // food taken

constexpr int SOUNDVOLUME = 100;

// The varied pitch of the hit and Enter sounds: 0.9375 up to just below 1.0625, from one
// draw of the random sequence.
constexpr double PITCHLOW = 0.9375;
constexpr double PITCHSTEPS = 262144.0;  // 32768 draws over an eighth of the pitch
inline float randompitch() {
    return float(PITCHLOW + rand15() / PITCHSTEPS);
}

// A sound at full volume, not placed in the duct.
inline void playsound(const char* name, float pitch) {
    startsound(name, SOUNDVOLUME, pitch, nullptr, 0);
}
