// The palette-set program: loads and saves curve libraries, imports text palettes into a
// slot and exports a slot as a text palette, on a full text screen driven by F1..F5.
#pragma once

#include <string>

// The current palette-set file name (at most 64 characters).
extern std::string set_name;

// Reads the text palette `path` into curve `slot` and asks for the slot's name.
// 0 done; -1 after the pop-up "Invalid curve filename" (the slot is unchanged).
int read_palette_text(const std::string& path, int slot);
// Asks for a file name and writes curve `slot` there as a text palette.
void write_palette_text(int slot);
void show_set_name();
void show_curve_names();

int tintset_main(int argc, char** argv);
