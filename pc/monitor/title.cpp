// The window's title: what the station hears, kept off the emulated screen, which shows
// exactly what the programs draw.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "monitor_internal.h"
#include "pc/adaptors.h"

namespace pc {
namespace {

constexpr uint64_t kSamplesPerSecond = 4800;

// A whole path does not fit a title bar; the file's name says which recording it is.
std::string source_name(std::string_view setting) {
    if (setting == "none") return "no signal";
    auto base = [](std::string_view path) {
        size_t slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    };
    if (setting.starts_with("raw:")) return "raw:" + base(setting.substr(4));
    if (setting == "synth" || setting.starts_with("synth:") || setting == "audio" ||
        setting.starts_with("audio:") || setting.starts_with("pipe:"))
        return std::string(setting);
    return base(setting);
}

std::string clock_text(uint64_t samples) {
    const uint64_t s = samples / kSamplesPerSecond;
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02u:%02u", s / 3600,
                      unsigned(s / 60 % 60), unsigned(s % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
    }
    return buf;
}

}  // namespace

// Short enough for the title bar of a window at its smallest whole scale (640 pixels).
std::string window_title(const CardStatus* cards) {
    std::string t = "Station";
    if (!cards) return t;
    t += ": " + source_name(cards->source);
    if (cards->source == "none") return t;
    if (cards->length > 0) {
        t += " " + clock_text(std::min(cards->position, cards->length)) + "/" +
             clock_text(cards->length);
    } else {
        t += " " + clock_text(cards->position);  // a stream: how long it has been heard
    }
    if (cards->squelch >= 0) t += cards->squelch ? ", squelch open" : ", squelch closed";
    t += ", " + std::to_string(cards->lost) + (cards->lost == 1 ? " sample lost" : " samples lost");
    return t;
}

}  // namespace pc
