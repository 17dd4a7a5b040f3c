// Reading the picture and the palette back from the 256-colour screen.
//
// The picture is one byte per pixel, rows top to bottom with no gap, seen through the
// 64 KB window at A000 one bank at a time. Each row is read from display memory once
// into row_buffer; the bank register is written only when the bank changes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/video_table.h"

namespace exporters {

using ::VideoSetup;

// What the writers read: palette indices by position and 6-bit DAC entries. The
// screen is one source; tests and benchmarks use pictures in memory. Pixels are asked
// for row by row from the top, so the row in hand is kept and each row fetched once.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    uint8_t screen_pixel(int16_t x, int16_t y) {
        if (y != cached_row_) {
            row_ = fetch_row(y);
            cached_row_ = y;
        }
        return row_[static_cast<uint16_t>(x)];
    }
    // rgb receives red, green, blue, each 0..63.
    virtual void read_dac_entry(int index, uint8_t* rgb) = 0;

  protected:
    // The pixels of row y, valid until the next fetch.
    virtual const uint8_t* fetch_row(int16_t y) = 0;
    void forget_row() { cached_row_ = -1; }

  private:
    int16_t cached_row_ = -1;
    const uint8_t* row_ = nullptr;
};

// The video setup of a video type, as the station derives it for its 256-colour
// screen; tells the card which Tseng personality to take.
VideoSetup derive_video_setup(int vga_type);

// Makes the window show bank register value `value` for the family of vga_type.
void select_read_bank(int vga_type, int16_t value);

class ScreenReader final : public PictureSource {
  public:
    ScreenReader(int vga_type, const VideoSetup& setup) : vga_type_(vga_type), setup_(setup) {}
    // False when the row buffer cannot be had; no row is cached afterwards.
    bool allocate_row_buffer();
    // Copies screen_width bytes of `row` into dst, switching banks as the row crosses
    // a 64 KB boundary (and after the last byte of a bank, even at the row's end).
    void read_screen_row(int16_t row, uint8_t* dst);
    void read_dac_entry(int index, uint8_t* rgb) override;

    int16_t current_bank() const { return current_bank_; }

  protected:
    const uint8_t* fetch_row(int16_t y) override;

  private:
    int vga_type_;
    VideoSetup setup_;
    int16_t current_bank_ = -1;
    std::unique_ptr<uint8_t[]> row_buffer_;
};

// Decimal conversion of the command line: leading blanks, an optional sign, digits up
// to the first non-digit; no digits give 0. Limited to the int range.
int read_number(const char* text);

}  // namespace exporters
