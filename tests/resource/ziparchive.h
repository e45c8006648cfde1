// Builds ZIP archives in memory with exactly the members given: local headers, a central
// directory and an end record, no CRCs (the resource layer does not check them). Shared
// by the resource tests, the inflate benchmark and the inflate fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A member: its data as the archive stores them (compressed for method 8).
struct ZipMember {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t length;  // uncompressed length
    int method;       // 0 stored, 8 deflated
};

inline std::vector<uint8_t> ziparchive(const std::vector<ZipMember>& members, const std::string& comment = "") {
    std::vector<uint8_t> out, central;
    auto put = [](std::vector<uint8_t>& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(i < 4 ? v >> (8 * i) : 0));
    };
    auto append = [](std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
    // The fields both headers share, from the version needed to the extra field length.
    auto common = [&](std::vector<uint8_t>& b, const ZipMember& m) {
        put(b, 20, 2);
        put(b, 0, 2);
        put(b, static_cast<uint32_t>(m.method), 2);
        put(b, 0, 8);  // time, date, CRC
        put(b, static_cast<uint32_t>(m.data.size()), 4);
        put(b, m.length, 4);
        put(b, static_cast<uint32_t>(m.name.size()), 2);
        put(b, 0, 2);
    };
    for (const ZipMember& m : members) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        put(out, 0x04034B50, 4);
        common(out, m);
        append(out, m.name);
        out.insert(out.end(), m.data.begin(), m.data.end());

        put(central, 0x02014B50, 4);
        put(central, 20, 2);  // made by
        common(central, m);
        put(central, 0, 10);  // comment length, disk, internal and external attributes
        put(central, offset, 4);
        append(central, m.name);
    }
    uint32_t start = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put(out, 0x06054B50, 4);
    put(out, 0, 4);
    put(out, static_cast<uint32_t>(members.size()), 2);
    put(out, static_cast<uint32_t>(members.size()), 2);
    put(out, static_cast<uint32_t>(central.size()), 4);
    put(out, start, 4);
    put(out, static_cast<uint32_t>(comment.size()), 2);
    append(out, comment);
    return out;
}
