// The one place pass2png touches the station's capture: a recording in, the CaptureFile
// rows the station records from it out. Today that is streak itself, run headless in
// virtual time on the recording, exactly as a user would run "streak FILE /n".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pass2png {

enum class CaptureStatus { ok, no_sync, failed, stopped };  // stopped: by a signal

struct CaptureRun {
    CaptureStatus status = CaptureStatus::failed;
    std::vector<uint8_t> rows;  // whole 2400-sample lines, as the CaptureFile holds them
    std::string message;        // why, when not ok
};

// `signal` is a STATION_SIGNAL value (an audio file path or raw:PATH, absolute).
// `progress` is called now and then with the lines recorded so far.
CaptureRun capture_pass(const std::string& signal,
                        const std::function<void(long lines)>& progress);

// The folder the running program was started from, where its siblings are installed
// (streak, the starting curve library); "." when the system cannot say.
std::string own_directory();

}  // namespace pass2png
