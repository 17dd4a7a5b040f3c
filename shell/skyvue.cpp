// skyvue: the station program. Start-up, then the main menu until F4.
#include "capture/run_capture.h"
#include "display/picture_display.h"
#include "kit/kit.h"
#include "pc/pc.h"
#include "shell/config_forms.h"
#include "shell/startup.h"

namespace {

// ---- Activities of the main menu -----------------------------------------------------
// One place for every activity the menu starts. Each returns with the text screen as it
// found it. A key whose activity is not built in yet is ignored like any other key.
void run_activity(uint16_t key_word, DisplaySession& display) {
    switch (key_word) {
        case key::F1:
            run_configuration_forms();
            break;
        case key::F2:
            run_capture();
            break;
        case key::F3:
            run_display(display);
            break;
        default:
            break;
    }
}

int program_main(int, char**) {
    StartupScreen saved;
    if (station_startup(saved) != 0) return 0;
    open_main_menu();
    // What the picture display keeps from one F3 to the next.
    DisplaySession display;
    for (;;) {
        uint16_t key_word = kit::read_key();
        if (key_word == key::F4) break;
        run_activity(key_word, display);
    }
    restore_startup_screen(saved);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return pc::run(argc, argv, program_main);
}
