// DOS file names on the Linux file system, text-mode streams, find-first, file times.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "pc/dos.h"

namespace {

std::vector<std::string> split_components(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // DOS pads names with blanks and ignores them, so "SAT.DAT   " from a form field
    // is SAT.DAT.
    auto flush = [&] {
        while (!cur.empty() && cur.back() == ' ') cur.pop_back();
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    for (char c : s) {
        if (c == '/' || c == '\\') {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    return out;
}

// The entry of `dir` named `name`: the exact name when it exists, else the first
// case-blind match in sorted order (so the choice is stable), else empty.
std::string match_entry(const std::string& dir, const std::string& name) {
    std::string probe = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    if (lstat(probe.c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::string best;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

// Splits off "X:" and a leading separator: returns the Linux prefix ("/" or "").
std::string root_of(const std::string& dos_name, std::string& rest) {
    rest = dos_name;
    bool drive =
        rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]));
    if (drive) rest = rest.substr(2);
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    // "C:NAME" is relative to the current directory of drive C, which is ours.
    return absolute ? "/" : "";
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// --- text-mode streams: "\n" <-> CR LF --------------------------------------------

struct TextCookie {
    int fd;
    bool pending_cr = false;  // a CR read at the end of a chunk, its LF not yet seen
    std::string carry;        // translated bytes not yet handed to stdio
};

// The program's thread opens text files; the exit that closes every stream may be another's.
std::mutex g_text_mutex;
std::unordered_map<FILE*, int> g_text_fds;  // for dos_file_time on a cookie stream

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

ssize_t text_write(void* cookie, const char* buf, size_t size) {
    auto* c = static_cast<TextCookie*>(cookie);
    std::string out;
    out.reserve(size + size / 8 + 1);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') out += '\r';
        out += buf[i];
    }
    return write_all(c->fd, out.data(), out.size()) ? static_cast<ssize_t>(size) : -1;
}

ssize_t text_read(void* cookie, char* buf, size_t size) {
    auto* c = static_cast<TextCookie*>(cookie);
    while (c->carry.empty()) {
        char raw[4096];
        ssize_t r = ::read(c->fd, raw, sizeof raw);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) {
            if (!c->pending_cr) return 0;
            c->pending_cr = false;  // a lone CR at the end of the file stays a CR
            c->carry = "\r";
            break;
        }
        for (ssize_t i = 0; i < r; ++i) {
            char ch = raw[i];
            if (c->pending_cr) {
                c->pending_cr = false;
                if (ch == '\n') {
                    c->carry += '\n';
                    continue;
                }
                c->carry += '\r';
            }
            if (ch == '\r') {
                c->pending_cr = true;
            } else {
                c->carry += ch;
            }
        }
    }
    size_t n = std::min(size, c->carry.size());
    std::memcpy(buf, c->carry.data(), n);
    c->carry.erase(0, n);
    return static_cast<ssize_t>(n);
}

int text_seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<TextCookie*>(cookie);
    off_t r = ::lseek(c->fd, *offset, whence);
    if (r < 0) return -1;
    // ftell asks where we are; that must not drop what is read ahead.
    if (whence == SEEK_CUR && *offset == 0) {
        *offset = r;
        return 0;
    }
    c->pending_cr = false;
    c->carry.clear();
    *offset = r;
    return 0;
}

int text_close(void* cookie) {
    auto* c = static_cast<TextCookie*>(cookie);
    int r = ::close(c->fd);
    {
        std::lock_guard l(g_text_mutex);
        for (auto it = g_text_fds.begin(); it != g_text_fds.end(); ++it) {
            if (it->second == c->fd) {
                g_text_fds.erase(it);
                break;
            }
        }
    }
    delete c;
    return r;
}

FILE* open_text(const std::string& path, const char* mode) {
    bool plus = std::strchr(mode, '+') != nullptr;
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    auto* c = new TextCookie{fd, false, {}};
    cookie_io_functions_t io{text_read, text_write, text_seek, text_close};
    char m[4] = {mode[0], plus ? '+' : '\0', '\0', '\0'};
    FILE* f = fopencookie(c, m, io);
    if (!f) {
        ::close(fd);
        delete c;
        return nullptr;
    }
    std::lock_guard l(g_text_mutex);
    g_text_fds[f] = fd;
    return f;
}

// --- find-first ------------------------------------------------------------------

bool glob_nocase(const char* p, const char* s) {
    // Iterative * matching with one back-track point.
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '?' || (*p && *p != '*' &&
                          std::tolower(static_cast<unsigned char>(*p)) ==
                              std::tolower(static_cast<unsigned char>(*s)))) {
            ++p;
            ++s;
        } else if (*p == '*') {
            star = p++;
            resume = s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

// DOS matches the name and the extension apart, so "*.*" also finds a name without a
// dot and "*.PAL" does not find "x.pal.bak". A pattern without a dot is matched whole.
bool dos_match(const std::string& pattern, const std::string& name) {
    size_t pd = pattern.rfind('.');
    if (pd == std::string::npos) return glob_nocase(pattern.c_str(), name.c_str());
    size_t nd = name.rfind('.');
    std::string nbase = nd == std::string::npos ? name : name.substr(0, nd);
    std::string next = nd == std::string::npos ? "" : name.substr(nd + 1);
    return glob_nocase(pattern.substr(0, pd).c_str(), nbase.c_str()) &&
           glob_nocase(pattern.substr(pd + 1).c_str(), next.c_str());
}

}  // namespace

std::string dos_resolve(const std::string& dos_name) {
    std::string rest;
    std::string path = root_of(dos_name, rest);
    std::vector<std::string> parts = split_components(rest);
    bool missing = false;
    for (const std::string& part : parts) {
        if (part == "." || part == ".." || missing) {
            path = join(path, part);
            continue;
        }
        std::string found = match_entry(path, part);
        if (found.empty()) {
            missing = true;  // below a missing directory nothing can match
            found = part;
        }
        path = join(path, found);
    }
    if (path.empty()) path = ".";
    return path;
}

FILE* dos_fopen(const std::string& dos_name, const char* mode) {
    if (!mode || !*mode) return nullptr;
    std::string path = dos_resolve(dos_name);
    // DOS opens files only; Linux would let a directory be opened for reading and then
    // read as an empty file.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (std::strchr(mode, 'b')) return std::fopen(path.c_str(), mode);
    return open_text(path, mode);
}

std::vector<DosFindResult> dos_find_all(const std::string& pattern) {
    std::vector<DosFindResult> out;
    std::string p = pattern;
    size_t sep = p.find_last_of("\\/");
    std::string dir_part, name_pattern;
    if (sep != std::string::npos) {
        dir_part = p.substr(0, sep + 1);
        name_pattern = p.substr(sep + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        dir_part = p.substr(0, 2);
        name_pattern = p.substr(2);
    } else {
        name_pattern = p;
    }
    if (name_pattern.empty()) return out;
    std::string dir = dir_part.empty() ? "." : dos_resolve(dir_part);
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    bool is_root = dir == "/";
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == ".") continue;
        // ".." lets a file picker climb; hidden Linux files are not DOS files.
        if (name == "..") {
            if (is_root) continue;
        } else if (name[0] == '.') {
            continue;
        }
        if (name != ".." && !dos_match(name_pattern, name)) continue;
        if (name == ".." && name_pattern != "*.*" && name_pattern != "*") continue;
        struct stat st;
        if (stat(join(dir, name).c_str(), &st) != 0) continue;
        DosFindResult r;
        r.found = true;
        r.name = name;
        r.directory = S_ISDIR(st.st_mode);
        if (!r.directory && !S_ISREG(st.st_mode)) continue;
        r.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        out.push_back(r);
    }
    closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DosFindResult& a, const DosFindResult& b) { return a.name < b.name; });
    return out;
}

DosFindResult dos_find_first(const std::string& pattern) {
    for (const DosFindResult& r : dos_find_all(pattern))
        if (r.name != "..") return r;
    return {};
}

bool dos_file_time(FILE* f, uint16_t& date, uint16_t& time) {
    if (!f) return false;
    int fd = fileno(f);
    if (fd < 0) {
        std::lock_guard l(g_text_mutex);
        auto it = g_text_fds.find(f);
        if (it == g_text_fds.end()) return false;
        fd = it->second;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    struct tm t;
    time_t mt = st.st_mtime;
    localtime_r(&mt, &t);
    if (t.tm_year < 80) {  // DOS dates start in 1980
        date = 1 << 5 | 1;
        time = 0;
        return true;
    }
    if (t.tm_year > 80 + 127) t.tm_year = 80 + 127;
    date = static_cast<uint16_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    return true;
}
