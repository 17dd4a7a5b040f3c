/* Started by the exec tests: exit_child STATUS [NAME VALUE] exits with STATUS, or with
   99 when the environment's NAME is not VALUE ("-" standing for unset). */
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc > 3) {
        const char* v = getenv(argv[2]);
        if (strcmp(argv[3], "-") == 0 ? v != NULL : (v == NULL || strcmp(v, argv[3]) != 0))
            return 99;
    }
    return argc > 1 ? atoi(argv[1]) : 0;
}
