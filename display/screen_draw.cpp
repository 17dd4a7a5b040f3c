/*
 * Draws lines on the 16-colour planar screen, copies pixel rows to the banked 256-colour screen,
 * and saves and restores the planar screen as a file. draw_line loads colour and function once,
 * its helpers choose offsets and bit masks, and it then resets the registers, on which
 * restore_snapshot depends. The bank number is shared state: put_row_256 skips the switch when it
 * already matches, so a bank changed by another path must be recorded there too.
 */
#include "display/screen_draw.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "core/video_layer.h"
#include "pc/pc.h"

// Returned by reference so that a caller can store -1 and make the next put_row_256 select its
// bank again.
int16_t& current_bank() {
    static int16_t bank = -1;
    return bank;
}

void select_window_bank(int window) { current_bank() = select_read_write_window(window); }

namespace {

// Graphics controller (index at 0x3CE, data at 0x3CF) and sequencer (0x3C4 / 0x3C5).
constexpr uint16_t kGcIndex = 0x3CE, kGcData = 0x3CF;
constexpr uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
constexpr uint8_t kGcSetReset = 0, kGcEnableSetReset = 1, kGcFunction = 3, kGcReadMap = 4,
                  kGcBitMask = 8;
constexpr uint8_t kSeqMapMask = 2;

constexpr int kWidth = 640, kHeight = 480, kRowBytes = 80;
// 120 rows of 80 bytes, a quarter of a 38400-byte plane.
constexpr int kSnapshotBlock = 9600;

// The index goes first, since the data port reaches the register it names.
void gc(uint8_t index, uint8_t value) {
    outp(kGcIndex, index);
    outp(kGcData, value);
}

// Read first so the latches hold the screen, then the bit mask picks the pixels the
// function combines with the set/reset colour.
void write_masked(uint16_t offset, uint8_t mask) {
    gc(kGcBitMask, mask);
    (void)window_read(offset);
    // With set/reset enabled for all four planes the value written does not matter: the colour
    // comes from the set/reset register.
    window_write(offset, 0xFF);
}

bool on_screen(int x, int y) {
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

// Gathers pixels that share a byte so one read-write pair draws them.
struct PixelRun {
    long offset = -1;
    uint8_t mask = 0;
    void add(int x, int y) {
        // A clipped pixel leaves the pending byte unwritten, so a user of the run must finish with
        // flush.
        if (!on_screen(x, y)) return;
        long at = static_cast<long>(y) * kRowBytes + x / 8;
        if (at != offset) flush();
        offset = at;
        // x = 10 lies in byte 1 of its row with mask 0x20.
        mask |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    void flush() {
        if (offset >= 0 && mask) write_masked(static_cast<uint16_t>(offset), mask);
        offset = -1;
        mask = 0;
    }
};

void vertical(int x, int y1, int y2) {
    if (x < 0 || x >= kWidth) return;
    if (y1 > y2) std::swap(y1, y2);
    if (y1 < 0) y1 = 0;
    if (y2 >= kHeight) y2 = kHeight - 1;
    // A line wholly outside ends up reversed by the clipping: rows 500 to 510 become 500 to 479.
    if (y1 > y2) return;
    // The column's mask is the same in each row, so it is set once.
    gc(kGcBitMask, static_cast<uint8_t>(0x80 >> (x & 7)));
    for (int y = y1; y <= y2; ++y) {
        uint16_t at = static_cast<uint16_t>(y * kRowBytes + x / 8);
        (void)window_read(at);
        window_write(at, 0xFF);
    }
}

void horizontal(int x1, int x2, int y) {
    if (y < 0 || y >= kHeight) return;
    if (x1 < 0) x1 = 0;
    if (x2 >= kWidth) x2 = kWidth - 1;
    if (x1 > x2) return;
    int first = x1 / 8, last = x2 / 8;
    // Columns 5 to 18 give head 0x07 in byte 0, a full byte 1 and tail 0xE0 in byte 2. Needs x1 <=
    // x2, which draw_line provides.
    uint8_t head = static_cast<uint8_t>(0xFF >> (x1 & 7));
    uint8_t tail = static_cast<uint8_t>(0xFF << (7 - (x2 & 7)));
    uint16_t row = static_cast<uint16_t>(y * kRowBytes);
    if (first == last) {
        // Columns 2 to 5 give 0x3F & 0xFC = 0x3C. Two separate writes would XOR the shared pixels
        // twice.
        write_masked(row + first, head & tail);
        return;
    }
    write_masked(row + first, head);
    for (int b = first + 1; b < last; ++b) write_masked(row + b, 0xFF);
    write_masked(row + last, tail);
}

void bresenham(int x1, int y1, int x2, int y2) {
    int dx = x2 - x1, dy = std::abs(y2 - y1);
    int ystep = y2 >= y1 ? 1 : -1;
    PixelRun run;
    if (dx >= dy) {
        // The sign of d decides whether y steps after a pixel: from (0, 0) to (4, 2) the rows are
        // 0, 1, 1, 2, 2.
        int d = 2 * dy - dx;
        int y = y1;
        for (int x = x1; x <= x2; ++x) {
            run.add(x, y);
            if (d < 0) {
                d += 2 * dy;
            } else {
                d += 2 * dy - 2 * dx;
                y += ystep;
            }
        }
    } else {
        int d = 2 * dx - dy;
        int x = x1;
        for (int i = 0, y = y1; i <= dy; ++i, y += ystep) {
            run.add(x, y);
            // In a steep line each pixel is on a new row, so no two share a byte.
            run.flush();
            if (d < 0) {
                d += 2 * dx;
            } else {
                d += 2 * dx - 2 * dy;
                ++x;
            }
        }
    }
    run.flush();
}

}  // namespace

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, int function) {
    gc(kGcSetReset, colour & 0x0F);
    gc(kGcEnableSetReset, 0x0F);
    // The function sits in bits 3 and 4 of the register: XOR, 3, becomes 0x18.
    gc(kGcFunction, static_cast<uint8_t>((function & 3) * 8));
    if (x1 == x2) {
        vertical(x1, y1, y2);
    } else {
        // Ordering the ends by x gives the same pixels from either end, so an XOR line can be
        // erased with its ends exchanged.
        int ax = x1, ay = y1, bx = x2, by = y2;
        if (ax > bx) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        if (ay == by)
            horizontal(ax, bx, ay);
        else
            bresenham(ax, ay, bx, by);
    }
    // Left enabled, set/reset would replace the data of later plain writes with this colour.
    gc(kGcSetReset, 0);
    gc(kGcEnableSetReset, 0);
    gc(kGcFunction, 0);
    gc(kGcBitMask, 0xFF);
}

void put_row_256(const uint8_t* src, int16_t x, int16_t row, size_t n) {
    uint32_t linear =
        static_cast<uint32_t>(row) * static_cast<uint32_t>(video_setup().screen_width) +
        static_cast<uint32_t>(x);
    // bank_unit is the step in bank number per 64 KB. At width 640, row 300 starts at 192000:
    // window 2, offset 60928.
    int16_t bank = static_cast<int16_t>((linear >> 16) * video_setup().bank_unit);
    uint32_t offset = linear & 0xFFFF;
    if (bank != current_bank()) {
        select_bank(bank);
        current_bank() = bank;
    }
    if (offset + n < 0x10000) {
        window_write_block(static_cast<uint16_t>(offset), src, n);
        return;
    }
    // Row 102 at width 640 starts at offset 65280, so 256 pixels fit before the next bank is
    // selected and the offset returns to 0.
    for (size_t i = 0; i < n; ++i) {
        window_write(static_cast<uint16_t>(offset), src[i]);
        if (offset == 0xFFFF) {
            bank = static_cast<int16_t>(bank + video_setup().bank_unit);
            select_bank(bank);
            current_bank() = bank;
            offset = 0;
        } else {
            ++offset;
        }
    }
}

int save_snapshot(const std::string& name, int32_t plane_bytes, int16_t first_row) {
    const int32_t block = plane_bytes / 4;
    // Allocated before the file is opened, since "wb" empties an existing snapshot.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[block]());
    if (!buf) return 1;
    FILE* f = dos_fopen(name, "wb");
    if (!f) return 1;
    bool ok = true;
    for (uint8_t plane = 0; plane < 4; ++plane) {
        gc(kGcReadMap, plane);
        for (int32_t at = first_row * kRowBytes; at < plane_bytes && ok; at += block) {
            window_read_block(static_cast<uint16_t>(at), buf.get(), block);
            ok = fwrite(buf.get(), 1, block, f) == static_cast<size_t>(block);
        }
    }
    // fclose comes first so that it runs even after a failed write; it can also report an error in
    // data still buffered.
    ok = (fclose(f) == 0) && ok;
    gc(kGcReadMap, 0);
    if (!ok) {
        // A partial snapshot must never be shown as the overview: take it away.
        std::remove(dos_resolve(name).c_str());
        return 1;
    }
    return 0;
}

int restore_snapshot(const std::string& name, int32_t plane_bytes, int16_t first_row) {
    FILE* f = dos_fopen(name, "rb");
    if (!f) return 2;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kSnapshotBlock]());
    if (!buf) {
        fclose(f);
        return 1;
    }
    // One bit per plane, so 1, 2, 4, 8 follow the order in which save_snapshot wrote planes 0 to
    // 3.
    for (uint8_t mask = 1; mask <= 8; mask <<= 1) {
        outp(kSeqIndex, kSeqMapMask);
        outp(kSeqData, mask);
        for (int32_t at = first_row * kRowBytes; at < plane_bytes; at += kSnapshotBlock) {
            size_t got = fread(buf.get(), 1, kSnapshotBlock, f);
            (void)got;  // a short file is copied as the buffer stands
            window_write_block(static_cast<uint16_t>(at), buf.get(), kSnapshotBlock);
        }
    }
    // Opens all four planes again; otherwise later drawing would reach only the last one.
    outp(kSeqIndex, kSeqMapMask);
    outp(kSeqData, 0x0F);
    fclose(f);
    return 0;
}
