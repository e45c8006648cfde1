// The world the render benchmarks draw: the generated gates and duct, built once (the
// generators spread over the worker pool), with the SSE paths on.
#pragma once

#include "game/world/world.h"
#include "game/world/worldgen.h"
#include "shell/cpufeatures.h"
#include "shell/shell.h"

inline void buildworld() {
    static bool built = false;
    if (built) return;
    built = true;
    fogcolour = 0;
    buildlookuptables();
    cpucount = usableprocessors();
    initnoise();
    generategate(0);
    generategate(1);
    generateduct();
    cpufeatures = CPU_SSE;
}
