// Pieces of the monitor shared by its own files and the screenshot tool.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Writes 8-bit RGB rows as a PNG. False with `error` set on failure.
bool write_png(const std::string& path, const uint8_t* rgb, int width, int height,
               std::string& error);

// The SDL2 window: opened by monitor_start, redrawn on its own thread.
bool window_start(std::string& error);
void window_stop(uint64_t deadline_ns);
void window_beep();

// The window is a part of its own (pc_window, with SDL), linked only into the programs
// that show one; it installs itself. Without it a program runs headless.
struct WindowPart {
    bool (*start)(std::string& error);
    void (*stop)(uint64_t deadline_ns);
    void (*beep)();
};
void install_window_part(const WindowPart* part);
const WindowPart* window_part();  // null when the program has no window

struct CardStatus;
// The window's title from what the cards hear (null: the program has no cards), e.g.
// "Station: pass.wav 2:05/11:40, squelch open, 0 samples lost".
std::string window_title(const CardStatus* cards);

// Host key (SDL scancode and modifier state) to a BIOS key word; 0 when the key gives
// nothing or its character arrives as text input; kFullScreenKey for Alt-Enter.
constexpr int kFullScreenKey = -1;
int key_word_for_key(int scancode, int mods);
// A typed character (Unicode) to a BIOS key word; 0 when code page 437 has no such letter.
int key_word_for_text(uint32_t codepoint);

}  // namespace pc
