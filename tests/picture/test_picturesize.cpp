// Format detection and the header sizes of the eight formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "picture/picture.h"

namespace {

// A header of n zero bytes with the given bytes set.
std::vector<uint8_t> header(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    // Each offset must be below n, since h[at] is not bounds-checked. An offset given twice keeps
    // the later value.
    std::vector<uint8_t> h(n, 0);
    for (auto [at, value] : bytes) h[at] = value;
    return h;
}

// One header and what both queries must say about it. The format and the size are judged
// separately: the PNG with a bad signature and the BMP with two planes still expect their own
// format, yet a size of 0 x 0.
struct SizeCase {
    const char* what;
    std::vector<uint8_t> data;
    PictureFormat format;
    // Signed, because the top-down BMP expects its height as stored: FE FF FF FF is -2.
    int width, height;
};

TEST(PictureSize, HeaderRulesOfEachFormat) {
    // Sizes worked from the bytes: the GIF width is 0x40 + 1 * 256 = 320, low byte first, while
    // the JPEG width is 1 * 256 + 44 = 300, high byte first. PCX stores inclusive corners, so 2 to
    // 11 gives 11 - 2 + 1 = 10, and the signed minimum -2 with maximum 3 gives 6. DDS has its
    // height (byte 12) before its width (byte 16).
    const SizeCase cases[] = {
        {"PNG IHDR after another chunk",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1, 't', 'E', 'X', 't', 'x', 0, 0, 0, 0,
          0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 2, 0, 0, 0, 3, 8, 6, 0, 0, 0},
         PICTURE_PNG, 258, 3},
        {"PNG with a bad signature", header(40, {{0, 0x89}, {1, 0x50}, {2, 'X'}}), PICTURE_PNG, 0, 0},
        {"JPEG progressive frame after an APP0 segment",
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0x00, 0xFF, 0xC2, 0, 11, 8, 0, 37, 1, 44, 3, 0, 0, 0},
         PICTURE_JPEG, 300, 37},
        {"GIF logical screen", header(16, {{0, 'G'}, {1, 'I'}, {2, 'F'}, {6, 0x40}, {7, 1}, {8, 200}}), PICTURE_GIF, 320,
         200},
        {"CEL", header(16, {{0, 0x19}, {1, 0x91}, {2, 64}, {4, 32}, {10, 8}}), PICTURE_CEL, 64, 32},
        {"BMP with the OS/2 header", header(32, {{0, 'B'}, {1, 'M'}, {14, 12}, {18, 10}, {20, 20}, {22, 1}}),
         PICTURE_BMP, 10, 20},
        {"BMP top-down", header(32, {{0, 'B'}, {1, 'M'}, {14, 40}, {18, 5}, {22, 0xFE}, {23, 0xFF}, {24, 0xFF}, {25, 0xFF}, {26, 1}}),
         PICTURE_BMP, 5, -2},
        {"BMP with two planes", header(32, {{0, 'B'}, {1, 'M'}, {14, 40}, {18, 5}, {22, 5}, {26, 2}}), PICTURE_BMP, 0, 0},
        {"PCX", header(16, {{0, 0x0A}, {1, 5}, {2, 1}, {3, 8}, {4, 2}, {6, 1}, {8, 11}, {10, 4}}), PICTURE_PCX, 10, 4},
        {"DDS", header(32, {{0, 'D'}, {1, 'D'}, {2, 'S'}, {3, ' '}, {4, 124}, {12, 8}, {16, 4}, {17, 1}}), PICTURE_DDS,
         260, 8},
        {"TGA", header(20, {{2, 2}, {12, 7}, {14, 9}, {16, 24}}), PICTURE_TGA, 7, 9},
        {"TGA bits 17 not allowed", header(20, {{2, 2}, {12, 7}, {14, 9}, {16, 17}}), PICTURE_UNKNOWN, 0, 0},
        {"TGA with a top bit of byte 17 set", header(20, {{2, 10}, {12, 7}, {14, 9}, {16, 32}, {17, 0x40}}),
         PICTURE_UNKNOWN, 0, 0},
        {"TGA with colour-map byte 2", header(20, {{1, 2}, {2, 1}, {12, 7}, {14, 9}, {16, 8}}), PICTURE_UNKNOWN, 0, 0},
        {"PCX with negative minimums", header(16, {{0, 0x0A}, {1, 5}, {2, 1}, {3, 8}, {4, 0xFE}, {5, 0xFF}, {6, 0xFF},
                                                   {7, 0xFF}, {8, 3}, {10, 3}}),
         PICTURE_PCX, 6, 5},
        {"sixteen zero bytes", header(16, {}), PICTURE_UNKNOWN, 0, 0},
    };
    for (const SizeCase& c : cases) {
        // The expectations below do not stop the loop, so the label tells which case failed.
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.data.size());
        EXPECT_EQ(pictureformat(c.data.data(), n, true), c.format);
        // No case expects -1, so a picturesize that left either value unwritten would fail, even
        // where 0 x 0 is due.
        int w = -1, h = -1;
        picturesize(c.data.data(), n, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(PictureSize, ShortDataAndGifAspectByte) {
    // The screen is 9 x 9, so a width of 0 can only mean a refusal.
    const std::vector<uint8_t> gif = header(16, {{0, 'G'}, {1, 'I'}, {2, 'F'}, {6, 9}, {8, 9}, {12, 1}});
    int w = -1, h = -1;
    picturesize(gif.data(), 16, &w, &h);
    EXPECT_EQ(w, 0);  // the size query wants byte 12 clear
    EXPECT_EQ(pictureformat(gif.data(), 16, false), PICTURE_GIF);
    picturesize(gif.data(), 15, &w, &h);
    EXPECT_EQ(w, 0);
}

TEST(DecodePicture, UnrecognisedDataWritesNothing) {
    // A pitch of 8 bytes is two 4-byte pixels, so the four words are the whole 2 x 2 destination.
    // None is 0, so clearing it would show too.
    uint32_t dest[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> zeros(16, 0);
    EXPECT_EQ(decodepicture(zeros.data(), 16, dest, 8, 2, 2, 0, 0), -1);
    // The pointer stays valid here; only the length says that there are no data.
    EXPECT_EQ(decodepicture(zeros.data(), 0, dest, 8, 2, 2, 0, 0), -1);
    EXPECT_EQ(dest[0], 1u);
    EXPECT_EQ(dest[3], 4u);
}

}  // namespace
