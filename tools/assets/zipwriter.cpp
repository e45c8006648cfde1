// The asset archive writer: a plain ZIP with every member deflated by our own encoder.
// Sizes and CRCs go into the local headers (no data descriptors), and the time stamps
// are fixed so that the same members always give the same archive.
#include <cstdio>
#include <memory>

#include "assets.h"
#include "deflate.h"

namespace {

constexpr uint32_t DOS_DATE_1980_01_01 = 0x21;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The fields that the local and the central header share, from "version needed" on.
void putcommon(std::vector<uint8_t>& b, const AssetMember& m, uint32_t crc, size_t compressed) {
    put16(b, 20);  // version needed: deflate
    put16(b, 0);   // flags
    put16(b, 8);   // method: deflated
    put16(b, 0);   // time
    put16(b, DOS_DATE_1980_01_01);
    put32(b, crc);
    put32(b, static_cast<uint32_t>(compressed));
    put32(b, static_cast<uint32_t>(m.data.size()));
    put16(b, static_cast<uint32_t>(m.name.size()));
    put16(b, 0);  // extra field length
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool writeassetzip(const char* path, const std::vector<AssetMember>& members) {
    if (members.size() > 0xFFFF) return false;
    std::vector<uint8_t> archive, central;
    for (const AssetMember& m : members) {
        if (m.name.empty() || m.name.size() > 0xFFFF || m.data.size() > 0xFFFFFFFFu) return false;
        std::vector<uint8_t> compressed = deflatebytes(m.data);
        uint32_t crc = crc32of(m.data);
        uint32_t offset = static_cast<uint32_t>(archive.size());

        put32(archive, 0x04034B50);
        putcommon(archive, m, crc, compressed.size());
        archive.insert(archive.end(), m.name.begin(), m.name.end());
        archive.insert(archive.end(), compressed.begin(), compressed.end());

        put32(central, 0x02014B50);
        put16(central, 20);  // made by
        putcommon(central, m, crc, compressed.size());
        put16(central, 0);  // comment length
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central.insert(central.end(), m.name.begin(), m.name.end());
        if (archive.size() > 0xFFFFFFFFu) return false;
    }
    uint32_t start = static_cast<uint32_t>(archive.size());
    archive.insert(archive.end(), central.begin(), central.end());
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(members.size()));
    put16(archive, static_cast<uint32_t>(members.size()));
    put32(archive, static_cast<uint32_t>(central.size()));
    put32(archive, start);
    put16(archive, 0);  // comment length

    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "wb"));
    if (!f) return false;
    bool written = std::fwrite(archive.data(), 1, archive.size(), f.get()) == archive.size();
    return std::fclose(f.release()) == 0 && written;
}
