#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "depix.h"
#include "pc/pc.h"

namespace {

FILE* open_dos(const char* name, const char* mode) {
    return dos_fopen(name, mode);
}

// Only a plain file goes: a device or a link named as the output was not made here.
void remove_dos(const char* name) {
    const std::string path = dos_resolve(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

int program_main(int argc, char** argv) {
    const depix::DepixIo io{open_dos, dos_puts, remove_dos};
    return depix::depix_run(argc, argv, io);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
