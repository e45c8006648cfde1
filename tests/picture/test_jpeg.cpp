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

#include "jpegfixtures.h"
#include "picture/jpeg.h"
#include "picture/picture.h"
#include "references.h"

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
    std::string reason;  // why it was refused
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
    d.reason = reasonfor(d.result);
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

// Positions of the markers FF xx in a file.
std::vector<size_t> markers(const std::vector<uint8_t>& file, uint8_t first, uint8_t last) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] >= first && file[i + 1] <= last) at.push_back(i);
    return at;
}

// The first marker FF code of a file.
size_t firstmarker(const std::vector<uint8_t>& file, uint8_t code) {
    const std::vector<size_t> at = markers(file, code, code);
    EXPECT_FALSE(at.empty()) << std::hex << int(code);
    return at.empty() ? 0 : at[0];
}

// Expects each damaged file to be refused with its reason, writing only inside the
// destination.
void expectrefusedjpegs(const std::vector<Damage>& cases) {
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        GuardedDestination dest(64, 64, untouched);
        EXPECT_EQ(reasonfor(dest.decode(d.file, 0, 0)), d.reason);
        EXPECT_TRUE(dest.guardintact());
    }
}

constexpr const char* NOFRAME = "SOS comes before a frame, or the frame is empty";
constexpr const char* PRECISION = "SOF sample precision is not 8 bits";
constexpr const char* FACTOR = "SOF sampling factor is not 1, 2, 4 or 8";
constexpr const char* CHROMA = "SOF samples a component after the first other than 1 x 1";

// The frame headers our tables cannot hold, made by patching a real file's SOF; and the
// arithmetic-coded and 12-bit pictures of libjpeg-turbo's test set.
TEST(Jpeg, RefusedFrames) {
    const std::vector<uint8_t> original = cjpeg("-sample 2x2");
    // SOF: FF C0, length (2), precision, height (2), width (2), count, then per component
    // id, HV, table.
    const size_t sof = firstmarker(original, 0xC0);
    ASSERT_GT(sof, 0u);
    expectrefusedjpegs({
        {"5 components", patched(original, sof + 9, {5}), "SOF has more than 4 components"},
        {"chroma sampled 2 x 1", patched(original, sof + 14, {0x21}), CHROMA},
        {"luma sampled 3 x 1", patched(original, sof + 11, {0x31}), FACTOR},
        {"luma sampled 0 x 2", patched(original, sof + 11, {0x02}), FACTOR},
        {"11 blocks: luma 8 x 2 would need 16", patched(original, sof + 11, {0x82}),
         "SOF needs more than 10 blocks in an MCU"},
        {"quantisation table 4", patched(original, sof + 12, {4}), "SOF quantisation table number is above 3"},
        {"12-bit precision", patched(original, sof + 4, {12}), PRECISION},
        {"a frame of height 0", patched(original, sof + 5, {0, 0}), NOFRAME},
        {"SOF of 3 bytes", patched(original, sof + 2, {0, 5}), "SOF segment is too short"},
        {"SOF one byte short of its components", patched(original, sof + 2, {0, 16}), "SOF component list is cut off"},
        {"arithmetic coding", readfile(testdata + "libjpeg-turbo-testimages/testimgari.jpg"), NOFRAME},
        {"12-bit samples", readfile(testdata + "libjpeg-turbo-testimages/testorig12.jpg"), PRECISION},
        {"not a JPEG", {0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a picture format this program knows"},
    });
}

// The tables, the scan header and the segment structure: each check with its reason.
TEST(Jpeg, RefusedSegments) {
    const std::vector<uint8_t> file = cjpeg("-sample 2x2");
    // One table per DQT and DHT segment: FF xx, length (2), then the class and number.
    const size_t dqt = firstmarker(file, 0xDB), dht = firstmarker(file, 0xC4), sos = firstmarker(file, 0xDA);
    std::vector<uint8_t> dri = file;
    const uint8_t emptydri[] = {0xFF, 0xDD, 0, 2};
    dri.insert(dri.begin() + 2, std::begin(emptydri), std::end(emptydri));
    std::vector<uint8_t> symbolscut = file;
    symbolscut[dht + 5 + 15]++;  // one more 16-bit code than the segment holds symbols for
    // A progressive picture of 65535 x 65535 pixels.
    const std::vector<uint8_t> progressive = cjpeg("-progressive -sample 2x2");
    const size_t sof2 = firstmarker(progressive, 0xC2);
    const std::vector<uint8_t> huge = patched(progressive, sof2 + 5, {0xFF, 0xFF, 0xFF, 0xFF});
    expectrefusedjpegs({
        {"DQT precision 2", patched(file, dqt + 4, {0x20}), "DQT precision is neither 8 nor 16 bits"},
        {"DQT table 4", patched(file, dqt + 4, {0x04}), "DQT table number is above 3"},
        {"DQT of 16-bit entries in 64 bytes", patched(file, dqt + 4, {0x10}), "DQT table is cut off"},
        {"DHT class 2", patched(file, dht + 4, {0x20}), "DHT table class is neither DC nor AC"},
        {"DHT table 4", patched(file, dht + 4, {0x04}), "DHT table number is above 3"},
        {"DHT of 16 bytes", patched(file, dht + 2, {0, 18}), "DHT code counts are cut off"},
        {"DHT of 510 codes", patched(file, dht + 5, {0xFF, 0xFF}), "DHT table has more than 256 codes"},
        {"DHT symbols cut", symbolscut, "DHT symbols are cut off"},
        {"DRI without its interval", dri, "DRI segment is too short"},
        {"SOS without a body", patched(file, sos + 2, {0, 2}), "SOS segment is empty"},
        {"SOS of 0 components", patched(file, sos + 4, {0}), "SOS component count is 0 or above the frame's"},
        {"SOS of 4 components", patched(file, sos + 4, {4}), "SOS component count is 0 or above the frame's"},
        {"SOS one byte short", patched(file, sos + 2, {0, 11}), "SOS segment is cut off"},
        {"SOS naming component 9", patched(file, sos + 5, {9}), "SOS names a component the frame does not have"},
        {"SOS naming DC table 4", patched(file, sos + 6, {0x40}), "SOS Huffman table number is above 3"},
        {"progressive, 65535 x 65535", huge, "progressive coefficients would need more than 1 GB"},
        {"cut before the scan", cut(file, sos), "JPEG data end before the first scan"},
        {"cut inside the scan's length", cut(file, sos + 3), "JPEG segment length is cut off"},
        {"scan length 1", patched(file, sos + 2, {0, 1}), "JPEG segment length is below 2"},
        {"cut inside the scan header", cut(file, sos + 8), "JPEG segment runs past the end of the data"},
    });
}

// decodejpeg is an entry of its own: it clears the record as it starts.
TEST(Jpeg, DecodeJpegKeepsItsOwnRecord) {
    const std::vector<uint8_t> file = cjpeg("-sample 2x2");
    GuardedDestination dest(64, 64, untouched);
    EXPECT_EQ(dest.decode(patched(file, firstmarker(file, 0xC0) + 4, {12}), 0, 0), -1);
    EXPECT_STREQ(pictureerror(), PRECISION);
    EXPECT_EQ(decodejpeg(file.data(), static_cast<int>(file.size()), dest.base(), dest.pitch(), 64, 64, 0, 0), 0);
    EXPECT_STREQ(pictureerror(), "");
    const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47};
    EXPECT_EQ(decodejpeg(png, 4, dest.base(), dest.pitch(), 64, 64, 0, 0), -1);
    EXPECT_STREQ(pictureerror(), "JPEG does not start with FF D8");
    EXPECT_TRUE(dest.guardintact());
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
    // Why each file of the corpora that is refused is refused; the others decode.
    const Refusals reasons = {
        {"peacock.s1x3.jpeg", FACTOR},
        {"peacock.s-weird.jpeg", CHROMA},
        {"peacock.s-very-weird.jpeg", CHROMA},
        {"testimgari.jpg", NOFRAME},
        {"testorig12.jpg", PRECISION},
        {"missing-sof.jpg", "JPEG segment runs past the end of the data"},
        {"null_height.jpg", NOFRAME},
        {"missing-sos.jpg", "JPEG data end before the first scan"},
        {"missing-frame-image-1410.jpg", "JPEG data end before the first scan"},
        {"empty.jpg", "not a picture format this program knows"},
        {"invalid-prediction-shift.jpg", NOFRAME},
        {"invalid-dimensions.jpg", "DHT code counts are cut off"},
        {"derive-huffman-codes-overflow.jpg", "DHT table class is neither DC nor AC"},
        {"hippopotamus-bad-comment-length.jpeg", "JPEG segment length is below 2"},
    };
    size_t reasonsseen = 0;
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
            EXPECT_EQ(reasonfor(small.decode(file, -5, -3)), listedreason(reasons, name));
            reasonsseen += reasons.count(name);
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
    EXPECT_EQ(reasonsseen, reasons.size());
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
            reasonfor(result);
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
