// The two text printers. Both format into one bounded buffer and then clip every store
// to the frame, so text of any length at any position stays inside it.
#include "game/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/numbers.h"
#include "game/state.h"

GlyphPoint glyphpoints[256][64];
uint8_t glyphcount[256];

namespace {

constexpr int TEXTBUFFERSIZE = 1024;

// Formats into text, cut to its first TEXTBUFFERSIZE - 1 characters.
void formattext(char (&text)[TEXTBUFFERSIZE], const char* fmt, va_list args) {
    if (std::vsnprintf(text, TEXTBUFFERSIZE, fmt, args) < 0)
        text[0] = 0;
    text[TEXTBUFFERSIZE - 1] = 0;
}

uint32_t* framerow(int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(frametarget.base) +
                                       static_cast<intptr_t>(y) * frametarget.pitch);
}

// Stores colour into columns [from, to) of row, clipped to the frame's width.
void fillspan(uint32_t* row, int64_t from, int64_t to, uint32_t colour) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, frametarget.width);
    for (int64_t i = from; i < to; i++)
        row[i] = colour;
}

// Unpacks the outline stream into glyphpoints and glyphcount.
void decodeoutlinefont() {
    std::memset(glyphcount, 0, sizeof glyphcount);
    uint32_t bits = 0;
    int held = 0;
    const uint8_t* in = outlinefont.data();
    auto readcode = [&] {
        while (held < 11) {
            bits |= uint32_t(*in++) << held;
            held += 8;
        }
        int code = bits & 0x7FF;
        bits >>= 11;
        held -= 11;
        return code;
    };
    for (int c = 32; c < 128; c++) {
        int first = 0;
        for (int code = readcode(); code != OUTLINEEND; code = readcode()) {
            int n = glyphcount[c]++;
            GlyphPoint& point = glyphpoints[c][n];
            int p = code & 0x1FF;
            point.x = int8_t(p % 17);
            point.y = int8_t(p / 17);
            point.curve = code >> 9 & 1;
            point.next = 1;
            if (code & 0x400) {
                point.next = int8_t(first - n);
                first = n + 1;
            }
        }
    }
}

// The crossings of one scanline with a character's outline.
struct Crossings {
    int x[128];
    int count = 0;

    void line(float xa, float ya, float xb, float yb, float yy) {
        if ((yy > ya) != (yy > yb))
            x[count++] = nearest(xa + (xb - xa) * (yy - ya) / (yb - ya));
    }

    // The quadratic curve from (x0, y0) to (x2, y2) with control point (x1, y1).
    void curve(float x0, float y0, float x1, float y1, float x2, float y2, float yy) {
        float d = (yy - y1) * (y0 - y1) - (y2 - y1) * (y0 - yy);
        if (d <= 0)
            return;
        float root = std::sqrt(d);
        for (float s : {root, -root}) {
            float t = (y0 - yy) / ((y0 - y1) + s);
            if (t >= 0 && t <= 1)
                x[count++] = nearest(x0 + 2 * t * (x1 - x0) + t * t * (x0 - 2 * x1 + x2));
        }
    }
};

// The outline grid: 17 columns and 30 rows a character cell.
constexpr int GRIDCOLUMNS = 17;
constexpr int GRIDROWS = 30;

// A character's outline placed at the pen: its points in frame coordinates, each point's
// predecessor on its contour, and the frame rows it covers, [first, last).
struct PlacedGlyph {
    const GlyphPoint* points;
    int count;
    float px[64], py[64];
    int previous[64];
    int first, last;
};

void placeglyph(PlacedGlyph& g, unsigned char c, float pen, float y0, float sx, float sy) {
    g.points = glyphpoints[c];
    g.count = glyphcount[c];
    int ymin = GRIDROWS, ymax = 0;
    for (int i = 0; i < g.count; i++) {
        g.px[i] = pen + g.points[i].x * sx;
        g.py[i] = y0 + g.points[i].y * sy;
        ymin = std::min<int>(ymin, g.points[i].y);
        ymax = std::max<int>(ymax, g.points[i].y);
        g.previous[i + g.points[i].next] = i;
    }
    if (sy < 0)
        std::swap(ymin, ymax);
    // Clamped to the frame's rows before rounding, so that no coordinate, however far
    // outside, wraps around the integer range into a long scan.
    const float height = float(frametarget.height);
    g.first = nearest(std::clamp(y0 + ymin * sy, 0.0f, height));
    g.last = nearest(std::clamp(y0 + ymax * sy, 0.0f, height));
}

// Fills the spans of frame row yy inside the placed outline, between its crossings with
// the row taken in pairs. A contour's pieces run from the midpoint before each point to the
// midpoint after it: a curve with the point as its control, or two lines through it.
void fillglyphrow(const PlacedGlyph& g, int yy, uint32_t colour) {
    const float fy = float(yy);
    Crossings crossings;
    for (int j = 0; j < g.count; j++) {
        int i = g.previous[j];
        int k = j + g.points[j].next;
        float x1 = (g.px[i] + g.px[j]) / 2, y1 = (g.py[i] + g.py[j]) / 2;
        float x2 = (g.px[j] + g.px[k]) / 2, y2 = (g.py[j] + g.py[k]) / 2;
        if (g.points[j].curve) {
            crossings.curve(x1, y1, g.px[j], g.py[j], x2, y2, fy);
        } else {
            crossings.line(x1, y1, g.px[j], g.py[j], fy);
            crossings.line(g.px[j], g.py[j], x2, y2, fy);
        }
    }
    std::sort(crossings.x, crossings.x + crossings.count);
    uint32_t* row = framerow(yy);
    for (int n = 0; n + 1 < crossings.count; n += 2)
        fillspan(row, crossings.x[n], crossings.x[n + 1], colour);
}

}  // namespace

void printfixed(int x, int y, int fg, int bg, const char* fmt, ...) {
    if (!fmt)
        return;
    char text[TEXTBUFFERSIZE];
    va_list args;
    va_start(args, fmt);
    formattext(text, fmt, args);
    va_end(args);

    for (int r = 0; r < 8; r++) {
        int64_t yy = int64_t(y) + r;
        if (yy < 0 || yy >= frametarget.height)
            continue;
        uint32_t* row = framerow(int(yy));
        int64_t cx = x;
        for (const char* p = text; *p; p++) {
            unsigned char c = *p;
            int64_t from = std::max<int64_t>(0, -cx);
            int64_t to = std::min<int64_t>(6, frametarget.width - cx);
            for (int64_t i = from; i < to; i++) {
                if (fixedfont[c][i] >> r & 1)
                    row[cx + i] = uint32_t(fg);
                else if (bg >= 0)
                    row[cx + i] = uint32_t(bg);
            }
            if (c == '\t') {
                if (bg >= 0)
                    fillspan(row, cx + 6, cx + 18, uint32_t(bg));
                cx += 12;
            }
            cx += 6;
        }
    }
}

void printscaled(float x, float y, float w, float h, int colour, const char* fmt, ...) {
    if (!fmt)
        return;
    if (glyphcount[uint8_t('A')] == 0)
        decodeoutlinefont();
    char text[TEXTBUFFERSIZE];
    va_list args;
    va_start(args, fmt);
    formattext(text, fmt, args);
    va_end(args);

    const float y0 = y - 0.01f;
    const float sx = w / GRIDCOLUMNS;
    const float sy = h / GRIDROWS;
    float pen = x;
    for (const char* p = text; *p; p++) {
        unsigned char c = *p;
        PlacedGlyph glyph;
        placeglyph(glyph, c, pen, y0, sx, sy);
        for (int yy = glyph.first; yy < glyph.last; yy++)
            fillglyphrow(glyph, yy, uint32_t(colour));
        pen += w;
        if (c == '\t')
            pen += 34 * sx;
    }
}
