// The inflate decoder through both of its callers, against streams made by zlib and
// decoded by zlib's own inflate, and against damaged streams built bit by bit.
#include <gtest/gtest.h>

#include <map>
#include <zlib.h>

#include "fixtures.h"
#include "resource/inflate.h"
#include "resource/resource.h"

namespace {

// Checks one inflate decoder along two routes. For the archive route, mountstream wraps a raw
// deflate stream as "m.bin" in an archive of its own, and the tests read it back through the
// resource calls. For the picture route, idatchunks cuts a stream with a zlib header into chunks,
// and decodechunks passes them to inflatechunks, whose sink appends to the shared vector received.
// damages() builds the faulty streams, and reasons gives the message that both routes must report
// for each. Mounted archives and the open resource outlast a single call, so the tests close and
// unmount in a fixed order.
class InflateTest : public ResourceLayerTest {
protected:
    // Mounts one archive with the given raw deflate stream as member "m.bin".
    void mountstream(const Bytes& stream, uint32_t length) {
        // The counter gives each archive its own file, so a later call does not overwrite one that
        // is still mounted. Tests that mount several times rely on the newest "m.bin" being the
        // one found.
        std::string path = dir.path("stream" + std::to_string(++archives) + ".zip");
        writefile(path, ziparchive({{"m.bin", stream, length, 8}}));
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(mountarchive(path.c_str()), 0);
    }
    int archives = 0;
};

TEST_F(InflateTest, ZlibStreamsAtEveryLevelReadLikeZlibDecodesThem) {
    Bytes data = sampledata(300000, 21);
    // Level 0 gives stored blocks, Z_FIXED rules out dynamic Huffman codes, Z_HUFFMAN_ONLY writes
    // no matches and Z_RLE only matches at distance 1, so each kind of block is met.
    struct Case {
        int level, strategy;
    } cases[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {2, Z_DEFAULT_STRATEGY}, {3, Z_DEFAULT_STRATEGY},
                 {4, Z_DEFAULT_STRATEGY}, {5, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {7, Z_DEFAULT_STRATEGY},
                 {8, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},           {9, Z_HUFFMAN_ONLY},
                 {6, Z_RLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " strategy " + std::to_string(c.strategy));
        Bytes stream = zlibdeflate(data, c.level, c.strategy);
        Bytes reference;
        // zlib must get the data back first, so that a later mismatch points at our decoder and
        // not at the test stream.
        ASSERT_TRUE(zlibinflate(stream, reference));
        ASSERT_EQ(reference, data);
        mountstream(stream, static_cast<uint32_t>(data.size()));
        // The last size, 1048576, is more than the 300000 bytes of the member, so the request runs
        // past its end.
        for (int piece : {1000, 100000, 1 << 20}) {
            bool failed;
            EXPECT_EQ(readwhole("m.bin", piece, &failed), reference) << "pieces of " << piece;
            EXPECT_FALSE(failed);
        }
    }
    // One-byte reads of a smaller member.
    Bytes small(data.begin(), data.begin() + 40000);
    mountstream(zlibdeflate(small, 9), static_cast<uint32_t>(small.size()));
    EXPECT_EQ(readwhole("m.bin", 1), small);
}

// The raw deflate files of the wuffs corpus that zlib decodes.
TEST_F(InflateTest, CorpusStreamsThatZlibAcceptsDecodeTheSame) {
    // Counts real comparisons, so the test cannot pass on a corpus that is empty or that zlib
    // rejects throughout.
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testdata("wuffs"))) {
        if (entry.path().extension() != ".deflate") continue;
        SCOPED_TRACE(entry.path().string());
        Bytes stream = readfile(entry.path().string()), reference;
        bool accepted = zlibinflate(stream, reference);
        // Streams that zlib rejects are mounted and read as well, but nothing is expected of the
        // result: the read only has to come back.
        mountstream(stream, static_cast<uint32_t>(reference.size()));
        bool failed;
        Bytes ours = readwhole("m.bin", 4096, &failed);
        if (accepted) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(ours, reference);
            ++compared;
        }
    }
    EXPECT_GT(compared, 3);
}

// Filled by the two sinks below and cleared by decodechunks, so it holds the output of the latest
// decode only.
Bytes received;
int collect(const uint8_t* bytes, int count) {
    received.insert(received.end(), bytes, bytes + count);
    return 1;
}
// Returning 0 ends the decode after one call, where collect's 1 asks for more.
int stopafterfirst(const uint8_t* bytes, int count) {
    received.insert(received.end(), bytes, bytes + count);
    return 0;
}

// PNG stores numbers with the high byte first: 700 becomes 00 00 02 BC. The shift has to be
// signed, since the loop ends when it reaches -8.
void put32be(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void putchunk(Bytes& png, const char* type, const uint8_t* data, size_t size) {
    put32be(png, static_cast<uint32_t>(size));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + size);
    put32be(png, 0);  // CRC, never read
}

// A chunk sequence as a PNG lays it out: the stream in IDAT chunks of `size` bytes
// (plus an empty IDAT after the first one when asked), then IEND.
Bytes idatchunks(const Bytes& stream, size_t size, bool emptyone = false) {
    Bytes png;
    // The last chunk takes what is left: 1500 bytes at size 700 give 700, 700 and 100. A size of 0
    // would never advance.
    for (size_t at = 0; at < stream.size(); at += size) {
        putchunk(png, "IDAT", stream.data() + at, std::min(size, stream.size() - at));
        if (emptyone && at == 0) putchunk(png, "IDAT", nullptr, 0);
    }
    putchunk(png, "IEND", nullptr, 0);
    return png;
}

int decodechunks(const Bytes& png, InflateSink sink = collect) {
    received.clear();
    // The first chunk's length sits in the first four bytes, so png must hold at least its 8-byte
    // length and type. The top byte is widened before the shift because a value of 128 or more
    // would not fit a signed int.
    uint32_t first = uint32_t{png[0]} << 24 | png[1] << 16 | png[2] << 8 | png[3];
    // The decoder starts at the first chunk's data, past length and type, and finds the following
    // chunks itself, with the end of png as its limit.
    return inflatechunks(png.data() + 8, static_cast<int>(first), png.data() + png.size(), sink);
}

TEST_F(InflateTest, IdatStreamsSplitAnywhereDecodeTheSame) {
    Bytes data = sampledata(150000, 22);
    for (int level : {0, 6, 9}) {
        Bytes stream = zlibdeflate(data, level, Z_DEFAULT_STRATEGY, false);
        // One-byte chunks part even the two bytes of the zlib header and split codes that cross a
        // byte boundary; the last size puts the whole stream in one chunk.
        for (size_t size : {size_t{1}, size_t{3}, size_t{5000}, stream.size()}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", chunks of " + std::to_string(size));
            EXPECT_EQ(decodechunks(idatchunks(stream, size, size == 5000)), 0);
            EXPECT_EQ(received, data);
        }
    }
}

TEST_F(InflateTest, IdatDecodingStopsEarlyOrFailsWhenTheDataRunOut) {
    Bytes data = sampledata(100000, 23);
    Bytes stream = zlibdeflate(data, 6, Z_DEFAULT_STRATEGY, false);
    // A stop asked for by the sink counts as success, so the result is 0 although most of the
    // stream is unread.
    EXPECT_EQ(decodechunks(idatchunks(stream, 700), stopafterfirst), 0);
    EXPECT_EQ(received, Bytes(data.begin(), data.begin() + 16384)) << "stops after the first block";

    Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    EXPECT_EQ(decodechunks(idatchunks(half, 700)), -1) << "the IDAT chunks end before the final block";
    Bytes cut = idatchunks(stream, 700);
    cut.resize(cut.size() / 2);
    EXPECT_EQ(decodechunks(cut), -1) << "the picture data end inside a chunk";

    // A chunk length that claims more than the picture holds is cut at its end.
    Bytes png = idatchunks(stream, stream.size());
    // Keeps the 8 bytes of length and type and the stream itself, dropping the CRC and IEND: a
    // finished stream needs nothing after it.
    png.resize(8 + stream.size());
    EXPECT_EQ(decodechunks(png), 0);
    EXPECT_EQ(received, data);
    // The length field still claims the full stream, but 100 bytes are gone. Four of them would be
    // the zlib checksum, so the deflate data are cut too.
    png.resize(8 + stream.size() - 100);
    EXPECT_EQ(decodechunks(png), -1);
}

// Damaged streams, each built to hold exactly one fault.
struct Damage {
    const char* what;
    Bytes stream;
    // More than any of the hand-built streams produces, so a read of the full length has to run
    // into the fault.
    uint32_t length = 20000;  // the member length the archive claims
};

// A dynamic block header whose code-length code gives symbols 0..13 four bits and 14,
// 16, 17, 18 five bits; `lengths` lists code-length symbols with their extra bits.
void dynamicheader(BitWriter& w, int literals, int distances, const std::vector<std::pair<int, int>>& lengths) {
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(literals - 257, 5);
    w.bits(distances - 1, 5);
    w.bits(19 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order) w.bits(symbol <= 13 ? 4 : symbol == 15 ? 0 : 5, 3);
    for (auto [symbol, extra] : lengths) {
        // Canonical codes: 0 to 13 take the four-bit values 0 to 13, and the five-bit ones go on
        // from 14 * 2 = 28, so 14 is 28, 16 is 29, 17 is 30 and 18 is 31.
        if (symbol <= 13) w.code(symbol, 4);
        else if (symbol == 14) w.code(28, 5);
        else w.code(29 + symbol - 16, 5);
        if (symbol == 16) w.bits(extra, 2);
        if (symbol == 17) w.bits(extra, 3);
        if (symbol == 18) w.bits(extra, 7);
    }
}

// The stream ends with the header, so the fault has to lie in the code lengths and not in a symbol
// after them.
Bytes dynamicblock(int literals, int distances, const std::vector<std::pair<int, int>>& lengths) {
    BitWriter w;
    dynamicheader(w, literals, distances, lengths);
    return w.finish();
}

std::vector<Damage> damages() {
    std::vector<Damage> list;
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.align();
        w.bits(5, 16);
        w.bits(5, 16);  // should be 0xFFFA
        list.push_back({"stored length check", w.finish()});
    }
    // A dynamic header whose first `count` code-length codes all have `bits` bits.
    auto codelengthcode = [&](const char* what, int count, int bits) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(count - 4, 4);
        for (int i = 0; i < count; ++i) w.bits(i == 0 || count == 19 ? bits : 0, 3);
        list.push_back({what, w.finish()});
    };
    codelengthcode("over-subscribed code-length code", 19, 1);  // 19 codes of one bit
    codelengthcode("incomplete code-length code", 4, 1);        // symbol 16 alone, one bit
    // Code lengths per symbol: {code-length symbol, its extra bits}. 18/127 gives 138
    // zeros.
    list.push_back({"incomplete literal/length code",
                    dynamicblock(257, 1, {{18, 127}, {18, 107}, {2, 0}, {1, 0}})});
    // Symbols 0, 1 and 256 all get one bit, and only two such codes exist. The zeros between them
    // number 138 + 116 = 254.
    list.push_back({"over-subscribed literal/length code",
                    dynamicblock(257, 1, {{1, 0}, {1, 0}, {18, 127}, {18, 105}, {1, 0}, {1, 0}})});
    // Symbols 0 and 1 form a complete code, but the 256 zeros run over symbol 256 and on into the
    // single distance length.
    list.push_back({"no end-of-block code", dynamicblock(257, 1, {{1, 0}, {1, 0}, {18, 127}, {18, 107}})});
    // Two runs of 138 make 276 lengths where the header announces 257 + 1 = 258.
    list.push_back({"repeat past the table", dynamicblock(257, 1, {{18, 127}, {18, 127}})});
    list.push_back({"repeat with no previous length", dynamicblock(257, 1, {{16, 0}})});
    {
        // Literal 0 and 256 of two bits, length 257 of one; a single one-bit distance
        // code '0' (a valid incomplete code). The distance code '1' has no symbol.
        BitWriter w;
        dynamicheader(w, 258, 1, {{2, 0}, {18, 127}, {18, 106}, {2, 0}, {1, 0}, {1, 0}});
        // Length 257 has the code 0, literal 0 has 10 and 256 has 11. These three codes are
        // therefore literal 0, a match of length 3, and the distance code 1 that has no symbol.
        w.code(2, 2);
        w.code(0, 1);
        w.code(1, 1);
        w.bits(0, 16);  // the data go on: the code is missing, not cut off
        list.push_back({"distance code missing from an incomplete code", w.finish()});
    }
    // A fixed block: 'a', then a length symbol with a distance code.
    auto fixedmatch = [&](const char* what, int symbol, int distancecode) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedsymbol('a');
        w.fixedsymbol(symbol);
        w.fixeddistance(distancecode);
        w.fixedsymbol(256);
        list.push_back({what, w.finish()});
    };
    // The fixed code has room for symbols 286 and 287 and distance codes 30 and 31, but deflate
    // gives them no meaning, so they can be written yet must be refused.
    fixedmatch("literal/length symbol 286", 286, 0);
    fixedmatch("literal/length symbol 287", 287, 0);
    fixedmatch("distance code 30", 257, 30);
    fixedmatch("distance code 31", 257, 31);
    fixedmatch("distance beyond the bytes produced", 257, 1);  // distance 2, one byte produced
    {
        BitWriter w;
        w.bits(0, 1);  // not final
        w.bits(1, 2);
        w.fixedsymbol('a');
        w.fixedsymbol(256);
        list.push_back({"no final block", w.finish()});
    }
    Bytes stream = zlibdeflate(sampledata(50000, 24), 9);
    list.push_back({"cut in the middle", Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)), 50000});
    list.push_back({"cut before the end-of-block code", Bytes(stream.begin(), stream.end() - 2), 50000});
    Bytes stored = zlibdeflate(sampledata(50000, 25), 0);
    list.push_back({"stored block cut", Bytes(stored.begin(), stored.begin() + 30000), 50000});
    list.push_back({"empty", {}});
    return list;
}

// Which check each damage trips, as the refusal says.
const std::map<std::string, const char*> reasons = {
    {"stored length check", "stored block's length check fails"},
    {"over-subscribed code-length code", "Huffman code is over-subscribed"},
    {"incomplete code-length code", "Huffman code is incomplete"},
    {"incomplete literal/length code", "Huffman code is incomplete"},
    {"over-subscribed literal/length code", "Huffman code is over-subscribed"},
    {"no end-of-block code", "block has no end-of-block code"},
    {"repeat past the table", "code length repeat runs past the table"},
    {"repeat with no previous length", "code length repeat with nothing before it"},
    {"distance code missing from an incomplete code", "bits match no distance code"},
    {"literal/length symbol 286", "literal/length symbol 286 or 287"},
    {"literal/length symbol 287", "literal/length symbol 286 or 287"},
    {"distance code 30", "distance code 30 or 31"},
    {"distance code 31", "distance code 30 or 31"},
    {"distance beyond the bytes produced", "distance reaches before the start of the output"},
    {"no final block", "deflate data end before the final block"},
    {"cut in the middle", "deflate data end before the final block"},
    {"cut before the end-of-block code", "deflate data end before the final block"},
    {"stored block cut", "deflate data end before the final block"},
    {"empty", "deflate data end before the final block"},
};

TEST_F(InflateTest, DamagedStreamsFailAndLeaveTheLayerUsable) {
    Bytes good = sampledata(30000, 26);
    std::string goodpath = dir.path("good.zip");
    writefile(goodpath, ziparchive({deflatedmember("good.bin", good)}));
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what);
        // Leaves the current damage as the only "m.bin" and removes good.zip from the round
        // before.
        unmountall();
        mountstream(d.stream, d.length);
        ASSERT_TRUE(openresource("m.bin"));
        Bytes buffer(d.length);
        // Some streams yield a byte or more before the fault, yet the whole read reports -1 and
        // not a short count.
        EXPECT_EQ(readresource(buffer.data(), static_cast<int>(d.length)), -1);
        EXPECT_STREQ(resourceerror(), reasons.at(d.what));
        EXPECT_EQ(seekresource(0, 1), 0) << "the position stays";
        EXPECT_EQ(readresource(buffer.data(), static_cast<int>(d.length)), -1) << "and fails again";
        closeresource();

        // A zlib header turns the raw stream into what the picture route expects. The fault is met
        // before a checksum would matter, so none is added.
        Bytes zlib = {0x78, 0x01};
        zlib.insert(zlib.end(), d.stream.begin(), d.stream.end());
        EXPECT_EQ(decodechunks(idatchunks(zlib, 5)), -1);
        EXPECT_STREQ(resourceerror(), reasons.at(d.what)) << "in a picture's chunks";

        // The damaged archive stays mounted while a sound member is read, which shows that the
        // failures left no bad state behind.
        ASSERT_EQ(mountarchive(goodpath.c_str()), 0);
        EXPECT_EQ(readwhole("good.bin", 7000), good);
    }
}

TEST_F(InflateTest, StreamsShorterThanTheMemberFailWhereTheyEnd) {
    Bytes data = sampledata(40000, 27);
    mountstream(zlibdeflate(data, 6), 50000);
    ASSERT_TRUE(openresource("m.bin"));
    Bytes buffer(50000);
    EXPECT_EQ(readresource(buffer.data(), 30000), 30000);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 30000, buffer.begin()));
    // Only 10000 of the 20000 bytes exist. The read fails as a whole and the position stays at
    // 30000, so the smaller read below can still fetch them.
    EXPECT_EQ(readresource(buffer.data(), 20000), -1);
    EXPECT_EQ(seekresource(0, 1), 30000);
    EXPECT_EQ(readresource(buffer.data(), 10000), 10000) << "the bytes that exist still read";
    EXPECT_TRUE(std::equal(data.begin() + 30000, data.end(), buffer.begin()));
    closeresource();
}

TEST_F(InflateTest, EmptyAndReservedBlocks) {
    BitWriter stored;
    stored.bits(1, 1);
    stored.bits(0, 2);
    stored.align();
    stored.bits(0, 16);
    stored.bits(0xFFFF, 16);
    BitWriter reserved;
    reserved.bits(0, 1);  // a reserved block that is not final ends at once too
    // Type 3 is reserved in deflate. The expectations below hold the decoder to ending there with
    // no output and no error.
    reserved.bits(3, 2);
    reserved.bits(1, 1);
    reserved.bits(3, 2);
    for (Bytes stream : {stored.finish(), reserved.finish()}) {
        mountstream(stream, 0);
        ASSERT_TRUE(openresource("m.bin"));
        EXPECT_EQ(resourcelength(), 0);
        uint8_t byte;
        // With a length of 0 this is a plain end of file, so the result is 0 and not -1.
        EXPECT_EQ(readresource(&byte, 1), 0);
        EXPECT_EQ(resourceateof(), 1);
        closeresource();
        Bytes zlib = {0x78, 0x01};
        zlib.insert(zlib.end(), stream.begin(), stream.end());
        EXPECT_EQ(decodechunks(idatchunks(zlib, 1)), 0);
        EXPECT_TRUE(received.empty());
    }
}

TEST_F(InflateTest, PictureDecodeBetweenReadsRestartsTheMember) {
    Bytes data = sampledata(100000, 28);
    mountstream(zlibdeflate(data, 9), static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(openresource("m.bin"));
    Bytes buffer(60000);
    ASSERT_EQ(readresource(buffer.data(), 50000), 50000);
    Bytes other = sampledata(20000, 29);
    // Runs the decoder on another stream while "m.bin" is half read. The next read must still
    // continue at byte 50000, with nothing of the picture's state mixed in.
    EXPECT_EQ(decodechunks(idatchunks(zlibdeflate(other, 6, Z_DEFAULT_STRATEGY, false), 999)), 0);
    EXPECT_EQ(received, other);
    ASSERT_EQ(readresource(buffer.data(), 50000), 50000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50000, data.begin() + 50000));
    closeresource();
}

}  // namespace
