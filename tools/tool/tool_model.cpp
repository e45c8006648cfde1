// skorrel-tool model FILE.vsm OUT.png: a preview of a voxel model from four angles, drawn
// by the game's sprite renderer with the game's light. Top left: from behind, as the
// player's bird is seen; top right: head-on, as a creature comes at the player; bottom
// left: from the side; bottom right: from above at three quarters.
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "picture/pngwrite.h"
#include "voxel/voxel.h"

namespace {

constexpr int VIEWW = 400, VIEWH = 300;
constexpr uint32_t BACKGROUND = 0xFF343C46;

struct Axes {
    double right[3], down[3], forward[3];
};

// Turns v by yaw about the vertical (down) axis, then by pitch about the screen's x axis.
void turn(double* v, double yaw, double pitch) {
    double x = v[0] * std::cos(yaw) + v[2] * std::sin(yaw);
    double z = -v[0] * std::sin(yaw) + v[2] * std::cos(yaw);
    double y = v[1];
    v[0] = x;
    v[1] = y * std::cos(pitch) - z * std::sin(pitch);
    v[2] = y * std::sin(pitch) + z * std::cos(pitch);
}

}  // namespace

int tool_model(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: skorrel-tool model FILE.vsm OUT.png\n");
        return 2;
    }
    initvoxeldirections(0);
    VoxelModel* m = loadvoxelmodel(argv[1]);
    if (!m) {
        std::fprintf(stderr, "skorrel-tool model: %s is not a readable voxel model\n", argv[1]);
        return 1;
    }

    const int width = 2 * VIEWW, height = 2 * VIEWH;
    std::vector<uint32_t> pixels(size_t(width) * height, BACKGROUND);
    std::vector<int32_t> depth(pixels.size(), INT32_MAX);
    intptr_t depthoffset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());

    // One voxel's size so that the model's bounding sphere fills most of a view.
    const double distance = 1000, zoom = VIEWW * 4.0;
    double radius = 0.5 * std::sqrt(double(m->sizex) * m->sizex + double(m->sizey) * m->sizey +
                                    double(m->sizez) * m->sizez);
    double size = 0.55 * VIEWH * distance / (radius * zoom);

    struct View {
        double yaw, pitch;
        bool headon;
    } views[4] = {{0, 0, false}, {0, 0, true}, {std::numbers::pi / 2, 0, false}, {0.6, 0.6, false}};
    const double camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    for (int i = 0; i < 4; i++) {
        // The player's bird has its forward vector toward the camera; a creature away from it.
        Axes a = {{size, 0, 0}, {0, size, 0}, {0, 0, views[i].headon ? size : -size}};
        for (double* v : {a.right, a.down, a.forward}) turn(v, views[i].yaw, views[i].pitch);
        uint32_t* corner = pixels.data() + size_t(i / 2) * VIEWH * width + size_t(i % 2) * VIEWW;
        FrameTarget frame{corner, width * 4, VIEWW, VIEWH};
        setvoxelviewd(frame, depthoffset, camera, right, down, forward, VIEWW * 0.5f, VIEWH * 0.5f, float(zoom));
        drawvoxelmodel(m, 0, 0, distance, a.right[0], a.right[1], a.right[2], a.down[0], a.down[1], a.down[2],
                       a.forward[0], a.forward[1], a.forward[2], 0x808080, 48.0);
    }
    freeallmodels();

    if (!pngwritebegin(argv[2], width, height)) {
        std::fprintf(stderr, "skorrel-tool model: cannot write %s\n", argv[2]);
        return 1;
    }
    for (uint32_t p : pixels) pngwritepixel(p | 0xFF000000);
    return 0;
}
