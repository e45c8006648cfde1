// The key queue: every key press in order with the modifier keys held at the time and the
// character it typed, for text entry. The game itself reads its keys from keydown and
// keyhit; the queue is the shell's offer to anything that wants typed text.
#pragma once

#include <cstdint>

// Modifier bits: 16 left shift, 17 right shift, 18 left control, 19 right control, 20 left
// alt, 21 right alt.
extern uint32_t keymodifiers;

// 256 entries: bits 0-7 the character (0 until one arrives), bits 8-15 the key code (the
// set-1 code with 0x80 for extended keys), bits 16-21 keymodifiers at the press. Entries
// from keyqueueread up to keyqueuepublished are complete.
extern uint32_t keyqueue[256];
extern int keyqueuewrite;
extern int keyqueueread;
extern int keyqueuepublished;

// A key goes down (repeats included) or up; code is its set-1 code.
void queuekeydown(int code);
void queuekeyup(int code);
// The character the last queued press typed.
void queuekeychar(int character);
// After each pass over the messages: the entries written so far become readable.
void publishkeyqueue();
// The application's activation changed: no modifier is held any more.
void clearkeymodifiers();
