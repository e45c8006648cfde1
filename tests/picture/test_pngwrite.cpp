// The PNG writer: the 1 x 1 example byte for byte, and larger pictures read back by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "picture/pngwrite.h"

namespace {

std::vector<uint8_t> readfile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path scratch(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("skorrel-pngwrite-") + name);
}

// Reads a PNG with libpng as 8-bit RGBA words 0xAARRGGBB.
bool readwithlibpng(const std::filesystem::path& path, int* width, int* height, std::vector<uint32_t>* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: a little-endian 0xAARRGGBB word
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    pixels->assign(static_cast<size_t>(image.width) * image.height, 0);
    bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST(PngWrite, OnePixelByteForByte) {
    auto path = scratch("1x1.png");
    ASSERT_EQ(pngwritebegin(path.c_str(), 1, 1), 1);
    EXPECT_EQ(pngwritecomplete(), 0);  // a pixel is still due
    pngwritepixel(0x80112233);
    EXPECT_EQ(pngwritecomplete(), 1);
    std::vector<uint8_t> file = readfile(path);
    ASSERT_EQ(file.size(), 73u);
    const std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 29), head);
    const std::vector<uint8_t> idat = {0, 0, 0, 16, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF,
                                       0x00, 0x11, 0x22, 0x33, 0x80, 0x01, 0x95, 0x00, 0xE7};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 33, file.begin() + 57), idat);
    const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 12, file.end()), iend);

    int w, h;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(readwithlibpng(path, &w, &h, &pixels));  // libpng checks both CRCs and the Adler-32
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[0], 0x80112233u);
    std::filesystem::remove(path);
}

TEST(PngWrite, LargerPicturesReadBackByLibpng) {
    // Several rows (many stored blocks), transparent pixels keeping their colour, and the
    // widest row a stored block can hold.
    const int sizes[][2] = {{300, 200}, {7, 1}, {1, 5}, {PNGMAXWIDTH, 2}};
    for (const auto& size : sizes) {
        int width = size[0], height = size[1];
        auto path = scratch("large.png");
        std::vector<uint32_t> written;
        ASSERT_EQ(pngwritebegin(path.c_str(), width, height), 1);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                uint32_t alpha = (x + y) % 3 == 0 ? 0 : (x * 7 + y) & 255;
                uint32_t pixel = alpha << 24 | static_cast<uint32_t>((x * 13) & 255) << 16 |
                                 static_cast<uint32_t>((y * 29) & 255) << 8 | static_cast<uint32_t>((x ^ y) & 255);
                written.push_back(pixel);
                pngwritepixel(pixel);
            }
        }
        // Header and IDAT tag, zlib header, the rows, Adler-32, CRC and IEND.
        uint64_t expectedlength = 41 + 2 + static_cast<uint64_t>(height) * (6 + 4 * width) + 4 + 4 + 12;
        EXPECT_EQ(std::filesystem::file_size(path), expectedlength) << width;
        int w, h;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(readwithlibpng(path, &w, &h, &pixels)) << width;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(pixels, written) << width << " x " << height;
        std::filesystem::remove(path);
    }
}

TEST(PngWrite, RefusesWhatItCannotWrite) {
    EXPECT_EQ(pngwritebegin("/nonexistent-folder/x.png", 4, 4), 0);
    pngwritepixel(0xFFFFFFFF);  // nothing open: ignored
    auto path = scratch("refused.png");
    std::filesystem::remove(path);
    EXPECT_EQ(pngwritebegin(path.c_str(), 0, 4), 0);
    EXPECT_EQ(pngwritebegin(path.c_str(), PNGMAXWIDTH + 1, 4), 0);
    EXPECT_EQ(pngwritebegin(path.c_str(), 4, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(pngwritecomplete(), 0);
}

// A device that takes no data: the writes fail only once the stream's buffer goes out,
// and the writer says that the picture is not complete.
TEST(PngWrite, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const auto& size : {std::pair{1, 1}, std::pair{300, 200}}) {
        ASSERT_EQ(pngwritebegin("/dev/full", size.first, size.second), 1);
        for (int i = 0; i < size.first * size.second; i++) pngwritepixel(0xFF000000);
        EXPECT_EQ(pngwritecomplete(), 0) << size.first;
    }
    // The next picture starts afresh.
    auto path = scratch("after.png");
    ASSERT_EQ(pngwritebegin(path.c_str(), 2, 2), 1);
    for (int i = 0; i < 4; i++) pngwritepixel(0xFF00FF00);
    EXPECT_EQ(pngwritecomplete(), 1);
    std::filesystem::remove(path);
}

}  // namespace
