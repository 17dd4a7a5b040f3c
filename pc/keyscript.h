// Key scripts: one event per line, "#" comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct ScriptEvent {
    enum Kind { Key, Mouse, Wait, Shot } kind = Key;
    uint16_t key = 0;  // Key
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;  // Mouse: 1 left, 2 right
    uint32_t ticks = 0;    // Wait
    std::string path;      // Shot
};

// The key word of a key name ("F1", "Alt-F3", "Enter", "a", "+", "Space"). False when
// the name is not known.
bool key_word_for_name(const std::string& name, uint16_t& word);
// The key word of a printable ASCII character, with its US-layout scan code.
bool key_word_for_char(char c, uint16_t& word);

// Parses a whole script. False with `error` set to "line N: ..." on the first bad line.
bool parse_key_script(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);

// Reads and parses the script at `path` (STATION_KEYS). False with `error` set to one
// line naming the setting when it cannot be read (missing, a directory, unreadable, far
// too long for a script) or parsed.
constexpr size_t kMaxKeyScriptBytes = size_t{16} << 20;
bool load_key_script(const std::string& path, std::vector<ScriptEvent>& out, std::string& error);

}  // namespace pc
