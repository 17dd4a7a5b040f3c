// Openers of the individual sources, for open_source().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dsp/pass_levels.h"
#include "sample_store.h"
#include "sources/source.h"

namespace apt {

// Reads STATION_DEMOD; false (and `error` set) for a value it does not know.
bool demod_mode_setting(DemodMode& mode, std::string& error);

// `memory_limit`: how many of the demodulated samples stay in memory before the rest go
// to a working file (SampleStore).
std::unique_ptr<SampleSource> open_audio_file_source(
    const std::string& path, std::string& error,
    size_t memory_limit = SampleStore::kMemoryLimit);
// A buffer source on samples kept by a SampleStore.
std::unique_ptr<SampleSource> make_store_source(SampleStore samples, double lock_period,
                                                Squelch squelch);
std::unique_ptr<SampleSource> open_pipe_source(int rate, bool virtual_time, std::string& error);
std::unique_ptr<SampleSource> open_audio_device_source(const std::string& device,
                                                       std::string& error);

}  // namespace apt
