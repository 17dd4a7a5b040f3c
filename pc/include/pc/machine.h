// Starting and stopping the emulated PC around a program.
//
// Every program's main is:
//     int main(int argc, char** argv) { return pc::run(argc, argv, program_main); }
// run() reads the STATION_* settings, maps the screen state, starts the clock, the
// adaptors and the monitor (window or headless), calls program_main, and shuts the
// machine down. A setting that is wrong ends the run before program_main with one line
// on standard error naming the setting, and status 2.
#pragma once

#include <string>
#include <vector>

namespace pc {

using ProgramMain = int (*)(int argc, char** argv);

int run(int argc, char** argv, ProgramMain program_main);

// Ends the program now, as if powered off: open stdio streams are flushed and closed
// so every line already written stays in its file. Used for the key-script ending
// (status 3) and for a closed window.
[[noreturn]] void power_off(int status);

// Directory of the running program (for finding tintset.scr, the exporters, fonts).
std::string program_directory();

// For unit tests that use the platform without a program: boots the machine with the
// current environment (or the given overrides, "NAME=value" entries) once per process.
void boot_for_tests();
void boot_for_tests(const std::vector<std::string>& overrides);

}  // namespace pc
