// BMP, TGA, PCX, DDS and CEL against the corpora's reference pictures and ImageMagick's
// decodes, the fixtures no encoder writes (top-down BMP, right-to-left TGA, DXT2 and
// DXT4, CEL) built here, the damaged corpus files, and the placement rule for every
// format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "references.h"

namespace {

// Each magickencode call below starts from this picture, so the variants differ only in their
// options and output format.
const std::string hopper = corpus() + "pillow/hopper/hopper.png";

// A value-returning function cannot use an ASSERT, so a failed PNG decode is recorded with its
// path and the picture is returned as it stands. The caller then goes on and compares against
// that.
Picture pngreference(const std::string& path) {
    Picture p;
    EXPECT_TRUE(referencedecode(readfile(path), &p)) << path;
    return p;
}

// Compares a decode with ImageMagick's, on the colour channels only when the format's
// alpha is not the reference's (`opaque`: ours must then be opaque).
void expectlikemagick(const std::string& path, int tolerance = 0, bool opaque = false) {
    SCOPED_TRACE(path);
    MagickPicture expected;
    // The ASSERT leaves only this helper. The calling test runs on, so a counter it increments
    // after the call still counts a file that failed here.
    ASSERT_TRUE(magickdecode(path, &expected));
    // The reference is forced to opaque rather than its alpha being ignored, so 0x00123456 is
    // expected as 0xFF123456.
    if (opaque)
        for (uint32_t& p : expected.pixels) p |= 0xFF000000u;
    expectlike(readfile(path), expected, {tolerance, !opaque});
}

// ---- BMP ------------------------------------------------------------------------------

// A BMP with the 40-byte header; rows as stored (bottom-up unless the height is negative).
std::vector<uint8_t> makebmp(int width, int height, int bits, int compression, const std::vector<uint32_t>& extra,
                             const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> out = {'B', 'M'};
    // The pixels start after the 14-byte file header, the 40-byte information header and four
    // bytes for each extra word. Three bit-field masks therefore give 54 + 12 = 66.
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(extra.size());
    putle32(out, offset + static_cast<uint32_t>(rows.size()));
    putle32(out, 0);
    putle32(out, offset);
    putle32(out, 40);
    putle32(out, static_cast<uint32_t>(width));
    // The cast keeps the two's complement bits, so a height of -5 is stored as FB FF FF FF, which
    // marks a top-down file.
    putle32(out, static_cast<uint32_t>(height));
    putle16(out, 1);
    putle16(out, static_cast<uint32_t>(bits));
    putle32(out, static_cast<uint32_t>(compression));
    // Five fields left at zero complete the 40 bytes: image size, two resolutions and two colour
    // counts.
    for (int i = 0; i < 5; i++) putle32(out, 0);
    for (uint32_t e : extra) putle32(out, e);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// The BMP decoder's reasons for refusing.
constexpr const char* BMPHEADERCUT = "BMP header is cut off";
constexpr const char* BMPPLANES = "BMP plane count is not 1";
constexpr const char* BMPCOMPRESSION = "BMP compression is neither none nor bit fields";
constexpr const char* BMPBITS = "BMP bits per pixel are not 1, 4, 8, 16, 24 or 32";
constexpr const char* BMPROWSCUT = "BMP pixel rows end before the last one";

TEST(BmpCorpus, GolangPicturesEqualTheirPngs) {
    const std::string folder = corpus() + "golang-image/";
    // Counting the files guards against an empty folder listing, with which the loop would pass
    // without comparing anything.
    int compared = 0;
    for (const std::string& name : filesin(folder, {".bmp"})) {
        SCOPED_TRACE(name);
        // BMP pixels are opaque; the PNGs keep the alpha of the 32-bit files.
        Picture expected = pngreference(folder + name.substr(0, name.size() - 4) + ".png");
        for (uint32_t& p : expected.pixels) p |= 0xFF000000u;
        expectlike(readfile(folder + name), expected);
        compared++;
    }
    EXPECT_EQ(compared, 9);
}

TEST(BmpCorpus, GoodFilesMatchImageMagickAndRunLengthIsRefused) {
    int compared = 0;
    for (const std::string& folder : {corpus() + "bmpsuite/g/", corpus() + "wuffs/"})
        for (const std::string& name : filesin(folder, {".bmp"})) {
            const std::vector<uint8_t> file = readfile(folder + name);
            // Byte 14 is the low byte of the header size. A 12-byte OS/2 header has no compression
            // field, so byte 30 would already belong to the palette or pixels there and the file
            // counts as uncompressed.
            const uint32_t compression = file[14] == 12 ? 0 : file[30];
            // Values 1 and 2 are the 8-bit and 4-bit run-length codings. These files must be
            // refused for that reason and are not counted as compared.
            if (compression == 1 || compression == 2) {
                EXPECT_EQ(refusalof(file), BMPCOMPRESSION) << name;
                continue;
            }
            // 5- and 6-bit fields fill their channel from the top; ImageMagick scales them.
            const int bits = file[14] == 12 ? file[24] : file[28];
            // For a full 5-bit field the two expansions give 31 * 8 = 248 and 255, a difference of
            // 7, which the tolerance of 8 admits. Other depths must match exactly.
            expectlikemagick(folder + name, bits == 16 ? 8 : 0, true);
            compared++;
        }
    for (const std::string& path : {corpus() + "libjpeg-turbo-testimages/testimg.bmp", corpus() + "pillow/hopper/hopper.bmp"}) {
        expectlikemagick(path, 0, true);
        compared++;
    }
    // This is a lower bound, not an exact count. It fails when the folders are missing or when too
    // many files take the refusal branch.
    EXPECT_GE(compared, 28);
}

TEST(Bmp, EveryVariantImageMagickWritesMatchesItsDecode) {
    const struct {
        const char* options;
        const char* name;
        int tolerance;
    } variants[] = {
        {"", "BMP2:os2-24.bmp", 0},
        {"-type palette -compress none", "BMP2:os2-8.bmp", 0},
        {"-type palette -compress none", "BMP3:palette-8.bmp", 0},
        {"-colors 16 -compress none", "BMP3:palette-4.bmp", 0},
        {"-type bilevel -compress none", "BMP3:bilevel.bmp", 0},
        {"-define bmp:subtype=RGB565", "BMP:rgb565.bmp", 8},
        {"-define bmp:subtype=RGB555", "BMP:rgb555.bmp", 8},
        {"-define bmp:subtype=XRGB8888", "BMP:xrgb.bmp", 0},
        {"-alpha off", "BMP3:rgb24.bmp", 0},
    };
    for (const auto& v : variants) {
        // The prefix before the colon selects ImageMagick's writer and is not part of the file
        // name: "BMP3:rgb24.bmp" is found again as "rgb24.bmp".
        const std::string name = v.name, file = name.substr(name.find(':') + 1);
        // The encoder is given the name with its prefix and leaves the file in the scratch folder,
        // where the comparison below reads it. The returned bytes serve only to show that encoding
        // worked.
        const std::vector<uint8_t> data = magickencode(hopper, v.options, name);
        ASSERT_FALSE(data.empty()) << name;
        expectlikemagick(scratchfile(file), v.tolerance, true);
    }
}

TEST(Bmp, TopDownRowsEqualTheirBottomUpTwin) {
    // Both widths need row padding: 2 pixels take 6 bytes padded to 8, and 37 take 111 padded to
    // 112. The exclamation mark makes ImageMagick ignore the aspect ratio.
    for (const char* size : {"2x2!", "37x5!"}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bottomup = magickencode(hopper, std::string("-type truecolor -resize ") + size, "BMP3:twin.bmp");
        ASSERT_GT(bottomup.size(), 54u);
        // Only the low byte of each field is read, which is enough because both sizes stay below
        // 256.
        const int width = bottomup[18], height = bottomup[22];
        // Rows are padded to whole 32-bit words. For 37 pixels, (888 + 31) / 32 = 28 words, or 112
        // bytes.
        const size_t offset = bottomup[10], rowbytes = (24 * width + 31) / 32 * 4;
        std::vector<uint8_t> topdown(bottomup.begin(), bottomup.begin() + offset);
        // The last stored row of a bottom-up file is the top of the picture, so copying from the
        // last to the first yields top-down order. Whole rows move with their padding.
        for (int r = height - 1; r >= 0; r--)
            topdown.insert(topdown.end(), bottomup.begin() + offset + r * rowbytes,
                           bottomup.begin() + offset + (r + 1) * rowbytes);
        // Overwrites the little-endian height at byte 22 with its negative. The file is now
        // top-down by its header as well as by its row order.
        for (int i = 0; i < 4; i++) topdown[22 + i] = static_cast<uint8_t>(uint32_t(-height) >> (8 * i));
        const Picture a = decodewhole(bottomup), b = decodewhole(topdown);
        // The sign is only an order flag, so the decoded height must come out positive.
        EXPECT_EQ(b.height, height);
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

TEST(Bmp, SixteenBitFieldsFillTheirChannelsFromTheTop) {
    // 5-5-5 by default: all red bits give 0xF8; bit fields 5-6-5 likewise, green 0xFC.
    const std::vector<uint8_t> rows555 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF};
    const std::vector<uint8_t> rows565 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    // The masks are stored in the order red, green, blue, directly after the 40-byte header.
    const std::vector<uint32_t> masks565 = {0xF800, 0x07E0, 0x001F};
    const std::vector<uint32_t> masks444 = {0x0F00, 0x00F0, 0x000F};  // 4-bit fields: low nibble 0
    // In the 4-4-4 case, 0x07E0 splits into red 7, green 14 and blue 0, and each nibble moves to
    // the top of its byte, giving 0xFF70E000. The last 5-5-5 pixel, 0xFFFF, also shows that its
    // unused top bit does not change the colour.
    struct Case {
        std::vector<uint8_t> file;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {makebmp(4, 1, 16, 0, {}, rows555), {0xFFF80000, 0xFF00F800, 0xFF0000F8, 0xFFF8F8F8}},
        {makebmp(4, 1, 16, 3, masks565, rows565), {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FCF8}},
        {makebmp(4, 1, 16, 3, masks444, rows565), {0xFF800000, 0xFF70E000, 0xFF0010F0, 0xFFF0F0F0}},
    };
    for (const Case& c : cases) {
        const Picture p = decodewhole(c.file);
        EXPECT_EQ(p.pixels, c.pixels);
    }
}

TEST(Bmp, EachRefusalNamesItsCheck) {
    // Four 16-bit pixels make a row of 8 bytes that needs no padding, so the file has 54 + 8 = 62
    // bytes and removing one byte cuts into the last pixel.
    const std::vector<uint8_t> file = makebmp(4, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF});
    const std::vector<uint8_t> fields = makebmp(4, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, std::vector<uint8_t>(8, 0));
    // The patches rely on fixed offsets: 14 header size, 18 width, 22 height, 26 planes, 28 bits
    // and 30 compression. In the 12-byte header the planes lie at 22 instead. The closing "whole"
    // entry expects no reason, which shows that the refusals come from the patches and not from
    // the base file.
    expectrefusals({
        {"cut before the header size", cut(file, 25), BMPHEADERCUT},
        {"Windows header cut", cut(file, 33), BMPHEADERCUT},
        {"OS/2 header with 2 planes", patched(patched(file, 14, {12}), 22, {2, 0}), BMPPLANES},
        {"Windows header with 0 planes", patched(file, 26, {0}), BMPPLANES},
        {"run-length compression", patched(file, 30, {1}), BMPCOMPRESSION},
        {"width 0", patched(file, 18, {0, 0, 0, 0}), "BMP width is 0 or negative"},
        {"width -4", patched(file, 18, {0xFC, 0xFF, 0xFF, 0xFF}), "BMP width is 0 or negative"},
        {"height 0", patched(file, 22, {0, 0, 0, 0}), "BMP height is 0"},
        {"2 bits per pixel", patched(file, 28, {2}), BMPBITS},
        {"bit-field masks cut", cut(fields, 60), "BMP bit-field masks are cut off"},
        {"last row one byte short", cut(file, file.size() - 1), BMPROWSCUT},
        {"whole", file, ""},
    });
}

TEST(Bmp, DamagedFilesAndCutFiles) {
    // bmpsuite's bad and questionable files that are refused, and why; the others decode.
    const Refusals refused = {
        {"badbitcount.bmp", BMPBITS},
        {"badplanes.bmp", BMPPLANES},
        {"badrle.bmp", BMPCOMPRESSION},
        {"badrle4.bmp", BMPCOMPRESSION},
        {"badrle4bis.bmp", BMPCOMPRESSION},
        {"badrle4ter.bmp", BMPCOMPRESSION},
        {"badrlebis.bmp", BMPCOMPRESSION},
        {"badrleter.bmp", BMPCOMPRESSION},
        {"badwidth.bmp", "BMP width is 0 or negative"},
        {"reallybig.bmp", BMPROWSCUT},
        {"rletopdown.bmp", BMPCOMPRESSION},
        {"shortfile.bmp", BMPROWSCUT},
        {"pal2.bmp", BMPBITS},
        {"pal2color.bmp", BMPBITS},
        {"pal4rlecut.bmp", BMPCOMPRESSION},
        {"pal4rletrns.bmp", BMPCOMPRESSION},
        {"pal8rlecut.bmp", BMPCOMPRESSION},
        {"pal8rletrns.bmp", BMPCOMPRESSION},
        {"rgb24jpeg.bmp", BMPCOMPRESSION},
        {"rgb24png.bmp", BMPCOMPRESSION},
        {"rgb24rle24.bmp", BMPCOMPRESSION},
        {"rgba32abf.bmp", BMPCOMPRESSION},
        {"rgba64.bmp", BMPBITS},
        {"ba-bm.bmp", "not a picture format this program knows"},
    };
    // Adds up the table entries met in the three folders. Without it, an entry whose file is
    // absent from the corpus would go unnoticed.
    size_t seen = 0;
    for (const std::string& folder : {corpus() + "bmpsuite/b/", corpus() + "bmpsuite/q/", corpus() + "bmpsuite/x/"})
        for (const std::string& name : filesin(folder, {".bmp"})) {
            // Files that are not in the table are checked too, and they have to decode.
            EXPECT_EQ(refusalof(readfile(folder + name)), listedreason(refused, name)) << name;
            seen += refused.count(name);
        }
    EXPECT_EQ(seen, refused.size());

    // A bottom-up file cut in half holds its bottom rows.
    const std::vector<uint8_t> file = readfile(corpus() + "pillow/hopper/hopper.bmp");
    const Picture whole = decodewhole(file);
    const std::vector<uint8_t> half(file.begin(), file.begin() + file.size() / 2);
    GuardedDestination dest(whole.width, whole.height, untouched);
    EXPECT_EQ(reasonfor(dest.decode(half, 0, 0)), BMPROWSCUT);
    EXPECT_TRUE(dest.guardintact());
    // The bottom row is stored first, so it was complete before the data ran out and has to equal
    // the full decode. The top row is stored last, and its pixel below must keep the fill value.
    EXPECT_EQ(dest.at(5, whole.height - 1), whole.pixels[size_t(whole.height - 1) * whole.width + 5]);
    EXPECT_EQ(dest.at(5, 0), untouched);
}

// ---- TGA ------------------------------------------------------------------------------

TEST(TgaCorpus, PillowAndWuffsPicturesEqualTheirPngs) {
    const std::string common = corpus() + "pillow/tga/common/";
    int compared = 0;
    for (const std::string& name : filesin(common, {".tga"})) {
        SCOPED_TRACE(name);
        // Keeps the name up to its second underscore, so variants that differ in origin or coding
        // share one PNG: "200x32_p_bl_raw.tga" is compared with "200x32_p.png".
        const std::string reference = name.substr(0, name.find('_', name.find('_') + 1)) + ".png";
        expectlike(readfile(common + name), pngreference(common + reference));
        compared++;
    }
    EXPECT_EQ(compared, 24);
    const std::string tga = corpus() + "pillow/tga/";
    expectlike(readfile(tga + "200x32_p_bl_raw_origin.tga"), pngreference(common + "200x32_p.png"));
    expectlike(readfile(tga + "cross_scan_line.tga"), pngreference(tga + "cross_scan_line.png"));
    // The tolerance of 8 leaves room for the two decoders to widen 5-bit channels differently,
    // which can shift a value by up to 7.
    expectlike(readfile(tga + "p_16.tga"), pngreference(tga + "p_16.png"), {8});
    for (const char* name : {"bricks-color", "bricks-gray", "bricks-nodither"})
        expectlike(readfile(corpus() + "wuffs/" + name + ".tga"), pngreference(corpus() + "wuffs/" + name + ".png"));
    // The same stored pixels read from the bottom right and the top right corner.
    const Picture bottomleft = decodewhole(readfile(tga + "rgb32rle.tga"));
    const Picture bottomright = decodewhole(readfile(tga + "rgb32rle_bottom_right.tga"));
    const Picture topright = decodewhole(readfile(tga + "rgb32rle_top_right.tga"));
    const int w = bottomleft.width, h = bottomleft.height;
    // Mismatches are added up and checked once, so a wrongly placed picture gives one failure
    // instead of one for each pixel.
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t p = bottomleft.pixels[size_t(y) * w + x];
            // Starting from the bottom right mirrors the columns only: the pixel at x = 0 must
            // turn up at w - 1 in the same row. The top right corner, checked next, mirrors rows
            // and columns.
            wrong += bottomright.pixels[size_t(y) * w + (w - 1 - x)] != p;
            wrong += topright.pixels[size_t(h - 1 - y) * w + (w - 1 - x)] != p;
        }
    EXPECT_EQ(wrong, 0);
    // These three files are only required to decode; their pixels are not compared with a
    // reference.
    for (const char* name : {"tga_id_field.tga", "la.tga", "rgba16.tga"}) {
        // Starts at a failure value, so a decode that does not set the result cannot pass as a
        // success.
        int result = -1;
        decodewhole(readfile(tga + name), &result);
        EXPECT_EQ(result, 0) << name;
    }
}

// A TGA of 32-bit pixels, top-down left-to-right or bottom-up right-to-left, plain or
// run-length coded (runs of equal pixels as repeat packets, the rest as literal ones).
std::vector<uint8_t> maketga(int w, int h, const std::vector<uint32_t>& pixels, bool bottomupreversed, bool rle) {
    // Image type 2 is plain true colour and 10 its run-length form. The other zero bytes mean no
    // identifier, no colour map and an origin of 0, 0.
    std::vector<uint8_t> out = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putle16(out, w);
    putle16(out, h);
    out.push_back(32);
    // The low four bits give 8 alpha bits. Bit 0x20 says the first row is the top one and bit 0x10
    // that pixels run from right to left, so 0x28 is top-down left-to-right and 0x18 bottom-up
    // right-to-left.
    out.push_back(bottomupreversed ? 0x18 : 0x28);
    // The pixels in file order. With the reversed layout the first one stored is the bottom right
    // pixel of the picture, so the decoder has to undo the reversal to get the input back.
    std::vector<uint32_t> stored;
    for (int s = 0; s < h; s++)
        for (int k = 0; k < w; k++)
            stored.push_back(bottomupreversed ? pixels[size_t(h - 1 - s) * w + (w - 1 - k)] : pixels[size_t(s) * w + k]);
    auto putpixel = [&](uint32_t p) { putle32(out, p); };
    if (!rle) {
        for (uint32_t p : stored) putpixel(p);
        return out;
    }
    for (size_t i = 0; i < stored.size();) {
        // A packet holds its length minus one in 7 bits, hence the limit of 128. The stored pixels
        // form one flat list, so a run may continue from one row into the next.
        size_t run = 1;
        while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) run++;
        if (run > 1) {
            // The top bit marks a repeat packet and a single value follows. A run of three gets
            // the byte 0x82.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            putpixel(stored[i]);
        } else {
            // A literal packet grows as long as neighbours differ, so it also takes the first
            // pixel of a following run. A, B, C, C, C becomes a literal of A, B, C and then a
            // repeat of two, which decodes to the same pixels.
            size_t n = 1;
            while (i + n < stored.size() && n < 128 && stored[i + n] != stored[i + n - 1]) n++;
            // Both kinds of packet advance the outer loop through this one variable, so it must
            // hold the number of pixels just written.
            run = n;
            out.push_back(static_cast<uint8_t>(n - 1));
            for (size_t k = 0; k < n; k++) putpixel(stored[i + k]);
        }
        i += run;
    }
    return out;
}

TEST(Tga, BottomUpRightToLeftRunLengthEqualsTopDownPlain) {
    const int w = 17, h = 9;
    std::vector<uint32_t> pixels;
    // Three equal pixels followed by two different ones force both packet kinds. Alpha 0x80 and
    // the varying values also show a swapped or dropped channel.
    for (int i = 0; i < w * h; i++) pixels.push_back(i % 5 < 3 ? 0x80FF0000u : uint32_t(i) * 0x01030507u);
    const std::vector<uint8_t> plain = maketga(w, h, pixels, false, false);
    const std::vector<uint8_t> coded = maketga(w, h, pixels, true, true);
    // Shows that coding really took place. A full group of five settles at a literal of three
    // pixels and a repeat of two, 13 + 5 = 18 bytes against 20 plain ones.
    ASSERT_LT(coded.size(), plain.size());
    EXPECT_EQ(decodewhole(plain).pixels, pixels);
    EXPECT_EQ(decodewhole(coded).pixels, pixels);
}

constexpr const char* TGAPIXELSCUT = "TGA pixels end before the last one";

TEST(Tga, CutAndDamagedFilesFail) {
    EXPECT_EQ(refusalof(readfile(corpus() + "pillow/tga/cross_scan_line_truncated.tga")), TGAPIXELSCUT);
    // Two repeat packets of 128 and 25 pixels, a packet byte and a 4-byte value each: the
    // cut falls before a packet byte or inside a value (files under 20 bytes are not
    // taken for TGA).
    std::vector<uint32_t> pixels(17 * 9, 0xFF112233u);
    const std::vector<uint8_t> coded = maketga(17, 9, pixels, true, true);
    // The packet layout is fixed here because the expected reasons below are worked out from it.
    ASSERT_EQ(coded.size(), 18u + 2 * 5);
    // After the 18-byte header the packets start at bytes 18 and 23. Only n = 23 ends exactly
    // between them; at n = 24 the packet byte is there but its value is missing, so that counts as
    // a cut value.
    for (size_t n = 20; n < coded.size(); n++)
        EXPECT_EQ(refusalof(cut(coded, n)), (n - 18) % 5 == 0 ? "TGA data end before a run-length packet"
                                                              : "TGA run-length packet's value is cut off")
            << n;
    // An index beyond the map gives opaque black.
    const std::vector<uint8_t> mapped = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20, 1, 2, 3, 4, 5, 6, 0, 9};
    // The map has two 3-byte entries in the order blue, green, red, so index 0 reads 1, 2, 3 as
    // 0xFF030201. Index 9 lies beyond both.
    EXPECT_EQ(decodewhole(mapped).pixels, (std::vector<uint32_t>{0xFF030201u, 0xFF000000u}));
    const std::vector<uint8_t> plain = maketga(3, 2, std::vector<uint32_t>(6, 0xFF112233u), false, false);
    // In the mapped file the map takes bytes 18 to 23, so cutting at 24 leaves it whole and
    // removes only the indices. A map length of 200 would need 600 bytes in a file of 26.
    expectrefusals({
        {"no pixels after the map", cut(mapped, 24), TGAPIXELSCUT},
        {"last pixel cut", cut(plain, plain.size() - 1), TGAPIXELSCUT},
        {"width 0", patched(plain, 12, {0, 0}), "TGA width or height is 0"},
        {"identifier longer than the file", patched(plain, 0, {200}), "TGA image identifier is cut off"},
        {"identifier before a map, longer than the file", patched(mapped, 0, {200}), "TGA image identifier is cut off"},
        {"map of 0-bit entries", patched(mapped, 7, {0}), "TGA colour map entries are not 1 to 32 bits"},
        {"map of 40-bit entries", patched(mapped, 7, {40}), "TGA colour map entries are not 1 to 32 bits"},
        {"map longer than the file", patched(mapped, 5, {200}), "TGA colour map is cut off"},
        {"colour-mapped without a map", patched(mapped, 1, {0}), "TGA colour-mapped picture has no colour map"},
        {"24-bit indices", patched(mapped, 16, {24}), "TGA colour-map indices are wider than 16 bits"},
        {"header alone", readfile(corpus() + "pillow/tga/p_8.tga"), "not a picture format this program knows"},
    });
}

// ---- PCX ------------------------------------------------------------------------------

TEST(Pcx, OneAndThreePlanesMatchImageMagick) {
    for (const char* options : {"", "-type palette", "-resize 37x23!", "-resize 37x23! -type palette"}) {
        SCOPED_TRACE(options);
        // The same scratch name is used in every round. Stopping on a failed encode keeps the
        // comparison from reading a picture left by the round before.
        ASSERT_FALSE(magickencode(hopper, options, "picture.pcx").empty());
        expectlikemagick(scratchfile("picture.pcx"), 0, true);
    }
    expectlikemagick(corpus() + "pillow/pcx/odd_stride.pcx", 0, true);
}

TEST(Pcx, BytesPerLineBeyondTheWidthAreNotDrawn) {
    // 5 x 2 pixels, one plane of 8 bytes a line; the three extra bytes are 0xEE, and
    // values of 0xC0 and more are stored as runs of one.
    std::vector<uint8_t> file(128, 0);
    // The corner coordinates are inclusive: x from 0 to 4 and y from 0 to 1 make 5 x 2 pixels. The
    // third byte turns on run-length coding and the fourth gives 8 bits per pixel.
    const uint8_t header[] = {0x0A, 5, 1, 8, 0, 0, 0, 0, 4, 0, 1, 0};
    std::copy(std::begin(header), std::end(header), file.begin());
    file[65] = 1;
    // The line length at byte 66 is larger than the width of 5. A decoder that took the width as
    // the line length would start the second line inside the padding of the first.
    file[66] = 8;
    const uint8_t lines[2][8] = {{1, 2, 3, 0xC5, 5, 0xEE, 0xEE, 0xEE}, {6, 7, 8, 9, 10, 0xEE, 0xEE, 0xEE}};
    for (const auto& line : lines)
        for (uint8_t v : line) {
            // A byte with both top bits set is read as a run count, so such values need a count of
            // one in front: 0xC5 is stored as C1 C5. Smaller values stand for themselves.
            if (v >= 0xC0) file.push_back(0xC1);
            file.push_back(v);
        }
    // This marker introduces the 256-colour palette, which takes the last 768 bytes of the file.
    file.push_back(0x0C);
    // Each channel follows a different rule, so swapped channels or a shifted palette change the
    // result. Entry 1 is 0x01, 0x54, 0xFE.
    for (int i = 0; i < 256; i++) file.insert(file.end(), {uint8_t(i), uint8_t(i ^ 0x55), uint8_t(255 - i)});
    // The destination is as wide as the stored line, not the picture, so drawn padding bytes would
    // be visible in columns 5 to 7.
    GuardedDestination dest(8, 2, untouched);
    ASSERT_EQ(dest.decode(file, 0, 0), 0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++) {
            const int v = lines[y][x];
            EXPECT_EQ(dest.at(x, y), x < 5 ? 0xFF000000u | v << 16 | (v ^ 0x55) << 8 | (255 - v) : untouched) << x;
        }
}

TEST(Pcx, DamagedAndCutFiles) {
    // Pillow's files of other bit depths (1 bit per plane, 4 planes of 1 bit) are not
    // this format.
    const Refusals refused = {
        {"01r_00.pcx", "PCX palette is cut off"},
        {"ossfuzz-4836216264589312.pcx", "not a picture format this program knows"},
        {"p_4_planes.pcx", "not a picture format this program knows"},
        {"pcx_overrun.bin", "not a picture format this program knows"},
        {"pcx_overrun2.bin", "not a picture format this program knows"},
        {"pil184.pcx", "not a picture format this program knows"},
    };
    for (const std::string& name : filesin(corpus() + "pillow/pcx/", {".pcx", ".bin"})) {
        EXPECT_EQ(refusalof(readfile(corpus() + "pillow/pcx/" + name)), listedreason(refused, name)) << name;
    }
    const std::vector<uint8_t> file = magickencode(hopper, "", "cut.pcx");
    // The plane count is patched below to reach other checks, so the test first makes sure which
    // kind of file the encoder produced.
    ASSERT_EQ(file[65], 3);  // three planes
    const Picture whole = decodewhole(file);
    GuardedDestination dest(whole.width, whole.height, untouched);
    EXPECT_EQ(reasonfor(dest.decode(cut(file, file.size() / 2), 0, 0)), "PCX run-length data end before the last line");
    EXPECT_TRUE(dest.guardintact());
    // Column 9 of the second line was decoded before the data ended, so it must already hold its
    // final colour.
    EXPECT_EQ(dest.at(9, 1), whole.pixels[size_t(whole.width) + 9]);
    // The second entry sets x-min to 5 and x-max to 4, which makes the width 4 - 5 + 1 = 0. In the
    // last one, 700 bytes after the header cannot hold the palette and its marker, which need 769.
    expectrefusals({
        {"header cut", cut(file, 100), "PCX header is cut off"},
        {"x-max below x-min", patched(file, 4, {5, 0, 0, 0, 4, 0}), "PCX width or height is 0 or negative"},
        {"2 planes", patched(file, 65, {2}), "PCX plane count is not 1 or 3"},
        {"1 plane, palette cut", cut(patched(file, 65, {1}), 128 + 700), "PCX palette is cut off"},
    });
}

// ---- DDS ------------------------------------------------------------------------------

// A DDS header for the block format DXTn (or uncompressed 32-bit BGRA when n is 0).
std::vector<uint8_t> makedds(int width, int height, int n, const std::vector<uint8_t>& blocks) {
    // The 4-byte magic and the 124-byte header make 128 bytes, all zero unless set below. The
    // fifth magic byte, 124, is the low byte of the header size.
    std::vector<uint8_t> out(128, 0);
    const uint8_t magic[] = {'D', 'D', 'S', ' ', 124};
    std::copy(magic, magic + 5, out.begin());
    auto set32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Height comes before width in this header, at bytes 12 and 16.
    set32(12, height);
    set32(16, width);
    set32(76, 32);
    if (n == 0) {
        // Flag 0x40 means RGB pixels and 0x01 that they carry alpha. The four masks that follow
        // place red, green, blue and alpha, so a pixel is stored as the bytes blue, green, red,
        // alpha.
        set32(80, 0x41);
        set32(88, 32);
        set32(92, 0xFF0000);
        set32(96, 0xFF00);
        set32(100, 0xFF);
        set32(104, 0xFF000000u);
    } else {
        set32(80, 0x04);
        out[84] = 'D';
        out[85] = 'X';
        out[86] = 'T';
        // Works for a single digit only: n = 5 gives the code "DXT5".
        out[87] = static_cast<uint8_t>('0' + n);
    }
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// The DDS decoder's reasons for refusing.
constexpr const char* DDSRGB = "DDS RGB pixels are not 32-bit blue, green, red, alpha";
constexpr const char* DDSFORMAT = "DDS pixel format is neither RGB nor compressed";
constexpr const char* DDSCOMPRESSION = "DDS compression is not DXT1 to DXT5";
constexpr const char* DDSBLOCKSCUT = "DDS blocks end before the last one";

TEST(DdsCorpus, PicturesEqualTheirPngs) {
    const std::string folder = corpus() + "pillow/dds/";
    expectlike(readfile(folder + "uncompressed_rgb.dds"), pngreference(folder + "uncompressed_rgb.png"));
    // The colours are expanded without replicating their top bits, so they may lie up
    // to 7 below a decoder that replicates them (and 1 more through the thirds).
    for (const char* name : {"dxt1-rgb-4bbp-noalpha_MipMaps-1", "dxt3-argb-8bbp-explicitalpha_MipMaps-1",
                             "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1"}) {
        SCOPED_TRACE(name);
        expectlike(readfile(folder + name + ".dds"), pngreference(folder + name + ".png"), {9});
    }
    for (const char* options : {"-define dds:compression=dxt1", "-define dds:compression=dxt5",
                                "-alpha set -define dds:compression=none"}) {
        SCOPED_TRACE(options);
        ASSERT_FALSE(magickencode(hopper, std::string(options) + " -define dds:mipmaps=0", "picture.dds").empty());
        expectlikemagick(scratchfile("picture.dds"), 9);
    }
    // Other layouts and the damaged files are refused, quickly and without a fault.
    const Refusals refused = {
        {"DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", DDSCOMPRESSION},
        {"bc1.dds", DDSCOMPRESSION},
        {"bgr15.dds", DDSRGB},
        {"hopper.dds", DDSRGB},
        {"timeout-041dd17dfde800360a47a172269df127af138c6b.dds", DDSRGB},
        {"timeout-52d106579505547091ef69b58341351a37c23e31.dds", DDSRGB},
        {"timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds", DDSRGB},
        {"timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds", DDSRGB},
        {"uncompressed_l.dds", DDSFORMAT},
        {"uncompressed_la.dds", DDSFORMAT},
        {"unimplemented_pfflags.dds", DDSFORMAT},
        {"unimplemented_pixel_format.dds", DDSCOMPRESSION},
        {"unsupported_bitcount.dds", DDSFORMAT},
        {"zero_mask_totals.dds", DDSRGB},
    };
    for (const std::string& name : filesin(folder, {".dds"})) {
        // The pictures with a PNG were compared above. What remains in the folder is expected to
        // appear in the table of refusals.
        if (name.find("MipMaps") != std::string::npos || name == "uncompressed_rgb.dds") continue;
        EXPECT_EQ(refusalof(readfile(folder + name)), listedreason(refused, name)) << name;
    }
}

// One DXT colour block: colours c0 and c1 (5-6-5) and the sixteen 2-bit indices.
void putcolours(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1, uint32_t indices) {
    putle16(out, c0);
    putle16(out, c1);
    // Pixel 0, at the top left, uses the lowest two bits and the rest follow row by row, so
    // 0b11100100 gives the first four pixels the indices 0, 1, 2 and 3.
    putle32(out, indices);
}

TEST(Dds, DxtOneColourModesAndTheTransparentIndex) {
    std::vector<uint8_t> blocks;
    // c0 = red 0x1F, c1 = blue: four-colour mode; then c0 <= c1: average and transparent.
    putcolours(blocks, 0xF800, 0x001F, 0b11100100);
    putcolours(blocks, 0x001F, 0xF800, 0b11100100);
    // At 8 x 4 the two blocks lie side by side, so pixels 0 to 3 of the first row come from the
    // first block and 4 to 7 from the second.
    const Picture p = decodewhole(makedds(8, 4, 1, blocks));
    // Multiplying by 21845 and shifting by 16 divides by three without a division. For 0xF8 and 0
    // it gives 497 * 21845 >> 16 = 165, so pixel 2 is 0xFFA50052.
    auto third = [](uint32_t a, uint32_t b) { return ((2 * a + b + 1) * 21845) >> 16; };  // (2a + b) / 3
    EXPECT_EQ(p.pixels[0], 0xFFF80000u);
    EXPECT_EQ(p.pixels[1], 0xFF0000F8u);
    EXPECT_EQ(p.pixels[2], 0xFF000000u | third(0xF8, 0) << 16 | third(0, 0xF8));
    EXPECT_EQ(p.pixels[3], 0xFF000000u | third(0, 0xF8) << 16 | third(0xF8, 0));
    EXPECT_EQ(p.pixels[4], 0xFF0000F8u);
    // With c0 <= c1, index 2 is the plain average, and half of 0xF8 is 0x7C.
    EXPECT_EQ(p.pixels[6], 0xFF7C007Cu);
    EXPECT_EQ(p.pixels[7], 0u);  // index 3 with c0 <= c1: transparent black
}

TEST(Dds, SixBySixDxtFiveReadsTwoBlocksARowAndWritesWholeBlocks) {
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; b++) {
        // Alpha a0 = 200 > a1 = 100, every pixel index 1 (a1); colour c0 everywhere.
        blocks.insert(blocks.end(), {200, 100, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24});
        // 0x0841 is red 1, green 2 and blue 1 in 5-6-5. Multiplied by the block number it gives
        // each block its own colour, so blocks read in the wrong order are noticed.
        putcolours(blocks, static_cast<uint16_t>(0x0841 * (b + 1)), 0, 0);
    }
    GuardedDestination dest(10, 10, untouched);
    ASSERT_EQ(dest.decode(makedds(6, 6, 5, blocks), 0, 0), 0);
    EXPECT_TRUE(dest.guardintact());
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            // The 6 x 6 picture needs 2 x 2 blocks, which cover 8 x 8 pixels. Columns and rows 6
            // and 7 must therefore be written, and only those from 8 on stay untouched.
            if (x >= 8 || y >= 8) {
                EXPECT_EQ(dest.at(x, y), untouched);
                continue;
            }
            // Finds the block from the position: x = 5, y = 6 gives 1 + 1 + 2 = 4, so the colour
            // is 0x2104.
            const uint32_t c = 0x0841u * (1 + x / 4 + 2 * (y / 4));
            // Moves each field to the top of its channel and leaves the low bits zero. For 0x0841
            // every colour channel becomes 0x08, and with alpha 100 the pixel is 0x64080808.
            const uint32_t want = 100u << 24 | ((c >> 8) & 0xF8) << 16 | ((c >> 3) & 0xFC) << 8 | ((c << 3) & 0xF8);
            EXPECT_EQ(dest.at(x, y), want) << x << ", " << y;
        }
    // Interpolated alphas: a0 > a1 gives six steps, a0 <= a1 four and then 0 and 255.
    std::vector<uint8_t> ramp = {255, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};  // indices 0..7 twice
    putcolours(ramp, 0xFFFF, 0xFFFF, 0);
    // The same index bytes with the end points exchanged. Since a0 < a1, they now select the
    // four-step table.
    std::vector<uint8_t> ramp2 = {0, 255, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    putcolours(ramp2, 0xFFFF, 0xFFFF, 0);
    const Picture six = decodewhole(makedds(4, 4, 5, ramp)), four = decodewhole(makedds(4, 4, 5, ramp2));
    // Within 1 of the exact sevenths and fifths between the end points.
    for (int i = 2; i < 8; i++) {
        // Index 2 lies one seventh below a0, at about 218.6, and index 7 at about 36.4. In the
        // four-step table the values rise from 51 at index 2 to 204 at index 5.
        EXPECT_NEAR(int(six.pixels[i] >> 24), (8 - i) * 255 / 7.0, 1.0) << i;
        if (i < 6) { EXPECT_NEAR(int(four.pixels[i] >> 24), (i - 1) * 255 / 5.0, 1.0) << i; }
    }
    EXPECT_EQ(six.pixels[0] >> 24, 255u);
    EXPECT_EQ(six.pixels[1] >> 24, 0u);
    // Indices 6 and 7 are constants in this mode and do not depend on the end points.
    EXPECT_EQ(four.pixels[6] >> 24, 0u);
    EXPECT_EQ(four.pixels[7] >> 24, 255u);
}

TEST(Dds, PremultipliedFormatsDivideTheAlphaOut) {
    // DXT3 and DXT2 share their layout, as do DXT5 and DXT4: the premultiplied twin gives
    // each channel divided by alpha (rounded down, at most 255).
    std::vector<uint8_t> explicitblock = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // The explicit alphas are the nibbles 0 to 15 in pixel order, so fully transparent pixels are
    // included. The end colours are the greys 0x40 and 0x80, and 0xE4 repeats the indices 0 to 3
    // in each row.
    putcolours(explicitblock, 0x4208, 0x8410, 0xE4E4E4E4);
    std::vector<uint8_t> interpolated = {170, 20, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    putcolours(interpolated, 0x4208, 0x8410, 0xE4E4E4E4);
    for (auto [straight, premultiplied, block] : {std::tuple{3, 2, explicitblock}, std::tuple{5, 4, interpolated}}) {
        SCOPED_TRACE(premultiplied);
        const Picture a = decodewhole(makedds(4, 4, straight, block)), b = decodewhole(makedds(4, 4, premultiplied, block));
        for (int p = 0; p < 16; p++) {
            const uint32_t alpha = a.pixels[p] >> 24;
            EXPECT_EQ(b.pixels[p] >> 24, alpha);
            for (int shift : {0, 8, 16}) {
                const uint32_t c = a.pixels[p] >> shift & 0xFF, got = b.pixels[p] >> shift & 0xFF;
                // A pixel with alpha 0 keeps its colour because nothing can be divided out.
                // Otherwise 64 at alpha 170 becomes 96, while 64 at alpha 20 would be 816 and is
                // held at 255.
                const uint32_t want = alpha == 0 ? c : std::min<uint32_t>(255, c * 255 / alpha);
                // The subtraction is unsigned, so a result above the expected value wraps to a
                // huge number and fails. Only the exact value or one less passes.
                EXPECT_LE(want - got, 1u) << p << " channel " << shift;  // the reciprocal rounds down
            }
        }
    }
}

TEST(Dds, CutFilesFailAndKeepWhatTheyHeld) {
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; b++) putcolours(blocks, 0xF800, 0xF800, 0);
    const std::vector<uint8_t> file = makedds(8, 8, 1, blocks);
    GuardedDestination dest(8, 8, untouched);
    // Four bytes less leave the last 8-byte block with its colours but without its indices.
    EXPECT_EQ(reasonfor(dest.decode(cut(file, file.size() - 4), 0, 0)), DDSBLOCKSCUT);
    // Pixel (7, 3) belongs to the second block and was complete. Pixel (4, 4) is the first one of
    // the cut block, of which nothing may be drawn.
    EXPECT_EQ(dest.at(7, 3), 0xFFF80000u);
    EXPECT_EQ(dest.at(4, 4), untouched);
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; i++) putle32(rgba, 0x80102030u + i);
    const std::vector<uint8_t> plain = makedds(4, 4, 0, rgba);
    EXPECT_EQ(decodewhole(plain).pixels[15], 0x8010203Fu);
    GuardedDestination shortened(4, 4, untouched);
    EXPECT_EQ(reasonfor(shortened.decode(cut(plain, plain.size() - 1), 0, 0)), "DDS pixel rows end before the last one");
    // The missing byte belongs to the last pixel alone, so the other pixels of the unfinished row
    // are still written, up to the one at (2, 3).
    EXPECT_EQ(shortened.at(2, 3), 0x8010203Eu);
    EXPECT_EQ(shortened.at(3, 3), untouched);
    expectrefusals({
        {"header cut", cut(file, 100), "DDS header is cut off"},
        {"width 0", patched(file, 16, {0, 0, 0, 0}), "DDS width or height is 0"},
        {"24-bit RGB", patched(plain, 88, {24}), DDSRGB},
        {"neither RGB nor compressed", patched(file, 80, {0}), DDSFORMAT},
        {"DXT6", patched(file, 87, {'6'}), DDSCOMPRESSION},
        {"no blocks", cut(file, 128), DDSBLOCKSCUT},
    });
}

// ---- CEL ------------------------------------------------------------------------------

std::vector<uint8_t> makecel(int w, int h, const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> out = {0x19, 0x91};
    putle16(out, w);
    putle16(out, h);
    // Pads the header to its fixed 32 bytes. The palette's 768 bytes follow, so the pixels start
    // at byte 800.
    out.resize(32, 0);
    out[10] = 8;
    // Components stay in the 6-bit range 0 to 63. Red rises, green falls and blue climbs once
    // every four entries, so exchanged channels do not go unseen.
    for (int i = 0; i < 256; i++) out.insert(out.end(), {uint8_t(i % 64), uint8_t(63 - i % 64), uint8_t(i / 4)});
    out.insert(out.end(), indices.begin(), indices.end());
    return out;
}

TEST(Cel, SixBitPaletteAndRowsTopToBottom) {
    std::vector<uint8_t> indices;
    // Steps of 17 spread the indices over the palette and end at 14 * 17 = 238, which still fits a
    // byte.
    for (int i = 0; i < 5 * 3; i++) indices.push_back(static_cast<uint8_t>(i * 17));
    const std::vector<uint8_t> file = makecel(5, 3, indices);
    const Picture p = decodewhole(file);
    for (int i = 0; i < 15; i++) {
        const int k = indices[i];
        // Six-bit components are multiplied by 4. Index 17 has the components 17, 46 and 4 and
        // becomes 0xFF44B810.
        EXPECT_EQ(p.pixels[i], 0xFF000000u | (k % 64 * 4) << 16 | ((63 - k % 64) * 4) << 8 | (k / 4 * 4)) << i;
    }
    // Cut pixel data: the complete part is written, the result is -1.
    GuardedDestination dest(5, 3, untouched);
    EXPECT_EQ(reasonfor(dest.decode(cut(file, file.size() - 3), 0, 0)), "CEL pixels end before the last one");
    // Twelve of the fifteen pixels remain. The last of them is number 11, at (1, 2), and the one
    // after it must stay untouched.
    EXPECT_EQ(dest.at(1, 2), p.pixels[11]);
    EXPECT_EQ(dest.at(2, 2), untouched);
    // A palette cut short and a zero size are rejected; a component above 63 stays 252.
    EXPECT_EQ(refusalof(cut(file, 700)), "CEL palette is cut off");
    EXPECT_EQ(refusalof(makecel(0, 3, {})), "CEL width or height is 0");
    std::vector<uint8_t> bright = makecel(1, 1, {0});
    // Byte 32 is the red component of palette entry 0. 0xFF * 4 is 0x3FC, of which only the low
    // byte 0xFC may remain, without spilling into alpha.
    bright[32] = 0xFF;
    EXPECT_EQ(decodewhole(bright).pixels[0], 0xFFFCFC00u);
}

TEST(CelCorpus, AnimatorCelsDecodeAndAnimatorProFilesAreNotCels) {
    const std::string folder = corpus() + "animator/";
    for (const char* name : {"CRSHAIR.CEL", "ZIN.CEL", "ZOUT.CEL"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = readfile(folder + "v-cel/" + name);
        int result = -1;
        const Picture p = decodewhole(file, &result);
        EXPECT_EQ(result, 0);
        // The file must be exactly header, palette and one byte per pixel. The indexing below
        // depends on this, so a mismatch ends the test.
        ASSERT_EQ(file.size(), 800 + p.pixels.size());
        // The last byte of the file is the index of the bottom right pixel. It selects a 3-byte
        // palette entry behind the 32-byte header.
        const uint8_t* c = &file[32 + 3 * file[800 + p.pixels.size() - 1]];
        EXPECT_EQ(p.pixels.back(), 0xFF000000u | c[0] * 4u << 16 | c[1] * 4u << 8 | c[2] * 4u);
    }
    for (const std::string& name : filesin(folder + "pro-cel/", {".cel"}))
        EXPECT_EQ(refusalof(readfile(folder + "pro-cel/" + name)), "not a picture format this program knows") << name;
}

// ---- Placement, for every format ------------------------------------------------------

// A 17 x 9 picture in each format; DXT edge blocks are written whole, so the DDS is
// 20 x 12 in effect.
struct Sample {
    const char* what;
    std::vector<uint8_t> file;
    // The area a decode writes, not the nominal picture size, which is why the DDS sample states
    // 20 x 12.
    int width, height;
};

std::vector<Sample> samples() {
    std::vector<Sample> s;
    // The +repage drops the canvas offset that cropping leaves behind, which formats such as GIF
    // would otherwise store with the picture.
    const std::string crop = "-crop 17x9+50+60 +repage";
    for (const char* name : {"sample.gif", "sample.bmp", "sample.pcx", "sample.tga"})
        s.push_back({name, magickencode(hopper, crop, name), 17, 9});
    s.push_back({"sample.dds (DXT1)", magickencode(hopper, crop + " -define dds:compression=dxt1 -define dds:mipmaps=0",
                                                   "sample.dds"), 20, 12});
    std::vector<uint8_t> indices;
    // The indices run from 0 to 152 without repeating.
    for (int i = 0; i < 17 * 9; i++) indices.push_back(static_cast<uint8_t>(i));
    s.push_back({"CEL", makecel(17, 9, indices), 17, 9});
    return s;
}

TEST(Placement, EveryFormatWritesExactlyTheOverlap) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.what);
        ASSERT_FALSE(sample.file.empty());
        // Whole, into a destination of exactly its size: every pixel written.
        GuardedDestination exact(17, 9, untouched);
        // Into 17 x 9 the DDS sample is already clipped, as its edge blocks reach beyond the right
        // and bottom borders.
        ASSERT_EQ(exact.decode(sample.file, 0, 0), 0);
        ASSERT_TRUE(exact.guardintact());
        GuardedDestination large(sample.width + 8, sample.height + 8, untouched);
        ASSERT_EQ(large.decode(sample.file, 0, 0), 0);
        for (int y = 0; y < sample.height + 8; y++)
            for (int x = 0; x < sample.width + 8; x++) {
                const bool inside = x < sample.width && y < sample.height;
                // A pixel counts as written when it differs from the fill value, so no sample may
                // contain that colour itself.
                EXPECT_EQ(large.at(x, y) != untouched, inside) << x << ", " << y;
                if (x < 17 && y < 9) { EXPECT_EQ(large.at(x, y), exact.at(x, y)); }
            }
        // The offsets cut each side in turn. At (-16, 8) a 17 x 9 picture leaves a single pixel,
        // its (16, 0) at (0, 8). The last three leave no overlap, and the extreme pair would
        // overflow 32-bit arithmetic in a careless position calculation.
        for (auto [ox, oy] : {std::pair{-8, -8}, std::pair{5, 3}, std::pair{-16, 8}, std::pair{17, 0},
                              std::pair{-20, -12}, std::pair{INT32_MIN, INT32_MAX}}) {
            SCOPED_TRACE(testing::Message() << "offset " << ox << ", " << oy);
            GuardedDestination dest(17, 9, untouched);
            // A picture that lies wholly outside the destination is still a success, not an error.
            ASSERT_EQ(dest.decode(sample.file, ox, oy), 0);
            ASSERT_TRUE(dest.guardintact());
            for (int y = 0; y < 9; y++)
                for (int x = 0; x < 17; x++) {
                    // Computed in 64 bits because x - INT32_MIN is at least 2147483648, which an
                    // int cannot hold.
                    const int64_t px = int64_t{x} - ox, py = int64_t{y} - oy;
                    const bool covered = px >= 0 && px < sample.width && py >= 0 && py < sample.height;
                    // The large destination holds the whole picture at offset 0, so the picture
                    // position can be looked up in it directly.
                    EXPECT_EQ(dest.at(x, y), covered ? large.at(int(px), int(py)) : untouched) << x << ", " << y;
                }
        }
    }
}

TEST(Tool, DecodesEveryFormatThroughTheEntry) {
    const std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool";
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.what);
        // The input name has no extension, so it gives the tool no hint of the format.
        const std::string input = scratchfile("tool-input"), output = scratchfile("tool-output.png");
        writefile(input, sample.file);
        // The output name is the same for each sample. Stopping on a failed run keeps an older PNG
        // from being read as this sample's result.
        ASSERT_EQ(std::system((tool + " decode " + input + " " + output + " 2>/dev/null").c_str()), 0);
        Picture decoded;
        ASSERT_TRUE(referencedecode(readfile(output), &decoded));
        // The pixels pass through the tool's PNG and the reference decoder and must still equal a
        // direct decode, alpha included.
        EXPECT_EQ(decoded.pixels, decodewhole(sample.file).pixels);
    }
}

}  // namespace
