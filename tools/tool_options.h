// --help and --version for the small tools, and an error for any other option, so that
// a mistyped option never becomes a file name.
#pragma once

#include <getopt.h>

#include <cstdio>

#ifndef STATION_VERSION
#error "STATION_VERSION comes from the project's version"
#endif

// Reads the options before the operands. -1: go on with the operands from argv[optind];
// otherwise the status to exit with (0 after --help or --version, 2 after a wrong option).
inline int tool_options(int argc, char** argv, const char* name, const char* usage) {
    static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    int c;
    // "+": the first operand ends the options, as the tools' operands come in order.
    while ((c = getopt_long(argc, argv, "+hV", kLong, nullptr)) != -1) {
        switch (c) {
            case 'h':
                std::fputs(usage, stdout);
                return 0;
            case 'V':
                std::printf("%s %s\n", name, STATION_VERSION);
                return 0;
            default:
                std::fprintf(stderr, "Try '%s --help'.\n", name);
                return 2;
        }
    }
    return -1;
}
