// Placeholder until the adaptor cards land: no card on the bus, nothing lost.
#include "pc/adaptors.h"

namespace pc {
bool adaptors_boot(std::string&) { return true; }
void adaptors_shutdown() {}
uint64_t adaptor_lost_samples() { return 0; }
}  // namespace pc
