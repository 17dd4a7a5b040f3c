// Feeds arbitrary bytes to the key-script parser as a whole script.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<pc::ScriptEvent> events;
    std::string error;
    pc::parse_key_script(text, events, error);
    return 0;
}
