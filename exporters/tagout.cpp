/*
 * Passes the command line to pc::run, with run_tagout as the program.
 */
#include "pc/pc.h"
#include "programs.h"

namespace {
int program_main(int argc, char** argv) {
    return exporters::run_tagout(argc, argv);
}
}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
