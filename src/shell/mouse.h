// Mouse input shared by every backend. The backend's event source hands over buffered,
// timestamped reports (relative motion, wheel and button changes); the game reads them once
// a frame through pollmouse, smoothed over frames: the mouse's report interval is learned
// from the timestamps and the motion of each report is spread over the time it covers.
#pragma once

#include <cstdint>

// What a mouse event changes: the x, y or wheel axis by a relative amount, or a button.
enum MouseItem {
    MOUSE_X = 0,
    MOUSE_Y = 1,
    MOUSE_WHEEL = 2,
    MOUSE_BUTTON = 3,  // MOUSE_BUTTON + b for button b (0 left, 1 right, 2 middle, 3 fourth)
};

// The device buffer: events beyond this many between two reads are lost.
constexpr int MOUSEBUFFER = 64;

// The button bits (bit b for button b), kept between reads.
extern int mousebuttons;
// Button latches like keyhit: 3 on a press, bit 0 cleared on release.
extern uint8_t mousehit[8];
// The learned time between two mouse reports, in milliseconds.
extern float mouseinterval;

// Starts the mouse: buffer empty, acquired, buttons up, smoothing state reset; now is the
// shell's time in seconds.
void initmouse(double now);
// Ends mouse input: reads give nothing until initmouse.
void shutdownmouse();
// While the application is inactive the mouse is not acquired: its events are dropped and
// the buffer is emptied. Acquiring it again clears the button bits.
void acquiremouse(int acquire);

// One device event. Events with the same timestamp form one report. For the axes data is
// the relative motion in mouse counts; for buttons it is nonzero for a press.
void queuemouseevent(int item, int data, uint32_t timestamp);

// The smoothed motion since the previous read, the wheel motion and the button bits, at
// the shell time now (seconds).
void fetchmouseat(double now, float* dx, float* dy, float* dwheel, int* buttons);
// The same at the current shell time.
void fetchmouse(float* dx, float* dy, float* dwheel, int* buttons);
