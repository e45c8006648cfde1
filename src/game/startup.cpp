// The game's start-up hook: the display settings from the command line, the processor
// count, the world maps, the start values and the lookup tables. It runs once, on the
// thread that will run the game, before the window and the devices exist.
#include <string>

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

// Each map comes from its cache picture when that is a 1024 x 1024 picture that decodes;
// otherwise it is generated (overwriting whatever a failed decode left) and the picture is
// written back. The generators share one random sequence, so the order is fixed: both
// gates, then the duct (whose picture is the gates' scratch).
void preparegate(int g) {
    char name[16];
    gatepicturename(g, name, sizeof name);
    if (loadcachepicture(name, gatetexture[g])) return;
    generategate(g);
    writegatepicture(g, name);  // a file that cannot be created is no failure
}

void prepareduct() {
    if (loadcachepicture(DUCTPICTURENAME, ducttexture)) {
        deriveductmaps();
        return;
    }
    generateduct();
    writeductpicture(DUCTPICTURENAME);
}

}  // namespace

int gamestartup(int argc, char** argv) {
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
    return 0;
}
