// The parts of the machine that only some programs link (the adaptor cards with the signal
// side, the window with SDL): boot reaches them through what they install, and runs
// without them when a program has none.
#include "machine_internal.h"
#include "monitor/monitor_internal.h"
#include "pc/adaptors.h"

namespace pc {
namespace {
const AdaptorPart* g_adaptors = nullptr;
const WindowPart* g_window = nullptr;
}  // namespace

void install_adaptor_part(const AdaptorPart* part) {
    g_adaptors = part;
}

void install_window_part(const WindowPart* part) {
    g_window = part;
}

const WindowPart* window_part() {
    return g_window;
}

bool adaptors_boot(std::string& error) {
    return g_adaptors ? g_adaptors->boot(error) : true;
}

void adaptors_shutdown() {
    if (g_adaptors) g_adaptors->shutdown();
}

uint64_t adaptor_lost_samples() {
    return g_adaptors ? g_adaptors->lost_samples() : 0;
}

bool adaptor_status(CardStatus& out) {
    return g_adaptors && g_adaptors->status(out);
}

}  // namespace pc
