// FAST: polar rendering for a camera on the duct's axis, looking along +z.
//
// Seen from the axis, everything at one duct angle lands on one ray from the screen centre,
// and everything at one axial slice lands on one circle. So the wall is drawn once per angle
// into a polar column (1024 columns, one entry per pixel of distance from the centre), the
// gate is merged into the same columns, and then every screen pixel copies the entry its
// distance and angle select, through a table of the screen's top-left quarter.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <tuple>
#include <utility>

#include "game/numbers.h"
#include "game/render/depthshade.h"
#include "game/render/internals.h"
#include "game/state.h"
#include "game/world/world.h"
#include "shell/cpufeatures.h"
#include "shell/shell.h"

std::vector<int32_t> polartable;
int polarpitch;
int columnlength;
std::vector<PolarEntry> polarcolumns;
int32_t edgeradius[1024];
int32_t slicescale[2048];
int32_t slicedepth[2049];
uint32_t rollword;
int firstslice;
// The eight-pixel row copy needs AVX2, found at run time; WebAssembly has no 256-bit
// vectors (and reports no extensions).
#if defined(__x86_64__) || defined(__i386__)
#define FAST_AVX2 1
#endif
bool fastwiderows = cpuhasextensions(CPUEXT_AVX2);

namespace {

// Per frame, for passing over slices that cannot draw: the least reach of any wall (radius
// 128) up to slice k.
int32_t nearestreach[2048];

// The wall pass takes the slices in groups of eight over map cells 8n to 8n + 7, so group g
// starts at slice 8g - (firstslice AND 7).
constexpr int GROUPS = 257;

// Per frame, the slice scales and each group's least scale over its slices from 12 to 2047,
// split into 16-bit halves for the packed passes: R * scale >> 16 is R * high +
// (R * low >> 16) exactly. A group may start up to seven slices before slice 12 and end up to
// seven past slice 2047; those lanes are masked off. The groups past the end, kept for
// reading eight at a time, can never draw.
alignas(16) int16_t scalehigh[2048 + 8];
alignas(16) uint16_t scalelow[2048 + 8];
alignas(16) int16_t groupscalehigh[GROUPS + 8];
alignas(16) uint16_t groupscalelow[GROUPS + 8];

int groupof(int k) { return (k + (firstslice & 7)) >> 3; }
int groupstart(int group) { return 8 * group - (firstslice & 7); }

constexpr double PI = std::numbers::pi;
constexpr int FIRSTDRAWNSLICE = 12;  // nearer slices would fill the whole screen

// What the per-size buffers and the caches were built for.
int builtwidth = 0;
int builtheight = 0;
float builtcentrex = 0;
float builtcentrey = 0;
float cachedzoom = -1;
double cachedroll = 1e32;

// The quarter table covers the top-left quarter, rounded up so that the mirrored look-ups of
// an odd-sized frame stay inside it.
void buildpolartable(int width, int height) {
    const int quarterwidth = (width + 1) / 2;
    const int quarterheight = (height + 1) / 2;
    columnlength = nearest(std::sqrt(double(width) * width + double(height) * height) * 0.5 + 2.0);
    polarpitch = quarterwidth;
    polartable.assign(size_t(quarterwidth) * quarterheight, 0);
    for (int y = 0; y < quarterheight; y++) {
        for (int x = 0; x < quarterwidth; x++) {
            const double dx = float(x) - screencentrex;
            const double dy = float(y) - screencentrey;
            // A centre away from the frame's middle could reach past the columns' end.
            const int32_t d = std::min(nearest(std::sqrt(dx * dx + dy * dy)), columnlength - 1);
            const int32_t a = nearest(std::atan2(dy, dx) * (-65536.0 / (2 * PI)));
            polartable[size_t(y) * polarpitch + x] = int32_t(uint32_t(d) - (uint32_t(a) << 16));
        }
    }
    polarcolumns.assign(size_t(1024) * columnlength, PolarEntry{});
}

// How far from the centre column a must be filled to reach past the screen's edge, for the
// screen direction of duct angle a under roll phi. A column's pixels lie between its ray and
// the next column's, and the rounding of their angles and of the roll can put a pixel a hair
// past the next ray, where on a flat screen the reach changes steeply: so each entry is
// widened to the one before it and the two after it.
void buildedgeradius(double phi) {
    int32_t reach[512];
    // The direction turns by one column per entry, by rotation in double precision.
    const double turncos = std::cos(2 * PI / 1024);
    const double turnsin = std::sin(2 * PI / 1024);
    double cosine = std::cos(phi);
    double sine = std::sin(phi);
    for (int i = 0; i < 512; i++) {
        const double c = std::fabs(cosine);
        const double s = std::fabs(sine);
        const double r = c * screencentrey > screencentrex * s ? screencentrex / c + 1 : screencentrey / s + 1;
        reach[i] = std::min(nearest(r), columnlength);
        const double turned = cosine * turncos - sine * turnsin;
        sine = sine * turncos + cosine * turnsin;
        cosine = turned;
    }
    // The distance to the edge is greatest at a corner, whose direction lies between two
    // entries (on a very flat screen both corners of a side between the same two): both must
    // reach the corner's pixels, or those would show entries no column filled this frame.
    const int corner = std::min(nearest(std::hypot(double(screencentrex), double(screencentrey))) + 1, columnlength);
    const double half = std::atan2(double(screencentrey), double(screencentrex));
    for (const double direction : {half, -half}) {
        const double position = std::floor((direction - phi) * (1024 / (2 * PI)));
        const int i = int(position - 512 * std::floor(position / 512));
        reach[i] = std::max(reach[i], corner);
        reach[(i + 1) & 511] = std::max(reach[(i + 1) & 511], corner);
    }
    for (int i = 0; i < 512; i++) {
        const int32_t widest =
            std::max({reach[(i + 511) & 511], reach[i], reach[(i + 1) & 511], reach[(i + 2) & 511]});
        edgeradius[i] = widest;
        edgeradius[i + 512] = widest;
    }
}

void buildslicedepth() {
    const double step = 262144.0 * PI / zoom;
    double depth = 0;
    for (int k = 0; k <= 2048; k++) {
        slicedepth[k] = nearest(depth);
        depth += step;
    }
}

// slicescale[k] = zoom * 65536 / (distance of slice k), as reciprocals of a linear sequence,
// divided in double precision and rounded on every processor: an approximate reciprocal
// instruction gives other low bits on other makers' processors, and those bits move wall
// edges, so one deterministic run would draw other pictures on another machine. The 2048
// divisions cost nothing measurable beside the frame.
// Entry 0 is infinite when the camera stands on a slice boundary; it is never read.
void buildslicescale() {
    const double vstart = (firstslice * (PI / 4) - double(camerapos.z)) / (double(zoom) * 65536);
    const double vstep = (PI / 4) / (double(zoom) * 65536);
    for (int k = 0; k < 2048; k++) {
        const double scale = 1.0 / (vstart + k * vstep);
        slicescale[k] = scale < 2147483647.0 ? nearest(scale) : INT32_MAX;
    }
    // The reach of the narrowest wall (radius 128) up to each slice, never growing.
    int32_t reach = INT32_MAX;
    for (int k = FIRSTDRAWNSLICE; k < 2048; k++) {
        reach = int32_t(std::min<int64_t>(reach, (int64_t(128) * slicescale[k]) >> 16));
        nearestreach[k] = reach;
    }
    for (int k = 0; k < 2048; k++) {
        const int32_t scale = k < FIRSTDRAWNSLICE ? 0 : slicescale[k];
        scalehigh[k] = int16_t(scale >> 16);
        scalelow[k] = uint16_t(scale);
    }
    for (int group = 0; group < GROUPS + 8; group++) {
        const int from = std::max(groupstart(group), FIRSTDRAWNSLICE);
        const int to = std::min(groupstart(group) + 8, 2048);
        const int32_t least = from < to ? *std::min_element(slicescale + from, slicescale + to) : INT32_MAX;
        groupscalehigh[group] = int16_t(least >> 16);
        groupscalelow[group] = uint16_t(least);
    }
}

}  // namespace

double forceroll() {
    const double phi = -std::atan2(double(cameraright.y), double(cameraright.x));
    const float c = float(std::cos(phi));
    const float s = float(std::sin(phi));
    cameraright = {c, -s, 0};
    cameradown = {s, c, 0};
    cameraforward = {0, 0, 1};
    rollword = uint32_t(nearest(phi * 65536 / (2 * PI))) << 16;
    return phi;
}

namespace {

// Forces the camera onto the axis, looking along +z, keeping its roll.
double forcecamera() {
    camerapos.x = 0;
    camerapos.y = 0;
    return forceroll();
}

// Pixels of a row several at a time: their quarter-table words give column (offset + e) >> 22,
// or (offset - e) >> 22 when SUBTRACT, and entry e AND 0xFFFF of it. The entries' indices are
// found with one packed multiply-add (column below 1024 times a column length below 32768).
struct FourEntries {
    __m128i colours;
    __m128i depths;
};

// The four entries of four indices, two per register: the first of each pair loaded into the
// low half, the second into the high.
struct EntryPairs {
    __m128 first, second;
};

inline EntryPairs loadentries(const PolarEntry* columns, __m128i index) {
    auto address = [&](__m128i lanes) { return columns + uint32_t(_mm_cvtsi128_si32(lanes)); };
    // Every band copies its rows toward the centre, so the rows after this one read the
    // entries just before these, at most a cache line back. That line is fetched ahead for one
    // pixel in four (neighbouring pixels share it): columns streamed to memory would miss
    // there. The address is formed as an integer, since before the first column it lies
    // outside the buffer, which a prefetch may do.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(address(index)) - 64), _MM_HINT_T0);
    auto pair = [&](__m128i low, __m128i high) {
        const __m128d first = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(address(low))));
        return _mm_castpd_ps(_mm_loadh_pd(first, reinterpret_cast<const double*>(address(high))));
    };
    return {pair(index, _mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1))),
            pair(_mm_shuffle_epi32(index, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_epi32(index, _MM_SHUFFLE(3, 3, 3, 3)))};
}

template <bool SUBTRACT>
inline FourEntries fourentries(const PolarEntry* columns, __m128i words, __m128i offset, __m128i length) {
    const __m128i turned = SUBTRACT ? _mm_sub_epi32(offset, words) : _mm_add_epi32(offset, words);
    const __m128i distance = _mm_and_si128(words, _mm_set1_epi32(0xFFFF));
    const __m128i index = _mm_add_epi32(_mm_madd_epi16(_mm_srli_epi32(turned, 22), length), distance);
    const EntryPairs pairs = loadentries(columns, index);
    return {_mm_castps_si128(_mm_shuffle_ps(pairs.first, pairs.second, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(pairs.first, pairs.second, _MM_SHUFFLE(3, 1, 3, 1)))};
}

#ifdef FAST_AVX2
// The same for eight pixels with AVX2, storing them. The loads stay the same; the gain is in
// the index arithmetic and the stores, half as many of each.
template <bool SUBTRACT>
__attribute__((target("avx2"))) inline void eightentries(const PolarEntry* columns, __m256i words, __m256i offset,
                                                         __m256i length, uint32_t* pixels, int32_t* depths) {
    const __m256i turned = SUBTRACT ? _mm256_sub_epi32(offset, words) : _mm256_add_epi32(offset, words);
    const __m256i distance = _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF));
    const __m256i index = _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi32(turned, 22), length), distance);
    const EntryPairs low = loadentries(columns, _mm256_castsi256_si128(index));
    const EntryPairs high = loadentries(columns, _mm256_extracti128_si256(index, 1));
    const __m256 first = _mm256_insertf128_ps(_mm256_castps128_ps256(low.first), high.first, 1);
    const __m256 second = _mm256_insertf128_ps(_mm256_castps128_ps256(low.second), high.second, 1);
    _mm256_storeu_ps(reinterpret_cast<float*>(pixels), _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm256_storeu_ps(reinterpret_cast<float*>(depths), _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Where a row's two halves are and how their pixels find their columns.
struct RowHalves {
    const int32_t* quarter;  // the row's quarter-table row
    uint32_t* pixels;
    int32_t* depths;
    int halfwidth, width;
    uint32_t leftoffset, rightoffset;
};

// Eight pixels at a time from the start of each half of the row, as far as whole eights go.
// Returns where each half's remainder starts.
template <bool BOTTOM>
__attribute__((target("avx2"))) std::pair<int, int> eightsofrow(const RowHalves& row) {
    const PolarEntry* columns = polarcolumns.data();
    const __m256i length = _mm256_set1_epi32(columnlength);
    const __m256i left = _mm256_set1_epi32(int(row.leftoffset));
    const __m256i right = _mm256_set1_epi32(int(row.rightoffset));
    int x = 0;
    for (; x + 8 <= row.halfwidth; x += 8)
        eightentries<BOTTOM>(columns, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.quarter + x)), left,
                             length, row.pixels + x, row.depths + x);
    int r = row.halfwidth;
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (; r + 8 <= row.width; r += 8) {
        const __m256i mirrored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.quarter + row.width - 8 - r));
        eightentries<!BOTTOM>(columns, _mm256_permutevar8x32_epi32(mirrored, reversed), right, length, row.pixels + r,
                              row.depths + r);
    }
    return {x, r};
}
#endif

// One screen row, copied out of the polar columns. The four quarters of the screen read the
// quarter table mirrored; their angle words follow from the mirror symmetry. The stores are
// plain ones: the frame fits in the cache, where the sprites and the display read it next.
template <bool BOTTOM>
void copyrow(int y) {
    const int width = frametarget.width;
    const int height = frametarget.height;
    const int halfwidth = width / 2;
    const int32_t* quarter = &polartable[size_t(BOTTOM ? height - 1 - y : y) * polarpitch];
    // The column index is (offset + e) >> 22 or (offset - e) >> 22: the left half adds e in
    // the top half of the screen, and each mirror flips the sign.
    const uint32_t leftoffset = 0u - rollword;
    const uint32_t rightoffset = 0x80000000u - rollword;
    const PolarEntry* columns = polarcolumns.data();
    const size_t length = size_t(columnlength);
    auto left = [&](int32_t word) {
        const uint32_t e = uint32_t(word);
        return columns[size_t((BOTTOM ? leftoffset - e : leftoffset + e) >> 22) * length + (e & 0xFFFF)];
    };
    auto right = [&](int32_t word) {
        const uint32_t e = uint32_t(word);
        return columns[size_t((BOTTOM ? rightoffset + e : rightoffset - e) >> 22) * length + (e & 0xFFFF)];
    };
    const __m128i leftlanes = _mm_set1_epi32(int(leftoffset));
    const __m128i rightlanes = _mm_set1_epi32(int(rightoffset));
    const __m128i lengthlanes = _mm_set1_epi32(columnlength);
    const bool packed = columnlength < 32768;  // else the plain look-ups do it all
    // Four pixels from x on: the left half reads the quarter row forward, the right half
    // backward from its mirror image.
    auto leftfour = [&](int x) {
        return fourentries<BOTTOM>(columns, _mm_loadu_si128(reinterpret_cast<const __m128i*>(quarter + x)), leftlanes,
                                   lengthlanes);
    };
    auto rightfour = [&](int x) {
        const __m128i mirrored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quarter + width - 4 - x));
        return fourentries<!BOTTOM>(columns, _mm_shuffle_epi32(mirrored, _MM_SHUFFLE(0, 1, 2, 3)), rightlanes,
                                    lengthlanes);
    };

    uint32_t* pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(frametarget.base) + intptr_t(y) * frametarget.pitch);
    int32_t* depths = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(pixels) + depthoffset);
    auto putfour = [&](int x, FourEntries four) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), four.colours);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + x), four.depths);
    };
    int x = 0;
    int rightstart = halfwidth;
#ifdef FAST_AVX2
    if (packed && fastwiderows)
        std::tie(x, rightstart) =
            eightsofrow<BOTTOM>({quarter, pixels, depths, halfwidth, width, leftoffset, rightoffset});
#endif
    for (; packed && x + 4 <= halfwidth; x += 4) putfour(x, leftfour(x));
    for (; x < halfwidth; x++) {
        const PolarEntry entry = left(quarter[x]);
        pixels[x] = entry.colour;
        depths[x] = entry.depth;
    }
    for (x = rightstart; packed && x + 4 <= width; x += 4) putfour(x, rightfour(x));
    for (; x < width; x++) {
        const PolarEntry entry = right(quarter[width - 1 - x]);
        pixels[x] = entry.colour;
        depths[x] = entry.depth;
    }
}

// The gate of the segment ahead. A gate texel of alpha i stands i / 8 units before the
// segment boundary; its column j is 4 times its radius. Per alpha level: the scale from
// texel column to screen distance, the depth word and the shade step.
struct GateTables {
    int64_t scale[256];
    int32_t depth[256];
    int shade[256];
};
GateTables gate;

void buildgatetables() {
    double ahead = std::fmod(-8.0 * double(camerapos.z), 4096 * PI);
    if (ahead < 0) ahead += 4096 * PI;
    const int g = nearest(ahead);  // eight times the distance to the boundary
    const int step = nearest(131072.0 / zoom);
    for (int i = 0; i < 256; i++) {
        gate.scale[i] = std::llrint(double(zoom) * 131072 / std::max(g - i, 1));
        gate.depth[i] = step * (g - i);
        gate.shade[i] = std::clamp(nearest((g - i) / (2 * PI)), 0, 2047);
    }
}

// The end of the run of holes (texels of alpha 0) in a gate row that starts at j: four
// texels at a time.
int holeend(const uint32_t* gaterow, int j) {
    for (; j + 4 <= 1024; j += 4) {
        const __m128i alphas = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gaterow + j)), 24);
        const unsigned holes = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alphas, _mm_setzero_si128()))));
        if (holes != 15) return j + std::countr_one(holes);
    }
    while (j < 1024 && gaterow[j] >> 24 == 0) j++;
    return j;
}

// Merges the gate into polar column a by depth, from the centre outward; holes only move
// the level out. One texel at a time on purpose: most texels of a distant gate do not draw,
// and the branch that passes over them is cheaper than finding eight reaches at once, which
// measured 2 to 6% slower frames with SSE2 and 6 to 15% with an AVX2 gather.
void gatecolumn(int a, PolarEntry* column) {
    const uint32_t* gaterow = gatetexture[gatepicture & 1][(a + gaterotation) & 1023];
    // Outward from the centre the wall only comes nearer; from where it is no farther than
    // the gate's nearest face on, no gate texel can pass the depth test.
    const int32_t nearestface = gate.depth[255];
    const int edge = int(std::partition_point(column, column + edgeradius[a],
                                              [&](const PolarEntry& e) { return e.depth > nearestface; }) -
                         column);
    int64_t level = 0;
    for (int64_t j = 0; j < 1024; j++) {
        const uint32_t texel = gaterow[j];
        const uint32_t alpha = texel >> 24;
        if (alpha == 0) {
            // A hole only moves the level, and within it the reach grows with j: the hole's
            // last texel leaves the level its texels would have left one by one.
            j = holeend(gaterow, int(j)) - 1;
            const int64_t r = (gate.scale[0] * j) >> 16;
            if (r > level) {
                level = std::min<int64_t>(r, edge);
                if (level >= edge) break;
            }
            continue;
        }
        const int64_t r = (gate.scale[alpha] * j) >> 16;
        if (r <= level) continue;
        const int64_t reach = std::min<int64_t>(r, edge);
        // The texel's front face lies at the depth of the texel before it (of a hole before
        // the first). The wall's depth only falls outward, so the entries the face is nearer
        // than come first.
        const uint32_t before = j > 0 ? gaterow[j - 1] >> 24 : 0;
        const PolarEntry face{depthshade(texel, gate.shade[alpha]), gate.depth[before]};
        for (int64_t e = level; e < reach && face.depth < column[e].depth; e++) column[e] = face;
        level = reach;
        if (level >= edge) break;  // the column reaches past the screen's edge
    }
}

// One entry twice over, for writing two entries per store.
inline __m128i entrypair(PolarEntry entry) {
    return _mm_set1_epi64x(int64_t(uint64_t(entry.colour) | uint64_t(uint32_t(entry.depth)) << 32));
}

// The four entries of a column ending at `to`, from a pair of them.
inline void fourbelow(PolarEntry* column, int to, __m128i pair) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + to - 4), pair);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + to - 2), pair);
}

// Fills entries [from, to) of a column with one entry, two at a time.
inline void fillentries(PolarEntry* from, PolarEntry* to, PolarEntry entry) {
    const __m128i pair = entrypair(entry);
    for (; to - from >= 2; from += 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(from), pair);
    if (from < to) *from = entry;
}

// A slice's stretch [from, to) of the column being built. Everything below `from` is
// written again later, by farther slices or the fog, so a short stretch is written as the
// four entries ending at `to` without regard to its length.
inline void fillwall(PolarEntry* column, int from, int to, PolarEntry entry) {
    if (to - from <= 4 && to >= 4) {
        fourbelow(column, to, entrypair(entry));
    } else {
        fillentries(column + from, column + to, entry);
    }
}

// depthshade of eight texels for eight slices in a row from `slice` on, four at a time.
inline void depthshadeeight(const uint32_t* texels, int slice, uint32_t* shaded) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i* scales = reinterpret_cast<const __m128i*>(shadescale[slice]);
    const __m128i* fogs = reinterpret_cast<const __m128i*>(shadefog[slice]);
    for (int half = 0; half < 2; half++) {
        const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 4 * half));
        const __m128i first = _mm_adds_epi16(
            _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, colours), _mm_loadu_si128(scales + 2 * half)),
            _mm_loadu_si128(fogs + 2 * half));
        const __m128i second = _mm_adds_epi16(
            _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, colours), _mm_loadu_si128(scales + 2 * half + 1)),
            _mm_loadu_si128(fogs + 2 * half + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shaded + 4 * half), _mm_packus_epi16(first, second));
    }
}

// (R * scale) >> 16 in eight 16-bit lanes, saturated to 0x7FFF, for R below 32768 and the
// scale given by its 16-bit halves.
inline __m128i packedreach(__m128i radii, __m128i high, __m128i low) {
    const __m128i productlow = _mm_mullo_epi16(radii, high);
    const __m128i producthigh = _mm_mulhi_epi16(radii, high);
    const __m128i fraction = _mm_mulhi_epu16(radii, low);
    const __m128i zero = _mm_setzero_si128();
    return _mm_packs_epi32(
        _mm_add_epi32(_mm_unpacklo_epi16(productlow, producthigh), _mm_unpacklo_epi16(fraction, zero)),
        _mm_add_epi32(_mm_unpackhi_epi16(productlow, producthigh), _mm_unpackhi_epi16(fraction, zero)));
}

inline __m128i load(const void* from) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
}

// The wall of column a, eight slices at a time. A slice draws when its reach r is below the
// level left by every slice before it, so the slices of a group that draw are those whose r
// is below the running minimum of the level and the r before them: with v = 0x7FFF - r the
// running minimum is a running maximum, three shifts wide, and the slices that draw are
// those above it. Reaches are saturated to 16 bits, which changes nothing below the level.
// Returns the level left.
int wallgroups(PolarEntry* column, const uint32_t* ductrow, const int16_t* narrowest, int k, int level) {
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i top = _mm_set1_epi16(0x7FFF);
    int group = groupof(k);
    while (group < GROUPS) {
        // The next group whose narrowest wall at its least scale comes inside the level;
        // eight groups at a time. The byte mask holds each 16-bit lane's compare twice, in
        // bits 2n and 2n + 1: AND 0xAAAA keeps one bit a lane, so a bit's position >> 1 is
        // its lane.
        const __m128i least = packedreach(load(narrowest + group), load(groupscalehigh + group), load(groupscalelow + group));
        const unsigned open = unsigned(_mm_movemask_epi8(_mm_cmplt_epi16(least, _mm_set1_epi16(int16_t(level))))) & 0xAAAAu;
        if (open == 0) {
            group += 8;
            continue;
        }
        group += std::countr_zero(open) >> 1;
        const int first = groupstart(group);  // the slice of lane 0
        const uint32_t* texels = ductrow + ((firstslice + first) & 1023);
        const __m128i walls = _mm_add_epi16(
            _mm_packs_epi32(_mm_srli_epi32(load(texels), 24), _mm_srli_epi32(load(texels + 4), 24)),
            _mm_set1_epi16(128));
        const __m128i reach = packedreach(walls, load(scalehigh + first), load(scalelow + first));
        __m128i v = _mm_sub_epi16(top, reach);
        // Lanes before slice k or past slice 2047 stand for no wall at all.
        if (first < k || first + 8 > 2048) {
            const __m128i valid = _mm_andnot_si128(_mm_cmplt_epi16(lanes, _mm_set1_epi16(int16_t(k - first))),
                                                   _mm_cmplt_epi16(lanes, _mm_set1_epi16(int16_t(2048 - first))));
            v = _mm_and_si128(v, valid);
        }
        __m128i running = _mm_max_epi16(v, _mm_slli_si128(v, 2));
        running = _mm_max_epi16(running, _mm_slli_si128(running, 4));
        running = _mm_max_epi16(running, _mm_slli_si128(running, 8));
        const __m128i levelv = _mm_set1_epi16(int16_t(0x7FFF - level));
        const __m128i before = _mm_max_epi16(_mm_slli_si128(running, 2), levelv);
        unsigned draws = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi16(v, before))) & 0xAAAAu;  // one bit a lane
        if (draws != 0) {
            alignas(16) int16_t reaches[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(reaches), reach);
            const int after = 0x7FFF - int16_t(_mm_extract_epi16(_mm_max_epi16(running, levelv), 7));  // the level left
            if (first + 8 <= 2048 && after >= 4) {
                // Every lane writes the four entries below the level before it, whether it draws
                // or not: a lane that draws covers its stretch when that is four entries or
                // fewer, and whatever falls below a level is written again later. The longer
                // stretches are finished afterwards; no later lane writes above them.
                const __m128i topsv = _mm_sub_epi16(top, before);  // the level before each lane
                alignas(16) int16_t tops[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(tops), topsv);
                alignas(16) uint32_t shaded[8];
                depthshadeeight(texels, first, shaded);
                const int32_t* depths = slicedepth + first;
                // Each lane's entry twice over, from the lanes' colours and depths side by side.
                for (int half = 0; half < 8; half += 4) {
                    const __m128i colours = load(shaded + half);
                    const __m128i depthlanes = load(depths + half);
                    const __m128i low = _mm_unpacklo_epi32(colours, depthlanes);
                    const __m128i high = _mm_unpackhi_epi32(colours, depthlanes);
                    fourbelow(column, tops[half], _mm_unpacklo_epi64(low, low));
                    fourbelow(column, tops[half + 1], _mm_unpackhi_epi64(low, low));
                    fourbelow(column, tops[half + 2], _mm_unpacklo_epi64(high, high));
                    fourbelow(column, tops[half + 3], _mm_unpackhi_epi64(high, high));
                }
                const __m128i stretches = _mm_sub_epi16(topsv, reach);
                unsigned longer = draws & unsigned(_mm_movemask_epi8(_mm_cmpgt_epi16(stretches, _mm_set1_epi16(4))));
                for (; longer != 0; longer &= longer - 1) {
                    const int lane = std::countr_zero(longer) >> 1;
                    fillentries(column + reaches[lane], column + tops[lane] - 4, {shaded[lane], depths[lane]});
                }
                level = after;
            } else {
                uint32_t shaded[8];
                for (int lane = 0; lane < std::min(8, 2048 - first); lane++)
                    shaded[lane] = depthshade(texels[lane], first + lane);
                do {
                    const int lane = std::countr_zero(draws) >> 1;
                    draws &= draws - 1;
                    const int r = reaches[lane];
                    fillwall(column, r, level, {shaded[lane], slicedepth[first + lane]});
                    level = r;
                } while (draws != 0);
            }
        }
        group++;
    }
    return level;
}

// The same one slice at a time, for columns too long for 16-bit reaches.
int wallslices(PolarEntry* column, const uint32_t* ductrow, const int16_t* narrowest, int k, int level) {
    for (int group = groupof(k); group < GROUPS; group++) {
        const int64_t least = int64_t(groupscalehigh[group]) << 16 | groupscalelow[group];
        if ((narrowest[group] * least) >> 16 >= level) continue;
        for (k = std::max(k, groupstart(group)); k < std::min(2048, groupstart(group) + 8); k++) {
            const uint32_t texel = ductrow[(firstslice + k) & 1023];
            const int64_t r = ((int64_t(texel >> 24) + 128) * slicescale[k]) >> 16;
            if (r < level) {
                fillwall(column, int(r), level, {depthshade(texel, k), slicedepth[k]});
                level = int(r);
            }
        }
    }
    return level;
}

// With several workers, most of the rows' reads of a column come from other cores. Built in
// a buffer of the worker's own and then streamed past the cache, a column reaches them from
// memory, which can be cheaper than from the cache of the core that wrote it. On one thread
// the copy only costs (2 to 7%). In between it depends on the machine: measured 5 to 11%
// faster with 8 and 15 threads and 2 to 7% slower with 2 and 4 on one, 3 to 5% faster with
// 2, 4 and 15 threads on another (AMD EPYC, 15 cores).
bool streamcolumns = false;

void streamentries(PolarEntry* to, const PolarEntry* from, int count) {
    auto single = [](PolarEntry* at, const PolarEntry* entry) {
        long long word;
        std::memcpy(&word, entry, sizeof word);
#if defined(__x86_64__)
        _mm_stream_si64(reinterpret_cast<long long*>(at), word);
#else  // 32-bit x86 has no 64-bit integer streaming store; a plain store writes the same
        std::memcpy(at, &word, sizeof word);
#endif
    };
    int e = 0;
    if ((reinterpret_cast<uintptr_t>(to) & 15) != 0 && count > 0) single(to, from), e = 1;
    for (; e + 2 <= count; e += 2)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + e), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + e)));
    if (e < count) single(to + e, from + e);
    _mm_sfence();
}

}  // namespace

void fastcolumn(int a) {
    PolarEntry* const target = &polarcolumns[size_t(a) * columnlength];
    thread_local std::vector<PolarEntry> scratch;
    if (streamcolumns && scratch.size() < size_t(columnlength)) scratch.resize(size_t(columnlength));
    PolarEntry* const column = streamcolumns ? scratch.data() : target;
    const uint32_t* ductrow = ducttexture[a];
    // The next column's duct and gate rows (4 KB each, a page) arrive while this one is built.
    // The hardware prefetcher does not follow a stream into a new page, so a row read cold
    // would start with a run of misses. A line of each is asked for with every two groups
    // below: asked for all at once, the lines stalled on the misses already in flight.
    const char* const nextduct = reinterpret_cast<const char*>(ducttexture[(a + 1) & 1023]);
    const char* const nextgate =
        reinterpret_cast<const char*>(gatetexture[gatepicture & 1][(a + 1 + gaterotation) & 1023]);
    static_assert(MAPSIZE * sizeof(uint32_t) == 64 * 64, "a row is 64 lines, one for every two groups");
    // The narrowest wall of each group of 8 map cells of this angle: the least alpha byte,
    // four cells at a time (alpha fits a 16-bit lane); then laid out by the groups of the
    // slices, which go round the map twice.
    int16_t cellgroups[128];
    for (int pair = 0; pair < 128; pair += 2) {
        _mm_prefetch(nextduct + 32 * pair, _MM_HINT_T0);
        _mm_prefetch(nextgate + 32 * pair, _MM_HINT_T0);
        for (int group = pair; group < pair + 2; group++) {
            const __m128i* cells = reinterpret_cast<const __m128i*>(ductrow + 8 * group);
            __m128i least = _mm_min_epi16(_mm_srli_epi32(load(cells), 24), _mm_srli_epi32(load(cells + 1), 24));
            least = _mm_min_epi16(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
            least = _mm_min_epi16(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
            cellgroups[group] = int16_t(_mm_cvtsi128_si32(least) + 128);
        }
    }
    alignas(16) int16_t narrowest[GROUPS + 8];
    for (int filled = 0, from = (firstslice >> 3) & 127; filled < GROUPS + 8; from = 0) {
        const int count = std::min(128 - from, GROUPS + 8 - filled);
        std::copy_n(cellgroups + from, count, narrowest + filled);
        filled += count;
    }
    int level = edgeradius[a];
    // Slices whose narrowest possible wall still lies outside the level cannot draw.
    const int k = int(std::upper_bound(nearestreach + FIRSTDRAWNSLICE, nearestreach + 2048, level,
                                       std::greater<int32_t>()) -
                      nearestreach);
    level = columnlength < 32768 ? wallgroups(column, ductrow, narrowest, k, level)
                                 : wallslices(column, ductrow, narrowest, k, level);
    fillentries(column, column + level, {fogcolour, slicedepth[2048]});
    gatecolumn(a, column);
    if (streamcolumns) streamentries(target, column, edgeradius[a]);
}

void fastrow(int y) {
    y >= frametarget.height / 2 ? copyrow<true>(y) : copyrow<false>(y);
}

namespace {

// Both passes are handed out in bands, each claimed job moving the pool's counter between
// cores. Neighbouring rows read the same cache lines of the polar columns, which other
// workers have just written, and every worker that reads such a line has it moved over from
// the core that wrote it; neighbouring columns share the cache line at their boundary. The
// fewer the bands, the fewer the moves: about four bands of rows and sixteen of columns per
// thread are still enough to even out the load.
int columnband = 4;  // columns per band, set each frame
int rowband = 4;     // rows of the top half per band, set each frame

void fastcolumnband(int band) {
    const int end = std::min(1024, (band + 1) * columnband);
    for (int a = band * columnband; a < end; a++) fastcolumn(a);
}

// A band of rows of the top half, each followed by its mirror image in the bottom half: the
// two read the same quarter-table row, which the second finds in the cache.
void fastrowband(int band) {
    const int height = frametarget.height;
    const int end = std::min((height + 1) / 2, (band + 1) * rowband);
    for (int y = band * rowband; y < end; y++) {
        fastrow(y);
        if (height - 1 - y != y) fastrow(height - 1 - y);
    }
}

}  // namespace

void renderfast() {
    const double phi = forcecamera();
    const int width = frametarget.width;
    const int height = frametarget.height;
    if (width != builtwidth || height != builtheight || screencentrex != builtcentrex || screencentrey != builtcentrey) {
        buildpolartable(width, height);
        builtwidth = width;
        builtheight = height;
        builtcentrex = screencentrex;
        builtcentrey = screencentrey;
        cachedroll = 1e32;  // the edge radii depend on the frame too
    }
    if (zoom != cachedzoom) buildslicedepth();
    if (phi != cachedroll) {
        cachedroll = phi;
        buildedgeradius(phi);
    }
    firstslice = nearest(double(camerapos.z) * (4 / PI) + 0.5);
    buildslicescale();
    buildgatetables();
    const int threads = std::max(cpucount, 1);
    streamcolumns = threads >= 2;
    columnband = std::clamp(1024 / (16 * threads), 4, 32);
    const int tophalf = (height + 1) / 2;  // with the middle row of an odd height
    rowband = std::max(4, (tophalf + 4 * threads - 1) / (4 * threads));
    // Two passes, so that every row is written whole and in order. Fusing them, each job
    // building a wedge of columns and then drawing the pixels of that wedge from its own cache,
    // measured twice as slow on 15 threads: each wedge writes a short stretch of every row it
    // crosses, and the uneven wedges leave threads idle, asleep by the next frame.
    parallelrun(fastcolumnband, 0, (1024 + columnband - 1) / columnband, cpucount);
    parallelrun(fastrowband, 0, (tophalf + rowband - 1) / rowband, cpucount);
    cachedzoom = zoom;
}
