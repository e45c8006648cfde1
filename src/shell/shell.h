// The shell's side of the game: settings, lifecycle hooks, the timer and the service
// contracts (frame, input, sound streams, worker pool). The game and its libraries see the
// platform only through this header; each backend implements the device half.
#pragma once

#include <cstdint>

// Settings, overwritten by gamestartup before any device starts.
extern const char* windowtitle;
extern int windowresizable;
extern int windowx;
extern int windowy;
extern int appactive;
extern int screenwidth;
extern int screenheight;
extern int screenbits;
extern int fullscreenflag;
extern int cpucount;
extern uint32_t cpufeatures;  // the processor feature word, bits in shell/cpufeatures.h
// The folder that holds the executable, "" when unknown; the game looks for its asset
// archive there after the working directory.
extern const char* programdirectory;
// The folder for pictures the game generates and reads back on later starts, "" for the
// working directory.
extern const char* cachedirectory;

// Game hooks, provided by the game.
int gamestartup(int argc, char** argv);
void gameframe();
void gameshutdown();

// Shell calls.
void elapsedtime(double* out);
void requestquit();

// What lockframe reports: the frame's first pixel, bytes per line, width and height.
struct FrameTarget {
    void* base;
    int pitch;
    int width;
    int height;
};

// Frame.
int lockframe(void** base, int* pitch, int* width, int* height);
void unlockframe();
void showframe();
int clearframe(uint32_t pixel);

// Input.
extern uint8_t keydown[256];
extern uint8_t keyhit[256];
void pollkeyboard();
void pollmouse(float* dx, float* dy, int* buttons);

// Sound output streams.
using SoundFill = void (*)(void* region, int bytes);
int createsoundstream(SoundFill fill, int rate, int channels, int bytespersample);
void removesoundstream(int index);
void servicesoundstreams();

// Worker pool.
void parallelrun(void (*fn)(int index), int begin, int end, int nthreads);
// The processors this process may run on: its affinity mask, capped by its control group's
// CPU quota where one is set; at least 1.
int usableprocessors();
