// skorrel-tool model FILE.vsm OUT.png: a preview of a voxel model from four angles, drawn
// by the game's sprite renderer with the game's light. Top left: from behind, as the
// player's bird is seen; top right: head-on, as a creature comes at the player; bottom
// left: from the side; bottom right: from above at three quarters. With --icon N only the
// last view is drawn, into an N x N picture whose background is transparent (the desktop
// icon of an install).
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "picture/pngwrite.h"
#include "voxel/voxel.h"

namespace {

constexpr int VIEWW = 400, VIEWH = 300;
constexpr uint32_t BACKGROUND = 0xFF343C46;
constexpr int MAXICON = 1024;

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

struct View {
    double yaw, pitch;
    bool headon;
};

constexpr View views[4] = {{0, 0, false}, {0, 0, true}, {std::numbers::pi / 2, 0, false}, {0.6, 0.6, false}};

// Draws one view of m into the viewwidth x viewheight area at corner of a picture of
// pitchwords words a row, with its depth buffer depthoffset bytes further on. The model's
// bounding sphere spans fill times the view's height.
void drawview(VoxelModel* m, const View& view, uint32_t* corner, int pitchwords, intptr_t depthoffset, int viewwidth,
              int viewheight, double fill) {
    const double distance = 1000, zoom = viewwidth * 4.0;
    const double radius = 0.5 * std::sqrt(double(m->sizex) * m->sizex + double(m->sizey) * m->sizey +
                                          double(m->sizez) * m->sizez);
    const double size = 0.5 * fill * viewheight * distance / (radius * zoom);
    const double camera[3] = {0, 0, 0}, right[3] = {1, 0, 0}, down[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    // The player's bird has its forward vector toward the camera; a creature away from it.
    Axes a = {{size, 0, 0}, {0, size, 0}, {0, 0, view.headon ? size : -size}};
    for (double* v : {a.right, a.down, a.forward}) turn(v, view.yaw, view.pitch);
    FrameTarget frame{corner, pitchwords * 4, viewwidth, viewheight};
    setvoxelviewd(frame, depthoffset, camera, right, down, forward, viewwidth * 0.5f, viewheight * 0.5f, float(zoom));
    drawvoxelmodel(m, 0, 0, distance, a.right[0], a.right[1], a.right[2], a.down[0], a.down[1], a.down[2], a.forward[0],
                   a.forward[1], a.forward[2], 0x808080, 48.0);
}

int usage() {
    std::fprintf(stderr, "usage: skorrel-tool model FILE.vsm OUT.png [--icon N]\n");
    return 2;
}

}  // namespace

int tool_model(int argc, char** argv) {
    int icon = 0;
    if (argc == 5 && !std::strcmp(argv[3], "--icon")) {
        char* end = nullptr;
        const long n = std::strtol(argv[4], &end, 10);
        if (*end || n < 16 || n > MAXICON) {
            std::fprintf(stderr, "skorrel-tool model: bad icon size '%s' (16 to %d)\n", argv[4], MAXICON);
            return 2;
        }
        icon = static_cast<int>(n);
    } else if (argc != 3) {
        return usage();
    }
    initvoxeldirections(0);
    VoxelModel* m = loadvoxelmodel(argv[1]);
    if (!m) {
        std::fprintf(stderr, "skorrel-tool model: %s is not a readable voxel model\n", argv[1]);
        return 1;
    }

    const int width = icon ? icon : 2 * VIEWW, height = icon ? icon : 2 * VIEWH;
    std::vector<uint32_t> pixels(size_t(width) * height, BACKGROUND);
    std::vector<int32_t> depth(pixels.size(), INT32_MAX);
    intptr_t depthoffset = reinterpret_cast<intptr_t>(depth.data()) - reinterpret_cast<intptr_t>(pixels.data());
    if (icon) {
        drawview(m, views[3], pixels.data(), width, depthoffset, icon, icon, 1.3);
        // What the model did not cover is transparent.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = depth[i] == INT32_MAX ? 0 : pixels[i] | 0xFF000000;
    } else {
        for (int i = 0; i < 4; i++) {
            uint32_t* corner = pixels.data() + size_t(i / 2) * VIEWH * width + size_t(i % 2) * VIEWW;
            drawview(m, views[i], corner, width, depthoffset, VIEWW, VIEWH, 1.1);
        }
        for (uint32_t& p : pixels) p |= 0xFF000000;
    }
    freeallmodels();

    if (!pngwritebegin(argv[2], width, height)) {
        std::fprintf(stderr, "skorrel-tool model: cannot write %s\n", argv[2]);
        return 1;
    }
    for (uint32_t p : pixels) pngwritepixel(p);
    if (!pngwritecomplete()) {
        std::fprintf(stderr, "skorrel-tool model: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
