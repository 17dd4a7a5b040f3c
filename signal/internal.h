// Openers of the individual sources, for open_source().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "signal/source.h"

namespace apt {

std::unique_ptr<SampleSource> open_audio_file_source(const std::string& path, std::string& error);
std::unique_ptr<SampleSource> open_pipe_source(int rate, bool virtual_time, std::string& error);
std::unique_ptr<SampleSource> open_audio_device_source(const std::string& device,
                                                       std::string& error);

}  // namespace apt
