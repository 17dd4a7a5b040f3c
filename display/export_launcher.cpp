#include "display/export_launcher.h"

#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/station_config.h"
#include "kit/kit.h"
#include "pc/pc.h"

void launch_exporter() {
    static constexpr const char* kPrograms[] = {"lzwout.exe", "rleout.exe", "tagout.exe",
                                                "rawout.exe"};
    const int format = station_config().export_format;
    int status = -1;
    if (format >= 0 && format <= 3) {
        // argv[0] is a place-holder the exporters skip; argv[2] tells them the screen.
        std::vector<std::string> argv = {"      ", config_name(station_config().image_file),
                                         std::to_string(station_config().vga_type)};
        if (format == 2) argv.push_back("0");  // the grey-level form of the TIFF writer
        status = dos_exec(kPrograms[format], argv);
    }
    if (status != 0) {
        dos_putc('\a');
        dos_putc('\a');
        return;
    }
    dos_putc('\a');
    // The screen shows the picture: a message about the file goes over it through the
    // BIOS, as every window over the graphics screen does.
    const bool direct = kit::output() == kit::Output::Direct;
    if (direct) kit::set_output(kit::Output::Bios);
    // The name moves on in memory even when the file cannot be updated, so this session
    // never writes over the export it just made.
    FILE* file = begin_config_edit();
    next_image_name();
    end_config_edit(file, true);
    if (direct) kit::set_output(kit::Output::Direct);
}
