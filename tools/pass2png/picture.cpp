#include "picture.h"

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
    // The curve library's file: "APT\0", ten curves of 768 bytes, ten 13-byte names.
    constexpr long kBytes = 4 + 10 * 768 + 10 * 13;
    FILE* f = std::fopen(library.c_str(), "rb");
    if (!f) {
        error = "cannot open the curve library " + library;
        return false;
    }
    std::vector<uint8_t> d(kBytes);
    const size_t got = std::fread(d.data(), 1, d.size(), f);
    std::fclose(f);
    if (got != d.size() || d[0] != 'A' || d[1] != 'P' || d[2] != 'T' || d[3] != 0) {
        error = library + " is not a curve library";
        return false;
    }
    auto slot_name = [&](int k) {
        std::string n;
        for (int i = 0; i < 12 && d[size_t(7684 + 13 * k + i)]; ++i) n += char(d[size_t(7684 + 13 * k + i)]);
        return n;
    };
    auto trimmed_lower = [](std::string n) {
        while (!n.empty() && n.back() == ' ') n.pop_back();
        for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return n;
    };
    int slot = -1;
    if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        const int n = std::atoi(which.c_str());
        if (n >= 1 && n <= 10) slot = n - 1;
    } else {
        for (int k = 0; k < 10 && slot < 0; ++k)
            if (trimmed_lower(slot_name(k)) == trimmed_lower(which)) slot = k;
    }
    if (slot < 0) {
        error = "no curve \"" + which + "\" in " + library + " (curves:";
        for (int k = 0; k < 10; ++k) error += (k ? ", " : " ") + std::to_string(k + 1) + " " + slot_name(k);
        error += ")";
        return false;
    }
    std::copy(d.begin() + 4 + 768 * slot, d.begin() + 4 + 768 * (slot + 1), curve.begin());
    name = slot_name(slot);
    return true;
}

}  // namespace pass2png
