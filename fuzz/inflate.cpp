// Inflates arbitrary data as the zlib stream of a PNG spread over IDAT chunks, and, when
// zlib's own inflate accepts the stream, checks that both our readers give zlib's bytes.
//
// Input: the first byte chooses the IDAT chunk size (1..256 bytes), the rest is the zlib
// stream (2-byte header, deflate data).
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resource/inflate.h"
#include "resource/resource.h"
#include "ziparchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Output beyond this is not wanted: the sink stops the decoder (as the PNG row stage
// does once no more rows are visible) and zlib is cut at the same place.
constexpr size_t OUTPUT_LIMIT = 4 << 20;

Bytes received;
bool stopped;

int collect(const uint8_t* bytes, int count) {
    received.insert(received.end(), bytes, bytes + count);
    stopped = received.size() >= OUTPUT_LIMIT;
    return stopped ? 0 : 1;
}

void put32be(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes idatchunks(const uint8_t* stream, size_t size, size_t chunk) {
    Bytes png;
    for (size_t at = 0; at < size || at == 0; at += chunk) {
        size_t n = std::min(chunk, size - at);
        put32be(png, static_cast<uint32_t>(n));
        png.insert(png.end(), {'I', 'D', 'A', 'T'});
        png.insert(png.end(), stream + at, stream + at + n);
        put32be(png, 0);
        if (size == 0) break;
    }
    put32be(png, 0);
    png.insert(png.end(), {'I', 'E', 'N', 'D'});
    put32be(png, 0);
    return png;
}

// zlib's raw inflate of the deflate data; true when it reached the end of the stream.
bool zlibreference(const uint8_t* data, size_t size, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    static uint8_t buffer[65536];
    int status = Z_OK;
    while (status == Z_OK && out.size() < OUTPUT_LIMIT) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// Our resource reader on the same deflate data as a ZIP member of the given length.
Bytes readasmember(const uint8_t* deflate, size_t size, size_t length) {
    static const std::string path = "/tmp/skorrel-fuzz-inflate-" + std::to_string(getpid()) + ".zip";
    Bytes zip = ziparchive({{"m", Bytes(deflate, deflate + size), static_cast<uint32_t>(length), 8}});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(zip.data(), 1, zip.size(), f);
    std::fclose(f);
    unmountall();
    mountarchive(path.c_str());
    Bytes out(length);
    if (!openresource("|m")) std::abort();
    // Pieces of varied size, with one step back that the window serves.
    size_t at = 0;
    bool steppedback = false;
    for (int piece = 1; at < length; piece = std::min(piece * 3 + 1, 100000)) {
        int n = readresource(out.data() + at, static_cast<int>(std::min<size_t>(piece, length - at)));
        if (n <= 0) std::abort();
        at += static_cast<size_t>(n);
        if (at > 3000 && !steppedback) {
            at = static_cast<size_t>(seekresource(-1000, 1));
            steppedback = true;
        }
    }
    closeresource();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t chunk = size_t{data[0]} + 1;
    const uint8_t* stream = data + 1;
    size -= 1;
    Bytes png = idatchunks(stream, size, chunk);
    received.clear();
    stopped = false;
    int result = inflatechunks(png.data() + 8, static_cast<int>(std::min(chunk, size)), png.data() + png.size(), collect);

    if (size < 2) return 0;
    Bytes reference;
    bool complete = zlibreference(stream + 2, size - 2, reference);
    if (complete && !stopped) {
        if (result != 0 || received != reference) std::abort();
    }
    if (stopped && reference.size() >= received.size() &&
        !std::equal(received.begin(), received.end(), reference.begin())) {
        std::abort();
    }
    if (complete && reference.size() < (1 << 20)) {
        if (readasmember(stream + 2, size - 2, reference.size()) != reference) std::abort();
    }
    return 0;
}
