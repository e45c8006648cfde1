// Shared helpers of the resource tests: temporary folders, sample data, archives built
// by hand or by real tools, and reading resources back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ziparchive.h"

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return (root / name).string(); }
    const std::filesystem::path& folder() const { return root; }

private:
    std::filesystem::path root;
};

// A folder of the test corpora in tests/data, inside the repository.
std::string testdata(const std::string& folder);

void writefile(const std::string& path, const Bytes& data);
Bytes readfile(const std::string& path);

// Runs a shell command; true when it exited with 0.
bool run(const std::string& command);

// Deterministic sample data: English-like text interleaved with smooth "picture" rows
// and short noise runs, so that deflate meets literals, long and short matches.
Bytes sampledata(size_t size, uint32_t seed = 1);

// Raw deflate (no zlib header) and zlib streams made by zlib.
Bytes zlibdeflate(const Bytes& data, int level, int strategy = 0, bool raw = true);
// zlib's own inflate of a raw deflate stream; false when zlib reports damage.
bool zlibinflate(const Bytes& stream, Bytes& out);

ZipMember deflatedmember(const std::string& name, const Bytes& data, int level = 6);

// The flat archive: "Quenbrathian", the entry count, 16-byte name records, the data.
Bytes flatarchive(const std::vector<std::pair<std::string, Bytes>>& members);

// Opens name and reads it in pieces of the given size; reports the first read error in
// failed (when given) and returns what was read before it.
Bytes readwhole(const char* name, int piece, bool* failed = nullptr);

// Writes deflate bit fields least significant bit first.
class BitWriter {
public:
    void bits(uint32_t value, int count);
    // A Huffman code of the given length, most significant bit first.
    void code(uint32_t code, int length);
    // The fixed-code literal/length symbol and distance code of RFC 1951.
    void fixedsymbol(int symbol);
    void fixeddistance(int code) { this->code(static_cast<uint32_t>(code), 5); }
    void align() { if (count) bits(0, 8 - count); }
    Bytes finish();

private:
    Bytes out;
    uint32_t pending = 0;
    int count = 0;
};

// A test that starts and ends with nothing open and nothing mounted, with a temporary
// folder for its files.
class ResourceLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir;
};
