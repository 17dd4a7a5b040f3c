#include "sources/audio_file.h"

#include <sndfile.h>

#include <string>
#include <vector>

namespace apt {

bool read_audio_file(const std::string& path, std::vector<float>& audio, int& rate,
                     std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read audio file \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    rate = info.samplerate;
    if (info.channels < 1 || info.frames <= 0) {
        sf_close(f);
        error = "audio file \"" + path + "\" holds no samples";
        return false;
    }
    audio.clear();
    audio.reserve(static_cast<size_t>(info.frames));
    std::vector<float> block(static_cast<size_t>(4096) * info.channels);
    for (;;) {
        sf_count_t got = sf_readf_float(f, block.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) audio.push_back(block[i * info.channels]);
    }
    int status = sf_error(f);
    sf_close(f);
    if (status != SF_ERR_NO_ERROR) {
        error = "error reading audio file \"" + path + "\": " + sf_error_number(status);
        return false;
    }
    return true;
}

bool write_wav_file(const std::string& path, const std::vector<float>& audio, int rate,
                    std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t put = sf_writef_float(f, audio.data(), static_cast<sf_count_t>(audio.size()));
    bool ok = put == static_cast<sf_count_t>(audio.size());
    if (sf_close(f) != 0 || !ok) {
        error = "cannot write \"" + path + "\" completely";
        return false;
    }
    return true;
}

}  // namespace apt
