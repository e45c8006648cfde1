// The open resource: opening a name as a file on disk, as an archive member or as a file
// in a search directory (archive.cpp finds the last two), then reading it as one byte
// range with a length, a position and seek. A plain file, a flat-archive member and a
// stored ZIP member are read straight from the stream; a deflated member is decoded by
// inflate.cpp. A ZIP member's local header is read whole before any of its fields is
// used, and no read goes past the resource's length.
#include "resource/archive.h"

#include <initializer_list>

#include "resource/bytes.h"
#include "resource/inflate.h"

ResourceFile resourcefile;

namespace {

// Closes f and refuses the open with the reason given.
std::FILE* refuseopen(std::FILE* f, const char* reason) {
    std::fclose(f);
    resourcerefusal.refuse(reason);
    return nullptr;
}

std::FILE* openplain(std::FILE* f, int32_t datastart, int64_t length) {
    if (length < 0 || length > INT32_MAX) return refuseopen(f, "length is unknown or 2 GB or more");
    resourcefile = ResourceFile{f, 0, datastart, 0, 0, static_cast<int32_t>(length), 0, 0};
    return f;
}

std::FILE* opendiskfile(const char* path) {
    std::FILE* f = openfile(path);
    if (!f) return nullptr;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fseek(f, 0, SEEK_SET);
    return openplain(f, 0, size);
}

// The sizes of a local header that Info-ZIP marks 0xFFFFFFFF when it writes from a
// stream: the real ones are in the Zip64 extra field (tag 1: uncompressed size, then
// compressed size, each present only when its 32-bit field is 0xFFFFFFFF).
void zip64sizes(const uint8_t* extra, size_t size, int64_t& length, int64_t& compressedsize) {
    for (size_t at = 0; at + 4 <= size;) {
        uint32_t tag = le16(extra + at), fieldsize = le16(extra + at + 2);
        at += 4;
        if (fieldsize > size - at) return;
        if (tag == 1) {
            size_t field = at;
            for (int64_t* value : {&length, &compressedsize}) {
                if (*value != 0xFFFFFFFF || field + 8 > at + fieldsize) continue;
                uint64_t low = le32(extra + field), high = le32(extra + field + 4);
                *value = high ? -1 : static_cast<int64_t>(low);
                field += 8;
            }
            return;
        }
        at += fieldsize;
    }
}

// Opens the ZIP member whose local header starts at the stream's position. Method and
// sizes come from the local header; a member written with a data descriptor (flag bit 3)
// has no sizes there and takes its length from the central directory, its compressed
// data running at most to the end of the file. Encrypted members are refused.
std::FILE* openzipmember(std::FILE* f, int32_t directorylength) {
    uint8_t header[30];
    if (!readexactly(f, header, sizeof header) || le32(header) != 0x04034B50) {
        return refuseopen(f, "member's local header is missing or damaged");
    }
    uint32_t flags = le16(header + 6);
    uint32_t method = le16(header + 8);
    int64_t compressedsize = le32(header + 18);
    int64_t length = le32(header + 22);
    uint32_t namelength = le16(header + 26), extralength = le16(header + 28);
    uint8_t extra[65535];
    bool readable = std::fseek(f, namelength, SEEK_CUR) == 0 && readexactly(f, extra, extralength);
    long datastart = readable ? std::ftell(f) : -1;
    zip64sizes(extra, readable ? extralength : 0, length, compressedsize);
    if (flags & 8) {
        length = directorylength;
        long filesize = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
        compressedsize = method == 0 ? length : filesize - datastart;
        if (datastart >= 0) std::fseek(f, datastart, SEEK_SET);
    }
    if (flags & 1) return refuseopen(f, "member is encrypted");
    if (method != 0 && method != 8) return refuseopen(f, "member uses a method other than stored or deflated");
    if (datastart < 0 || datastart > INT32_MAX) return refuseopen(f, "member's local header is cut off");
    if (compressedsize < 0 || compressedsize > INT32_MAX || length < 0 || length > INT32_MAX) {
        return refuseopen(f, "member's sizes are unknown or 2 GB or more");
    }
    if (method == 0) return openplain(f, static_cast<int32_t>(datastart), length);
    resourcefile = ResourceFile{f, 8, static_cast<int32_t>(datastart), static_cast<int32_t>(compressedsize), 0,
                                static_cast<int32_t>(length), 0, 0};
    inflateinvalidate();
    return f;
}

std::FILE* openmember(const ArchiveMember& member) {
    std::FILE* f = openfile(member.archivepath);
    if (!f) {
        resourcerefusal.refuse("member's archive cannot be opened");
        return nullptr;
    }
    if (member.dataoffset < 0 || std::fseek(f, member.dataoffset, SEEK_SET) != 0) {
        return refuseopen(f, "member lies outside its archive");
    }
    if (member.zipmember) return openzipmember(f, member.datasize);
    return openplain(f, member.dataoffset, member.datasize);
}

}  // namespace

std::FILE* openresource(const char* name) {
    closeresource();  // one resource at a time: a caller that forgot to close loses nothing
    resourcerefusal.clear();
    if (name[0] != '|') {
        if (std::FILE* f = opendiskfile(name)) return f;
    }
    ArchiveMember member;
    if (findmember(name[0] == '|' ? name + 1 : name, member)) return openmember(member);
    std::FILE* f = openinsearchdirectories(name, opendiskfile);
    if (!f) resourcerefusal.refuse("no such resource");
    return f;
}

int readresource(void* buffer, int count) {
    ResourceFile& r = resourcefile;
    resourcerefusal.clear();
    if (!r.stream || count < 1) return 0;
    int32_t n = count < r.length - r.position ? count : r.length - r.position;
    if (n == 0) return 0;
    if (r.method == 8) {
        if (inflateresource(static_cast<uint8_t*>(buffer), r.position, r.position + n) < 0) {
            if (!resourcerefusal.refused()) resourcerefusal.refuse("deflated data are damaged");
            return -1;
        }
    } else {
        if (r.position != r.streamposition) {
            if (std::fseek(r.stream, static_cast<long>(r.datastart) + r.position, SEEK_SET) != 0) {
                r.streamposition = -1;
                return refuseresource("cannot seek in the file");
            }
            r.streamposition = r.position;
        }
        size_t got = std::fread(buffer, 1, n, r.stream);
        if (got != static_cast<size_t>(n)) {
            // The file is shorter than the resource claims: the missing bytes are no data.
            r.streamposition = -1;
            return refuseresource("data end before the resource's length");
        }
        r.streamposition += n;
    }
    r.position += n;
    return n;
}

int resourcelength() { return resourcefile.stream ? resourcefile.length : 0; }

int seekresource(int offset, int whence) {
    ResourceFile& r = resourcefile;
    resourcerefusal.clear();
    if (!r.stream) return refuseresource("no resource is open");
    int64_t base = whence == 1 ? r.position : whence == 2 ? r.length : 0;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > r.length) target = r.length;
    r.position = static_cast<int32_t>(target);
    return r.position;
}

int resourceateof() {
    resourcerefusal.clear();
    if (!resourcefile.stream) return refuseresource("no resource is open");
    return resourcefile.position >= resourcefile.length ? 1 : 0;
}

void closeresource() {
    if (resourcefile.stream) std::fclose(resourcefile.stream);
    resourcefile = ResourceFile{};
}
