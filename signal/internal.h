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
// A buffer source whose line periods (as track_line_periods gives them) are found in the
// background; a line-locked read waits for them.
std::unique_ptr<SampleSource> make_tracked_buffer_source(std::vector<uint8_t> samples);

}  // namespace apt
