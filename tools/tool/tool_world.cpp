// skorrel-tool world DIR: generates the world as a first start-up does and writes its
// three cache pictures into DIR, so that they can be looked at.
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/startup.h"
#include "game/world/worldgen.h"
#include "shell/shell.h"

namespace {

int cannotcreate(const std::string& path) {
    std::fprintf(stderr, "skorrel-tool world: cannot create %s\n", path.c_str());
    return 1;
}

}  // namespace

int tool_world(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skorrel-tool world DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "skorrel-tool world: %s is not a directory\n", argv[1]);
        return 1;
    }
    cpucount = processorcount();
    // The same draws in the same order as a first start-up: noise, gate 0, gate 1, duct.
    initnoise();
    for (int g = 0; g < 2; g++) {
        generategate(g);
        char name[16];
        gatepicturename(g, name, sizeof name);
        const std::string path = (dir / name).string();
        if (!writegatepicture(g, path.c_str())) return cannotcreate(path);
    }
    generateduct();
    const std::string path = (dir / DUCTPICTURENAME).string();
    return writeductpicture(path.c_str()) ? 0 : cannotcreate(path);
}
