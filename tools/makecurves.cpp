// Writes the curve library a new station starts with: ten enhancement curves for APT
// pictures, grey ones for the visible channel and coloured ones for the infrared.
// Usage: makecurves PATH
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/curve_library.h"
#include "tool_options.h"

namespace {

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void grey(int slot, const char* name, double (*f)(double)) {
    for (int i = 0; i < kCurveEntries; ++i) {
        const uint8_t v = clamp8(255.0 * f(i / 255.0));
        for (int c = 0; c < 3; ++c) curve_library.curves[slot].rgb[3 * i + c] = v;
    }
    set_curve_name(slot, name);
}

// A colour curve through (level, r, g, b) stops, linear between them.
struct Stop {
    int level;
    double r, g, b;
};
template <size_t N>
void coloured(int slot, const char* name, const Stop (&stops)[N]) {
    for (int i = 0; i < kCurveEntries; ++i) {
        size_t k = 0;
        while (k + 2 < N && i > stops[k + 1].level) ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        const double t =
            b.level == a.level ? 0.0 : std::clamp((i - a.level) / double(b.level - a.level), 0.0, 1.0);
        uint8_t* e = &curve_library.curves[slot].rgb[3 * i];
        e[0] = clamp8(a.r + t * (b.r - a.r));
        e[1] = clamp8(a.g + t * (b.g - a.g));
        e[2] = clamp8(a.b + t * (b.b - a.b));
    }
    set_curve_name(slot, name);
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: makecurves PATH   (writes the starting curve library)\n";
    if (int status = tool_options(argc, argv, "makecurves", kUsage); status >= 0) return status;
    argc -= optind - 1;
    argv += optind - 1;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    clear_curve_library();
    grey(0, "Linear", [](double x) { return x; });
    grey(1, "Inverse", [](double x) { return 1.0 - x; });
    grey(2, "Stretch", [](double x) { return (x - 0.15) / 0.70; });
    grey(3, "Brighten", [](double x) { return std::pow(x, 0.6); });
    grey(4, "Darken", [](double x) { return std::pow(x, 1.6); });
    grey(5, "S-Curve", [](double x) { return 0.5 - 0.5 * std::cos(M_PI * x); });
    // Infrared: warm (dark) ground in browns and greens, cold (bright) cloud tops in white
    // through blue, the coldest in red.
    const Stop thermal[] = {{0, 0, 0, 0},       {60, 80, 40, 10},    {110, 40, 140, 40},
                            {150, 30, 90, 200}, {200, 200, 220, 255}, {235, 255, 255, 255},
                            {255, 255, 40, 40}};
    coloured(6, "Thermal", thermal);
    // Visible: dark sea blue, land green to tan, cloud white.
    const Stop sea_land[] = {{0, 0, 0, 40},     {50, 20, 50, 140},   {90, 40, 110, 50},
                             {140, 170, 150, 90}, {180, 220, 220, 220}, {255, 255, 255, 255}};
    coloured(7, "Sea-Land", sea_land);
    const Stop rainbow[] = {{0, 0, 0, 0},     {40, 80, 0, 160},  {80, 0, 0, 255},  {120, 0, 200, 200},
                            {160, 0, 220, 0}, {200, 255, 255, 0}, {230, 255, 120, 0}, {255, 255, 0, 0}};
    coloured(8, "Rainbow", rainbow);
    const Stop sepia[] = {{0, 0, 0, 0}, {128, 140, 100, 60}, {255, 255, 240, 210}};
    coloured(9, "Sepia", sepia);
    if (save_curve_set(argv[1]) != 0) {
        std::fprintf(stderr, "makecurves: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
