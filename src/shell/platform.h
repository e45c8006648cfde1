// The platform layer: what a backend supplies, and the shell-core calls a backend (or the
// process entry) makes.
//
// The shell core (src/shell/*.cpp) holds everything that does not depend on a device: the
// start-up order, the main loop and the teardown, the settings and the timer, the key
// arrays with their event queue, the mouse smoothing, the sound-stream table and its
// top-up, the frame-lock rules, the screenshots and the worker pool. A backend
// (src/shell/<name>/) supplies only the devices, as a table of functions:
//
//   display   opendisplay / closedisplay, and the frame memory: lockframe hands out the
//             frame of screenwidth x screenheight 32-bit pixels (blue in bits 0-7, green
//             8-15, red 16-23) and its pitch; unlockframe ends the drawing; showframe
//             presents the last frame drawn. The core keeps the lock rules (a second lock
//             releases the first, unlocking with nothing locked does nothing, clearframe
//             fills the locked memory), so the backend sees lock and unlock strictly
//             alternating.
//   sound     opensound / closesound, and device rings: a ring is a looping buffer of
//             SOUNDRINGBYTES bytes in one stream's PCM format, with a play cursor that the
//             device advances as it plays and lock / unlock of a byte range (two regions
//             when the range wraps). The core's streams fill rings ahead of the cursor;
//             a backend never mixes. memoryring.h gives a ready ring in memory.
//   input     openinput / closeinput; the backend feeds events with postkeyevent and
//             postmouseevent (millisecond timestamps), from pumpevents or from readinput,
//             which the core calls right before each poll.
//   messages  pumpevents delivers what is pending without blocking: input events, focus
//             changes (appactive), a close (requestquit); waitevents blocks until something
//             arrives and is called while the application is inactive.
//
// Every function runs on the main thread, except that a device may advance a ring's play
// cursor from its own thread (memoryring.h takes care of that).
#pragma once

#include <cstdint>

#include "shell/shell.h"

constexpr int SOUNDRINGBYTES = 65536;

struct SoundRing;  // a backend's device ring; the core only passes it back

struct ShellBackend {
    const char* name;

    // Display. opendisplay reads screenwidth, screenheight, screenbits and fullscreenflag;
    // on failure it tells the user itself and returns 0.
    int (*opendisplay)();
    void (*closedisplay)();
    int (*lockframe)(FrameTarget* frame);  // 1 drawable, 0 not this time, -1 cannot lock
    void (*unlockframe)();
    void (*showframe)();

    // Sound output. opensound: 1 with a device, 0 without one (the game runs silent), -1
    // after a failure it has reported (the run ends with exit code 1).
    int (*opensound)();
    void (*closesound)();
    // A new ring, stopped, contents undefined; null when the device refuses the format.
    SoundRing* (*createring)(int rate, int channels, int bytespersample);
    void (*destroyring)(SoundRing* ring);  // stops and frees it
    // Locks [offset, offset + bytes) of the ring (offset below SOUNDRINGBYTES, bytes at most
    // SOUNDRINGBYTES); the second region is null with 0 bytes unless the range wraps.
    int (*lockring)(SoundRing* ring, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1,
                    void** region2, uint32_t* bytes2);
    void (*unlockring)(SoundRing* ring);
    void (*playring)(SoundRing* ring);                          // loop from offset 0
    int (*ringposition)(SoundRing* ring, uint32_t* playcursor);  // 1 and the cursor, or 0

    // Input. openinput: 1, or 0 after a failure it has reported. readinput may be null.
    int (*openinput)();
    void (*closeinput)();
    void (*readinput)();

    // Messages.
    void (*pumpevents)();
    void (*waitevents)();
};

// The backend the service calls go to; null until set (the calls then fail softly:
// lockframe -1, no streams, no input).
extern const ShellBackend* shellbackend;
void setshellbackend(const ShellBackend* backend);

// The lifecycle: processor features, timer, cleared key arrays, gamestartup, then display,
// sound output and input, the main loop and the ordered teardown. Returns the exit code:
// -1 when gamestartup fails, 1 when a device fails to start, 0 after a normal close.
int shellrun(const ShellBackend* backend, int argc, char** argv);
// shellrun in two halves, for a host that owns the loop and calls back once a frame (the
// browser): shellstart runs everything up to the main loop and returns SHELLRUNNING when
// the game runs, or shellrun's exit code when the run is already over; shellstep makes one pass of
// the loop (a frame while appactive, else a wait, then the messages) and returns false
// once the run has closed.
constexpr int SHELLRUNNING = 0x100;  // not an exit code
int shellstart(const ShellBackend* backend, int argc, char** argv);
bool shellstep();

extern int shellframe;                 // number of gameframe calls completed
extern int shellframelimit;            // > 0: the run asks to quit after this many frames
extern void (*shellafterframe)();      // called after every gameframe (statistics), may be null
extern int quitrequested;              // set by requestquit

// Events from the devices. Up to 64 of each kind are kept between two polls; more are lost.
void postkeyevent(int code, int down);
enum {
    MOUSE_X = 0,
    MOUSE_Y = 1,
    MOUSE_WHEEL = 2,
    MOUSE_BUTTON0 = 3,  // buttons 0 to 3: MOUSE_BUTTON0 + n, data nonzero while down
};
void postmouseevent(int offset, int data, int64_t timestamp);
// A press or release of button 0..3 from a device that may repeat one or miss one (a window
// that loses the pointer): posted only when it changes the button's held state, which
// starts with every button up. False when it changed nothing.
bool postmousebutton(int button, bool down, int64_t timestamp);
void resetkeyboard();  // zeroes keydown and keyhit and empties the key queue
void startmouse();     // the mouse device is there: button bits and smoothing start afresh
void stopmouse();      // no mouse device: reads give nothing
void fetchmouse(float* dx, float* dy, float* dwheel, int* buttons);
void clearmousebuttons();  // the device was (re)acquired: no button is held any more
void mousereportslost();   // the device dropped reports: the report history starts again
extern float mouseinterval;  // the learned time between mouse reports, in milliseconds

// Start-up helpers, also usable on their own.
void starttimer();
void usevirtualclock(double step);  // step > 0: elapsedtime advances by step per frame
void advancevirtualclock();

// Splits a command-line text in place into argv[1] onwards; argv[0] is "exe" and
// argv[argc] is null. At most capacity entries of argv are used (capacity - 2 arguments);
// arguments beyond that are dropped. Returns argc.
int splitcommandline(char* text, char** argv, int capacity);

// The sound-output side of the lifecycle: streams are created only while it is open.
int opensoundoutput();
void closesoundoutput();  // also frees every stream still in the table
