// The keyboard codes the game uses, from the browser's key events.
#pragma once

// The set-1 scan code (extended keys with 0x80 added: Right Ctrl 0x9D, the arrows 0xC8,
// 0xCB, 0xCD, 0xD0) of a KeyboardEvent.code name such as "KeyA" or "ArrowUp", or 0 for a
// key the game's keyboard does not have.
int keycodefromname(const char* name);
