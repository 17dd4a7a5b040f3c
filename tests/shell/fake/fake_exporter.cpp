// Stands in for an exporter: writes the arguments it got to exporter_args.txt, one a
// line, and ends with the status named in exporter_status.txt (0 when there is none).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (FILE* out = std::fopen("exporter_args.txt", "w")) {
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
