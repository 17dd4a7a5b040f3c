// Text palette files (*.PAL): one colour table as a DOS text file, one level a line.
#pragma once

#include <cstdint>
#include <cstdio>

// Fills `curve` (256 entries of three bytes) from an open palette file. Every entry starts
// at 0; lines beginning with '*' are skipped; each other line gives up to four numbers
// (level, value 0, value 1, value 2) that keep their last values; a level outside 0..255
// ends the reading. Values keep their low 8 bits. Lines longer than 99 characters are
// taken in pieces of 99. Always succeeds once the file is open.
void parse_palette_text(FILE* in, uint8_t curve[768]);

// Writes the palette text of `curve` named `name`: the four heading lines, then one line a
// level, each value "%3d" and a tab, no line break after the last level. `out` is opened
// in text mode so the line breaks become CR LF. Returns false if a write failed.
bool write_palette_body(FILE* out, const char* name, const uint8_t curve[768]);
