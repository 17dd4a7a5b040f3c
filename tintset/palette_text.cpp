#include "tintset/palette_text.h"

#include <cctype>

namespace {

// One number of a palette line, as scanf's %d would take it: blanks and tabs (and the CR
// of a CR LF line read in binary mode) before it, an optional sign, then digits. The value
// wraps in 32 bits rather than overflowing; only its low 8 bits matter to an entry.
bool next_number(const char*& p, int32_t& value) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    uint32_t v = 0;
    while (isdigit(static_cast<unsigned char>(*q))) v = v * 10 + static_cast<uint32_t>(*q++ - '0');
    value = static_cast<int32_t>(negative ? 0u - v : v);
    p = q;
    return true;
}

}  // namespace

void parse_palette_text(FILE* in, uint8_t curve[768]) {
    for (int i = 0; i < 768; ++i) curve[i] = 0;
    int32_t numbers[4] = {0, 0, 0, 0};
    char line[100];
    while (fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == '*') continue;
        const char* p = line;
        for (int k = 0; k < 4; ++k) {
            if (!next_number(p, numbers[k])) break;
        }
        const int32_t level = numbers[0];
        if (level < 0 || level > 255) return;
        for (int c = 0; c < 3; ++c) curve[level * 3 + c] = static_cast<uint8_t>(numbers[c + 1]);
    }
}

bool write_palette_body(FILE* out, const char* name, const uint8_t curve[768]) {
    bool ok = fprintf(out, "** Palette  %s **\n*\nLEV\tRED\tBLU\tGRN\n*", name) >= 0;
    for (int i = 0; i < 256 && ok; ++i) {
        ok = fprintf(out, "\n%3d\t", i) >= 0;
        for (int c = 0; c < 3 && ok; ++c) ok = fprintf(out, "%3d\t", curve[i * 3 + c]) >= 0;
    }
    return ok;
}
