// JPEG decoding of a 12-megapixel photograph, baseline 4:2:0 and progressive, against
// libjpeg-turbo decompressing into the same 32-bit layout (BGRA words, chroma replicated,
// its accurate integer IDCT: `djpeg -dct int -nosmooth`). The two decoders alternate in
// one process, and the figures are the median and quartiles of the paired time ratios,
// so that the load of a shared machine falls on both alike. Our plain paths (no SSE2)
// are measured the same way.
//
// The photograph is made at run time into the build folder: libjpeg-turbo's test picture
// scaled up to 4000 x 3000 by ImageMagick with a little noise for a photograph's detail,
// then compressed by cjpeg.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/picture/jpegfixtures.h"
#include "picture/jpeg.h"
#include "picture/picture.h"

namespace {

const std::vector<uint8_t>& photograph(const std::string& options) {
    static std::vector<uint8_t> baseline, progressive;
    std::vector<uint8_t>& file = options.find("progressive") != std::string::npos ? progressive : baseline;
    if (file.empty()) {
        const std::string folder = std::string(SKORREL_BUILD_DIR) + "/benchfixtures/";
        const std::string ppm = folder + "photo12mp.ppm", jpg = folder + "photo12mp" + (&file == &progressive ? "p" : "") + ".jpg";
        const std::string source = std::string(SKORREL_TESTDATA) + "/libjpeg-turbo-testimages/testorig.ppm";
        const std::string make = "mkdir -p '" + folder + "' && { [ -f '" + ppm + "' ] || convert '" + source +
                                 "' -resize 4000x3000! -seed 1 -attenuate 0.4 +noise Gaussian '" + ppm +
                                 "'; } && cjpeg -quality 85 " + options + " -outfile '" + jpg + "' '" + ppm + "'";
        if (std::system(make.c_str()) != 0) return file;
        file = readfile(jpg);
    }
    return file;
}

// libjpeg-turbo straight into the destination's rows, as BGRA words.
bool turbo(const std::vector<uint8_t>& file, std::vector<uint32_t>& dest, int width) {
    jpeg_decompress_struct info;
    jpegfixture::ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegfixture::errorexit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&dest[size_t(info.output_scanline) * width]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1) + 0.5)];
}

// Each iteration decodes the photograph once with ours and once with libjpeg-turbo, the
// order alternating; the counters are the ratios ours / libjpeg-turbo.
void paired(benchmark::State& state, const std::string& options, bool simd) {
    const std::vector<uint8_t>& file = photograph(options);
    if (file.empty()) {
        state.SkipWithError("cjpeg or ImageMagick failed");
        return;
    }
    int w = 0, h = 0;
    picturesize(file.data(), static_cast<int>(file.size()), &w, &h);
    std::vector<uint32_t> dest(size_t(w) * h);
    std::vector<uint32_t> theirs(size_t(w) * h);
    std::vector<double> ratios, ourtimes, theirtimes;
    jpegsimd = simd;
    bool first = true;
    for (auto _ : state) {
        double ourtime = 0, theirtime = 0;
        for (int turn = 0; turn < 2; turn++) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == first) {
                if (decodepicture(file.data(), static_cast<int>(file.size()), dest.data(), w * 4, w, h, 0, 0) < 0)
                    state.SkipWithError("decode failed");
                benchmark::DoNotOptimize(dest.data());
                ourtime = seconds(start);
            } else {
                if (!turbo(file, theirs, w)) state.SkipWithError("libjpeg-turbo refused");
                benchmark::DoNotOptimize(theirs.data());
                theirtime = seconds(start);
            }
        }
        first = !first;
        state.SetIterationTime(ourtime);
        ourtimes.push_back(ourtime);
        theirtimes.push_back(theirtime);
        ratios.push_back(ourtime / theirtime);
    }
    jpegsimd = true;
    state.counters["ours_ms"] = quantile(ourtimes, 0.5) * 1000;
    state.counters["turbo_ms"] = quantile(theirtimes, 0.5) * 1000;
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_median"] = quantile(ratios, 0.5);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
}

}  // namespace

BENCHMARK_CAPTURE(paired, baseline420, std::string("-sample 2x2"), true)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paired, progressive420, std::string("-progressive -sample 2x2"), true)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paired, baseline420_plain, std::string("-sample 2x2"), false)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);
