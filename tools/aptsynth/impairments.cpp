#include "aptsynth/impairments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace aptsynth {

bool take_impairments(std::string& text, Impairments& imp, std::string& error) {
    struct Key {
        const char* name;
        double* value;
        double lo, hi;
    };
    const Key keys[] = {{"tone", &imp.tone_hz, 1, 20000},  {"tonedb", &imp.tone_db, -60, 20},
                        {"clip", &imp.clip_db, 0, 40},     {"silence", &imp.silence_s, 0, 36000},
                        {"pad", &imp.pad_s, 0, 36000},     {"rise", &imp.rise_s, 0, 3600},
                        {"dip", &imp.dip_db, 0, 60},       {"dipat", &imp.dip_at_s, 0, 36000},
                        {"diplen", &imp.dip_s, 0.01, 3600}};
    std::string kept;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = item.find('=');
        const Key* key = nullptr;
        for (const Key& k : keys)
            if (eq != std::string::npos && item.compare(0, eq, k.name) == 0 &&
                std::string(k.name).size() == eq)
                key = &k;
        if (!key) {
            if (!item.empty()) kept += (kept.empty() ? "" : ",") + item;
            continue;
        }
        const std::string v = item.substr(eq + 1);
        char* stop = nullptr;
        const double x = std::strtod(v.c_str(), &stop);
        if (v.empty() || *stop || !(x >= key->lo && x <= key->hi)) {
            error = std::string(key->name) + "=" + v + " is not a number from " +
                    std::to_string(int(key->lo)) + " to " + std::to_string(int(key->hi));
            return false;
        }
        *key->value = x;
    }
    text = kept;
    return true;
}

std::vector<float> impaired_audio(const apt::SynthOptions& options, const Impairments& imp,
                                  int rate) {
    if (!imp.any()) return apt::synth_audio(options, rate);
    apt::SynthOptions clean = options;
    clean.noise = 0;
    std::vector<float> pass = apt::synth_audio(clean, rate);
    const double subcarrier = 0.7;  // the synthesiser's amplitude at white
    if (imp.rise_s > 0) {
        const size_t n = std::min(pass.size(), size_t(imp.rise_s * rate));
        for (size_t i = 0; i < n; ++i)
            pass[i] *= float(std::pow(10.0, -2.0 * (1.0 - double(i) / double(n))));
    }
    if (imp.dip_db > 0) {
        const double from = imp.dip_at_s * rate, len = imp.dip_s * rate;
        for (size_t i = size_t(from); i < pass.size() && double(i) < from + len; ++i) {
            const double x = (double(i) - from) / len;  // 0..1 over the dip
            pass[i] *= float(std::pow(10.0, -imp.dip_db * (1 - std::abs(2 * x - 1)) / 20));
        }
    }
    if (imp.tone_hz > 0) {
        const double a = subcarrier * std::pow(10.0, imp.tone_db / 20);
        const double w = 2 * M_PI * imp.tone_hz / rate;
        for (size_t i = 0; i < pass.size(); ++i) pass[i] += float(a * std::sin(w * double(i)));
    }
    const size_t pad = size_t(imp.pad_s * rate), silence = size_t(imp.silence_s * rate);
    std::vector<float> out(silence + pad, 0.0f);
    out.insert(out.end(), pass.begin(), pass.end());
    out.resize(out.size() + pad, 0.0f);
    std::mt19937_64 random(options.seed * 7919u + 17u);
    std::normal_distribution<double> gauss(0.0, options.noise * subcarrier);  // as the synthesiser scales it
    if (options.noise > 0)
        for (size_t i = silence; i < out.size(); ++i) out[i] += float(gauss(random));
    const double gain = std::pow(10.0, imp.clip_db / 20);
    for (float& v : out) v = float(std::clamp(v * gain, -1.0, 1.0));
    return out;
}

}  // namespace aptsynth
