// The two printers and their fonts: blank codes, formatting and its cut, backgrounds and
// tabs, clipping at every edge, the outline stream against its source, the crossing rules
// and even-odd filling.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/text/text.h"

namespace {

constexpr uint32_t UNTOUCHED = 0x5A5A5A5A;
constexpr int FG = 0xFFFFFF;

// A frame with spare words after every row and a spare row above and below, all of
// which must stay untouched; it becomes frametarget while it lives.
class Frame {
public:
    Frame(int w, int h)
        : width(w), height(h), pitchwords(w + 3), words(size_t(pitchwords) * (h + 2), UNTOUCHED) {
        frametarget = {&words[pitchwords], pitchwords * 4, w, h};
    }

    uint32_t at(int x, int y) const { return words[size_t(pitchwords) * (y + 1) + x]; }
    bool filled(int x, int y) const { return at(x, y) != UNTOUCHED; }

    bool onlyframetouched() const {
        for (int y = -1; y <= height; y++)
            for (int x = 0; x < pitchwords; x++)
                if ((y < 0 || y >= height || x >= width) && at(x, y) != UNTOUCHED)
                    return false;
        return true;
    }

    bool untouched() const {
        for (uint32_t word : words)
            if (word != UNTOUCHED)
                return false;
        return true;
    }

    const int width, height;

private:
    const int pitchwords;
    std::vector<uint32_t> words;
};

// The outline notation of the font source, read independently of the font's own reader.
std::vector<GlyphPoint> readshape(const std::string& text) {
    std::vector<GlyphPoint> points;
    std::istringstream in(text);
    std::string token;
    int first = 0;
    while (in >> token) {
        int x = -1, y = -1;
        char marks[3] = {};
        EXPECT_GE(std::sscanf(token.c_str(), "%d,%d%2s", &x, &y, marks), 2) << token;
        bool last = std::strchr(marks, '*');
        int n = int(points.size());
        points.push_back({int8_t(x), int8_t(y), int8_t(last ? first - n : 1),
                          uint8_t(std::strchr(marks, 'c') ? 1 : 0)});
        if (last)
            first = n + 1;
    }
    return points;
}

void expectdecoded(int c, const std::vector<GlyphPoint>& expected) {
    ASSERT_EQ(glyphcount[c], expected.size()) << "character " << c;
    for (size_t i = 0; i < expected.size(); i++) {
        const GlyphPoint& got = glyphpoints[c][i];
        EXPECT_TRUE(got.x == expected[i].x && got.y == expected[i].y &&
                    got.next == expected[i].next && got.curve == expected[i].curve)
            << "character " << c << " point " << i;
    }
}

void decodeoutlines() {
    Frame frame(1, 1);
    printscaled(0, 0, 1, 1, FG, "A");
}

TEST(FixedFont, OnlyTheFourBlankCodesAreBlank) {
    for (int c = 0; c < 256; c++) {
        bool blank = true;
        for (uint8_t column : fixedfont[c])
            blank = blank && column == 0;
        EXPECT_EQ(blank, c == 0 || c == 9 || c == 32 || c == 255) << "code " << c;
    }
}

TEST(Printers, NullOrEmptyFormatDrawsNothing) {
    // Called through pointers, which the compiler's format checks do not follow.
    void (*fixed)(int, int, int, int, const char*, ...) = printfixed;
    void (*scaled)(float, float, float, float, int, const char*, ...) = printscaled;
    Frame frame(32, 32);
    fixed(0, 0, FG, 0, nullptr);
    fixed(0, 0, FG, 0, "");
    scaled(0, 0, 16, 24, FG, nullptr);
    scaled(0, 0, 16, 24, FG, "");
    EXPECT_TRUE(frame.untouched());
}

TEST(PrintFixed, TransparentBackgroundKeepsClearBitsAndOpaqueOnePaintsThem) {
    const uint8_t a[6] = {0x00, 0x7E, 0x11, 0x11, 0x11, 0x7E};
    for (int bg : {-1, 0}) {
        Frame frame(12, 12);
        printfixed(3, 2, FG, bg, "A");
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) {
                bool inside = x >= 3 && x < 9 && y >= 2 && y < 10;
                uint32_t expected = UNTOUCHED;
                if (inside && (a[x - 3] >> (y - 2) & 1))
                    expected = FG;
                else if (inside && bg >= 0)
                    expected = uint32_t(bg);
                EXPECT_EQ(frame.at(x, y), expected) << "bg " << bg << " at " << x << "," << y;
            }
        EXPECT_TRUE(frame.onlyframetouched());
    }
}

TEST(PrintFixed, TabTakesEighteenPixels) {
    Frame frame(30, 8);
    printfixed(0, 0, FG, 0, "\tA");
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 18; x++)
            EXPECT_EQ(frame.at(x, y), 0u) << x << "," << y;
        for (int x = 18; x < 24; x++)
            EXPECT_EQ(frame.at(x, y), fixedfont['A'][x - 18] >> y & 1 ? uint32_t(FG) : 0u);
        for (int x = 24; x < 30; x++)
            EXPECT_FALSE(frame.filled(x, y));
    }

    Frame clear(30, 8);
    printfixed(0, 0, FG, -1, "\t\t");
    EXPECT_TRUE(clear.untouched());
}

// Drawn at the edges of a small frame, text shows exactly the matching part of the same
// text drawn well inside a large frame, and nothing lands outside the small frame.
TEST(Printers, ClippingShowsThePartOfTheTextInsideTheFrame) {
    struct Place {
        int x, y;
    };
    const Place places[] = {{-3, 2}, {2, 20 - 4}, {-50, -5}, {30, 2}, {-3, 15}, {2, -7}};
    const int ox = 64, oy = 64;
    for (bool scaled : {false, true}) {
        for (Place place : places) {
            auto draw = [&](int x, int y) {
                if (scaled)
                    printscaled(float(x), float(y), 16, 24, FG, "%s", "A@8\tg");
                else
                    printfixed(x, y, FG, 0x123456, "%s", "A@8\tg\xB1");
            };
            Frame big(200, 120);
            draw(ox + place.x, oy + place.y);
            Frame small(36, 20);
            draw(place.x, place.y);
            for (int y = 0; y < small.height; y++)
                for (int x = 0; x < small.width; x++)
                    ASSERT_EQ(small.at(x, y), big.at(ox + x, oy + y))
                        << (scaled ? "printscaled" : "printfixed") << " at " << place.x << ","
                        << place.y << " pixel " << x << "," << y;
            EXPECT_TRUE(small.onlyframetouched());
        }
    }
    Frame edge(36, 20);
    printfixed(-3, 20 - 4, FG, 0, "A");
    for (int x = 0; x < 3; x++)
        for (int y = 16; y < 20; y++)
            EXPECT_EQ(edge.at(x, y), fixedfont['A'][x + 3] >> (y - 16) & 1 ? uint32_t(FG) : 0u);
}

// Coordinates far beyond the integer range draw nothing and return at once: a row range
// rounded without clamping wraps around and scans a billion rows first.
TEST(Printers, FarOutsideTheFrameDrawsNothing) {
    Frame frame(64, 32);
    for (float far : {-3e9f, 3e9f}) {
        printscaled(0, far, 16, 24, FG, "H.g");
        printscaled(far, 0, 16, 24, FG, "H.g");
    }
    for (int far : {INT_MIN, INT_MAX - 3})
        printfixed(far, 0, FG, 0, "A\tB");
    printfixed(0, INT_MAX - 3, FG, 0, "A");
    EXPECT_TRUE(frame.untouched());
}

TEST(Printers, LongResultIsCutAt1023Characters) {
    std::string text(1022, 'x');
    text += "AB";
    text += std::string(100, 'x');
    Frame frame(24, 8);
    printfixed(-1022 * 6, 0, FG, 0, "%s", text.c_str());
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(frame.at(x, y), fixedfont['A'][x] >> y & 1 ? uint32_t(FG) : 0u);
        for (int x = 6; x < 24; x++)
            EXPECT_FALSE(frame.filled(x, y)) << x << "," << y;
    }

    Frame scaled(40, 30);
    printscaled(-1022 * 17.f, 0, 17, 30, FG, "%s", (std::string(1023, '.') + "..").c_str());
    int last = 0, beyond = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            (x < 17 ? last : beyond) += scaled.filled(x, y);
    EXPECT_GT(last, 0);
    EXPECT_EQ(beyond, 0);
}

TEST(OutlineFont, UnpackingGivesTheSourceOutlinesBack) {
    decodeoutlines();
    for (int c = 32; c < 128; c++)
        expectdecoded(c, readshape(outlineshapes[c - 32]));
    for (int c : {0, 9, 31, 128, 200, 255})
        EXPECT_EQ(glyphcount[c], 0) << c;
    EXPECT_EQ(glyphcount[int(' ')], 0);
}

TEST(OutlineFont, KeepsTheFourGivenOutlines) {
    decodeoutlines();
    expectdecoded('H', readshape("1,0 5,0 5,8 11,8 11,0 15,0 15,20 11,20 11,12 5,12 5,20 1,20*"));
    expectdecoded('.', readshape("6,16c 10,16c 10,20c 6,20c*"));
    expectdecoded('O', readshape("1,0c 15,0c 15,20c 1,20c* 11,4c 5,4c 5,16c 11,16c*"));
    expectdecoded('A', readshape("1,20 1,12c 3,4c 6,0c 10,0c 13,4c 15,12c 15,20 11,20 11,12 5,12 "
                                 "5,20* 7,4c 6,8 10,8 9,4c*"));
}

// At one pixel per grid unit the straight outline of H, placed 0.3 pixels low, crosses
// rows at whole columns: a row is inside when its own coordinate lies below an edge, so
// the stems fill columns 1..4 and 11..14 of rows 1..19 (row 20 lies past the last scanned
// row) and the bar columns 1..14 of rows 9..12.
TEST(PrintScaled, RowsAreSampledAtTheirIntegerCoordinate) {
    Frame frame(20, 32);
    printscaled(0, 0.3f, 17, 30, FG, "H");
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 20; x++) {
            bool stem = ((x >= 1 && x < 5) || (x >= 11 && x < 15)) && y >= 1 && y < 20;
            bool bar = x >= 1 && x < 15 && y >= 9 && y < 13;
            EXPECT_EQ(frame.at(x, y), stem || bar ? uint32_t(FG) : UNTOUCHED) << x << "," << y;
        }
}

TEST(PrintScaled, FullStopIsASmallRoundedBlob) {
    struct Cell {
        int w, h;
    };
    for (Cell cell : {Cell{16, 24}, Cell{48, 72}}) {
        Frame frame(cell.w, cell.h);
        printscaled(0, 0, float(cell.w), float(cell.h), FG, ".");
        const float sx = cell.w / 17.f, sy = cell.h / 30.f;
        int count = 0;
        for (int y = 0; y < cell.h; y++)
            for (int x = 0; x < cell.w; x++)
                if (frame.filled(x, y)) {
                    count++;
                    EXPECT_EQ(frame.at(x, y), uint32_t(FG));
                    EXPECT_TRUE(x >= 6 * sx - 1 && x <= 10 * sx && y >= 16 * sy - 1 && y <= 20 * sy)
                        << cell.w << "x" << cell.h << " pixel " << x << "," << y;
                }
        EXPECT_TRUE(frame.filled(int(8 * sx), int(18 * sy)));
        EXPECT_GE(count, 9);
        if (cell.w == 48) {
            EXPECT_FALSE(frame.filled(int(6 * sx) + 1, int(16 * sy) + 1));
            EXPECT_FALSE(frame.filled(int(10 * sx) - 1, int(20 * sy) - 1));
        }
        EXPECT_TRUE(frame.onlyframetouched());
    }
}

TEST(PrintScaled, ContourInsideAnotherIsAHole) {
    Frame frame(48, 72);
    printscaled(0, 0, 48, 72, FG, "O");
    const float sx = 48 / 17.f, sy = 72 / 30.f;
    EXPECT_FALSE(frame.filled(int(8 * sx), int(10 * sy)));
    EXPECT_TRUE(frame.filled(int(3 * sx), int(10 * sy)));
    EXPECT_TRUE(frame.filled(int(13 * sx), int(10 * sy)));
    EXPECT_TRUE(frame.filled(int(8 * sx), int(2 * sy)));
}

// Characters without an outline draw nothing and still take one cell; a tab takes three.
TEST(PrintScaled, BlankCharactersAdvanceThePen) {
    Frame reference(120, 30);
    printscaled(32, 2, 16, 24, FG, ".");
    struct Case {
        const char* text;
        float x;
    };
    const Case cases[] = {{" .", 16}, {"\x01.", 16}, {"\x80.", 16}, {"\xFF.", 16}, {"\t.", -16},
                          {"  .", 0}};
    for (const Case& c : cases) {
        Frame frame(120, 30);
        printscaled(c.x, 2, 16, 24, FG, "%s", c.text);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 120; x++)
                ASSERT_EQ(frame.at(x, y), reference.at(x, y)) << "\"" << c.text << "\" " << x << "," << y;
    }
}

}  // namespace
