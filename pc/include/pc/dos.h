// DOS services (INT 21h) the programs use.
//
// File names are DOS names on the Linux file system: backslash is a separator, a drive
// letter maps to the root, and every component is matched case-blind, also when
// creating (rewriting SAT.HST replaces an existing sat.hst). A file opened in text mode
// ("w", "r", "a" without "b") writes each "\n" as CR LF and reads CR LF as "\n".
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The Linux path a DOS name stands for: an existing entry matched case-blind, or, for a
// name that does not exist, the path it would be created at.
std::string dos_resolve(const std::string& dos_name);

// fopen through the DOS name rules; the stream is used with the ordinary stdio calls
// (fread, fwrite, fseek, setvbuf, fclose). Null on failure, and for a directory in
// every mode, as DOS's open refuses one.
FILE* dos_fopen(const std::string& dos_name, const char* mode);

// Find-first: the name (as stored) of the first entry matching a DOS pattern with * and ?
// ("*.PAL", "C:\\DATA\\*.*"). Empty when nothing matches.
struct DosFindResult {
    bool found = false;
    std::string name;       // file name only, as on disk
    bool directory = false;
    uint32_t size = 0;
};
DosFindResult dos_find_first(const std::string& pattern);
// Every match of a pattern (the file picker lists a directory with it).
std::vector<DosFindResult> dos_find_all(const std::string& pattern);

// Date and time of last writing of an open file, DOS packed form:
// date = (year - 1980) << 9 | month << 5 | day; time = hour << 11 | minute << 5 | second / 2.
bool dos_file_time(FILE* f, uint16_t& date, uint16_t& time);

// Time of day and date from the emulated clock (STATION_CLOCK sets the start).
void dos_get_time(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
void dos_get_date(uint16_t& year, uint8_t& month, uint8_t& day);

// Load and execute: no shell, no PATH search. The program is looked for in the current
// directory, then in the directory of the running program; "lzwout.exe" finds "lzwout".
// argv[0] is passed as given. Returns the exit status, or -1 when it cannot be started.
// The child inherits STATION_SCREEN and so sees the screen as it is.
int dos_exec(const std::string& program, const std::vector<std::string>& argv);

// Console output: to the emulated screen (teletype) and, byte for byte, to the real
// standard output. Character 7 sounds the bell. A program started by dos_exec (its
// environment has STATION_CHILD set) writes to the real standard output only: the screen
// it shares is its parent's.
void dos_putc(char c);
void dos_puts(const char* s);  // no newline added
int dos_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Direct console input without waiting (INT 21h AH=06h DL=FFh): -1 when no key is
// waiting; an extended key yields 0 and then its scan code on the next call.
int dos_direct_input();
void dos_bell();
