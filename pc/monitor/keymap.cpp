// Host keys to BIOS key words (scan code << 8 | character).
//
// Printable characters come from the host's text input, so the user's keyboard layout,
// Shift and Caps Lock apply as they do everywhere else on the desktop; their scan code is
// that of the US key carrying the character. Every other key, and keys held with Ctrl or
// Alt, are translated here from the physical key.
#include <SDL.h>

#include "monitor_internal.h"

namespace pc {
namespace {

struct Special {
    SDL_Scancode key;
    uint16_t plain, shift, ctrl, alt;
};

// Set-1 scan codes with the characters of the AT BIOS.
constexpr Special kSpecials[] = {
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {SDL_SCANCODE_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {SDL_SCANCODE_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {SDL_SCANCODE_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {SDL_SCANCODE_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {SDL_SCANCODE_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {SDL_SCANCODE_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {SDL_SCANCODE_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {SDL_SCANCODE_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {SDL_SCANCODE_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {SDL_SCANCODE_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
    // The keypad's own minus, plus, star and slash differ from the main keyboard's.
    {SDL_SCANCODE_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDL_SCANCODE_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {SDL_SCANCODE_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDL_SCANCODE_KP_DIVIDE, 0x352F, 0x352F, 0x9500, 0xA400},
};

// The keypad's number keys: with Num Lock digits, without it the cursor keys.
struct Keypad {
    SDL_Scancode key;
    uint16_t digit, cursor;
};
constexpr Keypad kKeypad[] = {
    {SDL_SCANCODE_KP_7, 0x4737, 0x4700},      {SDL_SCANCODE_KP_8, 0x4838, 0x4800},
    {SDL_SCANCODE_KP_9, 0x4939, 0x4900},      {SDL_SCANCODE_KP_4, 0x4B34, 0x4B00},
    {SDL_SCANCODE_KP_5, 0x4C35, 0x4C00},      {SDL_SCANCODE_KP_6, 0x4D36, 0x4D00},
    {SDL_SCANCODE_KP_1, 0x4F31, 0x4F00},      {SDL_SCANCODE_KP_2, 0x5032, 0x5000},
    {SDL_SCANCODE_KP_3, 0x5133, 0x5100},      {SDL_SCANCODE_KP_0, 0x5230, 0x5200},
    {SDL_SCANCODE_KP_PERIOD, 0x532E, 0x5300},
};

// US key positions: scan code, unshifted and shifted character.
struct UsKey {
    SDL_Scancode key;
    uint8_t scan;
    char plain, shifted;
};
constexpr UsKey kUs[] = {
    {SDL_SCANCODE_1, 0x02, '1', '!'},           {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},           {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},           {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},           {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},           {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},       {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},           {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'},           {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'},           {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'},           {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'},           {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},           {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'},           {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'},           {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'},           {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},           {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'}, {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},  {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X'},           {SDL_SCANCODE_C, 0x2E, 'c', 'C'},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V'},           {SDL_SCANCODE_B, 0x30, 'b', 'B'},
    {SDL_SCANCODE_N, 0x31, 'n', 'N'},           {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},       {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},       {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
};

// Latin-1 letters that code page 437 has, for text typed on other layouts.
struct Latin {
    uint16_t unicode;
    uint8_t cp437;
};
constexpr Latin kLatin[] = {
    {0xC7, 0x80}, {0xFC, 0x81}, {0xE9, 0x82}, {0xE2, 0x83}, {0xE4, 0x84}, {0xE0, 0x85},
    {0xE5, 0x86}, {0xE7, 0x87}, {0xEA, 0x88}, {0xEB, 0x89}, {0xE8, 0x8A}, {0xEF, 0x8B},
    {0xEE, 0x8C}, {0xEC, 0x8D}, {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC9, 0x90}, {0xE6, 0x91},
    {0xC6, 0x92}, {0xF4, 0x93}, {0xF6, 0x94}, {0xF2, 0x95}, {0xFB, 0x96}, {0xF9, 0x97},
    {0xFF, 0x98}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xA3, 0x9C}, {0xE1, 0xA0}, {0xED, 0xA1},
    {0xF3, 0xA2}, {0xFA, 0xA3}, {0xF1, 0xA4}, {0xD1, 0xA5}, {0xDF, 0xE1}, {0xB0, 0xF8},
    {0xA7, 0x15}, {0xB5, 0xE6},
};

}  // namespace

int key_word_for_key(int scancode, int mods) {
    const auto key = static_cast<SDL_Scancode>(scancode);
    const bool shift = mods & KMOD_SHIFT, ctrl = mods & KMOD_CTRL, alt = mods & KMOD_ALT;
    if (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER)) return kFullScreenKey;
    for (const Special& s : kSpecials) {
        if (s.key != key) continue;
        return alt ? s.alt : ctrl ? s.ctrl : shift ? s.shift : s.plain;
    }
    for (const Keypad& k : kKeypad) {
        if (k.key != key) continue;
        // Shift reverses Num Lock, as on the PC.
        bool digits = ((mods & KMOD_NUM) != 0) != shift;
        return digits ? k.digit : k.cursor;
    }
    if (!ctrl && !alt) return 0;  // ordinary typing arrives as text
    for (const UsKey& u : kUs) {
        if (u.key != key) continue;
        if (alt) return u.scan << 8;
        if (u.plain >= 'a' && u.plain <= 'z') return u.scan << 8 | (u.plain - 'a' + 1);
        return 0;  // Ctrl with a digit or punctuation gives nothing the programs read
    }
    return 0;
}

int key_word_for_text(uint32_t codepoint) {
    if (codepoint >= 0x20 && codepoint < 0x7F) {
        for (const UsKey& u : kUs) {
            if (u.plain == static_cast<char>(codepoint) ||
                u.shifted == static_cast<char>(codepoint)) {
                return u.scan << 8 | codepoint;
            }
        }
        return static_cast<int>(codepoint);
    }
    for (const Latin& l : kLatin) {
        if (l.unicode == codepoint) return l.cp437;
    }
    return 0;
}

}  // namespace pc
