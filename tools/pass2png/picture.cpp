#include "picture.h"

#include "display/curve_codec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pass2png {
Picture crop_columns(const Picture& in, int first, int count) {
    Picture p;
    p.width = count;
    p.height = in.height;
    p.channels = in.channels;
    for (int y = 0; y < in.height; ++y) {
        const auto row = in.pixels.begin() + (long(y) * in.width + first) * in.channels;
        p.pixels.insert(p.pixels.end(), row, row + long(count) * in.channels);
    }
    return p;
}

void turn_half(Picture& p) {
    const size_t n = p.pixels.size() / size_t(p.channels);
    for (size_t i = 0; i < n / 2; ++i)
        for (int c = 0; c < p.channels; ++c)
            std::swap(p.pixels[i * p.channels + c], p.pixels[(n - 1 - i) * p.channels + c]);
}

bool curve_is_grey(const Curve& c) {
    for (int i = 0; i < 256; ++i)
        if (c[3 * i] != c[3 * i + 1] || c[3 * i] != c[3 * i + 2]) return false;
    return true;
}

Picture apply_curve(const Picture& grey, const Curve& c) {
    Picture p = grey;
    if (curve_is_grey(c)) {
        for (uint8_t& v : p.pixels) v = c[3 * v];
        return p;
    }
    p.channels = 3;
    p.pixels.clear();
    p.pixels.reserve(grey.pixels.size() * 3);
    for (uint8_t v : grey.pixels) p.pixels.insert(p.pixels.end(), &c[3 * v], &c[3 * v] + 3);
    return p;
}

bool load_curve(const std::string& library, const std::string& which, Curve& curve,
                std::string& name, std::string& error) {
    FILE* f = std::fopen(library.c_str(), "rb");
    if (!f) {
        error = "cannot open the curve library " + library;
        return false;
    }
    std::vector<uint8_t> d(kCurveLibraryFileBytes);
    const size_t got = std::fread(d.data(), 1, d.size(), f);
    std::fclose(f);
    CurveLibrary lib{};
    if (decode_curve_library(d.data(), got, lib) != CurveFile::whole) {
        error = library + " is not a curve library";
        return false;
    }
    auto trimmed_lower = [](std::string n) {
        while (!n.empty() && n.back() == ' ') n.pop_back();
        for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return n;
    };
    int slot = -1;
    if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        const int n = std::atoi(which.c_str());
        if (n >= 1 && n <= kCurveCount) slot = n - 1;
    } else {
        for (int k = 0; k < kCurveCount && slot < 0; ++k)
            if (trimmed_lower(curve_slot_name(lib, k)) == trimmed_lower(which)) slot = k;
    }
    if (slot < 0) {
        error = "no curve \"" + which + "\" in " + library + " (curves:";
        for (int k = 0; k < kCurveCount; ++k)
            error += (k ? ", " : " ") + std::to_string(k + 1) + " " + curve_slot_name(lib, k);
        error += ")";
        return false;
    }
    std::copy(lib.curves[slot].rgb, lib.curves[slot].rgb + kCurveBytes, curve.begin());
    name = curve_slot_name(lib, slot);
    return true;
}

}  // namespace pass2png
