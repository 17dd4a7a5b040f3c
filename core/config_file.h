// skyvue.cfg on disk: loading at start-up and the read-modify-write cycle of every editor.
//
// The file is the authority: an editor re-reads the whole record into station_config(),
// edits it there and writes the whole record back at the start of the file. When the
// file cannot be opened or written, the station keeps working on the record in memory
// and says so once in an error pop-up; nothing else changes.
#pragma once

#include <cstdio>

inline constexpr const char* kConfigFileName = "skyvue.cfg";

// Start-up: reads skyvue.cfg, or (with the pop-up "Config file not found --- USING
// DEFAULTS" under the cursor placed at row 10, column 20) creates it from the defaults
// after the naming rule. Then derives the video setup. Returns 0 when the file was read,
// 1 when the defaults were used.
int load_station_config();

// Opens skyvue.cfg for update and reads the record into station_config (a short file
// overwrites only the leading part). Returns the open file, or null after a pop-up; the
// caller edits station_config() either way.
FILE* begin_config_edit();

// Ends the cycle: with `keep`, writes the whole record at the start of the file; closes
// the file on every path. A null file does nothing. Returns 0, or -1 after a pop-up when
// the record could not be written completely.
int end_config_edit(FILE* file, bool keep);

// The error pop-up for a file that could not be written, shared by the paths above.
void report_config_unsaved(const char* what);
