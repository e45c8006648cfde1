// What the Windows backend's files share: the process and window handles, the message box,
// and the entry points of each device, which backend.cpp collects into the backend table.
// Only this folder includes the platform headers.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define DIRECTINPUT_VERSION 0x0300
#include <windows.h>
#include <mmsystem.h>

#include <ddraw.h>
#include <dinput.h>
#include <dsound.h>

#include "shell/platform.h"

extern HINSTANCE instance;
extern HWND mainwindow;
extern int showstate;           // the show state of the entry, then the last WM_SIZE type
extern OSVERSIONINFOA osversion;
extern HRESULT cominit;         // the result of CoInitialize, undone at the end when 0

// A message box on the main window with an OK button.
void showmessage(const char* text, const char* caption = "ERROR");

// The window (window.cpp): class, creation, the window procedure and the message pump.
bool createmainwindow();
int destroymainwindow();  // destroys the window if any; the quit message's code, or 0
int runwindows(int argc, char** argv);  // the lifecycle on this backend; the exit code
void win32pumpevents();
void win32waitevents();

// Display (display.cpp).
int win32opendisplay();
void win32closedisplay();
int win32lockframe(FrameTarget* frame);
void win32unlockframe();
void win32showframe();
void displaysized(WPARAM type, LPARAM size);  // WM_SIZE
void displayactivated();                      // WM_ACTIVATE
void updatepalette(int first, int count);

// Sound (sound.cpp).
int win32opensound();
void win32closesound();
SoundRing* win32createring(int rate, int channels, int bytespersample);
void win32destroyring(SoundRing* ring);
int win32lockring(SoundRing* ring, uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
                  uint32_t* bytes2);
void win32unlockring(SoundRing* ring);
void win32playring(SoundRing* ring);
int win32ringposition(SoundRing* ring, uint32_t* playcursor);

// Input (input.cpp).
int win32openinput();
void win32closeinput();
void win32readinput();
void acquireinput();  // acquires the devices while appactive is set, unacquires them otherwise
