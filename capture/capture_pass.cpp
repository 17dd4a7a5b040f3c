/*
 * Drives a pass from set-up to histogram, passing state between the steps through the shared
 * capture engine. The sampling handler is installed only between a completed search and the end of
 * the recording loop. Loss counts and the histogram are read after its removal, when they no
 * longer change.
 */
#include "capture/capture_pass.h"

#include <cerrno>

#include "capture/histogram_file.h"
#include "capture/sampling.h"
#include "pc/adaptors.h"

bool CapturePassResult::disk_full() const {
    const int e = loop.write_error;
    return !file_ok && (e == ENOSPC || e == EDQUOT || e == EFBIG);
}

CapturePassResult run_capture_pass(const CapturePassSetup& s) {
    CaptureEngine& engine = capture_engine();
    CapturePassResult r;

    // Set-up: the handler is not installed yet, so nothing else touches the engine.
    for (uint32_t& n : engine.histogram.counts) n = 0;
    if (s.set_check_armed) engine.check_armed = s.check_armed;
    engine.setup = s.sampling;
    engine.ring.ring_size = s.ring_size;
    engine.sync_control_port = s.sampling.ports.control;
    save_tick_vector();
    setup_adaptor(s.sampling.ports);

    // Search.
    if (s.before_search) s.before_search();
    s.search();
    if (s.after_search) s.after_search();
    // The handler is not installed yet, so closing the file is all the clean-up needed.
    if (engine.sync_aborted != 0) {
        fclose(s.file);
        r.aborted = true;
        return r;
    }

    // Loop.
    reset_ring_loss();
    // The adaptor's count is a running total; subtracting this start value leaves the pass's own
    // losses.
    const uint64_t fifo_lost_before = pc::adaptor_lost_samples();
    install_sampling_handler();
    if (s.recording) s.recording();
    CaptureLoopSetup loop = s.loop;
    loop.file = s.file;
    r.loop = run_capture_loop(loop);

    // End.
    remove_sampling_handler();
    r.lost_samples = ring_lost_samples() + (pc::adaptor_lost_samples() - fifo_lost_before);
    // fclose stands first so that the file is closed even after a failed write.
    r.file_ok = fclose(s.file) == 0 && !r.loop.write_failed;

    // Histogram.
    r.histogram_result = s.histogram_rule == HistogramRule::skyvue
                             ? write_histogram_skyvue(s.histogram_path, engine.histogram)
                             : write_histogram_streak(s.histogram_path, engine.histogram);
    return r;
}
