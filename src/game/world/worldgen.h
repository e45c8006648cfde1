// Building the world: the gradient noise, the colour steps shared by the generators, the
// gate and duct generators, the duct picture's cache encoding and the lookup tables.
// Everything here runs once at start-up, on the game thread; the per-pixel work is spread
// over `cpucount` threads of the worker pool, while every random draw stays on the calling
// thread in its fixed order, so the maps do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <string>

#include "game/world/world.h"

// Rows of a 1024 x 1024 picture of 0xAARRGGBB words.
using PictureRows = uint32_t (*)[MAPSIZE];

// Noise. `initnoise` shuffles `noiseperm` with the random sequence; the noise functions
// need it built. Both are 0 at every integer lattice point and repeat every 256 units.
void initnoise();
double noise2d(double x, double y);
double noise3d(double x, double y, double z);
// The lattice split of one noise coordinate: its cell index and its fraction in the cell.
struct NoiseCell {
    int32_t cell;
    float fraction;
};
NoiseCell noisecell(double t);

// Colour steps, per byte lane (blue, green, red, alpha).
// Moves `colour` toward `target` by the signed weight (32768 would reach the target).
uint32_t lerpchannels(uint32_t colour, uint32_t target, int32_t weight);
// Scales `colour` by factor / 32768, each lane capped at 255.
uint32_t scalechannels(uint32_t colour, int32_t factor);
// Lights `colour` by the surface normal (x, y, z), which need not be unit length; the
// alpha byte is kept.
uint32_t reliefshade(uint32_t colour, float x, float y, float z);
// One softening pass: every pixel of `target` is the average of its four wrapping
// neighbours in `source`, pulled back toward its own old value; alpha is kept.
void softenpass(const uint32_t (*source)[MAPSIZE], uint32_t (*target)[MAPSIZE]);
constexpr int SOFTENPASSES = 5;
// The generators' five softening passes, from `shaded` into `picture`, with the two
// pictures taking turns as source and target (`shaded` is overwritten).
void softenpicture(uint32_t (*shaded)[MAPSIZE], uint32_t (*picture)[MAPSIZE]);

// Gate g (0 stripes, 1 blocks): `generategate` runs the three stages. The gates borrow
// `ducttexture` as their scratch picture, so a duct must be made after the gates.
void generategate(int g);
void patterngate(int g);                          // alpha and colour, draws random numbers
void shadegate(int g, uint32_t (*target)[MAPSIZE]); // lit colour of gate g into target

// The duct: colours, radii and derived maps.
void generateduct();
// The duct's cells (generation only). After placing, `cellrow` is sorted ascending on its own,
// so cell j is (`cellrow[j]`, `cellcolumn[j]`, `cellcolour[j]`) only from then on.
constexpr int DUCTCELLS = 256;
extern int32_t cellrow[DUCTCELLS];
extern int32_t cellcolumn[DUCTCELLS];
extern uint32_t cellcolour[DUCTCELLS];
// The two smallest cell distances round(4 dx^2 + 8 dy^2) of the warped position (x, y),
// with the nearest cell's index. `first` is the first cell whose row is greater than y (256
// if none); two scans, down and then up the sorted rows, each stop at the first cell whose
// row distance alone is too far.
struct NearestCells {
    int32_t best, second;
    int index;
};
NearestCells nearestcells(int first, float x, float y);
// The maps that follow from a `ducttexture` just decoded from its cache picture.
void deriveductmaps();
// The duct cache picture's word for one cell: colour, and alpha = 383 - radius.
uint32_t ductcachepixel(int row, int column);

// The cache pictures: "gate00.png", "gate01.png" and "cyltex.png". A gate is written with
// its pixel words unchanged, the duct with `ductcachepixel`. The writers create the folder
// the path names when it is missing; they return 1, or 0 when the file cannot be created,
// written completely or put in place (nothing is left behind then); the picture appears
// under its name only once complete.
constexpr char DUCTPICTURENAME[] = "cyltex.png";
// Where a generated picture is written and looked for after the working directory: in the
// shell's `cachedirectory`, or in the working directory when that is "".
std::string cachepicturepath(const char* name);
void gatepicturename(int g, char* name, int size);
int writegatepicture(int g, const char* path);
int writeductpicture(const char* path);
// Decodes the cache picture `name` (found through the resource layer) into a map of
// 1024 x 1024 words. 1 on success; 0 when it is missing, unreadable, of another size or
// does not decode (the map may then hold part of a picture).
int loadcachepicture(const char* name, uint32_t (*map)[MAPSIZE]);

// The trigonometric and depth-shade tables of the renderers.
void buildlookuptables();
