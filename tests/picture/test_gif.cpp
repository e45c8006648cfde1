// The GIF decoder against the corpora (exact palette indices from Wuffs, ImageMagick's
// decode of every corpus file), and hand-made files for the logical screen, the
// background, transparency, interlacing and damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "references.h"

namespace {

// A GIF of one image with a global or a local table of 256 colours, written with an
// LZW code stream that never grows past 9 bits (a clear code every 254 pixels).
struct GifImage {
    int screenwidth, screenheight;
    int left, top, width, height;
    std::vector<uint32_t> colours;  // 0x00RRGGBB, up to 256
    std::vector<uint8_t> indices;   // width x height, row by row as displayed
    bool global = true, interlaced = false;
    int background = 0;
    int transparent = -1;
};

std::vector<uint8_t> lzwstream(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    auto emit = [&](int code) {
        bits |= uint32_t(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) bytes.push_back(static_cast<uint8_t>(bits));
    };
    for (size_t i = 0; i < pixels.size(); i++) {
        if (i % 254 == 0) emit(256);
        emit(pixels[i]);
    }
    emit(257);
    if (count > 0) bytes.push_back(static_cast<uint8_t>(bits));
    return bytes;
}

std::vector<uint8_t> makegif(const GifImage& g) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putle16(out, g.screenwidth);
    putle16(out, g.screenheight);
    out.push_back(g.global ? 0xF7 : 0x70);
    out.push_back(static_cast<uint8_t>(g.background));
    out.push_back(0);
    auto table = [&] {
        for (int i = 0; i < 256; i++) {
            const uint32_t c = i < int(g.colours.size()) ? g.colours[i] : 0;
            out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    };
    if (g.global) table();
    if (g.transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(g.transparent), 0});
    out.push_back(0x2C);
    for (int v : {g.left, g.top, g.width, g.height}) putle16(out, v);
    out.push_back(static_cast<uint8_t>((g.global ? 0 : 0x87) | (g.interlaced ? 0x40 : 0)));
    if (!g.global) table();
    std::vector<uint8_t> stored;
    if (g.interlaced) {
        for (int pass : {0, 1, 2, 3}) {
            const int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int r = first[pass]; r < g.height; r += step[pass])
                stored.insert(stored.end(), g.indices.begin() + r * g.width, g.indices.begin() + (r + 1) * g.width);
        }
    } else {
        stored = g.indices;
    }
    out.push_back(8);
    const std::vector<uint8_t> lzw = lzwstream(stored);
    for (size_t i = 0; i < lzw.size(); i += 255) {
        const size_t n = std::min<size_t>(255, lzw.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), lzw.begin() + i, lzw.begin() + i + n);
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

GifImage sample(int w, int h) {
    GifImage g{w, h, 0, 0, w, h, {}, {}};
    for (int i = 0; i < 256; i++) g.colours.push_back(uint32_t(i) * 0x010203u + 0x102030u);
    for (int i = 0; i < w * h; i++) g.indices.push_back(static_cast<uint8_t>(i * 7 + i / w));
    return g;
}

uint32_t colourof(const GifImage& g, int index) {
    return 0xFF000000u | g.colours[index];
}

TEST(GifCorpus, WuffsBricksGiveTheirExactIndicesAndPalettes) {
    for (const char* name : {"bricks-dither", "bricks-nodither"}) {
        SCOPED_TRACE(name);
        const std::string base = corpus() + "wuffs/" + name;
        const std::vector<uint8_t> indices = readfile(base + ".indexes"), table = readfile(base + ".palette");
        ASSERT_EQ(indices.size(), 160u * 120);
        ASSERT_EQ(table.size(), 1024u);
        Picture expected{160, 120, {}};
        for (uint8_t i : indices) {
            const uint8_t* c = &table[4 * i];
            expected.pixels.push_back(uint32_t{c[3]} << 24 | c[2] << 16 | c[1] << 8 | c[0]);
        }
        expectlike(readfile(base + ".gif"), expected);
    }
}

constexpr const char* NOTEXTENSION = "GIF block before the first image is not an extension";
constexpr const char* LOCALCUT = "GIF local colour table is cut off";
constexpr const char* CODESIZE = "LZW minimum code size is above 11";
constexpr const char* ENDCODE = "LZW end code comes before the last pixel";
constexpr const char* LZWCUT = "LZW data end before the last pixel";

// Files that end, or whose codes break, before the first image's last pixel, and files
// without an image or with its colour table cut, with the reasons they are refused.
const Refusals refusedgifs = {
    {"hippopotamus.interlaced.truncated.gif", LZWCUT},
    {"pixel-data-not-enough.gif", ENDCODE},
    {"pixel-data-none.gif", ENDCODE},
    {"invalid-code.gif", "LZW code out of range"},
    {"overflow-codes.gif", CODESIZE},
    {"overflow-codes-max.gif", CODESIZE},
    {"image-zero-width.gif", CODESIZE},
    {"no-data.gif", NOTEXTENSION},
    {"no-frames.gif", NOTEXTENSION},
    {"image-zero-height.gif", LOCALCUT},
    {"image-zero-size.gif", LOCALCUT},
};

TEST(GifCorpus, FirstImageOfEveryFileMatchesImageMagick) {
    int compared = 0, bad = 0;
    for (const std::string& folder : {corpus() + "pygif-gif-test-suite/", corpus() + "wuffs/",
                                      corpus() + "wuffs/artificial-gif/", corpus() + "pillow/hopper/"})
        for (const std::string& name : filesin(folder, {".gif"})) {
            SCOPED_TRACE(folder + name);
            const std::vector<uint8_t> file = readfile(folder + name);
            int w = 0, h = 0;
            picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
            if (w == 0 || h == 0 || w > 4096 || h > 4096) {  // nothing to show, or 65535 x 65535
                decodedamaged(file);
                continue;
            }
            GuardedDestination dest(w, h, untouched);
            const int result = dest.decode(file, 0, 0);
            EXPECT_TRUE(dest.guardintact());
            EXPECT_EQ(reasonfor(result), listedreason(refusedgifs, name));
            if (result < 0) {
                bad++;
                continue;
            }
            MagickPicture frame;
            if (!magickdecode(folder + name, &frame)) continue;
            int wrong = 0;
            for (int y = 0; y < frame.height; y++)
                for (int x = 0; x < frame.width; x++) {
                    const int sx = frame.left + x, sy = frame.top + y;
                    if (sx >= w || sy >= h) continue;
                    const uint32_t got = dest.at(sx, sy), want = frame.pixels[size_t(y) * frame.width + x];
                    const bool same = want >> 24 == 0 ? got >> 24 == 0 : got == want;
                    if (!same && wrong++ < 3)
                        ADD_FAILURE() << "(" << sx << ", " << sy << "): " << std::hex << got << " want " << want;
                }
            compared++;
        }
    EXPECT_GT(compared, 80);
    EXPECT_EQ(bad, int(refusedgifs.size()));
}

TEST(Gif, InterlacedImageEqualsItsPlainTwin) {
    const Picture regular = decodewhole(readfile(corpus() + "wuffs/hippopotamus.regular.gif"));
    const Picture interlaced = decodewhole(readfile(corpus() + "wuffs/hippopotamus.interlaced.gif"));
    EXPECT_EQ(regular.pixels, interlaced.pixels);

    for (int h : {1, 2, 3, 5, 9, 17}) {
        SCOPED_TRACE(h);
        GifImage g = sample(17, h);
        const Picture plain = decodewhole(makegif(g));
        g.interlaced = true;
        const Picture twin = decodewhole(makegif(g));
        EXPECT_EQ(plain.pixels, twin.pixels);
        EXPECT_EQ(plain.pixels[size_t(h - 1) * 17 + 3], colourof(g, g.indices[size_t(h - 1) * 17 + 3]));
    }
}

// The image covers columns 3..8 and rows 2..5 of a 12 x 8 screen; the destination is
// larger than the screen, whose outside must stay untouched.
TEST(Gif, ImageInTheMiddleOfItsScreenGetsTheBackgroundAround) {
    for (bool global : {true, false}) {
        SCOPED_TRACE(global ? "global table" : "local table only");
        GifImage g = sample(6, 4);
        g.screenwidth = 12;
        g.screenheight = 8;
        g.left = 3;
        g.top = 2;
        g.global = global;
        g.background = 9;
        g.transparent = g.indices[5];
        GuardedDestination dest(16, 12, untouched);
        ASSERT_EQ(dest.decode(makegif(g), 1, 1), 0);
        EXPECT_TRUE(dest.guardintact());
        const uint32_t background = global ? colourof(g, 9) : 0;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++) {
                const int sx = x - 1, sy = y - 1, ix = sx - 3, iy = sy - 2;
                uint32_t want = untouched;
                if (ix >= 0 && ix < 6 && iy >= 0 && iy < 4) {
                    const int index = g.indices[size_t(iy) * 6 + ix];
                    want = index == g.transparent ? colourof(g, index) & 0xFFFFFF : colourof(g, index);
                } else if (sx >= 0 && sx < 12 && sy >= 0 && sy < 8) {
                    want = background;
                }
                EXPECT_EQ(dest.at(x, y), want) << x << ", " << y;
            }
    }
}

TEST(Gif, DamageAndRejections) {
    const GifImage g = sample(40, 30);
    const std::vector<uint8_t> file = makegif(g);
    // Cut inside the pixel data: the rows before the cut are there, the result is -1.
    for (size_t cut : {file.size() - 5, file.size() / 2, size_t{800}}) {
        SCOPED_TRACE(cut);
        GuardedDestination dest(40, 30, untouched);
        EXPECT_EQ(reasonfor(dest.decode(std::vector<uint8_t>(file.begin(), file.begin() + cut), 0, 0)), LZWCUT);
        EXPECT_TRUE(dest.guardintact());
        EXPECT_EQ(dest.at(2, 0), colourof(g, g.indices[2]));
    }
    // The rows the cut takes lie below a destination of the top rows: nothing is missing
    // from it, and decoding stops there.
    GuardedDestination top(40, 10, untouched);
    EXPECT_EQ(top.decode(std::vector<uint8_t>(file.begin(), file.end() - 5), 0, 0), 0);
    EXPECT_TRUE(top.guardintact());
    EXPECT_EQ(top.at(39, 9), colourof(g, g.indices[9 * 40 + 39]));
}

// Every check of the headers, and the LZW codes that break, with the reason each gives.
// Only the three pixels before the early end code are written.
TEST(Gif, EachRefusalNamesItsCheck) {
    // The global table ends at 781, where the image descriptor starts; its LZW code size
    // byte is at 791, the first sub-block's bytes from 793.
    GifImage g = sample(40, 30);
    const std::vector<uint8_t> file = makegif(g);
    ASSERT_EQ(file[781], 0x2C);
    std::vector<uint8_t> noimage = cut(file, 781);
    noimage.push_back(0x3B);
    g.transparent = 5;  // a graphic control extension at 781..788
    const std::vector<uint8_t> extension = makegif(g);
    g.transparent = -1;
    g.global = false;  // the local table from 23 to 791
    const std::vector<uint8_t> local = makegif(g);
    g.global = true;
    g.indices.resize(3);  // the end code after three pixels
    const std::vector<uint8_t> early = makegif(g);
    // The first code after the clear names code 300, not yet defined.
    std::vector<uint8_t> undefined = patched(file, 794, {0x59});
    undefined[795] = static_cast<uint8_t>((undefined[795] & 0xFC) | 2);
    const Damage cases[] = {
        {"header cut", cut(file, 12), "GIF header is cut off"},
        {"pixel aspect ratio", patched(file, 12, {49}), "GIF pixel aspect ratio is not 0"},
        {"global table cut", cut(file, 400), "GIF global colour table is cut off"},
        {"extension label cut", cut(extension, 782), "GIF extension label is cut off"},
        {"extension sub-block cut", cut(extension, 786), "GIF extension sub-blocks are cut off"},
        {"no image", cut(file, 781), "GIF data end before the first image"},
        {"trailer before the image", noimage, NOTEXTENSION},
        {"image descriptor cut", cut(file, 785), "GIF image descriptor is cut off"},
        {"local table cut", cut(local, 400), LOCALCUT},
        {"no LZW code size", cut(file, 791), "GIF data end before the LZW code size"},
        {"LZW code size 12", patched(file, 791, {12}), CODESIZE},
        {"end code after three pixels", early, ENDCODE},
        {"undefined code", undefined, "LZW code out of range"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        GuardedDestination dest(40, 30, untouched);
        EXPECT_EQ(reasonfor(dest.decode(d.file, 0, 0)), d.reason);
        EXPECT_TRUE(dest.guardintact());
        if (std::string(d.reason) != ENDCODE) { EXPECT_EQ(dest.at(0, 0), untouched); }
    }
}

}  // namespace
