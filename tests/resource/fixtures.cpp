/*
 * Supplies the resource tests with input and reads the results back. Sample bytes come from a
 * seeded generator, and are packed either as zlib streams for ZIP members or uncompressed into a
 * flat archive. BitWriter builds deflate streams by hand, bit by bit. What a test mounts is
 * process-wide state of the resource layer, so the test fixture resets that state before and after
 * each test, while TempDir owns the files on disk.
 */
#include "fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "resource/resource.h"

TempDir::TempDir() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another draw instead of a shared folder. Other failures throw.
    do {
        root = base / ("skorrel-resource-" + std::to_string(device()));
    } while (!std::filesystem::create_directory(root));
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(root, error);
}

std::string testdata(const std::string& folder) {
    return std::string(SKORREL_TESTDATA) + "/" + folder;
}

void writefile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes sampledata(size_t size, uint32_t seed) {
    static const char* const words[] = {"the", "duct", "bird", "flies", "through", "a", "gate", "of", "stone",
                                        "and", "light", "turns", "slowly", "toward", "food", "while", "crows",
                                        "call", "in", "endless", "segments", "wall", "radius", "texture"};
    // The standard fixes mt19937's sequence, so a seed reproduces the same bytes, and a shorter
    // sample is a prefix of a longer one with the same seed.
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        switch (random() % 3) {
        case 0:  // a paragraph of text
            for (int n = 20 + random() % 200; n > 0; --n) {
                for (const char* w = words[random() % std::size(words)]; *w; ++w) out.push_back(*w);
                out.push_back(random() % 12 ? ' ' : '\n');
            }
            break;
        case 1: {  // rows of a smooth picture
            int width = 64 + random() % 256, rows = 4 + random() % 32;
            uint32_t phase = random();
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    out.push_back(static_cast<uint8_t>((x * 3 + y * 5 + phase) / 4 + (random() % 4)));
            break;
        }
        default:  // a little noise
            for (int n = random() % 300; n > 0; --n) out.push_back(static_cast<uint8_t>(random()));
        }
    }
    // The last run may overshoot the size, so its tail is cut.
    out.resize(size);
    return out;
}

Bytes zlibdeflate(const Bytes& data, int level, int strategy, bool raw) {
    z_stream z{};
    // Negative window bits make zlib leave out its header and checksum, as ZIP members need.
    deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, strategy);
    // deflateBound covers the worst case, so one call with Z_FINISH can write the whole stream.
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool zlibinflate(const Bytes& stream, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    out.clear();
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    uint8_t buffer[65536];
    int status;
    // Z_OK means progress was made. Truncated input ends the loop with Z_BUF_ERROR, and out keeps
    // what was decoded. An output of 200000 bytes takes four rounds, the last adding 3392.
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (status == Z_OK);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

namespace {
void put32(Bytes& b, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
}  // namespace

ZipMember deflatedmember(const std::string& name, const Bytes& data, int level) {
    return {name, zlibdeflate(data, level), static_cast<uint32_t>(data.size()), 8};
}

Bytes flatarchive(const std::vector<std::pair<std::string, Bytes>>& members) {
    Bytes out;
    append(out, "Quenbrathian");
    put32(out, static_cast<uint32_t>(members.size()));
    for (const auto& [name, data] : members) {
        // Longer names are cut and shorter ones padded with zeros, so a name of exactly 12
        // characters has no terminator.
        std::string record = name.substr(0, 12);
        record.resize(12, '\0');
        append(out, record);
        put32(out, static_cast<uint32_t>(data.size()));
    }
    // No offsets are stored: data follow in record order. Three members of 5000, 300 and 1 bytes
    // start at 64, 5064 and 5364.
    for (const auto& m : members) out.insert(out.end(), m.second.begin(), m.second.end());
    return out;
}

Bytes readwhole(const char* name, int piece, bool* failed) {
    if (failed) *failed = false;
    Bytes out;
    // A name that cannot be opened gives empty bytes with failed still false.
    if (!openresource(name)) return out;
    Bytes buffer(piece);
    for (;;) {
        int n = readresource(buffer.data(), piece);
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    closeresource();
    return out;
}

// Between calls, pending holds count bits, 0 to 7, with the oldest in bit 0.
void BitWriter::bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        pending |= ((value >> i) & 1) << count;
        if (++count == 8) {
            out.push_back(static_cast<uint8_t>(pending));
            pending = 0;
            count = 0;
        }
    }
}

void BitWriter::code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits(value >> i & 1, 1);
}

// Symbol 65 becomes 0x71 in 8 bits, and the end-of-block symbol 256 becomes seven zero bits.
void BitWriter::fixedsymbol(int symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
}

Bytes BitWriter::finish() {
    align();
    return out;
}

void ResourceLayerTest::SetUp() {
    // Closing comes first, so no resource is open while its archive is unmounted.
    closeresource();
    unmountall();
}

void ResourceLayerTest::TearDown() { SetUp(); }
