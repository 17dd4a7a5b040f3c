/* Started by the exec tests: prints its arguments and an inherited setting, and exits
   with the status given as its first argument. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) printf("[%s]", argv[i]);
    const char* screen = getenv("STATION_SCREEN");
    const char* display = getenv("STATION_DISPLAY");
    printf(" screen=%s display=%s\n", screen ? screen : "-", display ? display : "-");
    return argc > 1 ? atoi(argv[1]) : 0;
}
