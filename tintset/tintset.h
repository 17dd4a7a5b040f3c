// The palette-set program: loads and saves curve libraries, imports text palettes into a
// slot and exports a slot as a text palette, on a full text screen driven by F1..F5.
#pragma once

#include <string>

// The current palette-set file name as the filename line shows it (a typed one at most
// 64 characters, a picked one or the command line's at most 78).
extern std::string set_name;

// The process's current directory (a Linux path); empty when it cannot be told.
std::string current_directory();
// `name` relative to the directory `here` when it lies in it, whether written as the DOS
// layer names it ("C:\\dir\\SET.DAT") or as Linux does ("/dir/SET.DAT"); else `name`.
std::string name_in_current_directory(const std::string& name, const std::string& here);

// Reads the text palette `path` into curve `slot` and asks for the slot's name.
// 0 done; -1 after the pop-up "Invalid curve filename" (the slot is unchanged).
int read_palette_text(const std::string& path, int slot);
// Asks for a file name and writes curve `slot` there as a text palette.
void write_palette_text(int slot);
void show_set_name();
void show_curve_names();

int tintset_main(int argc, char** argv);
