// The outline font: characters 32..127 on a grid 17 units wide and 30 high, capitals from
// row 0 down to the baseline at row 20, lower case from row 6, descenders down to row 29.
// Each outline is written below as its points in order: "x,y" is a corner point, "x,yc" a
// curve point (a quadratic control point; the curve runs between the midpoints it makes
// with its neighbours), and '*' marks the last point of a contour, which closes back to
// its first.
// Contours are filled even-odd, so a contour inside another is a hole. The packed 11-bit
// stream that printscaled decodes is built from these lists at compile time.
#include <array>
#include <span>

#include "game/text/text.h"

extern constexpr const char* const outlineshapes[96] = {
    /*   */ "",
    /* ! */ "6,14c 5,0c 11,0c 10,14c* 6,20c 6,16c 10,16c 10,20c*",
    /* " */ "3,0 7,0 6,7 4,7* 9,0 13,0 12,7 10,7*",
    /* # */ "4,0 7,0 7,5 10,5 10,0 13,0 13,5 15,5 15,8 13,8 13,12 15,12 15,15 13,15 13,20 10,20 "
            "10,15 7,15 7,20 4,20 4,15 1,15 1,12 4,12 4,8 1,8 1,5 4,5* 7,8 10,8 10,12 7,12*",
    /* $ */ "1,14 1,18c 15,18c 15,8c 5,8c 5,5c 11,5c 11,6 15,6 15,2c 1,2c 1,12c 11,12c 11,15c "
            "5,15c 5,14* 7,0 9,0 9,2 7,2* 7,18 9,18 9,20 7,20*",
    /* % */ "1,0c 7,0c 7,8c 1,8c* 3,2c 5,2c 5,6c 3,6c* 9,12c 15,12c 15,20c 9,20c* "
            "11,14c 13,14c 13,18c 11,18c* 12,0 15,0 4,20 1,20*",
    /* & */ "3,0c 11,0c 11,7c 10,9 12,13 13,11 16,11 14,16 16,20 12,20 11,19 1,20c 1,10c 3,8 "
            "3,7c* 5,3c 9,3c 9,6c 5,6c* 5,12c 5,17c 9,17 6,11*",
    /* ' */ "7,0 10,0 9,7 8,7*",
    /* ( */ "10,0 2,12c 10,24 13,24 7,12c 13,0*",
    /* ) */ "6,0 14,12c 6,24 3,24 9,12c 3,0*",
    /* * */ "7,0 9,0 9,4 13,2 14,4 10,6 14,8 13,10 9,8 9,12 7,12 7,8 3,10 2,8 6,6 2,4 3,2 7,4*",
    /* + */ "6,3 10,3 10,9 15,9 15,13 10,13 10,19 6,19 6,13 1,13 1,9 6,9*",
    /* , */ "6,16c 10,16c 10,21 6,25 5,24 7,20 6,20c*",
    /* - */ "3,10 13,10 13,13 3,13*",
    /* . */ "6,16c 10,16c 10,20c 6,20c*",
    /* / */ "12,0 15,0 4,20 1,20*",
    /* 0 */ "2,0c 14,0c 14,20c 2,20c* 6,4c 10,4c 10,16c 6,16c*",
    /* 1 */ "2,4 8,0 11,0 11,17 14,17 14,20 4,20 4,17 7,17 7,5 3,7*",
    /* 2 */ "1,20 15,20 15,16 7,16 15,8c 15,0c 1,0c 1,6 5,6 5,4c 11,4c 11,8c 1,17*",
    /* 3 */ "1,5 1,0c 15,0c 15,9c 12,10 15,11c 15,20c 1,20c 1,15 5,15 5,16c 11,16c 11,12c 7,12 "
            "7,8 11,8c 11,4c 5,4c 5,5*",
    /* 4 */ "9,0 14,0 14,12 15,12 15,15 14,15 14,20 10,20 10,15 1,15 1,12* 10,5 10,12 5,12*",
    /* 5 */ "2,0 14,0 14,4 6,4 6,8 15,8c 15,20c 1,20c 1,15 5,15 5,16c 11,16c 11,12c 5,12 1,12*",
    /* 6 */ "15,0 1,0c 1,20c 15,20c 15,8c 5,8 5,4c 15,4* 5,12c 11,12c 11,16c 5,16c*",
    /* 7 */ "1,0 15,0 15,4 7,20 3,20 11,4 1,4*",
    /* 8 */ "2,0c 14,0c 14,9c 12,10 15,11c 15,20c 1,20c 1,11c 4,10 2,9c* 5,3c 11,3c 11,8c 5,8c* "
            "5,12c 11,12c 11,17c 5,17c*",
    /* 9 */ "1,20 15,20c 15,0c 1,0c 1,12c 11,12 11,16c 1,16* 11,8c 5,8c 5,4c 11,4c*",
    /* : */ "6,7c 10,7c 10,11c 6,11c* 6,16c 10,16c 10,20c 6,20c*",
    /* ; */ "6,7c 10,7c 10,11c 6,11c* 6,16c 10,16c 10,21 6,25 5,24 7,20 6,20c*",
    /* < */ "15,3 15,7 6,11 15,15 15,19 1,13 1,9*",
    /* = */ "2,6 14,6 14,9 2,9* 2,13 14,13 14,16 2,16*",
    /* > */ "1,3 1,7 10,11 1,15 1,19 15,13 15,9*",
    /* ? */ "1,6 1,0c 15,0c 15,10c 10,11 10,14 6,14 6,8 11,7c 11,4c 5,4c 5,6* "
            "6,16c 10,16c 10,20c 6,20c*",
    /* @ */ "13,20 1,20c 1,0c 15,0c 15,15 10,15 10,6 13,6 13,2c 3,2c 3,18c 13,18* 10,6 10,15 5,15c "
            "5,6c* 7,9c 9,9c 9,12c 7,12c*",
    /* A */ "1,20 1,12c 3,4c 6,0c 10,0c 13,4c 15,12c 15,20 11,20 11,12 5,12 5,20* 7,4c 6,8 10,8 "
            "9,4c*",
    /* B */ "1,0 10,0 15,0c 15,9c 12,10 15,11c 15,20c 10,20 1,20* 5,4 10,4 11,4c 11,8c 10,8 5,8* "
            "5,12 10,12 11,12c 11,16c 10,16 5,16*",
    /* C */ "15,5 15,0c 1,0c 1,20c 15,20c 15,15 11,15 11,16c 5,16c 5,4c 11,4c 11,5*",
    /* D */ "1,0 8,0 15,0c 15,20c 8,20 1,20* 5,4 8,4 11,4c 11,16c 8,16 5,16*",
    /* E */ "1,0 15,0 15,4 5,4 5,8 13,8 13,12 5,12 5,16 15,16 15,20 1,20*",
    /* F */ "1,0 15,0 15,4 5,4 5,8 13,8 13,12 5,12 5,20 1,20*",
    /* G */ "15,5 15,0c 1,0c 1,20c 15,20c 15,10 9,10 9,14 11,14 11,16c 5,16c 5,4c 11,4c 11,5*",
    /* H */ "1,0 5,0 5,8 11,8 11,0 15,0 15,20 11,20 11,12 5,12 5,20 1,20*",
    /* I */ "3,0 13,0 13,4 10,4 10,16 13,16 13,20 3,20 3,16 6,16 6,4 3,4*",
    /* J */ "7,0 15,0 15,14c 15,20c 8,20c 1,20c 1,14 5,14 5,16c 11,16c 11,4 7,4*",
    /* K */ "1,0 5,0 5,8 10,0 15,0 8,10 15,20 10,20 5,12 5,20 1,20*",
    /* L */ "1,0 5,0 5,16 15,16 15,20 1,20*",
    /* M */ "1,0 5,0 8,8 11,0 15,0 15,20 11,20 11,8 8,15 5,8 5,20 1,20*",
    /* N */ "1,0 5,0 11,12 11,0 15,0 15,20 11,20 5,8 5,20 1,20*",
    /* O */ "1,0c 15,0c 15,20c 1,20c* 11,4c 5,4c 5,16c 11,16c*",
    /* P */ "1,0 9,0 15,0c 15,12c 9,12 5,12 5,20 1,20* 5,4 9,4 11,4c 11,8c 9,8 5,8*",
    /* Q */ "1,0c 15,0c 15,17c 14,19 16,22 13,24 10,20 1,20c* 11,4c 5,4c 5,16c 11,16c*",
    /* R */ "1,0 9,0 15,0c 15,12c 11,12 15,20 11,20 7,12 5,12 5,20 1,20* 5,4 9,4 11,4c 11,8c 9,8 "
            "5,8*",
    /* S */ "1,15 1,20c 15,20c 15,8c 5,8c 5,4c 11,4c 11,5 15,5 15,0c 1,0c 1,12c 11,12c 11,16c "
            "5,16c 5,15*",
    /* T */ "1,0 15,0 15,4 10,4 10,20 6,20 6,4 1,4*",
    /* U */ "1,0 5,0 5,16c 11,16c 11,0 15,0 15,20c 1,20c*",
    /* V */ "1,0 5,0 8,14 11,0 15,0 10,20 6,20*",
    /* W */ "0,0 4,0 5,12 7,4 9,4 11,12 12,0 16,0 13,20 10,20 8,12 6,20 3,20*",
    /* X */ "1,0 5,0 8,6 11,0 15,0 10,10 15,20 11,20 8,14 5,20 1,20 6,10*",
    /* Y */ "1,0 5,0 8,7 11,0 15,0 10,11 10,20 6,20 6,11*",
    /* Z */ "1,0 15,0 15,4 6,16 15,16 15,20 1,20 1,16 10,4 1,4*",
    /* [ */ "4,0 12,0 12,4 8,4 8,20 12,20 12,24 4,24*",
    /* \ */ "1,0 4,0 15,20 12,20*",
    /* ] */ "4,0 12,0 12,24 4,24 4,20 8,20 8,4 4,4*",
    /* ^ */ "7,0 9,0 15,8 11,8 8,4 5,8 1,8*",
    /* _ */ "0,23 16,23 16,26 0,26*",
    /* ` */ "5,0 9,0 11,5 8,5*",
    /* a */ "1,10 1,6c 15,6c 15,10 15,20 9,20 1,20c 1,12c 11,12 11,10 5,10* 11,15 11,17 5,17c "
            "5,15c*",
    /* b */ "1,0 5,0 5,6 8,6 15,6c 15,20c 8,20 1,20* 5,10 8,10 11,10c 11,16c 8,16 5,16*",
    /* c */ "15,10 15,6c 1,6c 1,20c 15,20c 15,16 11,16 11,17c 5,17c 5,9c 11,9c 11,10*",
    /* d */ "15,0 11,0 11,6 8,6 1,6c 1,20c 8,20 15,20* 11,10 8,10 5,10c 5,16c 8,16 11,16*",
    /* e */ "15,15 15,6c 1,6c 1,20c 15,20c 15,17 11,17 5,17c 5,15* 5,12 11,12 11,9c 5,9c*",
    /* f */ "5,20 5,10 2,10 2,6 5,6 5,0c 14,0 14,4 9,4c 9,6 13,6 13,10 9,10 9,20*",
    /* g */ "15,6 15,29c 2,29 2,25 11,25c 11,20 8,20 1,20c 1,6c 8,6* 5,10c 11,10c 11,16c 5,16c*",
    /* h */ "1,0 5,0 5,8 8,6 15,6c 15,12 15,20 11,20 11,12 11,10c 8,10 5,11 5,20 1,20*",
    /* i */ "6,6 10,6 10,20 6,20* 6,0c 10,0c 10,4c 6,4c*",
    /* j */ "8,6 12,6 12,29c 3,29 3,25 8,25c* 8,0c 12,0c 12,4c 8,4c*",
    /* k */ "1,0 5,0 5,12 10,6 15,6 9,13 15,20 10,20 5,14 5,20 1,20*",
    /* l */ "4,0 9,0 9,16c 13,16 13,20 9,20c 5,20c*",
    /* m */ "0,6 12,6 15,6c 15,10 15,20 12,20 12,10 9,10 9,20 6,20 6,10 3,10 3,20 0,20*",
    /* n */ "1,6 5,6 5,8 8,6 15,6c 15,12 15,20 11,20 11,12 11,10c 8,10 5,11 5,20 1,20*",
    /* o */ "1,6c 15,6c 15,20c 1,20c* 11,10c 5,10c 5,16c 11,16c*",
    /* p */ "1,6 8,6 15,6c 15,20c 8,20 5,20 5,29 1,29* 5,10 8,10 11,10c 11,16c 8,16 5,16*",
    /* q */ "15,6 8,6 1,6c 1,20c 8,20 11,20 11,29 15,29* 11,10 8,10 5,10c 5,16c 8,16 11,16*",
    /* r */ "1,6 5,6 5,8 9,6 14,6 14,10 9,10 5,12 5,20 1,20*",
    /* s */ "1,16 1,20c 15,20c 15,12c 5,12c 5,9c 11,9c 11,10 15,10 15,6c 1,6c 1,14c 11,14c 11,17c "
            "5,17c 5,16*",
    /* t */ "5,1 9,1 9,6 14,6 14,10 9,10 9,16c 13,16 13,20 9,20c 5,20c 5,10 1,10 1,6 5,6*",
    /* u */ "1,6 5,6 5,16c 11,16c 11,6 15,6 15,20 9,20 1,20c*",
    /* v */ "1,6 5,6 8,16 11,6 15,6 10,20 6,20*",
    /* w */ "0,6 4,6 5,15 7,9 9,9 11,15 12,6 16,6 13,20 10,20 8,14 6,20 3,20*",
    /* x */ "1,6 5,6 8,10 11,6 15,6 10,13 15,20 11,20 8,16 5,20 1,20 6,13*",
    /* y */ "1,6 5,6 8,15 11,6 15,6 7,29 3,29 6,20*",
    /* z */ "1,6 15,6 15,10 7,16 15,16 15,20 1,20 1,16 9,10 1,10*",
    /* { */ "14,0 14,3 10,3c 10,10 7,12 10,14 10,21c 14,21 14,24 6,24c 6,15 3,12 6,9 6,0c*",
    /* | */ "7,0 9,0 9,24 7,24*",
    /* } */ "2,0 2,3 6,3c 6,10 9,12 6,14 6,21c 2,21 2,24 10,24c 10,15 13,12 10,9 10,0c*",
    /* ~ */ "1,12 3,6c 7,6c 9,12c 13,12c 15,7 15,10 13,15c 9,15c 7,9c 3,9c 1,14*",
    /* ⌂ */ "8,4 15,11 15,20 1,20 1,11* 8,8 12,12 12,17 4,17 4,12*",
};

namespace {

struct ShapePoint {
    int x, y;
    bool curve, last;
};

constexpr bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int readnumber(const char* text, int& pos) {
    if (!isdigit(text[pos]))
        throw "an outline point is written x,y";
    int value = 0;
    while (isdigit(text[pos]))
        value = value * 10 + (text[pos++] - '0');
    return value;
}

// Reads the point starting at text[pos] and moves pos past it and the blanks after it.
constexpr ShapePoint readpoint(const char* text, int& pos) {
    ShapePoint point{};
    point.x = readnumber(text, pos);
    if (text[pos++] != ',')
        throw "an outline point is written x,y";
    point.y = readnumber(text, pos);
    point.curve = text[pos] == 'c';
    pos += point.curve;
    point.last = text[pos] == '*';
    pos += point.last;
    if (text[pos] != ' ' && text[pos] != 0)
        throw "an outline point ends with 'c', '*' or a blank";
    while (text[pos] == ' ')
        pos++;
    if (point.x > 16 || point.y > 29)
        throw "an outline point lies off the 17 x 30 grid";
    return point;
}

// The number of points of one outline, checking that its last contour is closed.
constexpr int countpoints(const char* text) {
    int pos = 0, count = 0;
    bool closed = true;
    while (text[pos]) {
        closed = readpoint(text, pos).last;
        count++;
    }
    if (!closed)
        throw "an outline ends with the last point of a contour";
    if (count > 64)
        throw "an outline has at most 64 points";
    return count;
}

consteval int countcodes() {
    int codes = 0;
    for (const char* shape : outlineshapes)
        codes += countpoints(shape) + 1;
    return codes;
}

constexpr int OUTLINECODES = countcodes();

// Each point becomes the code y * 17 + x, plus 0x200 for a curve point and 0x400 for the
// last point of a contour; each character ends with OUTLINEEND. Codes are stored least
// significant bit first.
consteval std::array<uint8_t, (OUTLINECODES * 11 + 7) / 8> packoutlines() {
    std::array<uint8_t, (OUTLINECODES * 11 + 7) / 8> stream{};
    size_t length = 0;
    uint32_t bits = 0;
    int held = 0;
    auto put = [&](int code) {
        bits |= uint32_t(code) << held;
        for (held += 11; held >= 8; held -= 8) {
            stream[length++] = uint8_t(bits);
            bits >>= 8;
        }
    };
    for (const char* shape : outlineshapes) {
        for (int pos = 0; shape[pos];) {
            ShapePoint point = readpoint(shape, pos);
            put((point.y * 17 + point.x) | point.curve << 9 | point.last << 10);
        }
        put(OUTLINEEND);
    }
    if (held > 0)
        stream[length] = uint8_t(bits);
    return stream;
}

constexpr auto packedoutlines = packoutlines();

}  // namespace

extern const std::span<const uint8_t> outlinefont(packedoutlines);

static_assert(packedoutlines[0] == 0xFF && packedoutlines[1] == 0xA7 && packedoutlines[2] == 0x57 &&
                  packedoutlines[3] == 0x81 && packedoutlines[4] == 0x16 &&
                  packedoutlines[5] == 0x84 && packedoutlines[6] == 0x6F &&
                  packedoutlines[7] == 0xAD,
              "the stream starts with the space and the first contour of '!'");
