#include "depix.h"
#include "pc/pc.h"

namespace {

FILE* open_dos(const char* name, const char* mode) {
    return dos_fopen(name, mode);
}

int program_main(int argc, char** argv) {
    const depix::DepixIo io{open_dos, dos_puts};
    return depix::depix_run(argc, argv, io);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
