// Temporary: the shell settings until the shell core lands.
#include <climits>
#include <cstdint>
const char* windowtitle = "";
int windowresizable = 1, windowx = INT_MIN, windowy = 0, appactive = 1, screenwidth = 640,
    screenheight = 480, screenbits = 8, fullscreenflag = 1, cpucount = 1;
uint32_t cpufeatures = 0;
void elapsedtime(double* out) { *out = 0; }
