#include "depix.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace depix {
namespace {

// Fatal messages, indexed by status - 128.
const char* const kFatalMessages[] = {
    "INVALID GIF FILE",
    "GIF FILE READ ERROR",
    "CANNOT PROCESS INTERLACED FILE",
};

const uint16_t kCodeMask[13] = {0, 0, 0, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

struct Decoder {
    void (*print)(const char*) = nullptr;
    FILE* in = nullptr;
    FILE* out = nullptr;

    // Logical screen descriptor.
    uint16_t colour_bits = 0;
    bool global_table = false;
    uint16_t colour_resolution = 0;
    std::vector<uint8_t> colour_table;  // 3 bytes per entry
    uint16_t colour_count = 0;
    uint8_t pixel_byte[kTableSize] = {};  // output byte by pixel value

    // Image descriptor.
    uint16_t image_width = 0;
    uint16_t image_height = 0;

    // LZW state.
    uint16_t clear_code = 0;
    uint16_t end_code = 0;
    uint16_t next_code = 0;
    uint16_t code_limit = 0;
    uint16_t root_mask = 0;
    uint16_t code_width = 0;
    uint16_t initial_width = 0;
    uint16_t prefix_of[kTableSize] = {};
    uint16_t suffix_of[kTableSize] = {};
    // The longest string a 4096-entry table can hold is shorter than the table.
    uint16_t pixel_stack[kTableSize] = {};
    uint16_t old_code = 0;
    uint16_t last_first_pixel = 0;

    // Input ring: whole sub-blocks go in at ring_write_pos; ring_level counts the data
    // bytes loaded so far and bit_position the bits taken, both from the start of the
    // data, so the ring index is their value modulo the ring size.
    uint8_t block_ring[kRingSize] = {};
    uint16_t ring_write_pos = 0;
    uint64_t ring_level = 0;
    uint64_t bit_position = 0;
    uint16_t ring_byte = 0;   // (bit_position / 8) modulo the ring size
    bool data_ended = false;  // terminator or end of file met

    // Row progress.
    uint16_t pixels_in_row = 0;
    uint16_t rows_done = 0;
};

void printf_to(void (*print)(const char*), const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

void printf_to(void (*print)(const char*), const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    print(text.c_str());
}

int fatal_error(Decoder& d, int status) {
    printf_to(d.print, "\nFatal Error --- %s", kFatalMessages[status - 128]);
    return status;
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int check_signature(Decoder& d) {
    uint8_t signature[6];
    if (fread(signature, 1, 6, d.in) != 6 || memcmp(signature, "GIF87a", 6) != 0) {
        return kStatusInvalidGif;
    }
    return 0;
}

int read_screen_descriptor(Decoder& d) {
    uint8_t descriptor[7];
    if (fread(descriptor, 1, 7, d.in) != 7) return kStatusReadError;
    const uint8_t packed = descriptor[4];
    d.colour_bits = (packed & 0x07) + 1;
    d.global_table = (packed & 0x80) != 0;
    d.colour_resolution = (packed >> 4) & 0x07;
    return 0;
}

int read_colour_table(Decoder& d) {
    d.colour_count = static_cast<uint16_t>(1u << d.colour_bits);
    d.colour_table.assign(3u * d.colour_count, 0);
    if (fread(d.colour_table.data(), 1, d.colour_table.size(), d.in) != d.colour_table.size()) {
        return kStatusReadError;
    }
    return 0;
}

int read_image_descriptor(Decoder& d) {
    uint8_t descriptor[10];
    if (fread(descriptor, 1, 10, d.in) != 10) return kStatusReadError;
    // descriptor[0], the separator, is not examined; left and top are not used.
    d.image_width = le16(descriptor + 5);
    d.image_height = le16(descriptor + 7);
    const uint8_t packed = descriptor[9];
    if (packed & 0x40) return kStatusInterlaced;
    return 0;
}

void reset_decoder(Decoder& d) {
    const uint16_t roots = static_cast<uint16_t>(1u << (d.initial_width - 1));
    d.clear_code = roots;
    d.end_code = roots + 1;
    d.next_code = roots + 2;
    d.code_limit = static_cast<uint16_t>(roots * 2);
    d.root_mask = roots - 1;
}

// Loads one sub-block into the ring. False when the data have ended.
bool read_sub_block(Decoder& d) {
    if (d.data_ended) return false;
    const int count = fgetc(d.in);
    if (count <= 0) {  // terminator or end of file
        d.data_ended = true;
        return false;
    }
    size_t n = static_cast<size_t>(count);
    size_t got;
    if (d.ring_write_pos + n >= kRingSize) {
        const size_t first = kRingSize - d.ring_write_pos;
        got = fread(d.block_ring + d.ring_write_pos, 1, first, d.in);
        if (got == first) got += fread(d.block_ring, 1, n - first, d.in);
    } else {
        got = fread(d.block_ring + d.ring_write_pos, 1, n, d.in);
    }
    if (got < n) d.data_ended = true;  // keep the bytes that did arrive
    d.ring_level += got;
    d.ring_write_pos = static_cast<uint16_t>((d.ring_write_pos + got) % kRingSize);
    return got > 0;
}

// The next code, least significant bit first. False when the data end inside it.
bool read_code(Decoder& d, uint16_t& code) {
    const uint64_t byte = d.bit_position / 8;
    if (d.ring_level < byte + 3) {
        while (d.ring_level < byte + 3 && read_sub_block(d)) {
        }
        if (d.ring_level * 8 < d.bit_position + d.code_width) return false;
    }
    const unsigned i = d.ring_byte;
    uint32_t bits;
    if (i + 2 < kRingSize) {
        bits = d.block_ring[i] | d.block_ring[i + 1] << 8 | d.block_ring[i + 2] << 16;
    } else {
        bits = d.block_ring[i] | d.block_ring[(i + 1) % kRingSize] << 8 |
               d.block_ring[(i + 2) % kRingSize] << 16;
    }
    code = static_cast<uint16_t>((bits >> (d.bit_position % 8)) & kCodeMask[d.code_width]);
    const uint64_t next = d.bit_position + d.code_width;
    d.ring_byte = static_cast<uint16_t>(d.ring_byte + (next / 8 - byte));
    if (d.ring_byte >= kRingSize) d.ring_byte = static_cast<uint16_t>(d.ring_byte - kRingSize);
    d.bit_position = next;
    return true;
}

// The output byte of every possible pixel value, worked out once.
void fill_pixel_bytes(Decoder& d) {
    for (unsigned k = 0; k < kTableSize; ++k) {
        if (!d.global_table) {
            d.pixel_byte[k] = k > 255 ? 255 : static_cast<uint8_t>(k);
        } else if (k >= d.colour_count) {
            d.pixel_byte[k] = grey_of(0, 0, 0);
        } else {
            const uint8_t* rgb = &d.colour_table[3u * k];
            d.pixel_byte[k] = grey_of(rgb[0], rgb[1], rgb[2]);
        }
    }
}

// Once a row: the count rewritten in place.
__attribute__((noinline)) void row_completed(Decoder& d) {
    d.pixels_in_row = 0;
    ++d.rows_done;
    printf_to(d.print, "\b\b\b\b%4d", d.rows_done);
}

inline __attribute__((always_inline)) void write_pixel(Decoder& d, uint16_t k) {
    putc_unlocked(d.pixel_byte[k], d.out);
    if (++d.pixels_in_row == d.image_width) row_completed(d);
}

// Runs the codes to the end code. Returns 0 or the read-error status.
int decode_codes(Decoder& d) {
    bool after_clear = true;  // data without a leading clear code start as after one
    uint16_t code;
    for (;;) {
        if (!read_code(d, code)) return kStatusReadError;
        if (code == d.end_code) return 0;
        if (code == d.clear_code) {
            reset_decoder(d);
            d.code_width = d.initial_width;
            after_clear = true;
            continue;
        }
        if (after_clear) {
            if (code > d.root_mask) return kStatusReadError;  // the table is empty
            d.old_code = code;
            d.last_first_pixel = code;
            write_pixel(d, d.last_first_pixel);
            after_clear = false;
            continue;
        }
        if (code > d.next_code || d.next_code >= kTableSize) return kStatusReadError;
        const uint16_t in_code = code;
        uint16_t current = code;
        int depth = 0;
        if (code == d.next_code) {
            // Not yet in the table: the previous string followed by its own first pixel.
            d.pixel_stack[depth++] = d.last_first_pixel;
            current = d.old_code;
        }
        while (current > d.root_mask) {
            d.pixel_stack[depth++] = d.suffix_of[current];
            current = d.prefix_of[current];
        }
        d.last_first_pixel = current;
        d.pixel_stack[depth++] = current;
        while (depth > 0) write_pixel(d, d.pixel_stack[--depth]);

        d.prefix_of[d.next_code] = d.old_code;
        d.suffix_of[d.next_code] = d.last_first_pixel;
        d.old_code = in_code;
        ++d.next_code;
        if (d.next_code >= d.code_limit && d.code_width < 12) {
            ++d.code_width;
            d.code_limit = static_cast<uint16_t>(d.code_limit * 2);
        }
    }
}

}  // namespace

uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue) {
    const uint16_t grey = static_cast<uint16_t>((33 * red / 100 + 1) + (33 * green / 100 + 1) +
                                                (33 * blue / 100 + 1));
    return grey > 255 ? 255 : static_cast<uint8_t>(grey);
}

int decode_gif(FILE* in, FILE* out, const char* input_name, void (*print)(const char*)) {
    // The tables are large; keep them off the stack.
    auto decoder = std::make_unique<Decoder>();
    Decoder& d = *decoder;
    d.in = in;
    d.out = out;
    d.print = print;

    int status = check_signature(d);
    if (status == 0) status = read_screen_descriptor(d);
    if (status == 0 && d.global_table) status = read_colour_table(d);
    if (status == 0) status = read_image_descriptor(d);
    if (status != 0) return fatal_error(d, status);

    const int m = fgetc(in);
    if (m < 2 || m > 11) return fatal_error(d, kStatusReadError);
    d.code_width = d.initial_width = static_cast<uint16_t>(m + 1);
    d.bit_position = 0;
    fill_pixel_bytes(d);
    reset_decoder(d);
    read_sub_block(d);

    printf_to(print, "GIF file ( %s ) statistics\nX-Pixels = %4d\nY-Pixels = %4d\n", input_name,
              d.image_width, d.image_height);
    printf_to(print, "Total lines processed - %4d", 0);

    status = decode_codes(d);
    if (status != 0) return fatal_error(d, status);
    return kStatusOk;
}

std::string output_name(const char* input, const char* given) {
    std::string result;
    if (given != nullptr) {
        result = given;
    } else {
        result = input;
        // The full stop is looked for in the file name only, so "..\PIC.GIF" keeps its
        // directory.
        const size_t base = result.find_last_of("\\/:");
        const size_t stop = result.find('.', base == std::string::npos ? 0 : base + 1);
        if (stop != std::string::npos) result.erase(stop);
        result += ".dat";
    }
    return result;
}

int depix_run(int argc, char** argv, const DepixIo& io) {
    if (argc < 2) {
        io.print("\n\n\nUSAGE      DEPIX inputfile [outputfile]\n");
        return kStatusUsage;
    }
    FILE* in = io.open(argv[1], "rb");
    if (in == nullptr) {
        printf_to(io.print, "Error --- %s does not exist", argv[1]);
        return kStatusUsage;
    }
    // The name has to fit a 64-byte buffer; a longer one is refused, not cut.
    const std::string name = output_name(argv[1], argc > 2 ? argv[2] : nullptr);
    FILE* out = name.size() <= kMaxNameLength ? io.open(name.c_str(), "wb") : nullptr;
    if (out == nullptr) {
        printf_to(io.print, "Error --- Cannot create output file %s", name.c_str());
        fclose(in);
        return kStatusUsage;
    }
    std::vector<char> buffer(kOutputBuffer);
    setvbuf(out, buffer.data(), _IOFBF, buffer.size());

    int status = decode_gif(in, out, argv[1], io.print);
    // A disk that fills up must not pass for a complete file.
    const bool written = fflush(out) == 0 && ferror(out) == 0;
    const bool closed = fclose(out) == 0;
    fclose(in);
    if (!(written && closed) && io.remove_unfinished != nullptr)
        io.remove_unfinished(name.c_str());
    if (status == kStatusOk && !(written && closed)) {
        printf_to(io.print, "\nError --- Cannot create output file %s", name.c_str());
        status = kStatusUsage;
    } else if (status == kStatusOk) {
        printf_to(io.print, "\nUncompressed file ( %s ) complete", name.c_str());
    }
    return status;
}

}  // namespace depix
