// The model name cache, with model files on disk and in an archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "modelbytes.h"
#include "resource/resource.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder of its own with an empty cache.
class Cache : public ::testing::Test {
protected:
    // SetUp fills both paths. TearDown goes back to previous before deleting folder, so the
    // process never stays in a removed working directory.
    fs::path folder, previous;

    void SetUp() override {
        initvoxeldirections(0);
        // The cache is global, so entries left by an earlier test would shift the counts and
        // indexes checked here.
        freeallmodels();
        previous = fs::current_path();
        // The process id keeps parallel test processes apart. Tests within one process share the
        // path, so leftovers are removed first.
        folder = fs::temp_directory_path() / ("voxelcache-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Tests pass bare names such as "bird.vsm", which resolve against this folder.
        fs::current_path(folder);
    }

    void TearDown() override {
        freeallmodels();
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // A failed ASSERT here returns from write alone; the calling test records the failure and runs
    // on.
    static void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A model whose size tells which file it came from.
    static std::vector<uint8_t> model(int sizex) { return modelbytes(sizex, 3, 3, solidbox(sizex, 3, 3, 0x808080)); }
};

TEST_F(Cache, ReadsAFileOnceAndBuildsItsMips) {
    write("bird.vsm", model(4));
    VoxelModel* first = loadvoxelmodel("bird.vsm");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sizex, 4);
    ASSERT_TRUE(first->nextmip);
    EXPECT_EQ(first->nextmip->sizex, 2);
    fs::remove("bird.vsm");  // a second read would now fail
    EXPECT_EQ(loadvoxelmodel("bird.vsm"), first);
    EXPECT_EQ(modelcachecount, 1);
}

TEST_F(Cache, NamesAreCaseSensitiveInCaseInsensitiveBuckets) {
    write("bird.vsm", model(4));
    write("BIRD.VSM", model(5));
    VoxelModel* lower = loadvoxelmodel("bird.vsm");
    VoxelModel* upper = loadvoxelmodel("BIRD.VSM");
    ASSERT_TRUE(lower && upper);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(upper->sizex, 5);
    EXPECT_EQ(modelcachecount, 2);
    // The low 8 bits choose the bucket. Buckets and next links hold indexes into modelcache, and
    // -1 ends a chain: here 1, then 0, then -1.
    int h = namehash("bird.vsm") & 255;
    ASSERT_EQ(h, namehash("BIRD.VSM") & 255);
    EXPECT_EQ(modelbuckets[h], 1) << "the newest entry heads the bucket";
    EXPECT_EQ(modelcache[1].next, 0);
    EXPECT_EQ(modelcache[0].next, -1);
    // This lookup has to pass BIRD.VSM at the head of the chain, so it shows that names are
    // compared with case.
    EXPECT_EQ(loadvoxelmodel("bird.vsm"), lower);
}

TEST_F(Cache, RemembersFailedLoadsButNotMissingFiles) {
    auto bad = model(4);
    // Breaks the first byte of the "Vsml" signature.
    bad[0] = 'X';
    write("bad.vsm", bad);
    EXPECT_EQ(loadvoxelmodel("bad.vsm"), nullptr);
    EXPECT_EQ(modelcachecount, 1);
    // The file is now good, so a null result can come only from the remembered failure.
    write("bad.vsm", model(4));
    EXPECT_EQ(loadvoxelmodel("bad.vsm"), nullptr) << "not opened again";
    EXPECT_EQ(modelcachecount, 1);

    auto damaged = model(4);
    damaged.resize(damaged.size() - 1);  // shorter than its header promises
    write("short.vsm", damaged);
    EXPECT_EQ(loadvoxelmodel("short.vsm"), nullptr);
    EXPECT_EQ(modelcachecount, 2);

    EXPECT_EQ(loadvoxelmodel("missing.vsm"), nullptr);
    EXPECT_EQ(modelcachecount, 2) << "a name that does not exist is not cached";
    write("missing.vsm", model(4));
    EXPECT_NE(loadvoxelmodel("missing.vsm"), nullptr);
}

TEST_F(Cache, GrowsBy256AndKeepsEveryModel) {
    std::vector<VoxelModel*> loaded;
    for (int i = 0; i < 257; i++) {
        std::string name = "m" + std::to_string(i) + ".vsm";
        write(name, model(3));
        loaded.push_back(loadvoxelmodel(name.c_str()));
        ASSERT_TRUE(loaded.back()) << name;
        // The 256th load exactly fills the first 256 entries; the next one makes the array grow to
        // 512.
        if (i == 255) {
            EXPECT_EQ(modelcachecapacity, 256);
        }
    }
    EXPECT_EQ(modelcachecount, 257);
    EXPECT_EQ(modelcachecapacity, 512);
    // Entries stay in load order, and pointers handed out before the growth must still match. The
    // count of 257 afterwards shows that the second round of lookups added nothing.
    for (int i = 0; i < 257; i++) {
        EXPECT_EQ(modelcache[i].model, loaded[size_t(i)]);
        EXPECT_EQ(loadvoxelmodel(modelcache[i].name), loaded[size_t(i)]);
    }
    EXPECT_EQ(modelcachecount, 257);
}

TEST_F(Cache, ReloadsAfterFreeingAll) {
    write("food.vsm", model(4));
    ASSERT_TRUE(loadvoxelmodel("food.vsm"));
    freeallmodels();
    EXPECT_EQ(modelcachecount, 0);
    EXPECT_EQ(modelcachecapacity, 0);
    // An index left in a bucket would refer to an entry that is gone.
    for (int32_t head : modelbuckets) ASSERT_EQ(head, -1);
    write("food.vsm", model(6));
    VoxelModel* again = loadvoxelmodel("food.vsm");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sizex, 6) << "the file was read again";
}

TEST_F(Cache, ReadsModelsFromADeflatedArchiveMember) {
    auto bytes = model(7);
    write("rpg.vsm", bytes);
    ASSERT_EQ(std::system("zip -q -9 models.zip rpg.vsm"), 0);
    // With the loose file gone, the model can come only from the archive.
    fs::remove("rpg.vsm");
    ASSERT_EQ(mountarchive("models.zip"), 0);
    VoxelModel* m = loadvoxelmodel("rpg.vsm");
    // Unmounting comes before the checks, so a failed ASSERT on the model leaves no archive
    // mounted for later tests.
    unmountall();
    ASSERT_TRUE(m);
    auto direct = modelfrom(bytes);
    ASSERT_TRUE(direct);
    EXPECT_EQ(m->sizex, 7);
    ASSERT_EQ(m->voxelcount, direct->voxelcount);
    EXPECT_EQ(std::memcmp(m->voxels, direct->voxels, size_t(m->voxelcount) * sizeof(Voxel)), 0);
}

TEST_F(Cache, RefusesNamesLongerThan259Bytes) {
    // A path of exactly 259 bytes is kept; one byte more is refused without a lookup.
    std::string dir = std::string(100, 'd') + "/" + std::string(100, 'e');
    // The path is split over folders because common file systems limit one name to 255 bytes.
    fs::create_directories(dir);
    // dir has 201 bytes, so 53 letters follow: 201 + 1 + 53 + 4 = 259. The longer name below has
    // 54 letters and reaches 260.
    std::string name = dir + "/" + std::string(259 - dir.size() - 5, 'f') + ".vsm";
    ASSERT_EQ(name.size(), 259u);
    write(name, model(4));
    EXPECT_NE(loadvoxelmodel(name.c_str()), nullptr);
    EXPECT_STREQ(modelcache[0].name, name.c_str());
    std::string longer = dir + "/" + std::string(259 - dir.size() - 4, 'f') + ".vsm";
    // The file exists, so the null result comes from the name's length and not from a missing
    // file.
    write(longer, model(4));
    EXPECT_EQ(loadvoxelmodel(longer.c_str()), nullptr);
    EXPECT_EQ(modelcachecount, 1);
    EXPECT_EQ(loadvoxelmodel(nullptr), nullptr);
}

}  // namespace
