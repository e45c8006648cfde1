// The desktop key table against the PC keyboard's translation table: USB keyboard usages
// (which SDL's scan codes follow) to set-1 scan codes, with 0x80 for the 0xE0-prefixed keys.
// Every key is listed once; no two keys share a code, except the UK # key that stands where
// the US backslash does.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <set>

#include "shell/sdl/keymap.h"

namespace {

// Checks keycodefromscancode in both directions against a hand-written table. The first test looks
// up each row and collects the usages it has seen, then sweeps the whole scan code range and
// expects 0 wherever no row was listed. The second test repeats a small selection through SDL's
// named constants, so the raw usage numbers in the table are also held against SDL's own
// numbering.
struct Key {
    int usage;  // USB keyboard page usage, or an SDL scan code for the consumer keys
    // Never 0 in the table, because 0 is the answer for an unmapped key. The high bit keeps twins
    // apart: Keypad 8 is 0x48, and Up is 0x48 + 0x80 = 0xC8.
    int code;
    // Used only in failure messages.
    const char* name;
};

// A key added to the mapping needs a row here too, or the sweep for unmapped codes fails on it.
// Rows up to 0xE7 use the raw usage number, which equals the SDL scan code; the media, browser and
// sleep keys go by SDL's names because their scan codes lie outside that numbering.
constexpr Key keys[] = {
    {0x04, 0x1E, "A"}, {0x05, 0x30, "B"}, {0x06, 0x2E, "C"}, {0x07, 0x20, "D"},
    {0x08, 0x12, "E"}, {0x09, 0x21, "F"}, {0x0A, 0x22, "G"}, {0x0B, 0x23, "H"},
    {0x0C, 0x17, "I"}, {0x0D, 0x24, "J"}, {0x0E, 0x25, "K"}, {0x0F, 0x26, "L"},
    {0x10, 0x32, "M"}, {0x11, 0x31, "N"}, {0x12, 0x18, "O"}, {0x13, 0x19, "P"},
    {0x14, 0x10, "Q"}, {0x15, 0x13, "R"}, {0x16, 0x1F, "S"}, {0x17, 0x14, "T"},
    {0x18, 0x16, "U"}, {0x19, 0x2F, "V"}, {0x1A, 0x11, "W"}, {0x1B, 0x2D, "X"},
    {0x1C, 0x15, "Y"}, {0x1D, 0x2C, "Z"},
    {0x1E, 0x02, "1"}, {0x1F, 0x03, "2"}, {0x20, 0x04, "3"}, {0x21, 0x05, "4"},
    {0x22, 0x06, "5"}, {0x23, 0x07, "6"}, {0x24, 0x08, "7"}, {0x25, 0x09, "8"},
    {0x26, 0x0A, "9"}, {0x27, 0x0B, "0"},
    {0x28, 0x1C, "Enter"}, {0x29, 0x01, "Esc"}, {0x2A, 0x0E, "Backspace"}, {0x2B, 0x0F, "Tab"},
    {0x2C, 0x39, "Space"}, {0x2D, 0x0C, "-"}, {0x2E, 0x0D, "="}, {0x2F, 0x1A, "["},
    {0x30, 0x1B, "]"}, {0x31, 0x2B, "\\"}, {0x32, 0x2B, "Non-US #"}, {0x33, 0x27, ";"}, {0x34, 0x28, "'"},
    {0x35, 0x29, "`"}, {0x36, 0x33, ","}, {0x37, 0x34, "."}, {0x38, 0x35, "/"},
    {0x39, 0x3A, "Caps Lock"},
    {0x3A, 0x3B, "F1"}, {0x3B, 0x3C, "F2"}, {0x3C, 0x3D, "F3"}, {0x3D, 0x3E, "F4"},
    {0x3E, 0x3F, "F5"}, {0x3F, 0x40, "F6"}, {0x40, 0x41, "F7"}, {0x41, 0x42, "F8"},
    {0x42, 0x43, "F9"}, {0x43, 0x44, "F10"}, {0x44, 0x57, "F11"}, {0x45, 0x58, "F12"},
    {0x46, 0xB7, "Print Screen"}, {0x47, 0x46, "Scroll Lock"}, {0x48, 0xC5, "Pause"},
    {0x49, 0xD2, "Insert"}, {0x4A, 0xC7, "Home"}, {0x4B, 0xC9, "Page Up"},
    {0x4C, 0xD3, "Delete"}, {0x4D, 0xCF, "End"}, {0x4E, 0xD1, "Page Down"},
    {0x4F, 0xCD, "Right"}, {0x50, 0xCB, "Left"}, {0x51, 0xD0, "Down"}, {0x52, 0xC8, "Up"},
    {0x53, 0x45, "Num Lock"}, {0x54, 0xB5, "Keypad /"}, {0x55, 0x37, "Keypad *"},
    {0x56, 0x4A, "Keypad -"}, {0x57, 0x4E, "Keypad +"}, {0x58, 0x9C, "Keypad Enter"},
    {0x59, 0x4F, "Keypad 1"}, {0x5A, 0x50, "Keypad 2"}, {0x5B, 0x51, "Keypad 3"},
    {0x5C, 0x4B, "Keypad 4"}, {0x5D, 0x4C, "Keypad 5"}, {0x5E, 0x4D, "Keypad 6"},
    {0x5F, 0x47, "Keypad 7"}, {0x60, 0x48, "Keypad 8"}, {0x61, 0x49, "Keypad 9"},
    {0x62, 0x52, "Keypad 0"}, {0x63, 0x53, "Keypad ."},
    {0x64, 0x56, "Non-US \\"}, {0x65, 0xDD, "Application"}, {0x66, 0xDE, "Power"},
    {0x67, 0x59, "Keypad ="},
    {0x68, 0x64, "F13"}, {0x69, 0x65, "F14"}, {0x6A, 0x66, "F15"}, {0x6B, 0x67, "F16"},
    {0x6C, 0x68, "F17"}, {0x6D, 0x69, "F18"}, {0x6E, 0x6A, "F19"}, {0x6F, 0x6B, "F20"},
    {0x70, 0x6C, "F21"}, {0x71, 0x6D, "F22"}, {0x72, 0x6E, "F23"}, {0x73, 0x76, "F24"},
    {0x80, 0xB0, "Volume Up"}, {0x81, 0xAE, "Volume Down"}, {0x85, 0x7E, "Keypad ,"},
    {0x87, 0x73, "Ro"}, {0x88, 0x70, "Katakana/Hiragana"}, {0x89, 0x7D, "Yen"},
    {0x8A, 0x79, "Henkan"}, {0x8B, 0x7B, "Muhenkan"}, {0x8C, 0x5C, "PC-98 Keypad ,"},
    {0x92, 0x78, "Katakana"}, {0x93, 0x77, "Hiragana"}, {0x9A, 0x54, "SysRq"},
    {0xE0, 0x1D, "Left Ctrl"}, {0xE1, 0x2A, "Left Shift"}, {0xE2, 0x38, "Left Alt"},
    {0xE3, 0xDB, "Left Windows"}, {0xE4, 0x9D, "Right Ctrl"}, {0xE5, 0x36, "Right Shift"},
    {0xE6, 0xB8, "Right Alt"}, {0xE7, 0xDC, "Right Windows"},
    {SDL_SCANCODE_AUDIONEXT, 0x99, "Next Track"}, {SDL_SCANCODE_AUDIOPREV, 0x90, "Previous Track"},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4, "Stop"}, {SDL_SCANCODE_AUDIOPLAY, 0xA2, "Play/Pause"},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0, "Mute"}, {SDL_SCANCODE_MEDIASELECT, 0xED, "Media Select"},
    {SDL_SCANCODE_MAIL, 0xEC, "Mail"}, {SDL_SCANCODE_CALCULATOR, 0xA1, "Calculator"},
    {SDL_SCANCODE_COMPUTER, 0xEB, "My Computer"}, {SDL_SCANCODE_AC_SEARCH, 0xE5, "Web Search"},
    {SDL_SCANCODE_AC_HOME, 0xB2, "Web Home"}, {SDL_SCANCODE_AC_BACK, 0xEA, "Web Back"},
    {SDL_SCANCODE_AC_FORWARD, 0xE9, "Web Forward"}, {SDL_SCANCODE_AC_STOP, 0xE8, "Web Stop"},
    {SDL_SCANCODE_AC_REFRESH, 0xE7, "Web Refresh"},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6, "Web Favorites"}, {SDL_SCANCODE_SLEEP, 0xDF, "Sleep"},
};

TEST(KeyMap, EveryKeyHasItsSetOneCode) {
    std::set<int> usages, codes;
    // The checks don't stop the test, so one run reports every wrong row.
    for (const Key& k : keys) {
        EXPECT_EQ(keycodefromscancode(k.usage), k.code) << k.name;
        // The insert also fills the set that the sweep below uses to skip listed keys, so it has
        // to happen for each row.
        EXPECT_TRUE(usages.insert(k.usage).second) << "listed twice: " << k.name;
        // The insert runs before the exception is considered. Usage 0x31 puts 0x2B in the set,
        // then 0x32 fails to insert the same code and passes by its usage. With those two rows
        // swapped, the backslash would be reported instead.
        EXPECT_TRUE(codes.insert(k.code).second || k.usage == 0x32) << "code shared: " << k.name;
    }
    // Nothing else is mapped: every other scan code gives 0, as do codes out of range.
    for (int s = -1; s <= SDL_NUM_SCANCODES; s++) {
        // The bounds -1 and SDL_NUM_SCANCODES lie just outside SDL's range and are never listed,
        // so both reach the check. Inside it, 0x74 is an example: it falls in the gap between F24
        // (0x73) and Volume Up (0x80) and must give 0.
        if (usages.count(s)) continue;
        EXPECT_EQ(keycodefromscancode(s), 0) << "scan code " << s;
    }
    // Far past the end as well, where a lookup that guarded only the neighbouring value would
    // still go astray.
    EXPECT_EQ(keycodefromscancode(100000), 0);
}

TEST(KeyMap, TheGamesKeys) {
    // The flight keys the game reads, through SDL's own names for them.
    const struct {
        SDL_Scancode scancode;
        // The same set-1 codes as in the table above, so a changed code must be edited in both
        // places.
        int code;
    } game[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_5, 0x06},
                {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_UP, 0xC8},
                {SDL_SCANCODE_DOWN, 0xD0},   {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_0, 0x52},
                {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
                {SDL_SCANCODE_KP_5, 0x4C},   {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_LSHIFT, 0x2A},
                {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_PAGEUP, 0xC9},
                {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_F12, 0x58}};
    // The message shows the expected code in decimal: Left, 0xCB, appears as 203.
    for (const auto& k : game) EXPECT_EQ(keycodefromscancode(k.scancode), k.code) << k.code;
}

}  // namespace
