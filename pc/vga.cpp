// The video card: its registers, the A000 window, modes, and the screen-state file.
//
// Ports (index/data pairs as on the card):
//   0x3C0       attribute controller, index and data through one flip-flop (0x3DA resets it)
//   0x3C4/0x3C5 sequencer; index 2 Map Mask
//   0x3C6       DAC pel mask
//   0x3C7/0x3C8 DAC read index / write index; 0x3C9 DAC data (red, green, blue in turn)
//   0x3CD       Tseng segment select (ET3000: read bits 3-5, write 0-2, bit 6 64 KB
//               segments; ET4000: read bits 4-7, write 0-3)
//   0x3CE/0x3CF graphics controller; 0 Set/Reset, 1 Enable Set/Reset, 2 Colour Compare,
//               3 Rotate/Function, 4 Read Map Select, 5 Mode, 7 Colour Don't Care, 8 Bit Mask
//   0x3DA       input status: toggles retrace bits so polling loops end
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "pc/boot.h"
#include "pc/ports.h"
#include "vga_state.h"

namespace pc {
namespace {

ScreenState* S = nullptr;
int screen_fd = -1;
std::string created_path;  // a private file we made and must delete
VgaConfig config = VgaConfig::svga;
bool attr_flipflop = false;  // false: next 0x3C0 write is an index
uint8_t attr_index = 0;
uint8_t attr_regs[0x20];
uint8_t status_toggle = 0;
std::optional<PortHandle> card_ports, status_port;

enum class Kind { text, planar, linear };
struct ModeInfo {
    uint8_t mode;
    Kind kind;
    uint16_t width, height;
};
constexpr ModeInfo kModes[] = {
    {0x03, Kind::text, 640, 400},    {0x10, Kind::planar, 640, 350}, {0x12, Kind::planar, 640, 480},
    {0x13, Kind::linear, 320, 200},  {0x5E, Kind::linear, 640, 400}, {0x5F, Kind::linear, 640, 480},
    {0x67, Kind::linear, 640, 480},  {0x2E, Kind::linear, 640, 480}, {0x30, Kind::linear, 800, 600},
    {0x38, Kind::linear, 1024, 768},
};

const ModeInfo* find_mode(uint8_t mode) {
    for (const ModeInfo& m : kModes) {
        if (m.mode == mode) return &m;
    }
    return nullptr;
}

Kind kind_of(uint8_t mode) {
    const ModeInfo* m = find_mode(mode);
    return m ? m->kind : Kind::text;
}

// The EGA's 64 colours (bits: 0 blue, 1 green, 2 red, 3 low blue, 4 low green, 5 low red),
// which the 16-colour modes reach through the default palette registers.
void load_ega_dac(uint8_t* dac) {
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int hi, int lo) {
            return static_cast<uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
        };
        dac[i * 3 + 0] = level(2, 5);
        dac[i * 3 + 1] = level(1, 4);
        dac[i * 3 + 2] = level(0, 3);
    }
    for (int i = 64; i < 256; ++i) std::memcpy(dac + i * 3, dac + (i % 64) * 3, 3);
}

// The 256-colour default: the 16 text colours, a grey ramp, then hue rings. Programs load
// their own palette; this only keeps an unprepared screen from being black.
void load_vga256_dac(uint8_t* dac) {
    static const uint8_t cga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    uint8_t ega[256 * 3];
    load_ega_dac(ega);
    for (int i = 0; i < 16; ++i) std::memcpy(dac + i * 3, ega + cga[i] * 3, 3);
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) std::memset(dac + (16 + i) * 3, grey[i], 3);
    // Nine rings of 24 hues: three intensities x three saturations.
    static const uint8_t hi[3] = {63, 28, 16}, lo[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    int entry = 32;
    for (int intensity = 0; intensity < 3; ++intensity) {
        for (int sat = 0; sat < 3; ++sat) {
            uint8_t h = hi[intensity], l = lo[intensity][sat];
            for (int step = 0; step < 24; ++step) {
                int phase = step / 4, frac = step % 4;
                uint8_t up = static_cast<uint8_t>(l + (h - l) * frac / 4);
                uint8_t down = static_cast<uint8_t>(h - (h - l) * frac / 4);
                uint8_t r = 0, g = 0, b = 0;
                switch (phase) {
                    case 0:
                        r = h;
                        g = l;
                        b = up;
                        break;  // red -> magenta
                    case 1:
                        r = down;
                        g = l;
                        b = h;
                        break;  // magenta -> blue
                    case 2:
                        r = l;
                        g = up;
                        b = h;
                        break;  // blue -> cyan
                    case 3:
                        r = l;
                        g = h;
                        b = down;
                        break;  // cyan -> green
                    case 4:
                        r = up;
                        g = h;
                        b = l;
                        break;  // green -> yellow
                    default:
                        r = h;
                        g = down;
                        b = l;
                        break;  // yellow -> red
                }
                uint8_t* d = dac + entry++ * 3;
                d[0] = r;
                d[1] = g;
                d[2] = b;
            }
        }
    }
    std::memset(dac + 248 * 3, 0, 8 * 3);
}

void reset_registers() {
    std::memset(S->seq, 0, sizeof S->seq);
    std::memset(S->gc, 0, sizeof S->gc);
    S->seq[kSeqMapMask] = 0x0F;
    S->gc[kGcColorDontCare] = 0x0F;
    S->gc[kGcBitMask] = 0xFF;
    S->seq_index = S->gc_index = 0;
    std::memset(S->latch, 0, sizeof S->latch);
    S->tseng_segment = 0;
    S->read_base = S->write_base = 0;
    S->pel_mask = 0xFF;
    S->dac_write_index = S->dac_read_index = S->dac_component = S->dac_reading = 0;
}

void init_state() {
    std::memset(S, 0, sizeof *S);
    S->magic = kScreenMagic;
    S->version = kScreenVersion;
    S->size = sizeof(ScreenState);
    S->vga_type = 0xFF;
    vga_set_mode(0x03);
}

bool map_file(const std::string& path, bool create, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    bool fresh = st.st_size == 0;
    if (!fresh && static_cast<size_t>(st.st_size) != sizeof(ScreenState)) {
        error = path + ": not a screen-state file of this station";
        ::close(fd);
        return false;
    }
    if (fresh && ftruncate(fd, sizeof(ScreenState)) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    void* p = mmap(nullptr, sizeof(ScreenState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    auto* state = static_cast<ScreenState*>(p);
    if (!fresh && (state->magic != kScreenMagic || state->version != kScreenVersion ||
                   state->size != sizeof(ScreenState))) {
        error = path + ": not a screen-state file of this station";
        munmap(p, sizeof(ScreenState));
        ::close(fd);
        return false;
    }
    S = state;
    screen_fd = fd;
    if (fresh) init_state();
    return true;
}

void unmap() {
    if (S) munmap(S, sizeof(ScreenState));
    if (screen_fd >= 0) ::close(screen_fd);
    S = nullptr;
    screen_fd = -1;
}

// ---- planar access -------------------------------------------------------------------

uint8_t planar_read(uint16_t offset) {
    for (int p = 0; p < 4; ++p) S->latch[p] = S->planes[p][offset];
    if (S->gc[kGcMode] & 0x08) {
        // Read mode 1: bits where every cared-for plane matches the compare colour.
        uint8_t result = 0xFF;
        for (int p = 0; p < 4; ++p) {
            if (!(S->gc[kGcColorDontCare] & (1 << p))) continue;
            uint8_t want = (S->gc[kGcColorCompare] >> p) & 1 ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(S->latch[p] ^ want));
        }
        return result;
    }
    return S->latch[S->gc[kGcReadMap] & 3];
}

uint8_t alu(uint8_t value, uint8_t latch, uint8_t function) {
    switch (function) {
        case 1:
            return value & latch;
        case 2:
            return value | latch;
        case 3:
            return value ^ latch;
        default:
            return value;
    }
}

void planar_write(uint16_t offset, uint8_t value) {
    const uint8_t map_mask = S->seq[kSeqMapMask];
    const uint8_t mode = S->gc[kGcMode] & 3;
    const uint8_t function = (S->gc[kGcRotateFunction] >> 3) & 3;
    const int rotate = S->gc[kGcRotateFunction] & 7;
    uint8_t bit_mask = S->gc[kGcBitMask];
    const uint8_t rotated =
        rotate ? static_cast<uint8_t>((value >> rotate) | (value << (8 - rotate))) : value;
    if (mode == 3) bit_mask &= rotated;
    for (int p = 0; p < 4; ++p) {
        if (!(map_mask & (1 << p))) continue;
        const uint8_t latch = S->latch[p];
        uint8_t out;
        switch (mode) {
            case 1:
                out = latch;
                break;
            case 2: {
                uint8_t fill = (value >> p) & 1 ? 0xFF : 0x00;
                uint8_t v = alu(fill, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
            case 3: {
                uint8_t fill = (S->gc[kGcSetReset] >> p) & 1 ? 0xFF : 0x00;
                uint8_t v = alu(fill, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
            default: {
                uint8_t v = rotated;
                if (S->gc[kGcEnableSetReset] & (1 << p)) {
                    v = (S->gc[kGcSetReset] >> p) & 1 ? 0xFF : 0x00;
                }
                v = alu(v, latch, function);
                out = static_cast<uint8_t>((v & bit_mask) | (latch & ~bit_mask));
                break;
            }
        }
        S->planes[p][offset] = out;
    }
}

// ---- ports ---------------------------------------------------------------------------

uint8_t read_dac_component() {
    uint8_t v = S->dac[S->dac_read_index * 3 + S->dac_component];
    if (++S->dac_component == 3) {
        S->dac_component = 0;
        ++S->dac_read_index;
    }
    return v;
}

void write_dac_component(uint8_t value) {
    S->dac[S->dac_write_index * 3 + S->dac_component] = value & 0x3F;
    if (++S->dac_component == 3) {
        S->dac_component = 0;
        ++S->dac_write_index;
    }
}

void apply_tseng_segment(uint8_t value) {
    S->tseng_segment = value;
    if (static_cast<TsengChip>(S->tseng_chip) == TsengChip::et3000) {
        // Without bit 6 the chip uses 128 KB segments.
        uint32_t size = (value & 0x40) ? 0x10000 : 0x20000;
        S->write_base = (value & 7) * size;
        S->read_base = ((value >> 3) & 7) * size;
    } else {
        S->write_base = (value & 0x0F) * 0x10000u;
        S->read_base = ((value >> 4) & 0x0F) * 0x10000u;
    }
}

uint8_t port_read(uint16_t port) {
    if (!S) return 0xFF;
    switch (port) {
        case 0x3C0:
            return attr_index;
        case 0x3C1:
            return attr_regs[attr_index & 0x1F];
        case 0x3C4:
            return S->seq_index;
        case 0x3C5:
            return S->seq[S->seq_index & 7];
        case 0x3C6:
            return S->pel_mask;
        case 0x3C7:
            return S->dac_reading ? 0x03 : 0x00;
        case 0x3C8:
            return S->dac_write_index;
        case 0x3C9:
            return read_dac_component();
        case 0x3CD:
            return S->tseng_segment;
        case 0x3CE:
            return S->gc_index;
        case 0x3CF:
            return S->gc[S->gc_index & 0x0F];
        case 0x3DA:
            attr_flipflop = false;
            status_toggle ^= 0x09;
            return status_toggle;
        default:
            return 0xFF;
    }
}

void port_write(uint16_t port, uint8_t value) {
    if (!S) return;
    switch (port) {
        case 0x3C0:
            if (!attr_flipflop) {
                attr_index = value;
            } else {
                uint8_t i = attr_index & 0x1F;
                attr_regs[i] = value;
                if (i < 16) S->palette[i] = value & 0x3F;
                if (i == 0x11) S->palette[16] = value;
            }
            attr_flipflop = !attr_flipflop;
            break;
        case 0x3C4:
            S->seq_index = value;
            break;
        case 0x3C5:
            S->seq[S->seq_index & 7] = value;
            break;
        case 0x3C6:
            S->pel_mask = value;
            break;
        case 0x3C7:
            S->dac_read_index = value;
            S->dac_component = 0;
            S->dac_reading = 1;
            break;
        case 0x3C8:
            S->dac_write_index = value;
            S->dac_component = 0;
            S->dac_reading = 0;
            break;
        case 0x3C9:
            write_dac_component(value);
            break;
        case 0x3CD:
            apply_tseng_segment(value);
            break;
        case 0x3CE:
            S->gc_index = value;
            break;
        case 0x3CF:
            S->gc[S->gc_index & 0x0F] = value;
            break;
        default:
            break;
    }
}

void register_ports() {
    card_ports.emplace(0x3C0, 0x3CF, port_read, port_write);
    status_port.emplace(0x3DA, 0x3DA, port_read, port_write);
}

}  // namespace

uint32_t vga_generation = 0;

ScreenState* screen_state() {
    return S;
}
VgaConfig vga_config() {
    return config;
}

bool vga_set_mode(uint8_t mode, bool clear) {
    const ModeInfo* m = find_mode(mode);
    if (!m || !S) return false;
    ++vga_generation;
    S->mode = mode;
    S->width = m->width;
    S->height = m->height;
    S->text_cols = m->width / 8;
    S->text_rows = m->height / 16;
    S->cursor_row = S->cursor_col = 0;
    S->cursor_start = 6;
    S->cursor_end = 7;
    S->config = static_cast<uint8_t>(config);
    reset_registers();
    static const uint8_t ega_palette[17] = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                            57, 58, 59, 60, 61, 62, 63, 0};
    std::memcpy(S->palette, ega_palette, sizeof ega_palette);
    if (m->kind == Kind::linear) {
        load_vga256_dac(S->dac);
    } else {
        load_ega_dac(S->dac);
    }
    if (clear) {
        for (size_t i = 0; i < kTextCells; ++i) S->text[i] = 0x0720;
        if (m->kind == Kind::planar) std::memset(S->planes, 0, sizeof S->planes);
        if (m->kind == Kind::linear) std::memset(S->linear, 0, size_t{m->width} * m->height);
    }
    return true;
}

bool screen_open(const std::string& path, bool create, std::string& error) {
    screen_close();
    if (!create) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return map_file(path, create, error);
}

void screen_close() {
    unmap();
}

bool vga_boot(std::string& error) {
    if (S) return true;
    const char* vga = std::getenv("STATION_VGA");
    std::string v = vga ? vga : "";
    if (v.empty() || v == "svga") {
        config = VgaConfig::svga;
    } else if (v == "svga256k") {
        config = VgaConfig::svga256k;
    } else if (v == "none") {
        config = VgaConfig::none;
    } else {
        error = "STATION_VGA: expected svga, svga256k or none, not \"" + v + "\"";
        return false;
    }
    const char* path = std::getenv("STATION_SCREEN");
    if (path && *path) {
        if (!map_file(path, true, error)) {
            error = "STATION_SCREEN: " + error;
            return false;
        }
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/station-screen-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) {
            error = "STATION_SCREEN: cannot create a temporary screen file: " +
                    std::string(std::strerror(errno));
            return false;
        }
        ::close(fd);
        if (!map_file(name, true, error)) {
            ::unlink(name.c_str());
            error = "STATION_SCREEN: " + error;
            return false;
        }
        created_path = name;
        setenv("STATION_SCREEN", name.c_str(), 1);
    }
    // Without a VGA the BIOS never left text mode, whatever an earlier program did.
    if (config == VgaConfig::none && S->mode != 0x03) vga_set_mode(0x03);
    register_ports();
    return true;
}

void vga_shutdown() {
    card_ports.reset();
    status_port.reset();
    unmap();
    if (!created_path.empty()) {
        ::unlink(created_path.c_str());
        const char* env = std::getenv("STATION_SCREEN");
        if (env && created_path == env) unsetenv("STATION_SCREEN");
        created_path.clear();
    }
}

void vga_release_private_file() {
    if (!created_path.empty()) ::unlink(created_path.c_str());
}

void vga_assume_card(int vga_type) {
    if (!S) return;
    S->vga_type = static_cast<uint8_t>(vga_type);
    if (vga_type == 2 || vga_type == 3) {
        S->tseng_chip = static_cast<uint8_t>(TsengChip::et3000);
    } else if (vga_type >= 4 && vga_type <= 6) {
        S->tseng_chip = static_cast<uint8_t>(TsengChip::et4000);
    }
}

VgaView vga_view() {
    VgaView v{};
    if (!S) return v;
    v.mode = S->mode;
    v.width = S->width;
    v.height = S->height;
    for (int p = 0; p < 4; ++p) v.planes[p] = S->planes[p];
    v.linear = S->linear;
    v.dac = S->dac;
    v.palette = S->palette;
    v.text = S->text;
    v.cursor_row = S->cursor_row;
    v.cursor_col = S->cursor_col;
    v.cursor_visible = !(S->cursor_start & 0x20) && S->cursor_start <= S->cursor_end;
    v.cursor_start = S->cursor_start;
    v.cursor_end = S->cursor_end;
    return v;
}

}  // namespace pc

using pc::S;

uint8_t window_read(uint16_t offset) {
    if (!S) return 0xFF;
    switch (pc::kind_of(S->mode)) {
        case pc::Kind::planar:
            return pc::planar_read(offset);
        case pc::Kind::linear:
            return S->linear[(S->read_base + offset) & (pc::kLinearSize - 1)];
        default:
            return 0xFF;  // text mode maps B800, not A000
    }
}

void window_write(uint16_t offset, uint8_t value) {
    if (!S) return;
    ++pc::vga_generation;
    switch (pc::kind_of(S->mode)) {
        case pc::Kind::planar:
            pc::planar_write(offset, value);
            break;
        case pc::Kind::linear:
            S->linear[(S->write_base + offset) & (pc::kLinearSize - 1)] = value;
            break;
        default:
            break;
    }
}

void window_write_block(uint16_t offset, const uint8_t* src, size_t n) {
    if (!S) return;
    ++pc::vga_generation;
    n = std::min<size_t>(n, 0x10000 - offset);
    if (pc::kind_of(S->mode) == pc::Kind::linear && S->write_base + offset + n <= pc::kLinearSize) {
        std::memcpy(S->linear + S->write_base + offset, src, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) window_write(static_cast<uint16_t>(offset + i), src[i]);
}

void window_read_block(uint16_t offset, uint8_t* dst, size_t n) {
    if (!S) return;
    n = std::min<size_t>(n, 0x10000 - offset);
    if (pc::kind_of(S->mode) == pc::Kind::linear && S->read_base + offset + n <= pc::kLinearSize) {
        std::memcpy(dst, S->linear + S->read_base + offset, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = window_read(static_cast<uint16_t>(offset + i));
}

uint16_t* text_memory() {
    return S ? S->text : nullptr;
}

uint16_t text_rows() {
    return S ? S->text_rows : 25;
}
