// The asset tool's deflate encoder and ZIP writer, checked by zlib, Info-ZIP's unzip,
// Python's zipfile and our own reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "assets.h"
#include "deflate.h"
#include "fixtures.h"
#include "resource/resource.h"

namespace {

// Runs one set of inputs through the deflate encoder, the checksum and the ZIP writer, and
// compares each result with an independent tool. The set goes from empty and tiny data, through
// long and short runs, to noise that cannot shrink. The generator has a fixed seed. The archive
// tests use the global resource layer without a fixture, so they close and unmount before they
// mount and unmount again at the end.
std::vector<std::pair<const char*, Bytes>> inputs() {
    std::mt19937 random(31);
    Bytes noise(70000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    Bytes runs;
    for (int i = 0; i < 2000; ++i) runs.insert(runs.end(), 1 + random() % 300, static_cast<uint8_t>(random() % 3));
    return {{"empty", {}},
            {"one byte", {'x'}},
            {"three equal bytes", {7, 7, 7}},
            {"one long run", Bytes(100000, 'a')},
            {"short runs", runs},
            {"noise", noise},
            {"mixed", sampledata(1 << 20, 32)}};
}

TEST(DeflateEncoder, ZlibInflatesWhatItWrites) {
    for (const auto& [label, data] : inputs()) {
        SCOPED_TRACE(label);
        Bytes stream = deflatebytes(data), back;
        ASSERT_TRUE(zlibinflate(stream, back));
        EXPECT_EQ(back, data);
        // Never much worse than storing, and close to zlib where there is something to find.
        EXPECT_LE(stream.size(), data.size() + data.size() / 65535 * 5 + 10);
        // Small inputs are left out because fixed overhead would outweigh the ratio. The limit is
        // a tenth over zlib plus 64 bytes: 1000 bytes from zlib allow 1164.
        if (data.size() > 1000) {
            EXPECT_LE(stream.size(), zlibdeflate(data, 6).size() * 11 / 10 + 64);
        }
    }
}

TEST(DeflateEncoder, CrcMatchesZlib) {
    for (const auto& [label, data] : inputs()) {
        EXPECT_EQ(crc32of(data), crc32(0, data.data(), static_cast<uInt>(data.size()))) << label;
    }
}

TEST(ZipWriter, ArchivesPassUnzipAndReadBack) {
    TempDir dir;
    std::vector<AssetMember> members;
    for (const auto& [label, data] : inputs()) members.push_back({std::string("dir/") + label + ".bin", data});
    std::string path = dir.path("assets.zip");
    ASSERT_TRUE(writeassetzip(path.c_str(), members));
    EXPECT_TRUE(run("unzip -tqq " + path));
    // testzip returns the first bad member or None, so the exit status is 0 only when all members
    // pass.
    EXPECT_TRUE(run("/usr/bin/python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" " + path));
    closeresource();
    unmountall();
    ASSERT_EQ(mountarchive(path.c_str()), 0);
    for (const AssetMember& m : members) {
        EXPECT_EQ(readwhole(("|" + m.name).c_str(), 10000), m.data) << m.name;
    }
    unmountall();
    EXPECT_FALSE(writeassetzip(dir.path("no/such/folder/a.zip").c_str(), members));
}

TEST(ZipWriter, BuiltAssetArchiveIsSound) {
    std::string path = std::string(SKORREL_BUILD_DIR) + "/skorrel.zip";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no skorrel.zip in this build";
    closeresource();
    unmountall();
    ASSERT_EQ(mountarchive(path.c_str()), 0);
    int members = 0;
    // The counter travels through the void pointer, since a lambda with captures does not convert
    // to a function pointer.
    listresources([](const char*, void* count) { ++*static_cast<int*>(count); }, &members);
    // unzip reports an archive without members as a problem, so an empty one is not passed to it.
    if (members > 0) {
        EXPECT_TRUE(run("unzip -tqq " + path));
    }
    unmountall();
}

}  // namespace
