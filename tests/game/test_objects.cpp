// The duct's objects in the running game: the headless game in this process, driven through
// the shell's own loop with a virtual clock and scripted input, with the game state looked
// at (and set up) between frames. Without flight or spawns only the objects a test places
// move, so each case is the frame step's own result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "game/objects.h"
#include "game/random.h"
#include "game/state.h"
#include "resource/resource.h"
#include "shell/headless/headless.h"
#include "shell/platform.h"
#include "shell/shell.h"
#include "shell/shots.h"

namespace fs = std::filesystem;

namespace {

constexpr double SEGMENT = 512 * std::numbers::pi;
constexpr double NEVER = 1e9;

// The runs work in a folder of their own; the first start-up leaves the world's cache
// pictures there for the others.
class RunFolder : public testing::Environment {
public:
    void SetUp() override {
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("skorrel-objects-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    fs::path previous, folder;
};
testing::Environment* const runfolder = testing::AddGlobalTestEnvironment(new RunFolder);

std::function<void(int)> afterframe;

void callafterframe() {
    if (afterframe) afterframe(shellframe - 1);
}

// The play state a new process starts with.
void freshplay() {
    freeallsounds();
    unmountall();
    randstate = 1;
    speed = 512;
    health = 100;
    bankangle = 0;
    foodzoffset = 0;
    nextfiretime = nextcreaturetime = nextfoodtime = nexthitsoundtime = 0;
    mousebuttons = 0;
    audiostarted = 0;
    rendermode = 0;
    objects[0] = {};
    objectcount = 1;
}

// Flies a headless game of 320 x 240 for the given frames of dt seconds with the input
// script's lines, writing the sound stream to wav unless it is empty; after(frame) runs
// after every frame.
void fly(int frames, double dt, const std::string& script, const std::string& wav, std::function<void(int)> after) {
    freshplay();
    std::ofstream("script.txt") << script;
    ShellOptions options;
    options.headless = true;
    options.frames = frames;
    options.dt = dt;
    options.script = "script.txt";
    options.wav = wav;
    std::string error;
    const ShellBackend* backend = headlessbackend(options, &error);
    ASSERT_TRUE(backend) << error;
    usevirtualclock(dt);
    shellframelimit = frames;
    afterframe = std::move(after);
    shellafterframe = callafterframe;
    programdirectory = SKORREL_BUILD_DIR;  // where skorrel.zip lies
    std::string exe = "exe", size = "/320x240";
    char* argv[] = {exe.data(), size.data(), nullptr};
    const int code = shellrun(backend, 2, argv);
    shellafterframe = nullptr;
    afterframe = nullptr;
    ASSERT_EQ(code, 0);
    ASSERT_EQ(shellframe, frames);
    ASSERT_EQ(outputfailures(), 0);
}

// Only what the test places moves: no flight, no spawns.
void stillduct() {
    speed = 0;
    nextcreaturetime = nextfoodtime = NEVER;
}

GameObject creature(float x, float y, float z, double life = 100) {
    return {OBJ_CREATURE, {x, y, z}, {0, 0, -1}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, 0, life};
}

GameObject food(float x, float y, float z, double expiry) {
    return {OBJ_FOOD, {x, y, z}, {0, 0, 0}, {0.3f, 0, 0}, {0, 0, 0.3f}, {0, 0.3f, 0}, expiry, 0};
}

int add(const GameObject& o) {
    objects[objectcount] = o;
    return objectcount++;
}

// A point ahead of the bird.
Vec3 ahead(double z) {
    return {objects[0].pos.x, objects[0].pos.y, float(objects[0].pos.z + z)};
}

// The playing records of a sound started at that frequency factor.
std::vector<const PlayingSound*> playing(const char* name, float freqfactor) {
    std::vector<const PlayingSound*> found;
    const SoundData* sound = loadsound(name);
    if (!sound) return found;
    const int32_t step = int32_t(sound->rate1024 * mixrecip * freqfactor);
    for (int i = 0; i < numplayingsounds; i++) {
        if (playingsounds[i].sound == sound && playingsounds[i].step == step) found.push_back(&playingsounds[i]);
    }
    return found;
}

int count(int type) {
    int n = 0;
    for (int i = 0; i < objectcount; i++) n += objects[i].type == type;
    return n;
}

TEST(Objects, CreaturesComeEveryTwoSecondsOneSegmentAheadAndCloseIn) {
    struct Spawn {
        double time;
        Vec3 pos;
        float birdz;
    };
    std::vector<Spawn> spawns;
    double lastspawn = 0;
    const double tag = 7777;  // a creature's expiry is never read: the test marks the first one
    std::vector<Vec3> first;
    fly(330, 0.02, "", "", [&](int) {
             if (nextcreaturetime != lastspawn) {
                 lastspawn = nextcreaturetime;
                 // The newest creature is the one farthest ahead.
                 int newest = -1;
                 for (int i = 1; i < objectcount; i++) {
                     if (objects[i].type == OBJ_CREATURE && (newest < 0 || objects[i].pos.z > objects[newest].pos.z))
                         newest = i;
                 }
                 ASSERT_GE(newest, 1);
                 spawns.push_back({gametime, objects[newest].pos, objects[0].pos.z});
                 if (spawns.size() == 1) objects[newest].expiry = tag;
             }
             for (int i = 1; i < objectcount; i++) {
                 if (objects[i].type == OBJ_CREATURE && objects[i].expiry == tag) first.push_back(objects[i].pos);
             }
         });
    ASSERT_EQ(spawns.size(), 4u) << "at 0.02 s and every 2 s after it, over 6.6 s";
    for (size_t k = 0; k < spawns.size(); k++) {
        const Spawn& s = spawns[k];
        if (k > 0) {
            EXPECT_GT(s.time - spawns[k - 1].time, 2.0);
            EXPECT_LE(s.time - spawns[k - 1].time, 2.02 + 1e-9);
        }
        EXPECT_LE(std::abs(s.pos.x), 128);
        EXPECT_LE(std::abs(s.pos.y), 128);
        // Spawned one segment ahead of the bird, then moved at a quarter of (0, 0, -1).
        EXPECT_NEAR(s.pos.z, s.birdz + SEGMENT - 0.005, 0.001);
    }
    EXPECT_NE(spawns[0].pos.x, spawns[1].pos.x) << "each at a random place";

    // The first creature, followed until it passes the bird: its x and y close in on the
    // bird's (0, 0) by a quarter of the gap a second, as it comes down the duct at 64 units
    // a second.
    ASSERT_GT(first.size(), 100u);
    for (size_t k = 2; k < first.size(); k++) {
        EXPECT_NEAR(first[k].x, first[k - 1].x * (1 - 0.02 * 0.25), 1e-3) << k;
        EXPECT_NEAR(first[k].y, first[k - 1].y * (1 - 0.02 * 0.25), 1e-3) << k;
        EXPECT_NEAR(first[k].z - first[k - 1].z, -256 * 0.02 * 0.25, 1e-3) << k;
    }
    EXPECT_LT(std::hypot(first.back().x, first.back().y), 0.75 * std::hypot(first[0].x, first[0].y));
}

TEST(Objects, SpawnsDrawCreatureXAndYThenFoodXYAndAngle) {
    GameObject spawned[2] = {};
    int count = 0;
    fly(2, 0.02, "", "", [&](int frame) {
        if (frame == 0) randstate = 12345;  // frame 1 spawns both
        if (frame == 1) {
            count = objectcount;
            spawned[0] = objects[1];
            spawned[1] = objects[2];
        }
    });
    ASSERT_EQ(count, 3);
    randstate = 12345;
    float draws[4];
    for (float& d : draws) d = float((rand15() - 16384) / 128.0);
    const double a = rand15() * 2 * std::numbers::pi / 32768;
    EXPECT_EQ(spawned[0].type, OBJ_CREATURE);
    EXPECT_EQ(spawned[0].pos.x, draws[0]);
    EXPECT_EQ(spawned[0].pos.y, draws[1]);
    EXPECT_EQ(spawned[1].type, OBJ_FOOD);
    EXPECT_EQ(spawned[1].vel.x, float(-128 * std::cos(a)));
    EXPECT_EQ(spawned[1].vel.y, float(-128 * std::sin(a)));
    EXPECT_NEAR(spawned[1].pos.x, draws[2] + spawned[1].vel.x * 0.02 * 0.25, 1e-3);
    EXPECT_NEAR(spawned[1].pos.y, draws[3] + spawned[1].vel.y * 0.02 * 0.25, 1e-3);
}

TEST(Objects, ChasingCreatureFacesThePlayerAtTwiceItsSpawnSize) {
    GameObject seen{};
    fly(3, 0.02, "", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(creature(60, -40, objects[0].pos.z + 900));
             }
             if (frame == 2) seen = objects[1];
         });
    ASSERT_EQ(seen.type, OBJ_CREATURE);
    for (const Vec3& axis : {seen.right, seen.down, seen.forward})
        EXPECT_NEAR(std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1, 0.01);
    EXPECT_GT(seen.forward.z, 0.9) << "its forward axis points away from its motion toward the bird";
    EXPECT_EQ(seen.vel.x, objects[0].pos.x - seen.pos.x) << "heading for the bird";
    EXPECT_EQ(seen.vel.y, objects[0].pos.y - seen.pos.y);
    EXPECT_EQ(seen.vel.z, -256);
}

TEST(Objects, ShotHitsTheCreatureWithASoundThereAndTheCreatureFallsAway) {
    int hitframe = -1, goneframe = -1;
    float lasty = -1000;
    PlayingSound hitsound{}, weapon{};
    Vec3 creatureat{};
    fly(120, 0.02, "1 button 0 down\n2 button 0 up\n", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(creature(0, 0, ahead(300).z));
                 return;
             }
             if (frame == 1) {
                 ASSERT_EQ(objectcount, 3);
                 EXPECT_EQ(objects[2].type, OBJ_PROJECTILE);
                 EXPECT_EQ(objects[2].expiry, gametime + 4);
                 const auto shots = playing("weapon.flac", 1.0f);
                 ASSERT_EQ(shots.size(), 1u);
                 EXPECT_EQ(shots[0]->follow, &objects[2].pos.x);
                 EXPECT_EQ(shots[0]->flags, SOUND_POSITIONED | SOUND_FOLLOW);
             }
             if (hitframe < 0 && objects[1].life == 0) {
                 hitframe = frame;
                 EXPECT_EQ(objectcount, 2) << "the shot is gone";
                 const auto hits = playing("crow.flac", 1.8f);
                 ASSERT_EQ(hits.size(), 1u);
                 hitsound = *hits[0];
                 creatureat = objects[1].pos;
                 const auto shots = playing("weapon.flac", 1.0f);
                 ASSERT_EQ(shots.size(), 1u);
                 weapon = *shots[0];
             }
             if (hitframe >= 0 && goneframe < 0) {
                 if (objectcount == 1) {
                     goneframe = frame;
                     EXPECT_GT(lasty, 512 - 30) << "it fell until y passed 512";
                 } else {
                     EXPECT_GT(objects[1].pos.y, lasty) << frame;
                     lasty = objects[1].pos.y;
                 }
             }
         });
    // 300 units apart, closing at 1024 + 64 units a second: about 0.27 s.
    ASSERT_GT(hitframe, 10);
    ASSERT_LT(hitframe, 16);
    EXPECT_EQ(hitsound.flags, SOUND_POSITIONED);
    // Started where the creature was, one frame of its fall before this position.
    EXPECT_NEAR(hitsound.x, creatureat.x, 0.01);
    EXPECT_NEAR(hitsound.z, creatureat.z, 2);
    EXPECT_NEAR(hitsound.y, creatureat.y, 1);
    // The shot's sound no longer follows a slot; it stays where the mixer last placed it, a
    // frame's flight (20.48 units) before the shot reached the creature.
    EXPECT_EQ(weapon.follow, nullptr);
    EXPECT_EQ(weapon.flags, SOUND_POSITIONED);
    EXPECT_NEAR(weapon.z, creatureat.z, 25 + 20.48);
    // y = 256 t^2 passes 512 after about 1.41 s.
    ASSERT_GT(goneframe, 0);
    EXPECT_NEAR((goneframe - hitframe) * 0.02, 1.41, 0.06);
}

TEST(Objects, AFallingCreatureIsHitAgain) {
    size_t hits = 0, shotsleft = 0, fired = 0;
    double firetime = 0;
    // dt 0.01; the button held from frame 1 fires at once and again 0.25 s later, while the
    // creature has fallen less than 20 units.
    fly(32, 0.01, "1 button 0 down\n", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(creature(0, 0, ahead(12).z, 0));
                 return;
             }
             if (nextfiretime != firetime) fired++;
             firetime = nextfiretime;
             shotsleft += count(OBJ_PROJECTILE);
             hits = playing("crow.flac", 1.8f).size();
         });
    EXPECT_EQ(fired, 2u);
    EXPECT_EQ(shotsleft, 0u) << "each shot hit in the frame it was fired";
    EXPECT_EQ(hits, 2u) << "each hit plays the sound again";
}

TEST(Objects, ShotHitsTheHighestIndexInReachOnly) {
    double lives[4] = {};
    fly(3, 0.01, "1 button 0 down\n", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(creature(0, 0, ahead(12).z));
                 add(creature(0, 8, ahead(16).z));
                 add(creature(0, 200, ahead(16).z));  // higher still, but out of reach
             }
             if (frame == 1)
                 for (int i = 1; i < 4; i++) lives[i] = objects[i].life;
         });
    EXPECT_EQ(lives[1], 100);
    EXPECT_EQ(lives[2], 0);
    EXPECT_EQ(lives[3], 100);
}

TEST(Objects, FoodGivesTwentyFiveThatDecaysBackToAHundred) {
    std::vector<double> healths;
    size_t chimes = 0;
    fly(700, 0.02, "", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(food(3, -4, ahead(10).z, NEVER));
                 return;
             }
             if (frame == 1) {
                 chimes = playing("pickup.flac", 1.0f).size();
                 EXPECT_EQ(objectcount, 1);
             }
             healths.push_back(health);
         });
    EXPECT_EQ(chimes, 1u);
    ASSERT_EQ(healths[0], 125) << "shown at once";
    for (size_t k = 1; k < healths.size(); k++)
        EXPECT_NEAR(healths[k], std::max(100.0, 125 - 2 * 0.02 * double(k)), 1e-9) << k;
    EXPECT_EQ(healths.back(), 100);
}

TEST(Objects, FoodDriftsTumblesAndExpires) {
    std::vector<GameObject> seen;
    fly(60, 0.02, "", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 GameObject f = food(0, 0, ahead(800).z, gametime + 1);
                 f.vel = {-128, 0, 0};
                 add(f);
             }
             seen.push_back(objects[objectcount - 1]);
         });
    ASSERT_EQ(seen[1].type, OBJ_FOOD);
    EXPECT_FLOAT_EQ(seen[1].pos.x, -128 * 0.02f * 0.25f);
    EXPECT_NE(seen[1].right.x, seen[0].right.x) << "it tumbles";
    EXPECT_EQ(seen[50].type, OBJ_FOOD) << "1 s: still there";
    EXPECT_EQ(seen[51].type, OBJ_PLAYER) << "expired after 1 s";
}

TEST(Objects, TouchingACreatureCostsHealthBelowZeroThenTheBirdFallsAndComesBack) {
    std::vector<double> healths;
    std::vector<float> birdy;
    size_t caws = 0;
    fly(200, 0.02, "", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(creature(0, 0, ahead(24).z));
                 return;
             }
             if (frame == 1) caws = playing("crow.flac", 1.0f).size();
             healths.push_back(health);
             birdy.push_back(objects[0].pos.y);
         });
    EXPECT_EQ(caws, 1u);
    // 256 a second while it is within reach; it passes the bird at 64 units a second.
    EXPECT_NEAR(healths[0], 100 - 256 * 0.02, 1e-9);
    EXPECT_NEAR(healths[1], 100 - 2 * 256 * 0.02, 1e-9);
    size_t lowest = 0;
    for (size_t k = 0; k < healths.size(); k++)
        if (healths[k] < healths[lowest]) lowest = k;
    EXPECT_LT(healths[lowest], -10) << "no lower limit";
    // Dead, the bird falls at 256 units a second and comes back at 100 once past 512.
    size_t back = lowest;
    while (back < healths.size() && healths[back] != 100) back++;
    ASSERT_LT(back, healths.size());
    EXPECT_EQ(birdy[back], 0);
    EXPECT_GT(birdy[back - 1], 500);
}

TEST(Objects, AFullTableAddsOneObjectAFrameInPriorityOrder) {
    struct Seen {
        int count;
        int type;  // of the last record
    };
    std::vector<Seen> seen;
    double firetime = 0;
    auto fill = [] {  // 254 food far ahead, which stay put
        objectcount = 1;
        while (objectcount < MAXOBJECTS - 1) add(food(0, 0, ahead(5000).z, NEVER));
    };
    fly(6, 0.02, "1 button 0 down\n2 button 0 up\n4 button 0 down\n", "", [&](int frame) {
             if (frame > 0) seen.push_back({objectcount, objects[objectcount - 1].type});
             speed = 0;
             switch (frame) {
             case 0:  // everything due: the shot wins
             case 1:  // the button up: the creature
                 fill();
                 nextcreaturetime = nextfoodtime = 0;
                 nextfiretime = 0;
                 break;
             case 2:  // no creature due: the food
                 fill();
                 nextcreaturetime = NEVER;
                 break;
             case 3:  // a full table: nothing, and the times stay
                 fill();
                 add(food(0, 0, ahead(5000).z, NEVER));
                 nextcreaturetime = nextfoodtime = nextfiretime = 0;
                 break;
             case 4:
                 firetime = nextfiretime;
                 break;
             }
         });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].count, 256);
    EXPECT_EQ(seen[0].type, OBJ_PROJECTILE);
    EXPECT_EQ(seen[1].count, 256);
    EXPECT_EQ(seen[1].type, OBJ_CREATURE);
    EXPECT_EQ(seen[2].count, 256);
    EXPECT_EQ(seen[2].type, OBJ_FOOD);
    EXPECT_EQ(seen[3].count, 256);
    EXPECT_EQ(seen[3].type, OBJ_FOOD);
    EXPECT_EQ(firetime, 0) << "no shot, so no new fire time";
}

TEST(Objects, ASoundFollowingTheLastObjectFollowsItIntoTheFreedSlot) {
    const float* follow = nullptr;
    int shotslot = 0;
    Vec3 shotpos{}, heard{};
    fly(5, 0.02, "1 button 0 down\n2 button 0 up\n", "", [&](int frame) {
             if (frame == 0) {
                 stillduct();
                 add(food(0, 90, ahead(400).z, gametime + 0.05));  // expires at frame 3
             }
             if (frame == 3) {
                 const auto shots = playing("weapon.flac", 1.0f);
                 ASSERT_EQ(shots.size(), 1u);
                 follow = shots[0]->follow;
                 shotslot = objectcount - 1;
                 shotpos = objects[shotslot].pos;
                 heard = {shots[0]->x, shots[0]->y, shots[0]->z};
                 EXPECT_EQ(shots[0]->flags, SOUND_POSITIONED | SOUND_FOLLOW);
             }
         });
    ASSERT_EQ(shotslot, 1) << "the food went; the shot moved into its slot";
    EXPECT_EQ(follow, &objects[1].pos.x);
    // The mixer placed it at the shot's position of this frame.
    EXPECT_EQ(heard.x, shotpos.x);
    EXPECT_EQ(heard.y, shotpos.y);
    EXPECT_EQ(heard.z, shotpos.z);
}

TEST(Objects, RemovalRepointsTheSoundsOfBothRecords) {
    objectcount = 4;
    for (int i = 1; i < 4; i++) objects[i] = creature(float(i), 0, 0);
    numplayingsounds = 3;
    const int followed[3] = {1, 3, 2};
    for (int k = 0; k < 3; k++) {
        playingsounds[k] = PlayingSound{};
        playingsounds[k].follow = &objects[followed[k]].pos.x;
        playingsounds[k].flags = SOUND_POSITIONED | SOUND_FOLLOW;
    }
    removeobject(1);
    EXPECT_EQ(objectcount, 3);
    EXPECT_EQ(objects[1].pos.x, 3);
    EXPECT_EQ(playingsounds[0].follow, nullptr);
    EXPECT_EQ(playingsounds[0].flags, SOUND_POSITIONED) << "stays where it was last placed";
    EXPECT_EQ(playingsounds[1].follow, &objects[1].pos.x);
    EXPECT_EQ(playingsounds[1].flags, SOUND_POSITIONED | SOUND_FOLLOW);
    EXPECT_EQ(playingsounds[2].follow, &objects[2].pos.x);
    removeobject(2);  // the last record: its own sound stops following
    EXPECT_EQ(objectcount, 2);
    EXPECT_EQ(playingsounds[2].follow, nullptr);
    numplayingsounds = 0;
    objectcount = 1;
}

// The captured stream of a run: the weapon where the shot was fired, the chime where the
// bird took the food, each alone, and silence before.
std::vector<int16_t> readwav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    return samples;
}

// Energy of both channels of output frames [from, to).
double energy(const std::vector<int16_t>& s, long from, long to) {
    double e = 0;
    for (long k = std::max(from, 0L); k < to && 2 * k + 1 < long(s.size()); k++)
        e += double(s[size_t(2 * k)]) * s[size_t(2 * k)] + double(s[size_t(2 * k + 1)]) * s[size_t(2 * k + 1)];
    return e;
}

// The energy a sound has in the stream, unplaced at full gain: each channel carries about
// half of each sample, for as many output frames as the sound's rate gives it.
double soundenergy(const SoundData* s) {
    double e = 0;
    for (int k = 0; k < s->length; k++) e += 2 * (soundsamples(s)[k] / 2.0) * (soundsamples(s)[k] / 2.0);
    return e * 44100 * 1024 / s->rate1024;
}

TEST(Objects, TheStreamHasTheShotAndTheChimeWhereTheScriptPutThem) {
    // dt 0.02: the shot at frame 30 (0.6 s), the food taken at frame 90 (1.8 s). A sound
    // started in a frame is heard within the stream's lead of 1/8 s and a frame.
    fly(150, 0.02, "30 button 0 down\n31 button 0 up\n", "run.wav", [](int frame) {
             if (frame == 0) stillduct();
             if (frame == 89) add(food(0, 0, ahead(5).z, NEVER));
         });
    const std::vector<int16_t> out = readwav("run.wav");
    ASSERT_EQ(out.size(), size_t(2 * 44100 * 150 / 50));
    const SoundData* weapon = loadsound("weapon.flac");
    const SoundData* chime = loadsound("pickup.flac");
    ASSERT_TRUE(weapon && chime);
    const long rate = 44100, lead = rate / 8 + rate / 50 + 220;
    const long shot = long(0.6 * rate), taken = long(1.8 * rate);
    EXPECT_EQ(energy(out, 0, shot), 0) << "silence before the shot";
    // The shot flies off at 1024 units a second, so its sound fades with distance and
    // falls in pitch; it keeps a good share of the sound's energy.
    const double heard = energy(out, shot, shot + lead + weapon->length * 2);
    EXPECT_GT(heard, 0.05 * soundenergy(weapon));
    EXPECT_LT(heard, 1.1 * soundenergy(weapon));
    EXPECT_EQ(energy(out, shot + lead + weapon->length * 2, taken), 0) << "silence between";
    // The chime plays unplaced at full gain: all of its energy, within a few percent.
    const double chimed = energy(out, taken, taken + lead + chime->length);
    EXPECT_NEAR(chimed / soundenergy(chime), 1, 0.05);
    EXPECT_EQ(energy(out, taken - rate / 100, taken), 0) << "not before the frame that took the food";
}

TEST(Objects, WithoutTheArchiveTheGameRunsAndSaysWhereItLooked) {
    // The executable alone in a folder: the archive beside it is not there.
    const fs::path alone = fs::current_path() / "alone";
    fs::create_directories(alone);
    fs::copy_file(fs::path(SKORREL_BUILD_DIR) / "skorrel", alone / "skorrel", fs::copy_options::overwrite_existing);
    std::ofstream(alone / "fire.txt") << "1 button 0 down\n";
    const std::string command = "cd '" + alone.string() +
                                "' && ./skorrel --headless --frames 150 --dt 0.02 --script fire.txt --stats 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("frames: 150"), std::string::npos) << output;
    const std::string said = "no asset archive \"skorrel.zip\" in the working directory, " + alone.string() + "/ or " +
                             alone.string() + "/../share/skorrel/";
    const size_t at = output.find(said);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find("skorrel.zip", at + said.size()), std::string::npos) << "said once: " << output;
}

}  // namespace
