/*
 * Runs tintset_main under pc::run and exits with what that returns.
 */
#include "pc/machine.h"
#include "tintset/tintset.h"

int main(int argc, char** argv) { return pc::run(argc, argv, tintset_main); }
