// The game's start-up hook: the display settings from the command line, the processor
// count, the world maps, the start values and the lookup tables. It runs once, on the
// thread that will run the game, before the window and the devices exist; only the
// writing of the cache pictures goes on beside the game.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "game/startup.h"
#include "game/state.h"
#include "game/world/worldgen.h"
#include "resource/resource.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

int processorcount() {
    return usableprocessors();
}

namespace {

constexpr const char* ASSETARCHIVE = "skorrel.zip";

// The cache pictures that start-up generated are written by a thread of their own while the
// game already runs: the maps do not change once made, and writing takes about as long as
// making them. Each writer puts its picture under a temporary name and renames it when
// complete, so a run that stops part-way leaves no partial picture for the next start.
// The paths are made absolute when queued, so the pictures go where they would have gone
// at start-up even if the working directory changes.
struct PictureWrite {
    int gate;  // 0 or 1, or -1 for the duct
    std::string path;
};

std::vector<PictureWrite> pendingwrites;
std::thread picturewriter;
std::atomic<bool> writing{false};  // the writer thread has pictures still to write

void writelater(int gate, const char* name) {
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(name, failed);
    pendingwrites.push_back({gate, failed ? std::string(name) : path.string()});
}

// A file that cannot be created is no failure.
void writepictures(const std::vector<PictureWrite>& writes) {
    for (const PictureWrite& w : writes) {
        if (w.gate < 0)
            writeductpicture(w.path.c_str());
        else
            writegatepicture(w.gate, w.path.c_str());
    }
    writing.store(false, std::memory_order_release);
}

void startpicturewrites() {
    if (pendingwrites.empty()) return;
    writing.store(true, std::memory_order_relaxed);
    try {
        picturewriter = std::thread(writepictures, std::move(pendingwrites));
    } catch (const std::system_error&) {
        writepictures(pendingwrites);  // no thread to be had: written now
    }
    pendingwrites.clear();
}

// At process exit a write still running is waited for.
struct WaitAtExit {
    ~WaitAtExit() { finishcachepictures(); }
} waitatexit;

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
    writelater(g, cached.c_str());
}

void prepareduct() {
    const std::string cached = cachepicturepath(DUCTPICTURENAME);
    if (loadeither(DUCTPICTURENAME, cached, ducttexture)) {
        deriveductmaps();
        return;
    }
    generateduct();
    writelater(-1, cached.c_str());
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

bool cachepictureswritten() {
    return !writing.load(std::memory_order_acquire);
}

void finishcachepictures() {
    if (picturewriter.joinable()) picturewriter.join();
}

int gamestartup(int argc, char** argv) {
    finishcachepictures();  // an earlier start-up's pictures, before the maps are made again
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
    startpicturewrites();
    return 0;
}
