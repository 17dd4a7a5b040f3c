// Stands in for an exporter: writes the name it was started under and the arguments it
// got to exporter_args.txt, one a line, and ends with the status named in
// exporter_status.txt (0 when there is none).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (FILE* out = std::fopen("exporter_args.txt", "w")) {
        char exe[4096] = {};
        if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) {
            const char* slash = std::strrchr(exe, '/');
            std::fprintf(out, "%s\n", slash ? slash + 1 : exe);
        }
        for (int i = 0; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
        std::fclose(out);
    }
    int status = 0;
    if (FILE* in = std::fopen("exporter_status.txt", "r")) {
        if (std::fscanf(in, "%d", &status) != 1) status = 0;
        std::fclose(in);
    }
    return status;
}
