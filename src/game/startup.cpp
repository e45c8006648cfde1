// The game's start-up hook: the display settings from the command line, the processor
// count, the world maps, the start values and the lookup tables. It runs once, on the
// thread that will run the game, before the window and the devices exist.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "game/startup.h"
#include "game/state.h"
#include "game/world/worldgen.h"
#include "resource/resource.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

int processorcount() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

constexpr const char* ASSETARCHIVE = "skorrel.zip";

// Each map comes from its cache picture when that is a 1024 x 1024 picture that decodes,
// looked for under its name (the working directory, then the archive) and then in the
// cache folder; otherwise it is generated (overwriting whatever a failed decode left) and
// the picture is written to the cache folder. The generators share one random sequence, so
// the order is fixed: both gates, then the duct (whose picture is the gates' scratch).
bool loadeither(const char* name, const std::string& cached, uint32_t (*map)[MAPSIZE]) {
    return loadcachepicture(name, map) || (cached != name && loadcachepicture(cached.c_str(), map));
}

void preparegate(int g) {
    char name[16];
    gatepicturename(g, name, sizeof name);
    const std::string cached = cachepicturepath(name);
    if (loadeither(name, cached, gatetexture[g])) return;
    generategate(g);
    writegatepicture(g, cached.c_str());  // a file that cannot be written is no failure
}

void prepareduct() {
    const std::string cached = cachepicturepath(DUCTPICTURENAME);
    if (loadeither(DUCTPICTURENAME, cached, ducttexture)) {
        deriveductmaps();
        return;
    }
    generateduct();
    writeductpicture(cached.c_str());
}

// The asset archive is looked for in the working directory, then beside the executable,
// then where an installed game keeps it; without it, files are looked for on disk only and
// the game runs without the models and sounds it cannot find, which the player is told.
void mountassets() {
    if (mountarchive(ASSETARCHIVE) == 0) return;
    std::string places = "the working directory";
    if (*programdirectory) {
        const std::string beside = std::string(programdirectory) + "/", installed = beside + "../share/skorrel/";
        if (mountarchive((beside + ASSETARCHIVE).c_str()) == 0 || mountarchive((installed + ASSETARCHIVE).c_str()) == 0)
            return;
        places += ", " + beside + " or " + installed;
    }
    std::fprintf(stderr, "skorrel: no asset archive \"%s\" in %s; models and sounds not found on disk are left out\n",
                 ASSETARCHIVE, places.c_str());
}

}  // namespace

int gamestartup(int argc, char** argv) {
    defaultsettings();
    parseoptions(argc, argv);
    cpucount = processorcount();

    mountassets();

    initnoise();
    preparegate(0);
    preparegate(1);
    prepareduct();

    setgamestartvalues();
    buildlookuptables();

    // A model that cannot be loaded stays null; whatever would draw it is skipped.
    initvoxeldirections(cpufeatures);
    birdmodel = loadvoxelmodel("bird.vsm");
    rpgmodel = loadvoxelmodel("rpg.vsm");
    foodmodel = loadvoxelmodel("food.vsm");
    dotmodel = loadvoxelmodel("dot.vsm");

    objects[0].type = OBJ_PLAYER;
    objectcount = 1;
    return 0;
}
