// Reference decodes and fixtures for the tests of the paletted and raster formats:
// ImageMagick as the reference decoder and encoder, the corpus folders, and pixel
// comparisons with the placement rule.
#pragma once

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "guardeddestination.h"
#include "pngfixtures.h"

// Appends a little-endian field.
inline void putle16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putle32(std::vector<uint8_t>& out, uint32_t v) {
    putle16(out, v & 0xFFFF);
    putle16(out, v >> 16);
}

inline const std::string& corpus() {
    static const std::string folder = std::string(SKORREL_TESTDATA) + "/";
    return folder;
}

// The files directly inside a folder whose names end in one of the suffixes (any case),
// sorted.
inline std::vector<std::string> filesin(const std::string& folder, std::initializer_list<const char*> suffixes) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name, lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const char* s : suffixes) {
                const std::string suffix = s;
                if (lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
                    names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file of this test process in the temporary folder.
inline std::string scratchfile(const std::string& name) {
    return testing::TempDir() + "skorrel-picture-" + std::to_string(getpid()) + "-" + name;
}

inline void writefile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The standard output of a shell command (its errors discarded).
inline std::vector<uint8_t> commandoutput(const std::string& command) {
    std::vector<uint8_t> out;
    if (std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
        pclose(p);
    }
    return out;
}

// A picture as ImageMagick decodes it (its first image, with that image's position on
// its page in left and top), its stored values taken as they are (ImageMagick would
// otherwise convert a picture it takes for linear grey). False when ImageMagick refuses
// the file.
struct MagickPicture : Picture {
    int left = 0, top = 0;
};
inline bool magickdecode(const std::string& path, MagickPicture* out, const std::string& options = "-set colorspace sRGB") {
    const std::vector<uint8_t> raw =
        commandoutput("convert '" + path + "[0]' " + options + " -depth 8 -print '%w %h %X %Y\\n' RGBA:-");
    const auto newline = std::find(raw.begin(), raw.end(), '\n');
    if (newline == raw.end()) return false;
    const std::string header(raw.begin(), newline);
    if (std::sscanf(header.c_str(), "%d %d %d %d", &out->width, &out->height, &out->left, &out->top) != 4) return false;
    const size_t n = size_t(out->width) * out->height;
    if (size_t(raw.end() - newline - 1) != 4 * n) return false;
    out->pixels.resize(n);
    const uint8_t* p = &*newline + 1;
    for (size_t i = 0; i < n; i++, p += 4)
        out->pixels[i] = uint32_t{p[3]} << 24 | p[0] << 16 | p[1] << 8 | p[2];
    return true;
}

// A picture made by ImageMagick from another file (options go before the output). The
// output is a file name, with ImageMagick's "FORMAT:" in front where the name does not
// say enough; the file stays in scratchfile(name).
inline std::vector<uint8_t> magickencode(const std::string& input, const std::string& options,
                                         const std::string& output) {
    const size_t colon = output.find(':');
    const std::string name = colon == std::string::npos ? output : output.substr(colon + 1);
    const std::string prefix = colon == std::string::npos ? "" : output.substr(0, colon + 1);
    const std::string path = scratchfile(name);
    std::remove(path.c_str());
    std::system(("convert '" + input + "' " + options + " '" + prefix + path + "' 2>/dev/null").c_str());
    return readfile(path);
}

// Channel-wise difference of two pixels, the largest of the four.
inline int pixeldistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
        most = std::max(most, d);
    }
    return most;
}

// Expects a refusal (-1) to come with its reason and a decode (0) with none; the reason.
inline std::string reasonfor(int result) {
    const std::string reason = pictureerror();
    EXPECT_EQ(result < 0, !reason.empty()) << "result " << result << ", reason \"" << reason << '"';
    return reason;
}

// How a decode is compared with its reference: transparent pixels by alpha alone when
// the reference gives them no defined colour, and a tolerance per channel.
struct Likeness {
    int tolerance = 0;
    bool transparentcolourfree = false;
};

// Decodes at (0, 0) into a destination of the reference's size and expects every pixel
// to match; the result must be 0.
inline void expectlike(const std::vector<uint8_t>& file, const Picture& expected, Likeness like = {}) {
    GuardedDestination dest(expected.width, expected.height, untouched);
    ASSERT_EQ(reasonfor(dest.decode(file, 0, 0)), "");
    EXPECT_TRUE(dest.guardintact());
    int wrong = 0;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            const uint32_t got = dest.at(x, y), want = expected.pixels[size_t(y) * expected.width + x];
            const bool free = like.transparentcolourfree && want >> 24 == 0;
            const bool same = free ? got >> 24 == 0 : pixeldistance(got, want) <= like.tolerance;
            if (!same && wrong++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " want " << want;
        }
}

// The whole decode of a picture into a destination of its own size, for comparing
// decodes with each other; result is the decoder's result.
inline Picture decodewhole(const std::vector<uint8_t>& file, int* result = nullptr) {
    Picture p;
    picturesize(file.data(), static_cast<int>(file.size()), &p.width, &p.height);
    p.height = std::abs(p.height);
    GuardedDestination dest(p.width, p.height, untouched);
    const int r = dest.decode(file, 0, 0);
    reasonfor(r);
    if (result) *result = r;
    EXPECT_TRUE(dest.guardintact());
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) p.pixels.push_back(dest.at(x, y));
    return p;
}

// Expects a damaged file to be refused or decoded, never to write outside a small
// destination at a few offsets.
inline int decodedamaged(const std::vector<uint8_t>& file) {
    int result = 0;
    for (int offset : {0, -8, 5}) {
        GuardedDestination dest(24, 20, untouched);
        result = dest.decode(file, offset, offset);
        EXPECT_TRUE(dest.guardintact()) << "offset " << offset;
        reasonfor(result);
    }
    return result;
}

// Why decodedamaged's decodes refuse a file; "" when they decode it.
inline std::string refusalof(const std::vector<uint8_t>& file) {
    return reasonfor(decodedamaged(file));
}

// Reasons by file name, for the refused files of a corpus folder.
using Refusals = std::map<std::string, std::string>;

// The reason listed for a file; "" for one the list does not name (it must decode).
inline std::string listedreason(const Refusals& list, const std::string& name) {
    const auto listed = list.find(name);
    return listed == list.end() ? "" : listed->second;
}

// A damaged file and the reason its decode must give.
struct Damage {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
};

inline void expectrefusals(const std::vector<Damage>& cases) {
    for (const Damage& d : cases) EXPECT_EQ(refusalof(d.file), d.reason) << d.what;
}

// A copy of a file with the bytes from `at` on replaced.
inline std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// The first n bytes of a file.
inline std::vector<uint8_t> cut(const std::vector<uint8_t>& file, size_t n) {
    return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
}
