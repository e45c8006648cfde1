// The archive directory: mounting ZIP archives (stored or deflated members), flat
// "Quenbrathian" archives and search directories, and looking a name up among what was
// mounted. Nothing here opens a resource; stream.cpp does, with what the lookups give.
// Every directory field is read from a header read whole first, names longer than the
// name buffer are skipped, and a damaged or cut directory ends the mount with the members
// read before the damage kept.
#include "resource/archive.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "resource/bytes.h"

Refusal resourcerefusal;

namespace {

// The archive directory: one growable byte area holding path strings, search-directory
// records and directory entries back to back, linked by byte offsets (-1 = none), so
// that growing the area never invalidates a link.
//
// A search-directory record: int32 offset of the previous record, then the path, NUL.
// A directory entry (22 bytes + name, unaligned):
constexpr int ENTRY_NEXTINBUCKET = 0;   // previously newest entry of the bucket
constexpr int ENTRY_PREVIOUS = 4;       // entry added before this one
constexpr int ENTRY_ARCHIVEPATH = 8;    // the archive's path string
constexpr int ENTRY_DATAOFFSET = 12;    // ZIP: local header; flat archive: member data
constexpr int ENTRY_DATASIZE = 16;      // member size (ZIP: as the central directory gives it)
constexpr int ENTRY_ZIPMEMBER = 20;     // 1 ZIP member, 0 flat-archive member
constexpr int ENTRY_NAME = 21;          // NUL-terminated name as stored
constexpr int ENTRY_SIZE = 22;          // plus the name length

constexpr int32_t AREA_INITIAL = 8192;

// The longest ZIP member name the mount keeps; longer names are skipped.
constexpr int MAX_MEMBER_NAME = 245;

// Search directory and name are joined into a buffer of this many bytes.
constexpr int MAX_JOINED_PATH = 306;

#ifdef _WIN32
constexpr char HOST_SEPARATOR = '\\';
#else
constexpr char HOST_SEPARATOR = '/';
#endif

struct ArchiveDirectory {
    uint8_t* area = nullptr;
    int32_t used = 0;
    int32_t capacity = 0;
    int32_t bucketheads[256];
    int32_t searchdirectories = -1;
    int32_t newestentry = -1;
};

ArchiveDirectory directory;

int32_t loadint(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storeint(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

int32_t fieldof(int32_t entry, int field) { return loadint(directory.area + entry + field); }

void freearea() {
    std::free(directory.area);
    directory = ArchiveDirectory{};
}

bool createarea() {
    if (directory.area) return true;
    directory.area = static_cast<uint8_t*>(std::malloc(AREA_INITIAL));
    if (!directory.area) return false;
    directory.used = 0;
    directory.capacity = AREA_INITIAL;
    for (int32_t& head : directory.bucketheads) head = -1;
    directory.searchdirectories = -1;
    directory.newestentry = -1;
    return true;
}

// Reserves size bytes at the end of the area and returns their offset, -1 when memory
// runs out (the whole directory is then forgotten).
int32_t appendbytes(int32_t size) {
    int64_t needed = int64_t{directory.used} + size;
    if (needed > directory.capacity) {
        int64_t capacity = directory.capacity;
        while (capacity < needed) capacity *= 2;
        void* grown = capacity <= INT32_MAX ? std::realloc(directory.area, capacity) : nullptr;
        if (!grown) {
            freearea();
            return -1;
        }
        directory.area = static_cast<uint8_t*>(grown);
        directory.capacity = static_cast<int32_t>(capacity);
    }
    int32_t offset = directory.used;
    directory.used += size;
    return offset;
}

int32_t appendstring(const char* text) {
    int32_t size = static_cast<int32_t>(std::strlen(text)) + 1;
    int32_t offset = appendbytes(size);
    if (offset >= 0) std::memcpy(directory.area + offset, text, size);
    return offset;
}

bool addsearchdirectory(const char* path) {
    if (!createarea()) return false;
    int32_t record = appendbytes(4);
    if (record < 0 || appendstring(path) < 0) return false;
    storeint(directory.area + record, directory.searchdirectories);
    directory.searchdirectories = record;
    return true;
}

bool addentry(const char* name, int32_t archivepath, int32_t dataoffset, int32_t datasize, bool zipmember) {
    int32_t namelength = static_cast<int32_t>(std::strlen(name));
    int32_t entry = appendbytes(ENTRY_SIZE + namelength);
    if (entry < 0) return false;
    uint8_t* p = directory.area + entry;
    int bucket = namehash(name);
    storeint(p + ENTRY_NEXTINBUCKET, directory.bucketheads[bucket]);
    storeint(p + ENTRY_PREVIOUS, directory.newestentry);
    storeint(p + ENTRY_ARCHIVEPATH, archivepath);
    storeint(p + ENTRY_DATAOFFSET, dataoffset);
    storeint(p + ENTRY_DATASIZE, datasize);
    p[ENTRY_ZIPMEMBER] = zipmember ? 1 : 0;
    std::memcpy(p + ENTRY_NAME, name, namelength + 1);
    directory.bucketheads[bucket] = entry;
    directory.newestentry = entry;
    return true;
}

// Reads the ZIP central directory: count headers from the stream's position. Stops at
// the first header that is damaged or cut off, keeping the members read before it.
int mountzipdirectory(std::FILE* f, int32_t archivepath, int count) {
    for (int i = 0; i < count; ++i) {
        uint8_t header[46];
        if (!readexactly(f, header, sizeof header) || le32(header) != 0x02014B50) break;
        uint32_t namelength = le16(header + 28);
        long skip = static_cast<long>(le16(header + 30)) + le16(header + 32);
        if (namelength > MAX_MEMBER_NAME) {
            skip += namelength;
        } else {
            char name[MAX_MEMBER_NAME + 1];
            if (!readexactly(f, name, namelength)) break;
            name[namelength] = 0;
            int32_t offset = static_cast<int32_t>(le32(header + 42));
            int32_t length = static_cast<int32_t>(le32(header + 24));
            if (!addentry(name, archivepath, offset, length, true)) return -1;
        }
        if (std::fseek(f, skip, SEEK_CUR) != 0) break;
    }
    return 0;
}

// Finds the central directory of a ZIP whose first 4 bytes have been read: through the
// end record at the very end of the file, or, when a comment has moved that record, by
// walking the local headers from the start. Leaves the stream at the first central
// header with count set to its number of entries (a count the end record gives as
// negative adds none), or returns false when there is no central directory to be found.
// A walk that breaks off (a cut or damaged archive) still adds the members whose local
// headers it passed, so what lies before the damage stays readable.
bool findzipdirectory(std::FILE* f, int32_t archivepath, int& count) {
    uint8_t end[22];
    if (std::fseek(f, -22, SEEK_END) == 0 && readexactly(f, end, sizeof end) && le32(end) == 0x06054B50) {
        std::fseek(f, static_cast<long>(le32(end + 16)), SEEK_SET);
        count = static_cast<int16_t>(le16(end + 10));
        return true;
    }
    std::fseek(f, 0, SEEK_SET);
    struct LocalMember {
        int32_t offset;
        std::string name;
    };
    std::vector<LocalMember> passed;  // the members the walk could keep
    int headers = 0;                  // every local header, kept or not
    for (;;) {
        long offset = std::ftell(f);
        uint8_t header[30];
        if (!readexactly(f, header, 4)) break;
        uint32_t signature = le32(header);
        if (signature == 0x02014B50) {
            std::fseek(f, -4, SEEK_CUR);
            count = headers;
            return true;
        }
        if (signature != 0x04034B50 || !readexactly(f, header + 4, 26)) break;
        ++headers;
        uint32_t namelength = le16(header + 26);
        long skip = static_cast<long>(le32(header + 18)) + le16(header + 28);
        if (namelength <= MAX_MEMBER_NAME && offset >= 0 && offset <= INT32_MAX) {
            char name[MAX_MEMBER_NAME + 1];
            if (!readexactly(f, name, namelength)) break;
            name[namelength] = 0;
            passed.push_back({static_cast<int32_t>(offset), name});
        } else {
            skip += namelength;
        }
        if (std::fseek(f, skip, SEEK_CUR) != 0) break;
    }
    for (const LocalMember& m : passed) {
        if (!addentry(m.name.c_str(), archivepath, m.offset, 0, true)) break;
    }
    return false;
}

int mountflat(std::FILE* f, int32_t archivepath) {
    uint8_t header[12];
    if (!readexactly(f, header, sizeof header) || std::memcmp(header, "brathian", 8) != 0) return 0;
    int32_t count = loadint(header + 8);
    int64_t dataoffset = (int64_t{count} + 1) * 16;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[16];
        if (!readexactly(f, record, sizeof record)) break;
        char name[13];
        std::memcpy(name, record, 12);
        name[12] = 0;
        int32_t size = loadint(record + 12);
        int32_t offset = dataoffset <= INT32_MAX ? static_cast<int32_t>(dataoffset) : -1;
        if (!addentry(name, archivepath, offset, size, false)) return -1;
        dataoffset += size;
    }
    return 0;
}

int mountfile(std::FILE* f, const char* path) {
    constexpr const char* NOMEMORY = "no memory for the archive directory";
    if (!createarea()) return refuseresource(NOMEMORY);
    int32_t archivepath = appendstring(path);
    if (archivepath < 0) return refuseresource(NOMEMORY);
    uint8_t magic[4];
    if (!readexactly(f, magic, sizeof magic)) return 0;
    int result = 0;
    if (le32(magic) == 0x04034B50) {
        int count;
        if (!findzipdirectory(f, archivepath, count)) {
            return refuseresource("ZIP has no central directory (members before the damage are kept)");
        }
        result = mountzipdirectory(f, archivepath, count);
    } else if (std::memcmp(magic, "Quen", 4) == 0) {
        result = mountflat(f, archivepath);
    }
    if (result < 0) resourcerefusal.refuse(NOMEMORY);
    return result;
}

bool samename(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (foldnamechar(*a) != foldnamechar(*b)) return false;
        if (!*a) return true;
    }
}

int32_t findentry(const char* name) {
    for (int32_t entry = directory.bucketheads[namehash(name)]; entry >= 0; entry = fieldof(entry, ENTRY_NEXTINBUCKET)) {
        if (samename(reinterpret_cast<const char*>(directory.area + entry + ENTRY_NAME), name)) return entry;
    }
    return -1;
}

}  // namespace

std::FILE* openfile(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    return std::fopen(path, "rb");
}

bool readexactly(std::FILE* f, void* buffer, size_t size) { return std::fread(buffer, 1, size, f) == size; }

int namehash(const char* name) {
    unsigned h = 0;
    for (; *name; ++name) h = static_cast<uint8_t>(foldnamechar(*name)) - 3 * h;
    return static_cast<int>(h & 255);
}

int mountarchive(const char* path) {
    resourcerefusal.clear();
    std::FILE* f = openfile(path);
    if (!f) {
        resourcerefusal.refuse(addsearchdirectory(path) ? "not a file: kept as a search directory"
                                                        : "no memory for the archive directory");
        return -1;
    }
    int result = mountfile(f, path);
    std::fclose(f);
    return result;
}

bool findmember(const char* name, ArchiveMember& member) {
    if (!directory.area) return false;
    int32_t entry = findentry(name);
    if (entry < 0) return false;
    member = ArchiveMember{reinterpret_cast<const char*>(directory.area + fieldof(entry, ENTRY_ARCHIVEPATH)),
                           fieldof(entry, ENTRY_DATAOFFSET), fieldof(entry, ENTRY_DATASIZE),
                           directory.area[entry + ENTRY_ZIPMEMBER] != 0};
    return true;
}

std::FILE* openinsearchdirectories(const char* name, std::FILE* (*open)(const char* path)) {
    size_t namelength = std::strlen(name);
    bool namerooted = name[0] == '/' || name[0] == '\\';
    for (int32_t record = directory.searchdirectories; record >= 0; record = loadint(directory.area + record)) {
        const char* dir = reinterpret_cast<const char*>(directory.area + record + 4);
        size_t dirlength = std::strlen(dir);
        if (dirlength + namelength + 1 >= MAX_JOINED_PATH) continue;
        char path[MAX_JOINED_PATH];
        std::memcpy(path, dir, dirlength);
        bool separated = dirlength == 0 || dir[dirlength - 1] == '/' || dir[dirlength - 1] == '\\' || namerooted;
        if (!separated) path[dirlength++] = HOST_SEPARATOR;
        std::memcpy(path + dirlength, name, namelength + 1);
        if (std::FILE* f = open(path)) return f;
    }
    return nullptr;
}

void unmountall() { freearea(); }

const char* resourceerror() { return resourcerefusal.reason; }

void listresources(void (*visit)(const char* name, void* context), void* context) {
    if (!directory.area) return;
    // Entries are linked newest first; visit them oldest first.
    int count = 0;
    for (int32_t e = directory.newestentry; e >= 0; e = fieldof(e, ENTRY_PREVIOUS)) ++count;
    int32_t* order = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (count ? count : 1)));
    if (!order) return;
    int i = count;
    for (int32_t e = directory.newestentry; e >= 0; e = fieldof(e, ENTRY_PREVIOUS)) order[--i] = e;
    for (i = 0; i < count; ++i) visit(reinterpret_cast<const char*>(directory.area + order[i] + ENTRY_NAME), context);
    std::free(order);
}
