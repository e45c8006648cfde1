// The game's start-up hook: the display settings from the command line, the processor
// count, the world maps, the start values and the lookup tables. It runs once, on the
// thread that will run the game, before the window and the devices exist; only the
// writing of the cache pictures goes on beside the game.
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "game/startup.h"
#include "game/state.h"
#include "game/worldgen.h"
#include "resource/resource.h"
#include "shell/shell.h"
#include "voxel/voxel.h"

int processorcount() {
    return usableprocessors();
}

namespace {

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
}

void startpicturewrites() {
    if (pendingwrites.empty()) return;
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

// Each map comes from its cache picture when that is a 1024 x 1024 picture that decodes;
// otherwise it is generated (overwriting whatever a failed decode left) and the picture is
// written back. The generators share one random sequence, so the order is fixed: both
// gates, then the duct (whose picture is the gates' scratch).
void preparegate(int g) {
    char name[16];
    gatepicturename(g, name, sizeof name);
    if (loadcachepicture(name, gatetexture[g])) return;
    generategate(g);
    writelater(g, name);
}

void prepareduct() {
    if (loadcachepicture(DUCTPICTURENAME, ducttexture)) {
        deriveductmaps();
        return;
    }
    generateduct();
    writelater(-1, DUCTPICTURENAME);
}

}  // namespace

void finishcachepictures() {
    if (picturewriter.joinable()) picturewriter.join();
}

int gamestartup(int argc, char** argv) {
    finishcachepictures();  // an earlier start-up's pictures, before the maps are made again
    defaultsettings();
    parseoptions(argc, argv);
    cpucount = processorcount();

    // The archive is looked for in the working directory, then beside the executable;
    // without it, files are looked for on disk only.
    if (mountarchive("skorrel.zip") < 0 && *programdirectory)
        mountarchive((std::string(programdirectory) + "/skorrel.zip").c_str());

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
