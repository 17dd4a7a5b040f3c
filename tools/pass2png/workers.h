// pass2png's threads: one pool for the process, as many workers as the machine has cores
// (PASS2PNG_THREADS sets another number). Everything that runs on it writes only its own
// results, so what comes out does not depend on the number of workers or their timing.
#pragma once

#include <cstddef>
#include <functional>
#include <future>

namespace pass2png {

// How many threads work at once (the caller's included): PASS2PNG_THREADS when it is a
// number from 1 up (at most kMaxWorkers), else the machine's cores.
unsigned worker_count();
constexpr unsigned kMaxWorkers = 64;

// f(0) .. f(n - 1), spread over the workers and the calling thread; returns when all are
// done. Items are taken in order but may finish in any.
void parallel_for(size_t n, const std::function<void(size_t)>& f);

// Runs `task` on a worker (at once on the caller when there is only one worker); the
// future says when it is done.
std::future<void> run_async(std::function<void()> task);

}  // namespace pass2png
