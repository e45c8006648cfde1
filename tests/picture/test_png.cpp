// The PNG decoder against libpng on PngSuite and on pictures libpng writes, the placement
// and clipping rule, the early end, and the damaged files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "guardeddestination.h"
#include "pngfixtures.h"
#include "resource/inflate.h"

namespace {

const std::string testdata = std::string(SKORREL_TESTDATA) + "/";
const std::string suite = testdata + "pngsuite/";

// The .png files directly inside a folder, sorted.
std::vector<std::string> pngfiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Decodes at (0, 0) into a destination of the picture's own size and compares every
// pixel with libpng's.
void expectlikelibpng(const std::vector<uint8_t>& file, const Picture& expected) {
    GuardedDestination dest(expected.width, expected.height);
    ASSERT_EQ(dest.decode(file, 0, 0), 0);
    EXPECT_TRUE(dest.guardintact());
    int mismatches = 0;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++)
            if (dest.at(x, y) != expected.pixels[size_t(y) * expected.width + x] && mismatches++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << dest.at(x, y) << " want "
                              << expected.pixels[size_t(y) * expected.width + x];
}

TEST(PngCorpus, EveryValidFileDecodesLikeLibpng) {
    // PngSuite, and libpng's own pictures of every colour type and depth with and without
    // tRNS. The x* files of PngSuite are the corrupted ones.
    int compared = 0, refused16 = 0;
    for (const std::string& folder : {suite, testdata + "libpng-testpngs/"})
        for (const std::string& name : pngfiles(folder)) {
            if (name[0] == 'x' && folder == suite) continue;
            SCOPED_TRACE(folder + name);
            const std::vector<uint8_t> file = readfile(folder + name);
            Picture expected;
            ASSERT_TRUE(referencedecode(file, &expected));

            int w = -1, h = -1;
            picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
            EXPECT_EQ(w, expected.width);
            EXPECT_EQ(h, expected.height);

            if (expected.depth == 16) {
                GuardedDestination dest(expected.width, expected.height);
                EXPECT_EQ(dest.decode(file, 0, 0), -1);
                EXPECT_TRUE(dest.guardintact());
                refused16++;
                continue;
            }
            expectlikelibpng(file, expected);
            compared++;
        }
    EXPECT_GT(compared, 150);
    EXPECT_GT(refused16, 40);
}

TEST(PngCorpus, CorruptedFilesNeverPassAsGoodPictures) {
    // Damage the decoder can see, by the start of the file's name, and the check that
    // refuses it: signature bytes (the first two decide that it is a PNG at all), header
    // values, a missing IDAT, chunks that claim more bytes than the file holds. CRC and
    // Adler-32 damage (xcsn0g01, xhdn0g08, badcrc, badadler) is not looked for, since those
    // are not checked.
    const char* const badcolourtype = "colour type is not 0, 2, 3, 4 or 6";
    const char* const baddepth = "bit depth is not 1, 2, 4, 8 or 16";
    const char* const badsignature = "signature is not the PNG signature";
    const char* const notpng = "not a picture format this program knows";
    const char* const noidat = "no IDAT chunk before the end of the data";
    const char* const huge = "chunk runs past the end of the data";  // an ancillary chunk
    const struct {
        const char* name;
        const char* reason;
    } detectable[] = {
        {"xc1n0g08", badcolourtype}, {"xc9n2c08", badcolourtype}, {"xcrn0g04", badsignature},
        {"xd0n2c08", baddepth},      {"xd3n2c08", baddepth},      {"xd9n2c08", baddepth},
        {"xdtn0g01", noidat},        {"xlfn0g04", badsignature},  {"xs1n0g01", notpng},
        {"xs2n0g01", notpng},        {"xs4n0g01", badsignature},  {"xs7n0g01", badsignature},
        {"bad_iCCP", noidat},        {"huge_b", huge},            {"huge_c", huge},
        {"huge_e", huge},            {"huge_g", huge},            {"huge_h", huge},
        {"huge_i", huge},            {"huge_j", huge},            {"huge_p", huge},
        {"huge_s", huge},            {"huge_t", huge},            {"huge_z", huge},
    };
    const std::string crashers = testdata + "libpng-testpngs/crashers/";
    int seen = 0, refused = 0;
    for (const std::string& folder : {suite, crashers})
        for (const std::string& name : pngfiles(folder)) {
            if (name[0] != 'x' && folder == suite) continue;
            SCOPED_TRACE(name);
            const std::vector<uint8_t> file = readfile(folder + name);
            GuardedDestination dest(40, 40);
            const int result = dest.decode(file, 0, 0);
            EXPECT_TRUE(dest.guardintact());
            seen++;
            for (const auto& d : detectable) {
                if (name.rfind(d.name, 0) != 0) continue;
                EXPECT_EQ(result, -1);
                EXPECT_STREQ(pictureerror(), d.reason);
                refused++;
            }
        }
    EXPECT_GT(seen, 30);
    EXPECT_EQ(refused, 31);  // 12 of PngSuite, bad_iCCP and 18 huge_* files
}

// Each filter type alone (as libpng writes it when told to), in pictures of awkward sizes:
// an Adam7 picture must give exactly the pixels of its non-interlaced twin and of libpng,
// which also checks that every pass starts from a zero "up" row.
TEST(Png, EachFilterTypeWithAndWithoutAdam7) {
    struct Size {
        int width, height;
    };
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH})
        for (Size size : {Size{1, 1}, Size{3, 3}, Size{13, 11}})
            for (PngKind kind : {PngKind::rgba, PngKind::grey, PngKind::palette}) {
                SCOPED_TRACE(testing::Message() << "filter " << filter << ", " << size.width << " x " << size.height
                                                << ", kind " << int(kind));
                // Few distinct levels, so that the Paeth predictor often meets ties.
                std::vector<uint32_t> pixels(size_t(size.width) * size.height);
                for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (i + 1) * 2654435761u & 0xC3C3C3C3u;
                const std::vector<uint8_t> plain = referenceencode(size.width, size.height, pixels, kind, false, 6, filter);
                Picture expected;
                ASSERT_TRUE(referencedecode(plain, &expected));
                expectlikelibpng(plain, expected);
                expectlikelibpng(referenceencode(size.width, size.height, pixels, kind, true, 6, filter), expected);
            }
}

// A hand-made picture and the pixels it must give, row by row (`untouched` where the
// destination keeps its fill).
struct HandCase {
    const char* what;
    int width, height, depth, colourtype, interlace;
    std::vector<PngChunk> chunks;
    std::vector<uint8_t> scanlines;
    std::vector<uint32_t> pixels;
};

TEST(Png, HandMadePictures) {
    const std::vector<uint8_t> twogreyrows = {0, 10, 15, 45, 4, 246, 0, 0};  // 10 15 45 / 0 0 45 (Paeth)
    const std::vector<uint32_t> twogreyrowpixels = {0xFF0A0A0A, 0xFF0F0F0F, 0xFF2D2D2D,
                                                    0xFF000000, 0xFF000000, 0xFF2D2D2D};
    std::vector<uint8_t> fivefilter = twogreyrows;
    fivefilter[4] = 5;
    const std::vector<uint8_t> twogreyrowsdepth2 = {0, 0b00011011, 0b10000000};  // 0 1 2 3 2
    const HandCase cases[] = {
        {"1 x 1 RGBA keeps its own alpha", 1, 1, 8, 6, 0, {}, {0, 0x12, 0x34, 0x56, 0x78}, {0x78123456}},
        {"depth-1 palette whose tRNS holds the single byte 0", 8, 1, 1, 3, 0,
         {{"PLTE", {0, 0, 0, 255, 255, 255}}, {"tRNS", {0}}}, {0, 0b10110010},
         {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0}},
        {"depth-2 grey levels", 5, 1, 2, 0, 0, {}, twogreyrowsdepth2,
         {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA}},
        {"depth-2 grey tRNS takes the low byte of its value", 5, 1, 2, 0, 0, {{"tRNS", {1, 2}}}, twogreyrowsdepth2,
         {0xFF000000, 0xFF555555, 0x00AAAAAA, 0xFFFFFFFF, 0x00AAAAAA}},
        {"depth-2 grey tRNS beyond the four levels changes nothing", 5, 1, 2, 0, 0, {{"tRNS", {0, 6}}},
         twogreyrowsdepth2, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA}},
        {"RGB colour key makes exactly the matching pixels transparent", 3, 1, 8, 2, 0,
         {{"tRNS", {0, 0x10, 0, 0x20, 0, 0x30}}}, {0, 0x10, 0x20, 0x30, 0x10, 0x20, 0x31, 0x10, 0x20, 0x30},
         {0x00102030, 0xFF102031, 0x00102030}},
        // Second row, Paeth: at column 1 |up - upleft| = |left + up - 2 upleft| = 5 <
        // |left - upleft| = 10 picks left (0, not upleft 10); at column 2 |left - upleft|
        // = |left + up - 2 upleft| = 15 < 30 picks up (45, not upleft 15).
        {"Paeth ties, one byte per pixel", 3, 2, 8, 0, 0, {}, twogreyrows, twogreyrowpixels},
        {"filter type 5 is read as Paeth", 3, 2, 8, 0, 0, {}, fivefilter, twogreyrowpixels},
        {"Paeth ties, four bytes per pixel", 3, 2, 8, 6, 0, {},
         {0, 10, 10, 10, 10, 15, 15, 15, 15, 45, 45, 45, 45, 4, 246, 246, 246, 246, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x0A0A0A0A, 0x0F0F0F0F, 0x2D2D2D2D, 0, 0, 0x2D2D2D2D}},
        {"filter type 6 stops the picture, keeping the rows before it", 2, 3, 8, 0, 0, {},
         {0, 1, 2, 6, 3, 4, 0, 5, 6}, {0xFF010101, 0xFF020202, untouched, untouched, untouched, untouched}},
        {"1 x 1 Adam7 comes from the first pass alone", 1, 1, 8, 4, 1, {}, {0, 0x80, 0x40}, {0x40808080}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file =
            handmadepng(c.width, c.height, c.depth, c.colourtype, c.interlace, c.chunks, c.scanlines);
        GuardedDestination dest(c.width, c.height, untouched);
        ASSERT_EQ(dest.decode(file, 0, 0), 0);
        EXPECT_TRUE(dest.guardintact());
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                EXPECT_EQ(dest.at(x, y), c.pixels[size_t(y) * c.width + x]) << x << ", " << y;
    }
}

std::vector<uint32_t> pattern(int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[size_t(y) * w + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) + (y >> 8) * 16);
    return pixels;
}

struct PlacementCase {
    int x, y;
    bool interlace;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, WritesOnlyTheOverlapAtTheRightPlace) {
    const PlacementCase c = GetParam();
    const int size = 2048;
    const std::vector<uint32_t> pixels = pattern(size, size);
    const std::vector<uint8_t> file = referenceencode(size, size, pixels, PngKind::rgba, c.interlace, 1);
    GuardedDestination dest(1024, 1024, untouched);
    ASSERT_EQ(dest.decode(file, c.x, c.y), 0);
    ASSERT_TRUE(dest.guardintact());
    int wrong = 0;
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++) {
            const int px = x - c.x, py = y - c.y;
            const bool covered = px >= 0 && px < size && py >= 0 && py < size;
            const uint32_t want = covered ? pixels[size_t(py) * size + px] : untouched;
            if (dest.at(x, y) != want) wrong++;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Placement,
                         testing::Values(PlacementCase{-512, -512, false}, PlacementCase{1000, 1000, false},
                                         PlacementCase{1024, 0, false}, PlacementCase{-2048, 0, false},
                                         PlacementCase{-509, -3, true}, PlacementCase{1001, 999, true}));

TEST(Png, ExtremeOffsetsWriteNothingAndStillSucceed) {
    const std::vector<uint32_t> pixels = pattern(13, 11);
    for (bool interlace : {false, true})
        for (int x : {INT_MIN, -100, 0, 100, INT_MAX})
            for (int y : {INT_MIN, -100, 100, INT_MAX}) {
                SCOPED_TRACE(testing::Message() << interlace << " at " << x << ", " << y);
                GuardedDestination dest(8, 8, untouched);
                ASSERT_EQ(dest.decode(referenceencode(13, 11, pixels, PngKind::rgba, interlace), x, y), 0);
                EXPECT_TRUE(dest.guardintact());
                for (int i = 0; i < 64; i++) EXPECT_EQ(dest.at(i % 8, i / 8), untouched);
            }
}

TEST(Png, StopsEarlyOnceTheRestFallsBelowTheDestination) {
    const int size = 4096;
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint32_t>(i * 2654435761u >> 24);
    const std::vector<uint8_t> file = referenceencode(size, size, pixels, PngKind::grey, false, 1);
    // The stream is cut after 40% of its bytes: a decoder that inflated more than the
    // first quarter of the rows would meet the cut and fail.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 2 / 5);
    GuardedDestination dest(1024, 1024);
    ASSERT_EQ(dest.decode(cut, 0, 0), 0);
    EXPECT_TRUE(dest.guardintact());
    for (int y : {0, 517, 1023})
        for (int x : {0, 700, 1023}) EXPECT_EQ(dest.at(x, y), 0xFF000000u | (pixels[size_t(y) * size + x] & 0xFF) * 0x010101u);
    GuardedDestination whole(1024, 1024);
    EXPECT_EQ(whole.decode(cut, 0, 1024 - size), -1);  // the last rows are in the part cut off
}

// Cuts the pixel data of a PNG into IDAT chunks of the given size.
std::vector<uint8_t> rechunk(const std::vector<uint8_t>& file, size_t piece) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 8), zlib, tail;
    auto be32 = [](const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
    size_t offset = 8;
    bool seenidat = false;
    while (offset + 12 <= file.size()) {
        const uint32_t n = be32(&file[offset]);
        const bool idat = std::memcmp(&file[offset + 4], "IDAT", 4) == 0;
        std::vector<uint8_t>& target = idat ? zlib : (seenidat ? tail : out);
        if (idat) {
            seenidat = true;
            zlib.insert(zlib.end(), file.begin() + offset + 8, file.begin() + offset + 8 + n);
        } else {
            target.insert(target.end(), file.begin() + offset, file.begin() + offset + 12 + n);
        }
        offset += 12 + n;
    }
    for (size_t i = 0; i < zlib.size(); i += piece) putchunk(out, "IDAT", &zlib[i], std::min(piece, zlib.size() - i));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(Png, PixelDataSplitOverManyChunksDecodesTheSame) {
    const std::vector<uint32_t> pixels = pattern(300, 200);
    const std::vector<uint8_t> file = referenceencode(300, 200, pixels);
    for (size_t piece : {1, 3, 5000}) {
        SCOPED_TRACE(piece);
        GuardedDestination dest(300, 200);
        ASSERT_EQ(dest.decode(rechunk(file, piece), 0, 0), 0);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 300, &dest.at(0, 0)));
        EXPECT_TRUE(std::equal(pixels.end() - 300, pixels.end(), &dest.at(0, 199)));
    }
}

TEST(Png, DamagedChunkLayoutsFail) {
    // Signature, IHDR (bytes 8..32), IDAT chunks of 10 data bytes each (the first ends at
    // byte 55), IEND.
    const std::vector<uint8_t> good = rechunk(referenceencode(30, 20, pattern(30, 20)), 10);
    auto withchunk = [&](size_t at) {
        std::vector<uint8_t> f(good.begin(), good.begin() + at);
        putchunk(f, "tEXt", reinterpret_cast<const uint8_t*>("a\0b"), 3);
        f.insert(f.end(), good.begin() + at, good.end());
        return f;
    };
    std::vector<uint8_t> noidat(good.begin(), good.begin() + 33);
    putchunk(noidat, "IEND", nullptr, 0);
    std::vector<uint8_t> idatfirst(good.begin(), good.begin() + 8);
    idatfirst.insert(idatfirst.end(), good.begin() + 33, good.end());
    std::vector<uint8_t> twoheaders(good.begin(), good.begin() + 33);
    twoheaders.insert(twoheaders.end(), good.begin() + 8, good.end());
    std::vector<uint8_t> shortheader = withchunk(8);
    std::copy(good.begin() + 8, good.begin() + 16, shortheader.begin() + 8);
    shortheader[11] = 3;  // the tEXt's three bytes now form an IHDR
    std::vector<uint8_t> hugelength = good;
    hugelength[33] = 0x80;  // the first IDAT claims 2^31 bytes
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"a chunk before IHDR", withchunk(8), "IHDR is not the first chunk"},
        {"IDAT first", idatfirst, "IDAT comes before IHDR"},
        {"a second IHDR", twoheaders, "IHDR comes a second time"},
        {"an IHDR of 3 bytes", shortheader, "IHDR is shorter than 13 bytes"},
        {"an IDAT of 2^31 bytes", hugelength, "chunk length is above 2^31 - 1"},
        // The stream stops at the chunk between: its data end there.
        {"IDAT chunks that are not consecutive", withchunk(55), "deflate data end before the final block"},
        {"no IDAT", noidat, "no IDAT chunk before the end of the data"},
    };
    GuardedDestination dest(30, 20);
    ASSERT_EQ(dest.decode(good, 0, 0), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(dest.decode(c.file, 0, 0), -1) << c.what;
        EXPECT_STREQ(pictureerror(), c.reason) << c.what;
    }
    EXPECT_TRUE(dest.guardintact());
}

TEST(Png, TruncatedFileFailsAndKeepsTheRowsItDecoded) {
    const std::vector<uint32_t> pixels = pattern(256, 256);
    const std::vector<uint8_t> file = referenceencode(256, 256, pixels, PngKind::rgba, false, 0);  // stored blocks
    const char* const streamcut = "deflate data end before the final block";
    const char* const noidat = "no IDAT chunk before the end of the data";
    const struct {
        size_t cut;
        const char* reason;
    } cuts[] = {{file.size() / 2, streamcut}, {file.size() - 30, streamcut}, {60, streamcut}, {33, noidat},
                {9, noidat}, {5, "signature is cut off"}};
    for (const auto& [cut, reason] : cuts) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> shorter(file.begin(), file.begin() + cut);
        GuardedDestination dest(256, 256);
        EXPECT_EQ(dest.decode(shorter, 0, 0), -1);
        EXPECT_STREQ(pictureerror(), reason);
        EXPECT_TRUE(dest.guardintact());
        if (cut == file.size() / 2) {
            EXPECT_EQ(dest.at(17, 10), pixels[10 * 256 + 17]);
        }
    }
}

// A zlib stream that ends before the last row is a cut picture, whether it ends with a
// final block or at a reserved block type (read as an empty final block): -1, with the
// rows that were there written.
TEST(Png, StreamEndingBeforeTheLastRowFailsAndKeepsItsRows) {
    const std::vector<uint8_t> tworows = {0, 10, 20, 0, 30, 40};
    std::vector<uint8_t> reserved = {0x78, 0x01, 0x00, 6, 0, 0xF9, 0xFF};  // a stored block of 6 bytes
    reserved.insert(reserved.end(), tworows.begin(), tworows.end());
    reserved.push_back(0x07);  // final block of the reserved type
    std::vector<uint8_t> header;
    putbe32(header, 2);
    putbe32(header, 3);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    std::vector<uint8_t> withreserved = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    putchunk(withreserved, "IHDR", header.data(), header.size());
    putchunk(withreserved, "IDAT", reserved.data(), reserved.size());
    putchunk(withreserved, "IEND", nullptr, 0);
    for (const std::vector<uint8_t>& file : {handmadepng(2, 3, 8, 0, 0, {}, tworows), withreserved}) {
        GuardedDestination dest(2, 3, untouched);
        EXPECT_EQ(dest.decode(file, 0, 0), -1);
        EXPECT_STREQ(pictureerror(), "pixel data end before the last row");
        EXPECT_TRUE(dest.guardintact());
        EXPECT_EQ(dest.at(1, 0), 0xFF141414u);
        EXPECT_EQ(dest.at(0, 1), 0xFF1E1E1Eu);
        EXPECT_EQ(dest.at(0, 2), untouched);
        // The missing row lies below this destination: nothing is missing from it.
        GuardedDestination top(2, 2, untouched);
        EXPECT_EQ(top.decode(file, 0, 0), 0);
        EXPECT_STREQ(pictureerror(), "");
    }
}

TEST(Png, HeaderRejections) {
    const std::vector<uint8_t> good = referenceencode(4, 4, pattern(4, 4));
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> f = good;
        f[at] = value;
        return f;
    };
    // IHDR data start at 16: width, height, depth (24), colour type (25), compression,
    // filter, interlace (28).
    const char* const badsize = "width or height is 0 or above 2^31 - 1";
    const struct {
        std::vector<uint8_t> file;
        const char* reason;
    } bad[] = {
        {with(2, 'X'), "signature is not the PNG signature"},
        {with(24, 16), "16-bit samples are not supported"},
        {with(24, 3), "bit depth is not 1, 2, 4, 8 or 16"},
        {with(24, 4), "colour type 2, 4 or 6 below depth 8"},  // RGBA
        {with(25, 5), "colour type is not 0, 2, 3, 4 or 6"},
        {with(26, 1), "compression method is not 0"},
        {with(27, 1), "filter method is not 0"},
        {with(28, 2), "interlace method is not 0 or 1"},
        {with(16, 0x80), badsize},  // width above 2^31 - 1
        {with(23, 0), badsize},     // height 0
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.reason);
        GuardedDestination dest(4, 4, 7);
        EXPECT_EQ(dest.decode(b.file, 0, 0), -1);
        EXPECT_STREQ(pictureerror(), b.reason);
        EXPECT_EQ(dest.at(0, 0), 7u);
    }
    // A row longer than 65536 bytes with its filter byte: 16384 RGBA pixels.
    const std::vector<uint8_t> wide = referenceencode(16384, 1, std::vector<uint32_t>(16384, 0xFF00FF00u));
    GuardedDestination dest(8, 1);
    EXPECT_EQ(dest.decode(wide, 0, 0), -1);
    EXPECT_STREQ(pictureerror(), "rows are longer than 65535 bytes");
    const std::vector<uint8_t> fits = referenceencode(16383, 1, std::vector<uint32_t>(16383, 0xFF00FF00u));
    EXPECT_EQ(dest.decode(fits, 0, 0), 0);
    EXPECT_EQ(dest.at(7, 0), 0xFF00FF00u);
}

// Damaged zlib data: the refusal is the deflate decoder's own reason, naming the check.
TEST(Png, DamagedPixelDataTellWhatTheDeflateDecoderFound) {
    const std::vector<uint8_t> tworows = {0, 10, 20, 0, 30, 40};
    const struct {
        const char* what;
        std::vector<uint8_t> zlib;
        const char* reason;
    } cases[] = {
        // A dynamic block whose four code-length codes all have length 1.
        {"over-subscribed code", {0x78, 0x01, 0x05, 0x00, 0x92, 0x04, 0, 0}, "Huffman code is over-subscribed"},
        {"stored length check", {0x78, 0x01, 0x01, 6, 0, 0xF8, 0xFF, 0, 10, 20, 0, 30, 40},
         "stored block's length check fails"},
        {"stored block cut", {0x78, 0x01, 0x01, 6, 0, 0xF9, 0xFF, 0, 10, 20},
         "deflate data end before the final block"},
    };
    for (const auto& c : cases) {
        // The signature and IHDR of a good picture, then the damaged zlib stream.
        const std::vector<uint8_t> file = handmadepng(2, 2, 8, 0, 0, {}, tworows);
        std::vector<uint8_t> damaged(file.begin(), file.begin() + 33);
        putchunk(damaged, "IDAT", c.zlib.data(), c.zlib.size());
        putchunk(damaged, "IEND", nullptr, 0);
        GuardedDestination dest(2, 2);
        EXPECT_EQ(dest.decode(damaged, 0, 0), -1) << c.what;
        EXPECT_STREQ(pictureerror(), c.reason) << c.what;
        // decodepng, called directly, clears the record as it starts.
        EXPECT_EQ(decodepng(file.data(), int(file.size()), dest.base(), dest.pitch(), 2, 2, 0, 0), 0);
        EXPECT_STREQ(pictureerror(), "") << c.what;
    }
}

}  // namespace

namespace {

int run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str());
}

TEST(Tool, SizeAndDecodeFromTheCommandLine) {
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool";
    const std::string input = suite + "basi3p02.png";
    const std::string output = testing::TempDir() + "skorrel-tool-decode.png";
    ASSERT_EQ(run(tool + " decode " + input + " " + output + " --dest 40 36 --at 5 -3"), 0);
    Picture expected, decoded;
    ASSERT_TRUE(referencedecode(readfile(input), &expected));
    ASSERT_TRUE(referencedecode(readfile(output), &decoded));
    ASSERT_EQ(decoded.width, 40);
    ASSERT_EQ(decoded.height, 36);
    for (int y = 0; y < 36; y++)
        for (int x = 0; x < 40; x++) {
            const int px = x - 5, py = y + 3;
            const bool covered = px >= 0 && px < expected.width && py < expected.height;
            ASSERT_EQ(decoded.pixels[size_t(y) * 40 + x], covered ? expected.pixels[size_t(py) * expected.width + px] : 0u)
                << x << ", " << y;
        }
    EXPECT_NE(run(tool + " decode " + input + " " + output + " --dest 0 5"), 0);
    EXPECT_NE(run(tool + " decode /nonexistent.png " + output), 0);
    EXPECT_NE(run(tool + " size " + std::string(SKORREL_FIXTURES) + "/CMakeLists.txt"), 0);
}

}  // namespace
