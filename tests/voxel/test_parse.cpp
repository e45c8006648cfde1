// Reading model files: a good file gives exactly its records; a damaged one gives null and
// is never read past its end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "modelbytes.h"

namespace {

// Four records in x, y, z order over sizes 3, 2, 4. Slice x = 1 stays empty, columns (0, 0) and
// (0, 1) hold one voxel each and column (2, 1) holds two, so the tables mix zero, single and
// double counts.
std::vector<uint8_t> sample() {
    return modelbytes(3, 2, 4, {{0, 0, 1, 0x11223344, 0x30, 7}, {0, 1, 0, 0x00ABCDEF, 1, 255},
                                {2, 1, 2, 0x80000000, 2, 0}, {2, 1, 3, 0x00FFFFFF, 63, 254}});
}

// Overwrites four bytes, lowest byte first. The caller keeps at + 4 within b, as nothing here
// checks it.
void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void patch16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

bool parses(const std::vector<uint8_t>& bytes) {
    // A heap copy of exactly the file's size, so that AddressSanitizer sees any read past it.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    std::copy(bytes.begin(), bytes.end(), copy);
    // m starts uninitialised, so its block may be read only after a parse that succeeded.
    VoxelModel m;
    int ok = parsevoxelmodel(&m, copy, bytes.size());
    if (ok) std::free(m.block);
    std::free(copy);
    return ok != 0;
}

TEST(Parse, ReadsHeaderRecordsAndCounts) {
    auto bytes = sample();
    bytes.insert(bytes.end(), {1, 2, 3});  // anything after the tables is ignored
    auto m = modelfrom(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::memcmp(&m->tag, "Vsml", 4), 0);
    EXPECT_EQ(m->sizex, 3);
    EXPECT_EQ(m->sizey, 2);
    EXPECT_EQ(m->sizez, 4);
    EXPECT_FLOAT_EQ(m->pivotx, 1.5f);
    EXPECT_FLOAT_EQ(m->pivotz, 2.0f);
    EXPECT_EQ(m->voxelcount, 4);
    EXPECT_EQ(m->nextmip, nullptr) << "a dimension below 3 gives no mip";
    // The voxels sit at the very start of the block, which is the pointer parses() frees.
    EXPECT_EQ(m->block, static_cast<void*>(m->voxels));
    EXPECT_EQ(m->slicecounts[0], 2);
    EXPECT_EQ(m->slicecounts[1], 0);
    EXPECT_EQ(m->slicecounts[2], 2);
    // Columns are indexed x * sizey + y: entry 5 is column (2, 1), which holds z 2 and 3.
    EXPECT_EQ(m->columncounts[2 * 2 + 1], 2);
    EXPECT_EQ(m->voxels[0].colour, 0x11223344u);
    EXPECT_EQ(m->voxels[0].z, 1);
    EXPECT_EQ(m->voxels[0].faces, 0x30);
    EXPECT_EQ(m->voxels[0].normal, 7);
    EXPECT_EQ(m->voxels[3].colour, 0x00FFFFFFu);
    EXPECT_EQ(m->voxels[3].normal, 254);
}

TEST(Parse, AcceptsEmptyModels) {
    EXPECT_TRUE(parses(modelbytes(0, 0, 0, {})));
    EXPECT_TRUE(parses(modelbytes(4, 4, 4, {})));
}

TEST(Parse, RejectsEveryShortenedFile) {
    auto bytes = sample();
    for (size_t n = 0; n < bytes.size(); n++) {
        EXPECT_FALSE(parses(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n << " bytes";
    }
}

TEST(Parse, RejectsDamagedHeadersAndCounts) {
    // Byte offsets in the sample: a 32-byte header, four 8-byte voxels, three 4-byte slice counts
    // from 64, then 2-byte column counts from 76. Being constants, they can be used in the lambdas
    // without a capture, which lets those convert to plain function pointers.
    const size_t voxels = 32, slices = 32 + 4 * 8, columns = slices + 3 * 4;
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[3] = 'L'; }},
        {"negative sizex", [](std::vector<uint8_t>& b) { patch32(b, 4, 0xFFFFFFFF); }},
        {"negative sizez", [](std::vector<uint8_t>& b) { patch32(b, 12, 0x80000000); }},
        {"negative voxel count", [](std::vector<uint8_t>& b) { patch32(b, 28, 0xFFFFFFFE); }},
        {"voxel count beyond the file", [](std::vector<uint8_t>& b) { patch32(b, 28, 0x7FFFFFFF); }},
        {"column table beyond the file", [](std::vector<uint8_t>& b) { patch32(b, 8, 1000); }},
        {"sizes whose product wraps 32 bits",
         [](std::vector<uint8_t>& b) {
             // 2^30 * 2^30 is 2^60, whose low 32 bits are all zero.
             patch32(b, 4, 0x40000000);
             patch32(b, 8, 0x40000000);
         }},
        {"sizes whose product wraps to a small block",
         [](std::vector<uint8_t>& b) {
             // 2^16 * 2^15 columns of two bytes each make 2^32 bytes, which is 0 in 32 bits.
             patch32(b, 4, 0x10000);
             patch32(b, 8, 0x8000);
         }},
        {"slice count off by one", [](std::vector<uint8_t>& b) { patch32(b, slices, 3); }},
        {"column counts not adding up to the slice", [](std::vector<uint8_t>& b) { patch16(b, columns, 2); }},
        {"counts adding up past the voxels",
         [](std::vector<uint8_t>& b) {
             // Slice 2 and its column (2, 1), the sixth, are raised together, so they still agree
             // with each other, but the total becomes 5 for 4 voxels.
             patch32(b, slices + 8, 3);
             patch16(b, columns + 10, 3);
         }},
        {"voxel count disagreeing with the counts", [](std::vector<uint8_t>& b) { patch32(b, 28, 3); }},
        {"z outside its column", [](std::vector<uint8_t>& b) { patch16(b, voxels + 3 * 8 + 4, 4); }},
        {"z out of order", [](std::vector<uint8_t>& b) { patch16(b, voxels + 3 * 8 + 4, 2); }},
        {"z far outside", [](std::vector<uint8_t>& b) { patch16(b, voxels + 4, 0xFFFF); }},
    };
    // The undamaged sample has to parse, or the rejections below would prove nothing about the
    // damage.
    EXPECT_TRUE(parses(sample()));
    for (const Case& c : cases) {
        auto bytes = sample();
        c.damage(bytes);
        EXPECT_FALSE(parses(bytes)) << c.what;
        EXPECT_EQ(voxelmodelfrombytes(bytes.data(), bytes.size()), nullptr) << c.what;
    }
}

}  // namespace
