/*
 * Runs the game's frame step one function at a time through global state: a test sets keys,
 * health, camera or time, calls the function under test and reads the globals it changed. The
 * fixture first puts the shared globals it lists into a known state, so that expected numbers can
 * be worked out by hand. Time steps are passed in as arguments, which keeps results independent of
 * the real clock. The collision tests build on the same fixture, adding a small voxel bird and an
 * open gate, and two of them also draw into a frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "game/frame.h"
#include "game/render/render.h"
#include "game/state.h"
#include "scene.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

namespace {

// About 1608.5 units along z. The gate sound's cue points lie 64 units before its multiples, the
// first near 1544.5.
constexpr double SEGMENT = 512 * std::numbers::pi;

// Globals outlive a test, and SetUp resets only those listed. A test that changes others, such as
// rendermode or objects[0], must set or restore them itself.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(keydown, 0, sizeof keydown);
        std::memset(keyhit, 0, sizeof keyhit);
        screencentrex = 400;
        screencentrey = 300;
        zoom = 400;
        camerapos = {0, 0, 0};
        cameraright = {1, 0, 0};
        cameradown = {0, 1, 0};
        cameraforward = {0, 0, 1};
        speed = 512;
        health = 100;
        gametime = 0;
        resetframetimes();
    }
};

TEST_F(FrameTest, ZoomInReachesEightTimesTheDefaultAndStays) {
    keydown[KEY_PADSTAR] = 1;
    // Starting exactly at the default does not count as arriving there, so the zoom runs on to 8 *
    // 400 and the key stays down.
    for (int i = 0; i < 400; i++) zoomkeys(1.0);
    EXPECT_EQ(zoom, 3200);
    EXPECT_EQ(keydown[KEY_PADSTAR], 1);
}

TEST_F(FrameTest, ZoomStopsOnceAtTheDefault) {
    struct Case {
        int key;
        float from;
    };
    // Each key moves the zoom toward 400 from its far side: star up from 150, slash down from
    // 1500.
    for (const Case& c : {Case{KEY_PADSTAR, 150.0f}, Case{KEY_PADSLASH, 1500.0f}}) {
        zoom = c.from;
        keydown[c.key] = 1;
        int frames = 0;
        // The frame limit ends the loop even if the key is never released.
        while (keydown[c.key] && frames < 1000) {
            zoomkeys(1.0);
            frames++;
        }
        EXPECT_EQ(zoom, 400) << c.key;
        EXPECT_EQ(keydown[c.key], 0) << "the key must be pressed again";
        EXPECT_GT(frames, 10);
    }
    // A new press from 400 goes past the default, down to 400 / 8 = 50.
    keydown[KEY_PADSLASH] = 1;
    for (int i = 0; i < 400; i++) zoomkeys(1.0);
    EXPECT_EQ(zoom, 50);
    keydown[KEY_PADSLASH] = 0;
    keydown[KEY_PAD5] = 1;
    zoomkeys(1.0);
    EXPECT_EQ(zoom, 400);
}

TEST_F(FrameTest, SpaceSetsTheSpeedFromTheArrowsAndShifts) {
    struct Case {
        std::vector<int> held;
        double speed;
    };
    // An arrow alone gives 64, right Shift multiplies by 8 and left Shift divides by 4, so Down
    // with both is -64 * 8 / 4 = -128. Opposite arrows cancel.
    const Case cases[] = {
        {{}, 0},
        {{KEY_UP}, 64},
        {{KEY_UP, KEY_RSHIFT}, 512},
        {{KEY_UP, KEY_LSHIFT}, 16},
        {{KEY_DOWN, KEY_LSHIFT, KEY_RSHIFT}, -128},
        {{KEY_UP, KEY_DOWN}, 0},
    };
    for (const Case& c : cases) {
        std::memset(keydown, 0, sizeof keydown);
        for (int key : c.held) keydown[key] = 1;
        // No case expects 99, so an untouched speed can be told from one that was set.
        speed = 99;
        spacekey();
        EXPECT_EQ(speed, 99) << "nothing without Space";
        keydown[KEY_SPACE] = 1;
        spacekey();
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(keydown[KEY_SPACE], 0);
    }
}

TEST_F(FrameTest, DeadPlayerStopsFlyingButArrowsStillMove) {
    health = 0;
    // Alive, this call would advance 512 * 0.5 = 256 units, as the last step shows.
    autoflight(0.5);
    EXPECT_EQ(camerapos.z, 0);
    keydown[KEY_UP] = 1;
    movecamera(movementstep(0.5));
    EXPECT_FLOAT_EQ(camerapos.z, 32);
    health = 1;
    autoflight(0.5);
    EXPECT_FLOAT_EQ(camerapos.z, 32 + 256);
}

TEST_F(FrameTest, ShiftKeysScaleTheMovementStep) {
    EXPECT_DOUBLE_EQ(movementstep(0.5), 32);
    keydown[KEY_LSHIFT] = 1;
    EXPECT_DOUBLE_EQ(movementstep(0.5), 8);
    keydown[KEY_RSHIFT] = 1;
    EXPECT_DOUBLE_EQ(movementstep(0.5), 64);
}

TEST_F(FrameTest, MedianOfTheRecordedFramesOnly) {
    EXPECT_EQ(recordframetime(0.00123), 123) << "one frame: its own sample";
    // Samples count hundredths of a millisecond. With two, the median is their mean rounded down:
    // 323 >> 1 = 161.
    EXPECT_EQ(recordframetime(0.00200), (123 + 200) >> 1);
    EXPECT_EQ(recordframetime(0.00050), 123);
    EXPECT_EQ(framecount, 3);
    for (int i = 3; i < 128; i++) EXPECT_EQ(frameorder[i], i) << "entries beyond the count keep their start values";
}

TEST_F(FrameTest, MedianFollowsTheLastHundredAndTwentyEightFrames) {
    std::vector<int32_t> samples;
    // The fixed seed gives the same samples on every run.
    uint32_t seed = 12345;
    for (int frame = 0; frame < 400; frame++) {
        seed = seed * 1103515245u + 12345u;
        const int32_t sample = int32_t((seed >> 16) % 5000);
        samples.push_back(sample);
        const int32_t median = recordframetime(sample / 100000.0);
        // Until 128 samples exist, the window is everything recorded so far.
        std::vector<int32_t> recent(samples.end() - std::min<size_t>(samples.size(), 128), samples.end());
        std::sort(recent.begin(), recent.end());
        const size_t n = recent.size();
        // For odd n both indices name the middle sample; for n = 128 they are 64 and 63, whose
        // mean is rounded down.
        ASSERT_EQ(median, (recent[n >> 1] + recent[(n - 1) >> 1]) >> 1) << frame;
    }
}

TEST_F(FrameTest, ModeKeyChoosesTheModeAndRestartsTheStatistic) {
    recordframetime(0.01);
    // Two keys are pending at once: the first call takes one, and the other must survive for the
    // second call.
    keyhit[KEY_1 + 1] = 3;
    keyhit[KEY_1 + 3] = 3;
    modekeys();
    EXPECT_EQ(rendermode, RENDER_CAST);
    EXPECT_EQ(keyhit[KEY_1 + 1], 0);
    EXPECT_EQ(keyhit[KEY_1 + 3], 3) << "one key a frame";
    EXPECT_EQ(framecount, 0);
    modekeys();
    EXPECT_EQ(rendermode, RENDER_SPLAT);
    EXPECT_EQ(std::string(rendermodename(RENDER_SPLAT)), "SPLAT");
    EXPECT_EQ(rendermodename(7), nullptr);
    // SetUp does not reset the mode, so it is set here for the tests that follow.
    rendermode = RENDER_FAST;
}

TEST_F(FrameTest, GateSoundCueOncePerBoundaryEitherWay) {
    for (double direction : {1.0, -1.0}) {
        int crossings = 0;
        // Forward, the walk runs from about 1408.5 to 4148.5 and passes the cue points near 1544.5
        // and 3153.0.
        const double start = direction > 0 ? SEGMENT - 200 : 3 * SEGMENT + 100;
        for (int i = 0; i < 2000; i++) {
            // Both ends come from the same formula, so each step ends exactly where the next
            // begins and no crossing is lost or counted twice.
            const double from = start + direction * i * 1.37, to = start + direction * (i + 1) * 1.37;
            crossings += crossesboundary(from, to);
        }
        // 2740 units: the boundaries at 2 segments - 64 and, backwards, 3 and 2 segments - 64.
        EXPECT_EQ(crossings, 2) << direction;
    }
    EXPECT_TRUE(crossesboundary(SEGMENT - 64.5, SEGMENT - 63.5));
    EXPECT_FALSE(crossesboundary(SEGMENT - 63.5, SEGMENT - 10));
}

TEST_F(FrameTest, BirdCrossingCuesTheGateSoundOnce) {
    int cues = 0;
    // The bird flies 304 units ahead of the camera, so it starts 40 units short of the cue point.
    // Twenty steps of 8 carry it past both that point and the segment's end.
    camerapos.z = float(SEGMENT - 304 - 64 - 40);
    objects[0].pos.z = camerapos.z + 304;
    for (int frame = 0; frame < 20; frame++) {
        camerapos.z += 8;
        cues += movebird(0.0166, 0, 0);
    }
    EXPECT_EQ(cues, 1);
    EXPECT_FLOAT_EQ(objects[0].pos.z, camerapos.z + 304);
}

TEST_F(FrameTest, DeadBirdFallsAndComesBack) {
    health = 0;
    objects[0].pos = {0, 500, 0};
    // The fall is 256 units a second: 500 + 256 * 0.01 = 502.56. The sideways 3 is applied, the 50
    // is not.
    movebird(0.01, 3, 50);
    EXPECT_FLOAT_EQ(objects[0].pos.x, 3);
    EXPECT_FLOAT_EQ(objects[0].pos.y, 502.56f) << "no y control while falling";
    movebird(0.1, 0, 0);
    EXPECT_EQ(health, 100);
    EXPECT_EQ(objects[0].pos.y, 0);
}

TEST_F(FrameTest, SegmentChoosesGatePictureAndRotation) {
    struct Case {
        int segment;
        double time;
        int picture, rotation;
    };
    // The picture changes every 16 segments and the rotation rule repeats after 16, so 35 turns
    // like 3 (64 * 10 = 640). Segment -1 acts as the last of the block before, like 15 but with
    // the other picture.
    const Case cases[] = {
        {0, 5, 0, 0}, {1, 5, 0, 128}, {2, 5, 0, 256}, {3, 2.5, 0, 160}, {4, 2.5, 0, -240},
        {15, 1, 0, 400}, {16, 5, 1, 0}, {17, 5, 1, 128}, {35, 10, 0, 640}, {-1, 1, 1, 400},
    };
    for (const Case& c : cases) {
        // The middle of the segment keeps float rounding away from its borders.
        camerapos.z = float((c.segment + 0.5) * SEGMENT);
        gametime = c.time;
        choosesegment();
        EXPECT_EQ(gatepicture, c.picture) << c.segment;
        EXPECT_EQ(gaterotation, c.rotation) << c.segment;
    }
}

TEST_F(FrameTest, CameraKeptEightUnitsInsideTheWall) {
    fillduct(200, 0x404040);
    camerapos = {300, 0, 50};
    keepinsideduct();
    EXPECT_FLOAT_EQ(camerapos.x, 192);
    EXPECT_FLOAT_EQ(camerapos.y, 0);
    EXPECT_FLOAT_EQ(camerapos.z, 50);
    // This point is about 141 units from the axis, within the limit of 200 - 8 = 192.
    camerapos = {-100, 100, 50};
    keepinsideduct();
    EXPECT_FLOAT_EQ(camerapos.x, -100) << "inside: unchanged";
}

TEST_F(FrameTest, SpritesDarkenWithDistance) {
    camerapos.z = 1000;
    // Even at no distance the factor stays just under one: 128 * 255 / 256, cut to 127, is 0x7F.
    EXPECT_EQ(spriteshade(0x808080, 1000), 0x7F7F7Fu);
    EXPECT_EQ(spriteshade(0x808080, 1000 + 2048), 0u);
    EXPECT_EQ(spriteshade(0xFFFFFF, 1000 - 100), 0xFEFEFEu) << "behind the camera: clamped";
    EXPECT_EQ(spriteshade(0x808080, 1000 + 1024), 0x404040u);
}

}  // namespace

namespace {

// A bird of eight voxels in a row along its x axis, one per model slice, pivot at the origin.
VoxelModel* rowofvoxels(uint32_t colour) {
    // Four parts: a 32-byte header, eight 8-byte voxels from 32, a 4-byte count per slice from 96
    // and a 2-byte count per slice from 128.
    std::vector<uint8_t> file(32 + 8 * 8 + 4 * 8 + 2 * 8, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::memcpy(&file[0], "Vsml", 4);
    put32(4, 8);
    put32(8, 1);
    put32(12, 1);
    put32(28, 8);
    for (int x = 0; x < 8; x++) {
        put32(32 + 8 * x, colour);
        file[32 + 8 * x + 6] = VOXEL_LOWX;
        put32(96 + 4 * x, 1);
        file[128 + 2 * x] = 1;
    }
    return voxelmodelfrombytes(file.data(), file.size());
}

// Adds a bird model made and freed for each test, and clears gate picture 0 so that only walls can
// be hit until a test fills it.
class CollisionTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        birdmodel = rowofvoxels(0xFF0000FF);
        ASSERT_NE(birdmodel, nullptr);
        bankangle = 0;
        gatepicture = 0;
        gaterotation = 0;
        for (auto& row : gatetexture[0])
            for (auto& texel : row) texel = 0;
    }
    void TearDown() override {
        freevoxelmodel(birdmodel);
        birdmodel = nullptr;
        // The base SetUp leaves the bird's position alone, so it must not carry over into the next
        // test.
        objects[0].pos = {0, 0, 0};
    }
    // Overwrites the camera's z to keep it 304 units behind the bird, then calls movebird with no
    // time and no steering, so that nothing moves or falls.
    void placebird(float x, float z) {
        camerapos.z = z - 304;
        objects[0].pos = {x, 0, z};
        movebird(0, 0, 0);
    }
};

TEST_F(CollisionTest, WallHitsCostHealthAndMarkTheVoxelRed) {
    fillduct(128, 0x404040);
    TestFrame frame(800, 600);
    camerapos = {0, 0, 1000};
    placebird(200, 1304);
    nexthitsoundtime = 1e9;  // no sound in this test
    for (int frames = 0; frames < 8; frames++) {
        birdcollision(0.1);
        // The voxel tested depends on the frame count, so the test advances it by hand; eight
        // frames cover all eight voxels.
        framecount++;
    }
    EXPECT_NEAR(health, 100 - 8 * 0.05, 1e-9) << "one voxel tested a frame, each a wall hit";
    EXPECT_EQ(camerapos.z, 1000) << "walls do not push back";
    // Voxel x sits 1.25 x further right; seen 304 units ahead.
    for (int x = 0; x < 8; x++) {
        // For x = 0 this is 200 * 400 / 304 + 400, or column 663; for x = 7 it is 675.
        const int px = int(std::lrint((200 + 1.25 * x) * 400 / 304 + 400));
        EXPECT_EQ(frame.pixel(px, 300), 0x7F7F007Fu) << x;
    }
}

TEST_F(CollisionTest, SolidGateNearTheBoundaryPushesBack) {
    // A duct this wide keeps the bird, 10 units off the axis, clear of the wall, so any damage
    // comes from the gate.
    fillduct(383, 0x404040);
    for (auto& row : gatetexture[0])
        for (auto& texel : row) texel = 0xFF808080;
    TestFrame frame(800, 600);
    nexthitsoundtime = 1e9;
    placebird(10, float(SEGMENT - 100));  // 100 units before the boundary: open space
    birdcollision(0.1);
    EXPECT_EQ(health, 100);
    placebird(10, float(SEGMENT - 10));  // inside the gate's last 25 units
    const float before = camerapos.z;
    speed = 512;
    birdcollision(0.1);
    EXPECT_NEAR(health, 100 - 16 * 0.1 * 0.5, 1e-9);
    EXPECT_FLOAT_EQ(camerapos.z, before - 51.2f) << "the frame's advance is undone";
    // One hit costs 0.8, so at that rate the remaining 99.2 would last 124 calls, well within the
    // limit of 200.
    for (int frames = 0; frames < 200 && health > 0; frames++) birdcollision(0.1);
    EXPECT_EQ(health, 0) << "health stops at 0";
}

}  // namespace
