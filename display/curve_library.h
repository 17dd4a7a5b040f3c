// The curve library in memory: the program's ten named enhancement curves, and their
// file (display/curve_codec.h) as skyvue and tintset open and write it.
// A short file is read as far as it goes: what it does not cover keeps its value in memory.
#pragma once

#include <cstdint>
#include <string>

#include "display/curve_codec.h"

// The program's one library (skyvue's curve file, tintset's palette set).
extern CurveLibrary curve_library;

// The name tintset gives every slot of a library started without a file.
constexpr const char* kUnusedCurveName = "----N/A-----";

// skyvue: opens `path` for update ("r+b"), never creates it. 0 loaded; -1 after the error
// pop-up "Curve File Not Found" or "Invalid curve file" (the library is then untouched).
int load_curve_library(const std::string& path);
// skyvue: overwrites the first 7814 bytes of the existing file in place. 0 written; -1 after
// the pop-up "Curve File Not Found" (nothing written).
int save_curve_library(const std::string& path);

// tintset: reads `path` ("rb"). 0 loaded; -1 when it cannot be opened or its magic is wrong
// (the library is then untouched); the caller reports "Invalid curve set".
int load_curve_set(const std::string& path);
// tintset: creates or truncates `path` ("wb") and writes the whole library. 0 written; -1 when
// the file cannot be created or a write fails (the library in memory is unchanged, and a
// file that was created but not written whole is removed).
int save_curve_set(const std::string& path);

// Ten "----N/A-----" names and ten all-black curves.
void clear_curve_library();

// A name as text: the bytes up to the first NUL (at most 12).
std::string curve_name(int slot);
// Stores up to 12 characters of `name` in slot `slot`, NUL-terminated.
void set_curve_name(int slot, const std::string& name);
