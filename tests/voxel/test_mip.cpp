// Mip generation: colour averaging, z pairing, sizes and the normal dither.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>

#include "modelbytes.h"

namespace {

// Level 1 of a model made of the given voxels; the model must have a mip.
std::vector<TestVoxel> mipof(int sx, int sy, int sz, const std::vector<TestVoxel>& voxels) {
    auto m = modelfrom(modelbytes(sx, sy, sz, voxels));
    if (!m || !m->nextmip) {
        ADD_FAILURE() << "no mip built";
        return {};
    }
    return voxelsof(m->nextmip);
}

TEST(Mip, LoneVoxelKeepsFacesAndNormalAndLosesOneUnit) {
    struct Case {
        uint32_t colour, expected;
    } cases[] = {
        {0x00808080, 0x00807F7F},  // red stays: the blue channel borrows the lost unit
        {0x00800000, 0x007F0000},  // red drops with blue at 0
        {0xFF123456, 0x00123355},  // the top byte is dropped
        {0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        auto mip = mipof(4, 4, 8, {{1, 3, 5, c.colour, 0x21, 17}});
        ASSERT_EQ(mip.size(), 1u);
        EXPECT_EQ(mip[0].colour, c.expected) << std::hex << c.colour;
        EXPECT_EQ(mip[0].x, 0);
        EXPECT_EQ(mip[0].y, 1);
        EXPECT_EQ(mip[0].z, 2);
        EXPECT_EQ(mip[0].faces, 0x21);
        EXPECT_EQ(mip[0].normal, 17);
    }
}

TEST(Mip, AveragesTheMergedColours) {
    auto white = mipof(4, 4, 4, solidbox(2, 2, 2, 0x00FFFFFF));
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].colour, 0x00FFFFFFu);
    EXPECT_EQ(white[0].faces, 63);

    auto pair = mipof(4, 4, 8, {{0, 0, 4, 0x10, 1, 0}, {0, 0, 5, 0x11, 16, 0}});
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].colour, 0x00000011u);
    EXPECT_EQ(pair[0].z, 2);
    EXPECT_EQ(pair[0].faces, 17);
}

TEST(Mip, PairsZEvenThenOdd) {
    EXPECT_EQ(mipof(4, 4, 8, {{0, 0, 4, 0x808080}, {0, 0, 5, 0x808080}}).size(), 1u);
    auto apart = mipof(4, 4, 8, {{0, 0, 5, 0x808080}, {0, 0, 6, 0x808080}});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].z, 2);
    EXPECT_EQ(apart[1].z, 3);
}

TEST(Mip, StopsBelowTwoInAnyDimension) {
    auto cube = modelfrom(modelbytes(3, 3, 3, solidbox(3, 3, 3, 0x808080)));
    ASSERT_TRUE(cube && cube->nextmip);
    EXPECT_EQ(cube->nextmip->sizex, 2);
    EXPECT_EQ(cube->nextmip->sizey, 2);
    EXPECT_EQ(cube->nextmip->sizez, 2);
    EXPECT_EQ(cube->nextmip->nextmip, nullptr);
    // One allocation: record, 2 slice counts, 4 column counts (8 bytes, no padding), voxels.
    EXPECT_EQ(cube->nextmip->block, nullptr);
    EXPECT_EQ(cube->nextmip->tag, int32_t(sizeof(VoxelModel) + 8 + 8 + 8 * size_t(cube->nextmip->voxelcount)));
    EXPECT_EQ(cube->nextmip->voxelcount, 8);
    EXPECT_EQ(buildvoxelmip(cube->nextmip), nullptr);
    EXPECT_EQ(buildvoxelmip(cube.get()), nullptr) << "a model that has a mip gets no second one";
    EXPECT_EQ(buildvoxelmip(nullptr), nullptr);

    for (auto size : {std::array{2, 8, 8}, std::array{8, 2, 8}, std::array{8, 8, 2}, std::array{1, 1, 1}}) {
        auto thin = modelfrom(modelbytes(size[0], size[1], size[2], solidbox(size[0], size[1], size[2], 0x808080)));
        ASSERT_TRUE(thin);
        EXPECT_EQ(thin->nextmip, nullptr) << size[0] << "x" << size[1] << "x" << size[2];
    }
}

TEST(Mip, OddSizesMergeOnlyWhatExists) {
    // 5 x 5 x 5: the last output slice, column and z pair each take one parent layer.
    auto m = modelfrom(modelbytes(5, 5, 5, solidbox(5, 5, 5, 0x00102030)));
    ASSERT_TRUE(m && m->nextmip);
    const VoxelModel* mip = m->nextmip;
    EXPECT_EQ(mip->tag, int32_t(sizeof(VoxelModel) + 12 + 20 + 8 * 27)) << "9 column counts padded to 20 bytes";
    EXPECT_EQ(mip->sizex, 3);
    EXPECT_EQ(mip->sizez, 3);
    EXPECT_FLOAT_EQ(mip->pivotx, 1.25f);
    std::map<std::tuple<int, int, int>, TestVoxel> at;
    for (const TestVoxel& v : voxelsof(mip)) at[{v.x, v.y, v.z}] = v;
    ASSERT_EQ(at.size(), 27u) << "every 2 x 2 x 2 block of the solid box holds voxels";
    // The corner block holds one voxel, which loses one unit in each nonzero channel.
    const TestVoxel& corner = at[{2, 2, 2}];
    EXPECT_EQ(corner.colour, 0x00101F2Fu);
    EXPECT_EQ(corner.faces, 2 | 8 | 32);
    // A block of 2 x 2 x 1 parents: n = 4, exact.
    const TestVoxel& edge = at[{0, 0, 2}];
    EXPECT_EQ(edge.colour, 0x00102030u);
    EXPECT_EQ(edge.faces, 1 | 4 | 32);
}

TEST(Mip, NormalDitherStartsWithTheFirstPicked) {
    // Columns are visited D, C, B, A: the voxel of column D is picked first.
    auto mip = mipof(4, 4, 4,
                     {{0, 0, 0, 0, 63, 10}, {1, 1, 0, 0, 63, 20},   // first mip voxel: dither 0
                      {2, 0, 0, 0, 63, 30}, {3, 1, 0, 0, 63, 40}}); // second: dither 2^31 of 2
    ASSERT_EQ(mip.size(), 2u);
    EXPECT_EQ(mip[0].normal, 20);
    EXPECT_EQ(mip[1].normal, 30) << "acc = T[2] picks entry 1 of the list D=40, A=30";
}

// The merge of one 2 x 2 x 2 block as a plain list: its parent voxels picked column by
// column in the order D, C, B, A (x, y = odd odd, odd even, even odd, even even), each
// column's even z before its odd z; then the averaged colour and the dithered normal.
struct BlockMerge {
    std::vector<TestVoxel> picked;

    TestVoxel merged(int x, int y, int z, uint32_t& acc) const {
        static constexpr uint32_t reciprocal[9] = {0,          0xFFFFFFFF, 0x80000000, 0x55555555, 0x40000000,
                                                   0x33333333, 0x2AAAAAAA, 0x24924924, 0x20000000};
        uint32_t n = uint32_t(picked.size()), t = reciprocal[n], h = n / 2, rb = 0, g = 0;
        uint8_t faces = 0;
        for (const TestVoxel& p : picked) {
            rb += p.colour & 0x00FF00FF;
            g += p.colour & 0x0000FF00;
            faces |= p.faces;
        }
        auto high = [t](uint32_t v) { return uint32_t(uint64_t(v) * t >> 32); };
        uint32_t colour = (high(rb + 65536 * h) & 0xFF0000) + (high(g + 256 * h) & 0xFF00) + high((rb & 0xFFF) + h);
        uint8_t normal = picked[size_t(uint64_t(acc) * n >> 32)].normal;
        acc += t;
        return {x, y, z, colour, faces, normal};
    }
};

// The expected mip of a parent level, built block by block in stored order.
std::vector<TestVoxel> expectedmip(const VoxelModel* parent) {
    std::map<std::tuple<int, int, int>, std::map<std::tuple<int, int, int>, TestVoxel>> blocks;
    for (const TestVoxel& v : voxelsof(parent)) blocks[{v.x / 2, v.y / 2, v.z / 2}][{v.x % 2, v.y % 2, v.z % 2}] = v;
    std::vector<TestVoxel> out;
    uint32_t acc = 0;
    for (const auto& [at, block] : blocks) {
        BlockMerge merge;
        for (auto [dx, dy] : {std::pair{1, 1}, {1, 0}, {0, 1}, {0, 0}}) {
            for (int dz : {0, 1}) {
                auto v = block.find({dx, dy, dz});
                if (v != block.end()) merge.picked.push_back(v->second);
            }
        }
        auto [x, y, z] = at;
        out.push_back(merge.merged(x, y, z, acc));
    }
    return out;
}

// Random consistent models: every mip level is exactly the block merge of its parent and
// in file order again, so that it can be halved and stored.
TEST(Mip, RandomModelsMergeEveryBlockExactly) {
    std::srand(7);
    for (int round = 0; round < 20; round++) {
        int sx = 3 + std::rand() % 14, sy = 3 + std::rand() % 14, sz = 3 + std::rand() % 30;
        std::vector<TestVoxel> voxels;
        for (int x = 0; x < sx; x++)
            for (int y = 0; y < sy; y++)
                for (int z = 0; z < sz; z++)
                    if (std::rand() % 3 == 0)
                        voxels.push_back({x, y, z, uint32_t(std::rand()) & 0xFFFFFF, uint8_t(std::rand() % 64),
                                          uint8_t(std::rand() % 256)});
        auto m = modelfrom(modelbytes(sx, sy, sz, voxels));
        ASSERT_TRUE(m);
        for (const VoxelModel* parent = m.get(); parent->nextmip; parent = parent->nextmip) {
            const VoxelModel* mip = parent->nextmip;
            auto children = voxelsof(mip);
            EXPECT_EQ(mip->voxelcount, int(children.size()));
            auto stored = modelbytes(mip->sizex, mip->sizey, mip->sizez, children);
            VoxelModel copy;
            ASSERT_TRUE(parsevoxelmodel(&copy, stored.data(), stored.size())) << "mip is not in file order";
            std::free(copy.block);

            auto expected = expectedmip(parent);
            ASSERT_EQ(children.size(), expected.size());
            for (size_t i = 0; i < children.size(); i++) {
                const TestVoxel &c = children[i], &e = expected[i];
                ASSERT_EQ(std::tie(c.x, c.y, c.z), std::tie(e.x, e.y, e.z)) << i;
                EXPECT_EQ(c.colour, e.colour) << i;
                EXPECT_EQ(c.faces, e.faces) << i;
                ASSERT_EQ(c.normal, e.normal) << i;
            }
        }
    }
}

}  // namespace
