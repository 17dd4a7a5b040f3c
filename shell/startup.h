// skyvue's start-up and main menu window, and the screen it gives back at the end.
#pragma once

#include "kit/kit.h"

// What the screen looked like before the program started.
struct StartupScreen {
    kit::ScreenCopy screen;
    int cursor_row = 0, cursor_col = 0;
    bool cursor_shown = true;
};

// Saves the screen, checks for a VGA (mode 0x12 must take), prepares the blue text
// screen and loads the configuration. Returns 0, or 1 after "Must have VGA adaptor" was
// printed (no file touched).
int station_startup(StartupScreen& saved);

// The main menu window with its four lines; stays open until the program ends.
void open_main_menu();

// Closes every window and puts back the screen and cursor of the start.
void restore_startup_screen(const StartupScreen& saved);
