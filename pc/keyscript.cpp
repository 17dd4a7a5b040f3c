#include "keyscript.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine_internal.h"
#include "pc/keyboard.h"

namespace pc {

namespace {

// US layout: the unshifted and shifted character of each scan code that has one.
struct ScanChars {
    uint8_t scan;
    char plain, shifted;
};
constexpr ScanChars kScanChars[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

struct NamedKey {
    const char* name;
    uint16_t word;
};
// Space needs a name because a line holding only a blank is trimmed to nothing and skipped. Its
// word is scan code 0x39 over character 0x20, the same one the character table gives for ' '.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", key::Enter},
    {"Ctrl-Enter", key::CtrlEnter},
    {"Esc", key::Escape},
    {"Escape", key::Escape},
    {"Backspace", key::Backspace},
    {"Tab", key::Tab},
    {"Up", key::Up},
    {"Down", key::Down},
    {"Left", key::Left},
    {"Right", key::Right},
    {"PgUp", key::PgUp},
    {"PgDn", key::PgDn},
    {"Home", key::Home},
    {"End", key::End},
    {"Ins", key::Ins},
    {"Del", key::Del},
    {"KP-", key::KeypadMinus},
    {"KP+", key::KeypadPlus},
    {"Space", 0x3920},
};

bool equal_nocase(const std::string& a, const char* b) {
    // The lengths must agree first: comparing only a.size() characters would let "En" pass for
    // "Enter".
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// "F1".."F10" after an optional prefix; returns 1..10 or 0.
int function_key_number(const std::string& s, size_t at) {
    // At least one character must follow the F; the size test also keeps s[at] inside the string.
    if (s.size() <= at + 1 || (s[at] != 'F' && s[at] != 'f')) return 0;
    int n = 0;
    for (size_t i = at + 1; i < s.size(); ++i) {
        // Stopping once n is above 10 keeps a long run of digits from overflowing: n never passes
        // 109. "F100" leaves the loop with 100 and is refused by the range test below.
        if (!std::isdigit(static_cast<unsigned char>(s[i])) || n > 10) return 0;
        n = n * 10 + (s[i] - '0');
    }
    return n >= 1 && n <= 10 ? n : 0;
}

bool parse_int(const std::string& s, long min, long max, long& out) {
    // strtol would read an empty string as 0 with nothing left over, so it is refused here.
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // Anything after the digits, as in "12x", fails. A number too large for long comes back
    // clamped to the limit of the type, which lies outside the ranges the callers pass.
    if (*end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

std::string trim(const std::string& s) {
    // The carriage return counts as white space, so scripts with CRLF line ends parse alike.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Drops a comment: "#" at the start, or after white space outside a quoted text.
std::string strip_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // An escaped character is stepped over, so \" does not end the quoted text and a "#" after
        // it still belongs to the text.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) words.push_back(s.substr(b, i - b));
    }
    return words;
}

}  // namespace

bool key_word_for_char(char c, uint16_t& word) {
    for (const auto& k : kScanChars) {
        if (k.plain == c || k.shifted == c) {
            // Scan code in the high byte, character in the low: 'a' gives 0x1E61 and 'A' gives
            // 0x1E41.
            word = static_cast<uint16_t>(k.scan << 8 | static_cast<uint8_t>(c));
            return true;
        }
    }
    return false;
}

bool key_word_for_name(const std::string& name, uint16_t& word) {
    // Single characters go to the character table, where case matters; the longer names below
    // ignore it.
    if (name.size() == 1) return key_word_for_char(name[0], word);
    for (const auto& k : kNamedKeys) {
        if (equal_nocase(name, k.name)) {
            word = k.word;
            return true;
        }
    }
    if (int n = function_key_number(name, 0)) {
        // Neighbouring function keys differ by one in the scan code, the high byte: F3 is F1 plus
        // 0x200.
        word = static_cast<uint16_t>(key::F1 + (n - 1) * 0x100);
        return true;
    }
    if (name.size() > 4 && strncasecmp(name.c_str(), "Alt-", 4) == 0) {
        if (int n = function_key_number(name, 4)) {
            word = static_cast<uint16_t>(key::AltF1 + (n - 1) * 0x100);
            return true;
        }
    }
    return false;
}

bool parse_key_script(const std::string& text, std::vector<ScriptEvent>& out, std::string& error) {
    // On failure the events of the lines before the bad one remain in out, so a caller must use it
    // only after true.
    out.clear();
    size_t start = 0;
    int line_no = 0;
    // With "<=" the last line is read even without a newline; nl is then the text's size and start
    // ends up one past it. After a final newline this gives one more, empty line, which is
    // skipped.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = trim(strip_comment(text.substr(start, nl - start)));
        start = nl + 1;
        ++line_no;
        if (line.empty()) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        };
        std::vector<std::string> words = split_words(line);
        // A trimmed line that is not empty has at least one word, so words[0] exists.
        const std::string& verb = words[0];
        ScriptEvent ev;
        if (verb == "text" && words.size() > 1) {
            // Taken from the line and not from the words, so that runs of blanks inside the quotes
            // survive.
            std::string rest = trim(line.substr(4));
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                return fail("text needs a quoted string, as in text \"SAT.DAT\"");
            for (size_t i = 1; i + 1 < rest.size(); ++i) {
                char c = rest[i];
                // A backslash makes the next character literal, but never the closing quote: in
                // "a\" the backslash is the last character inside and is typed itself.
                if (c == '\\' && i + 2 < rest.size()) c = rest[++i];
                // A new event is of kind Key by default, so only its key word has to be set.
                ScriptEvent k;
                if (!key_word_for_char(c, k.key))
                    return fail(std::string("no key types the character '") + c + "'");
                out.push_back(k);
            }
            continue;
        }
        if (verb == "mouse" && words.size() > 1) {
            long x, y;
            // The upper limit is the largest int16_t, so the casts below lose nothing.
            if (words.size() < 3 || words.size() > 4 || !parse_int(words[1], 0, 32767, x) ||
                !parse_int(words[2], 0, 32767, y))
                return fail("expected mouse X Y [left|right|both|none]");
            ev.kind = ScriptEvent::Mouse;
            ev.x = static_cast<int16_t>(x);
            ev.y = static_cast<int16_t>(y);
            if (words.size() == 4) {
                const std::string& b = words[3];
                if (b == "left") {
                    ev.buttons = 1;
                } else if (b == "right") {
                    ev.buttons = 2;
                } else if (b == "both") {
                    // Both is the two button bits together, 1 + 2; with no button word the field
                    // keeps its 0, the same as "none".
                    ev.buttons = 3;
                } else if (b != "none") {
                    return fail("mouse button must be left, right, both or none, not '" + b + "'");
                }
            }
        } else if (verb == "wait" && words.size() > 1) {
            long n;
            if (words.size() != 2 || !parse_int(words[1], 0, 100000000, n))
                return fail("expected wait N (timer ticks)");
            ev.kind = ScriptEvent::Wait;
            ev.ticks = static_cast<uint32_t>(n);
        } else if (verb == "shot" && words.size() > 1) {
            ev.kind = ScriptEvent::Shot;
            // The whole rest of the line is the path, so it may contain blanks.
            ev.path = trim(line.substr(4));
        } else if (words.size() == 1 && key_word_for_name(verb, ev.key)) {
            ev.kind = ScriptEvent::Key;
        } else {
            return fail("unknown key or event '" + line + "'");
        }
        out.push_back(ev);
    }
    return true;
}

bool load_key_script(const std::string& path, std::vector<ScriptEvent>& out, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "STATION_KEYS: cannot read the key script " + path + ": " + why;
        return false;
    };
    // A directory opens like a file but reads as nothing, which would look like an
    // empty script; a pipe or a terminal is fine (a script from a process substitution).
    // Without blocking: a FIFO's open would wait for its writer, deaf to a stop signal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int why = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(std::strerror(why));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        // A FIFO or a terminal may have nothing yet: wait for it a little at a time. A
        // FIFO whose writer never came shows neither data nor a hang-up, so it is waited
        // for too, and only an end after data or a hang-up is its end.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            const int why = errno;
            ::close(fd);
            return fail(std::strerror(why));
        }
        if (ready <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
            if (stop_signal_seen()) {
                ::close(fd);
                return fail("stopped by a signal while waiting for it");
            }
            continue;
        }
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) {
            const int why = errno;
            ::close(fd);
            return fail(std::strerror(why));
        }
        if (got == 0) break;
        text.append(buf, static_cast<size_t>(got));
        if (text.size() > kMaxKeyScriptBytes) {
            ::close(fd);
            return fail("longer than " + std::to_string(kMaxKeyScriptBytes >> 20) + " MB");
        }
    }
    ::close(fd);
    std::string why;
    if (!parse_key_script(text, out, why)) {
        error = "STATION_KEYS: " + path + " " + why;
        return false;
    }
    return true;
}

}  // namespace pc
