#include "capture/scan_line.h"

#include "pc/ports.h"
#include "pc/video.h"

namespace {
constexpr uint16_t kGcIndex = 0x3CE;
constexpr uint16_t kGcData = 0x3CF;
// Graphics controller registers used here.
constexpr uint8_t kDataRotate = 3;  // bits 3-4 function, 0-2 rotation
constexpr uint8_t kMode = 5;        // bits 0-1 write mode
constexpr uint8_t kBitMask = 8;

void gc_write(uint8_t index, uint8_t value) {
    outp(kGcIndex, index);
    outp(kGcData, value);
}
}  // namespace

void draw_scan_line(const uint8_t* source, int16_t row, uint16_t column, uint16_t count,
                    uint16_t step, uint16_t mirror) {
    // Write mode 2 spreads the colour's four bits over the planes; the bit mask picks
    // the pixel, and the latches (loaded by a read) keep the byte's other pixels.
    gc_write(kMode, 0x02);
    gc_write(kDataRotate, 0x00);
    outp(kGcIndex, kBitMask);

    uint16_t address = uint16_t(uint16_t(row) * 80u + column);
    uint16_t i = 0;
    if (mirror == 0) {
        for (uint16_t b = 0; b < count; ++b, ++address) {
            for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
                outp(kGcData, mask);
                uint8_t sample = source[i];
                i = uint16_t(i + step);
                (void)window_read(address);
                window_write(address, sample >> 4);
            }
        }
    } else {
        address = uint16_t(address + count - 1);
        for (uint16_t b = 0; b < count; ++b, --address) {
            for (unsigned mask = 0x01; mask <= 0x80; mask <<= 1) {
                outp(kGcData, uint8_t(mask));
                uint8_t sample = source[i];
                i = uint16_t(i + step);
                (void)window_read(address);
                window_write(address, sample >> 4);
            }
        }
    }

    gc_write(kMode, 0x00);
    gc_write(kDataRotate, 0x00);
    gc_write(kBitMask, 0xFF);
}
