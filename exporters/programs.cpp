#include "programs.h"

#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "gif_writer.h"
#include "output_file.h"
#include "pc/pc.h"
#include "pcx_writer.h"
#include "raw_writer.h"
#include "screen_reader.h"
#include "tiff_writer.h"

namespace exporters {
namespace {

int error_status() {
    dos_puts("Error\n");
    return kStatusError;
}

// The output of this run, once opened: a run that ends without finishing it removes it,
// so that no empty or cut-off picture passes for an export.
std::string output_path;

// Removes the output if this run opened it. Only a plain file goes: a device or a link
// named as the output was not made here.
void remove_unfinished_output() {
    if (output_path.empty()) return;
    struct stat st {};
    if (::lstat(output_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(output_path.c_str());
    output_path.clear();
}

// Opens argument 1 for writing. False (after printing "Error") on failure.
bool open_output(OutputFile& out, const char* name) {
    output_path.clear();
    if (!out.attach(dos_fopen(name, "wb"))) {
        error_status();
        return false;
    }
    output_path = dos_resolve(name);
    return true;
}

// Ends the run: the file closed, and status 0 only when all of it was written.
int finish(OutputFile& out) {
    if (!out.close()) {
        remove_unfinished_output();
        return error_status();
    }
    output_path.clear();
    return kStatusDone;
}

int fail_open_file(OutputFile& out) {
    out.close();
    remove_unfinished_output();
    return error_status();
}

}  // namespace

int run_lzwout(int argc, char** argv) {
    if (argc < 3) return kStatusTooFewArguments;
    OutputFile out;
    if (!open_output(out, argv[1])) return kStatusError;
    const int vga_type = read_number(argv[2]);
    const VideoSetup setup = derive_video_setup(vga_type);
    ScreenReader screen(vga_type, setup);
    if (!screen.allocate_row_buffer()) return fail_open_file(out);
    auto encoder = std::unique_ptr<GifEncoder>(new (std::nothrow) GifEncoder);
    if (!encoder) return fail_open_file(out);

    write_gif_header(out, screen, setup.screen_width, setup.screen_height);
    // The big buffer serves the image data; the header goes out on its own.
    if (!out.set_buffer(kOutputBuffer)) return fail_open_file(out);
    compress_picture(*encoder, out, screen, setup.screen_width, setup.screen_height);
    write_gif_trailer(out);
    return finish(out);
}

int run_rleout(int argc, char** argv) {
    if (argc < 3) return kStatusTooFewArguments;
    OutputFile out;
    if (!open_output(out, argv[1])) return kStatusError;
    if (!out.set_buffer(kOutputBuffer)) return fail_open_file(out);
    const int vga_type = read_number(argv[2]);
    const VideoSetup setup = derive_video_setup(vga_type);
    ScreenReader screen(vga_type, setup);
    if (!screen.allocate_row_buffer()) return fail_open_file(out);

    write_pcx_file(out, screen, setup.screen_width, setup.screen_height);
    return finish(out);
}

int run_tagout(int argc, char** argv) {
    if (argc < 4) return kStatusTooFewArguments;
    OutputFile out;
    if (!open_output(out, argv[1])) return kStatusError;
    if (!out.set_buffer(kOutputBuffer)) return fail_open_file(out);
    const int vga_type = read_number(argv[2]);
    const VideoSetup setup = derive_video_setup(vga_type);
    const int grey_flag = read_number(argv[3]);
    ScreenReader screen(vga_type, setup);
    if (!screen.allocate_row_buffer()) return fail_open_file(out);
    const uint16_t w = static_cast<uint16_t>(setup.screen_width);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[w]);
    if (!row) return fail_open_file(out);

    write_tiff_file(out, screen, setup.screen_width, setup.screen_height, grey_flag, row.get());
    return finish(out);
}

int run_rawout(int argc, char** argv) {
    if (argc < 3) return kStatusTooFewArguments;
    OutputFile out;
    if (!open_output(out, argv[1])) return kStatusError;
    if (!out.set_buffer(kOutputBuffer)) return fail_open_file(out);
    std::unique_ptr<uint8_t[]> red_level(new (std::nothrow) uint8_t[256]);
    if (!red_level) {
        out.close();
        remove_unfinished_output();
        return kStatusError;  // this one buffer fails without a message
    }
    const int vga_type = read_number(argv[2]);
    const VideoSetup setup = derive_video_setup(vga_type);
    ScreenReader screen(vga_type, setup);
    if (!screen.allocate_row_buffer()) return fail_open_file(out);
    const uint16_t w = static_cast<uint16_t>(setup.screen_width);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[w]);
    if (!row) return fail_open_file(out);

    write_raw_file(out, screen, setup.screen_width, setup.screen_height, red_level.get(),
                   row.get());
    return finish(out);
}

}  // namespace exporters
