// The JPEG decoder against libjpeg-turbo on pictures cjpeg and jpegtran make and on the
// corpora, the lossless re-encodings that must decode to the same pixels, placement and
// clipping, the frames it refuses, damaged data, and the SSE2 paths against the plain ones.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "guardeddestination.h"
#include "jpegfixtures.h"
#include "picture/jpeg.h"
#include "picture/picture.h"

namespace {

const std::string testdata = std::string(SKORREL_TESTDATA) + "/";
const std::string source = testdata + "libjpeg-turbo-testimages/testorig.ppm";  // 227 x 149

// The .jpg and .jpeg files under a folder (its subfolders included), sorted.
std::vector<std::string> jpegfiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name[0] == '.') continue;
            const std::string path = folder + "/" + name;
            if (e->d_type == DT_DIR) {
                for (const std::string& inner : jpegfiles(path)) names.push_back(inner);
            } else if ((name.size() > 4 && name.substr(name.size() - 4) == ".jpg") ||
                       (name.size() > 5 && name.substr(name.size() - 5) == ".jpeg")) {
                names.push_back(path);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Decodes a whole picture at (0, 0) into a guarded destination of its own size.
struct Decoded {
    int result = -1;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool guardintact = true;
};

Decoded decode(const std::vector<uint8_t>& file) {
    Decoded d;
    picturesize(file.data(), static_cast<int>(file.size()), &d.width, &d.height);
    if (d.width <= 0 || d.height <= 0 || d.width > 4096 || d.height > 4096) return d;
    GuardedDestination dest(d.width, d.height, untouched);
    d.result = dest.decode(file, 0, 0);
    d.guardintact = dest.guardintact();
    for (int y = 0; y < d.height; y++)
        for (int x = 0; x < d.width; x++) d.pixels.push_back(dest.at(x, y));
    return d;
}

// How our pixels differ from libjpeg's: the largest difference of any channel, and the
// share of channel values more than 2 apart. Pixels where one of libjpeg's own components
// (Y, Cb, Cr) reached 0 or 255 are left out: libjpeg clamps each component before the
// colour conversion, we clamp the converted sum, and near the limits that differs by
// much more than rounding.
struct Difference {
    int largest = 0;
    double beyond2 = 0;
};

Difference difference(const std::vector<uint8_t>& file, const Decoded& ours, const Picture& reference) {
    Picture native;
    EXPECT_TRUE(referencejpeg(file, &native, JDCT_ISLOW, true));
    Difference d;
    size_t compared = 0, beyond = 0;
    for (size_t i = 0; i < ours.pixels.size() && i < reference.pixels.size(); i++) {
        bool clipped = false;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t v = (native.pixels[i] >> shift) & 255;
            clipped |= v == 0 || v == 255;
        }
        if (clipped) continue;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = (ours.pixels[i] >> shift) & 255, b = (reference.pixels[i] >> shift) & 255;
            d.largest = std::max(d.largest, std::abs(a - b));
            beyond += std::abs(a - b) > 2;
            compared++;
        }
    }
    d.beyond2 = compared ? double(beyond) / compared : 0;
    return d;
}

// Our AAN transform with its truncating fixed point against libjpeg's accurate integer
// one (`djpeg -dct int -nosmooth`): within 2 per channel, but for at most one value in
// 500 at 3, where the floors of the transform, the chroma table index and the final
// shift add up.
void expectclose(const std::vector<uint8_t>& file, const Decoded& ours, const Picture& reference) {
    const Difference d = difference(file, ours, reference);
    EXPECT_LE(d.largest, 3);
    EXPECT_LE(d.beyond2, 0.002);
}

void expectlikereference(const std::vector<uint8_t>& file) {
    Picture reference;
    ASSERT_TRUE(referencejpeg(file, &reference));
    const Decoded ours = decode(file);
    ASSERT_EQ(ours.result, 0);
    EXPECT_TRUE(ours.guardintact);
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    expectclose(file, ours, reference);
}

// cjpeg's output for the options, made once per run into the build tree.
std::vector<uint8_t> cjpeg(const std::string& options, const std::string& input = source) {
    static std::map<std::string, std::vector<uint8_t>> made;
    const std::string key = options + "|" + input;
    if (!made.count(key)) {
        const std::string out = scratchfolder("jpeg") + std::to_string(made.size()) + ".jpg";
        EXPECT_TRUE(run("cjpeg " + options + " -outfile '" + out + "' '" + input + "'")) << options;
        made[key] = readfile(out);
    }
    return made[key];
}

// jpegtran's lossless re-encoding of a file.
std::vector<uint8_t> jpegtran(const std::vector<uint8_t>& file, const std::string& options) {
    static int count = 0;
    const std::string folder = scratchfolder("jpegtran");
    const std::string in = folder + std::to_string(count) + "-in.jpg", out = folder + std::to_string(count) + ".jpg";
    count++;
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    EXPECT_TRUE(run("jpegtran " + options + " -outfile '" + out + "' '" + in + "'")) << options;
    return readfile(out);
}

struct EncoderCase {
    const char* what;
    const char* options;
};

const EncoderCase encodings[] = {
    {"4:4:4", "-sample 1x1"},
    {"4:2:2", "-sample 2x1"},
    {"4:2:0", "-sample 2x2"},
    {"4:4:0", "-sample 1x2"},
    {"4:1:1", "-sample 4x1"},
    {"luma 4 x 2", "-sample 4x2"},
    {"luma 2 x 4", "-sample 2x4"},
    {"greyscale", "-grayscale"},
    {"restart every block", "-restart 1B -sample 2x2"},
    {"restart every 5 blocks", "-restart 5B -sample 2x1"},
    {"restart every row", "-restart 1 -sample 1x1"},
    {"greyscale with restarts", "-grayscale -restart 3B"},
    {"optimised tables", "-optimize -sample 2x2"},
    {"extended sequential, 16-bit tables", "-quality 5 -sample 2x2"},
    {"quality 100", "-quality 100 -sample 1x1"},
    {"progressive 4:2:0", "-progressive -sample 2x2"},
    {"progressive 4:4:4", "-progressive -sample 1x1"},
    {"progressive greyscale", "-progressive -grayscale"},
    {"progressive with restarts", "-progressive -restart 2B -sample 2x1"},
};

TEST(Jpeg, CjpegOutputDecodesLikeLibjpeg) {
    for (const EncoderCase& c : encodings) {
        SCOPED_TRACE(c.what);
        expectlikereference(cjpeg(c.options));
    }
}

TEST(Jpeg, ExtendedSequentialFrameIsRead) {
    // cjpeg writes SOF1 when a table entry needs 16 bits.
    const std::vector<uint8_t> file = cjpeg("-quality 5 -sample 2x2");
    bool sof1 = false;
    for (size_t i = 0; i + 1 < file.size(); i++) sof1 |= file[i] == 0xFF && file[i + 1] == 0xC1;
    EXPECT_TRUE(sof1);
}

// jpegtran re-encodes losslessly: the progressive and restart versions hold the same
// coefficients, so they must give exactly the baseline's pixels.
TEST(Jpeg, LosslessReencodingsGiveTheSamePixels) {
    for (const char* original : {"-sample 2x2", "-sample 1x1", "-sample 2x1", "-sample 4x1", "-grayscale"}) {
        const Decoded baseline = decode(cjpeg(original));
        ASSERT_EQ(baseline.result, 0);
        for (const char* options : {"-progressive", "-restart 1B", "-restart 1", "-restart 7B -progressive",
                                    "-optimize"}) {
            SCOPED_TRACE(std::string(original) + " through jpegtran " + options);
            const Decoded again = decode(jpegtran(cjpeg(original), options));
            ASSERT_EQ(again.result, 0);
            EXPECT_TRUE(again.guardintact);
            EXPECT_TRUE(again.pixels == baseline.pixels);
        }
    }
}

TEST(Jpeg, GreyscaleGivesEqualChannels) {
    const Decoded d = decode(cjpeg("-grayscale"));
    ASSERT_EQ(d.result, 0);
    for (uint32_t p : d.pixels) {
        ASSERT_EQ(p >> 24, 0xFFu);
        ASSERT_EQ((p >> 16) & 255, (p >> 8) & 255);
        ASSERT_EQ((p >> 8) & 255, p & 255);
    }
}

// A small picture of awkward size, made by ImageMagick from the test picture.
std::vector<uint8_t> sized(int width, int height, const std::string& options) {
    const std::string ppm = scratchfolder("jpeg") + std::to_string(width) + "x" + std::to_string(height) + ".ppm";
    EXPECT_TRUE(run("convert '" + source + "' -resize " + std::to_string(width) + "x" + std::to_string(height) + "! '" +
                    ppm + "'"));
    return cjpeg(options, ppm);
}

TEST(Jpeg, EdgeMcusWriteOnlyThePicture) {
    // 17 x 9 at 4:2:0 has MCUs of 16 x 16: two columns and one row of them hang over.
    for (const char* options : {"-sample 2x2", "-progressive -sample 2x2", "-sample 4x1", "-grayscale"}) {
        SCOPED_TRACE(options);
        const std::vector<uint8_t> file = sized(17, 9, options);
        expectlikereference(file);
        GuardedDestination dest(40, 30, untouched);
        ASSERT_EQ(dest.decode(file, 3, 5), 0);
        EXPECT_TRUE(dest.guardintact());
        int written = 0, outside = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) {
                const bool inside = x >= 3 && x < 20 && y >= 5 && y < 14;
                const bool changed = dest.at(x, y) != untouched;
                written += inside && changed;
                outside += !inside && changed;
            }
        EXPECT_EQ(written, 17 * 9);
        EXPECT_EQ(outside, 0);
    }
}

TEST(Jpeg, PlacementClipsToTheDestination) {
    for (const char* options : {"-sample 2x2", "-progressive -sample 2x1"}) {
        const std::vector<uint8_t> file = cjpeg(options);
        const Decoded whole = decode(file);
        ASSERT_EQ(whole.result, 0);
        struct Offset {
            int x, y;
        };
        for (Offset o : {Offset{-8, -8}, Offset{-3, -100}, Offset{50, 60}, Offset{-227, 0}, Offset{100, 100},
                         Offset{INT_MIN, INT_MIN}, Offset{INT_MAX, 0}, Offset{0, INT_MAX}}) {
            SCOPED_TRACE(testing::Message() << options << " at " << o.x << ", " << o.y);
            GuardedDestination dest(120, 90, untouched);
            ASSERT_EQ(dest.decode(file, o.x, o.y), 0);
            EXPECT_TRUE(dest.guardintact());
            int wrong = 0;
            for (int y = 0; y < 90; y++)
                for (int x = 0; x < 120; x++) {
                    const int64_t px = int64_t{x} - o.x, py = int64_t{y} - o.y;
                    const bool covered = px >= 0 && px < whole.width && py >= 0 && py < whole.height;
                    const uint32_t want = covered ? whole.pixels[size_t(py) * whole.width + px] : untouched;
                    wrong += dest.at(x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The frame headers our tables cannot hold, made by patching a real file's SOF; and the
// arithmetic-coded and 12-bit pictures of libjpeg-turbo's test set.
TEST(Jpeg, RefusedFrames) {
    const std::vector<uint8_t> original = cjpeg("-sample 2x2");
    size_t sof = 0;
    for (size_t i = 2; i + 1 < original.size(); i++)
        if (original[i] == 0xFF && original[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_GT(sof, 0u);
    // SOF: FF C0, length (2), precision, height (2), width (2), count, then per component
    // id, HV, table.
    struct Patch {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Patch patches[] = {
        {"5 components", sof + 9, 5},
        {"chroma sampled 2 x 1", sof + 14, 0x21},
        {"luma sampled 3 x 1", sof + 11, 0x31},
        {"luma sampled 0 x 2", sof + 11, 0x02},
        {"11 blocks: luma 8 x 2 would need 16", sof + 11, 0x82},
        {"quantisation table 4", sof + 12, 4},
        {"12-bit precision", sof + 4, 12},
        {"a frame of height 0", sof + 5, 0},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> file = original;
        file[p.at] = p.value;
        if (p.at == sof + 5) file[sof + 6] = 0;
        GuardedDestination dest(64, 64, untouched);
        EXPECT_EQ(dest.decode(file, 0, 0), -1);
        EXPECT_TRUE(dest.guardintact());
    }
    for (const char* name : {"testimgari.jpg", "testorig12.jpg"}) {
        SCOPED_TRACE(name);
        GuardedDestination dest(64, 64, untouched);
        EXPECT_EQ(dest.decode(readfile(testdata + "libjpeg-turbo-testimages/" + name), 0, 0), -1);
        EXPECT_TRUE(dest.guardintact());
    }
    GuardedDestination dest(8, 8, untouched);
    const std::vector<uint8_t> notjpeg = {0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dest.decode(notjpeg, 0, 0), -1);
}

// Positions of the markers FF xx in a file.
std::vector<size_t> markers(const std::vector<uint8_t>& file, uint8_t first, uint8_t last) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] >= first && file[i + 1] <= last) at.push_back(i);
    return at;
}

TEST(Jpeg, RestartMarkersRepeatAndAMissingOneDoesNotStopDecoding) {
    const std::vector<uint8_t> file = cjpeg("-restart 1B -sample 1x1");
    const std::vector<size_t> restarts = markers(file, 0xD0, 0xD7);
    ASSERT_GT(restarts.size(), 100u);  // every MCU, D0..D7 over and over
    const Decoded whole = decode(file);

    // Take out one marker in the middle: the interval after it decodes on from where the
    // data go on, so most of the picture after the gap is still right.
    std::vector<uint8_t> damaged = file;
    const size_t gap = restarts[restarts.size() / 2];
    damaged.erase(damaged.begin() + gap, damaged.begin() + gap + 2);
    const Decoded d = decode(damaged);
    ASSERT_EQ(d.result, 0);
    EXPECT_TRUE(d.guardintact);
    size_t same = 0;
    for (size_t i = 0; i < d.pixels.size(); i++) same += d.pixels[i] == whole.pixels[i];
    EXPECT_GT(same, d.pixels.size() * 9 / 10);
    EXPECT_EQ(d.pixels.back(), whole.pixels.back());
}

TEST(Jpeg, CutDataDecodeAsFarAsTheyGo) {
    for (const char* options : {"-sample 2x2", "-progressive -sample 2x2"}) {
        SCOPED_TRACE(options);
        const std::vector<uint8_t> file = cjpeg(options);
        const Decoded whole = decode(file);
        std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 2 / 3);
        const Decoded d = decode(cut);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(d.guardintact);
        if (options[1] == 's') {
            // Sequential: the first rows are all there, the last ones untouched.
            EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.begin() + whole.width * 16, whole.pixels.begin()));
            EXPECT_EQ(d.pixels.back(), untouched);
        }
    }
}

// Everything in the corpora that libjpeg decodes: ours decodes within 2 of it, or refuses
// a frame it cannot hold (sampling factors our tables do not take, CMYK's 4 components
// are fine). Files that libjpeg refuses or that are damaged must not fault either.
TEST(JpegCorpus, FilesDecodeLikeLibjpegOrAreRefused) {
    // Pictures whose frames we refuse: chroma sampled above 1 x 1 or a factor of 3; the
    // arithmetic-coded and 12-bit ones; and the damaged ones libjpeg reads in part.
    const std::vector<std::string> refused = {
        "peacock.s1x3.jpeg", "peacock.s-weird.jpeg", "peacock.s-very-weird.jpeg", "testimgari.jpg", "testorig12.jpg",
    };
    // Motion-JPEG frames leave out their Huffman tables and rely on the standard ones,
    // which a picture file must carry: decoded without a fault, not compared.
    const std::string notcompared = "mjpeg.jpg";
    int compared = 0, refusedseen = 0, other = 0;
    for (const std::string folder : {"libjpeg-turbo-testimages", "jpeg-decoder", "wuffs", "pillow/hopper"})
        for (const std::string& path : jpegfiles(testdata + folder)) {
            SCOPED_TRACE(path);
            const std::vector<uint8_t> file = readfile(path);
            const std::string name = path.substr(path.rfind('/') + 1);
            const bool damaged = path.find("crashtest") != std::string::npos || name.find("truncated") != std::string::npos ||
                                 name.find("missing") != std::string::npos || name.find("partial") != std::string::npos ||
                                 name.find("bad") != std::string::npos || name.find("swap") != std::string::npos ||
                                 name.find("extraneous") != std::string::npos;
            GuardedDestination small(48, 40, untouched);
            small.decode(file, -5, -3);
            EXPECT_TRUE(small.guardintact());
            if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
                EXPECT_EQ(decode(file).result, -1);
                refusedseen++;
                continue;
            }
            Picture reference;
            const bool referenceok = !damaged && referencejpeg(file, &reference) && reference.width <= 4096 &&
                                     reference.height <= 4096;
            if (!referenceok || name == notcompared) {
                const Decoded d = decode(file);
                EXPECT_TRUE(d.guardintact);
                other++;
                continue;
            }
            const Decoded ours = decode(file);
            ASSERT_EQ(ours.result, 0);
            EXPECT_TRUE(ours.guardintact);
            ASSERT_EQ(ours.width, reference.width);
            const bool cmyk = name.find("cmyk") != std::string::npos;
            if (!cmyk) expectclose(file, ours, reference);
            compared++;
        }
    EXPECT_GT(compared, 50);
    EXPECT_EQ(refusedseen, 5);
    EXPECT_GT(other, 10);
}

// Damage made on purpose: bytes changed all through a baseline and a progressive file,
// and the files cut at many points. Each is refused or decoded without a fault.
TEST(JpegCorpus, DamagedFilesNeverFault) {
    std::mt19937 random(20);
    for (const char* options : {"-sample 2x2 -restart 2B", "-progressive -sample 2x1"}) {
        const std::vector<uint8_t> file = cjpeg(options);
        for (int trial = 0; trial < 300; trial++) {
            std::vector<uint8_t> damaged = file;
            const int changes = 1 + trial % 8;
            for (int i = 0; i < changes; i++)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(trial < 150 ? random() : 0xFF);
            if (trial % 3 == 0) damaged.resize(2 + random() % (damaged.size() - 2));
            GuardedDestination dest(64, 48, untouched);
            const int result = dest.decode(damaged, static_cast<int>(random() % 64) - 32, static_cast<int>(random() % 48) - 24);
            EXPECT_TRUE(result == 0 || result == -1);
            ASSERT_TRUE(dest.guardintact()) << options << " trial " << trial;
        }
    }
}

// The SSE2 IDCT and colour conversion against the plain code: the same bits on random
// blocks of any magnitude (wrapping included), with the rows a mask leaves out zero and
// skipped, and the same pixels on real pictures.
TEST(Jpeg, Sse2PathsEqualThePlainOnes) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 4000; trial++) {
        alignas(16) int32_t a[64], b[64];
        const int magnitude = trial % 4;
        const int mask = trial % 3 == 0 ? 0xFF : trial % 3 == 1 ? 1 | (random() & 0x0F) : 1 | (random() & 0xFF);
        for (int i = 0; i < 64; i++) {
            const uint32_t r = random();
            a[i] = magnitude == 0   ? static_cast<int32_t>(r)
                   : magnitude == 1 ? static_cast<int32_t>(r % 2048) - 1024
                                    : static_cast<int32_t>(r >> (magnitude * 3)) - static_cast<int32_t>(1u << (31 - magnitude * 3));
            if (!(mask & (1 << (i / 8)))) a[i] = 0;
            b[i] = a[i];
        }
        jpegsimd = false;
        jpegidct(a, 0xFF);  // every row through the plain transform
        jpegsimd = true;
        jpegidct(b, mask);
        ASSERT_TRUE(std::equal(a, a + 64, b)) << "trial " << trial << " mask " << mask;
    }
    for (const char* options : {"-sample 2x2", "-sample 1x1", "-sample 2x1", "-sample 4x1", "-progressive -sample 2x2"}) {
        SCOPED_TRACE(options);
        const std::vector<uint8_t> file = cjpeg(options);
        jpegsimd = false;
        const Decoded plain = decode(file);
        jpegsimd = true;
        const Decoded fast = decode(file);
        ASSERT_EQ(plain.result, 0);
        EXPECT_TRUE(plain.pixels == fast.pixels);
    }
}

TEST(Jpeg, ToolDecodesJpeg) {
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool";
    const std::string input = scratchfolder("jpeg") + "tool.jpg", output = scratchfolder("jpeg") + "tool.png";
    const std::vector<uint8_t> file = cjpeg("-progressive -sample 2x2");
    FILE* f = std::fopen(input.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    ASSERT_TRUE(run(tool + " decode " + input + " " + output));
    Picture written;
    ASSERT_TRUE(referencedecode(readfile(output), &written));
    EXPECT_TRUE(written.pixels == decode(file).pixels);
}

TEST(Jpeg, ProgressiveSizeComesFromItsFrame) {
    const std::vector<uint8_t> file = cjpeg("-progressive");
    int w = 0, h = 0;
    picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
    EXPECT_EQ(w, 227);
    EXPECT_EQ(h, 149);
}

}  // namespace
