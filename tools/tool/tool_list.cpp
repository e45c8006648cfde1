// skorrel-tool list ARCHIVE: the archive's member names and lengths, one "name<TAB>length"
// line each, in the order the archive holds them.
#include <cstdio>
#include <string>

#include "resource/resource.h"

namespace {

// Mounts an archive and has listresources call printmember back with member names; each is opened
// just to learn its length. The untyped pointer carries tool_list's failure counter. A member that
// cannot be opened still gets its line, with - for the length, and the listing goes on, so the
// failure shows in the exit code only at the end.
void printmember(const char* name, void* failures) {
    std::string member = std::string("|") + name;
    if (!openresource(member.c_str())) {
        std::printf("%s\t-\n", name);
        std::fprintf(stderr, "skorrel-tool list: cannot open %s: %s\n", name, resourceerror());
        ++*static_cast<int*>(failures);
        return;
    }
    std::printf("%s\t%d\n", name, resourcelength());
    closeresource();
}

}  // namespace

int tool_list(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skorrel-tool list ARCHIVE\n");
        return 2;
    }
    if (mountarchive(argv[1]) != 0) {
        std::fprintf(stderr, "skorrel-tool list: cannot read archive %s: %s\n", argv[1], resourceerror());
        return 1;
    }
    int failures = 0;
    listresources(printmember, &failures);
    if (failures) {
        std::fprintf(stderr, "skorrel-tool list: %d member(s) cannot be opened\n", failures);
        return 1;
    }
    return 0;
}
