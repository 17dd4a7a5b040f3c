#include "pass2png/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pass2png {
namespace {

// The pool's threads wait on `ready` for tasks; they never wait on one another, so a task
// may be waited for from anywhere but a task.
class Pool {
  public:
    explicit Pool(unsigned threads) {
        for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Started on first use, with one thread fewer than the workers: the caller is one.
Pool& pool() {
    static Pool p(worker_count() - 1);
    return p;
}

}  // namespace

unsigned worker_count() {
    static const unsigned n = [] {
        if (const char* s = std::getenv("PASS2PNG_THREADS"); s && *s) {
            char* end = nullptr;
            const long v = std::strtol(s, &end, 10);
            if (*end == '\0' && v >= 1) return unsigned(std::min<long>(v, kMaxWorkers));
        }
        return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    }();
    return n;
}

void parallel_for(size_t n, const std::function<void(size_t)>& f) {
    const size_t helpers = std::min<size_t>(worker_count() - 1, n > 0 ? n - 1 : 0);
    if (helpers == 0) {
        for (size_t i = 0; i < n; ++i) f(i);
        return;
    }
    // Shared with the helpers, which may start after the caller has done every item.
    struct State {
        std::atomic<size_t> next{0};
        size_t done = 0;
        std::mutex mutex;
        std::condition_variable finished;
    };
    auto state = std::make_shared<State>();
    auto take = [state, n, &f] {
        size_t mine = 0;
        for (size_t i; (i = state->next.fetch_add(1)) < n; ++mine) f(i);
        if (mine == 0) return;
        std::lock_guard<std::mutex> lock(state->mutex);
        if ((state->done += mine) == n) state->finished.notify_all();
    };
    // A helper that starts late finds nothing left and does not touch `f`.
    for (size_t h = 0; h < helpers; ++h)
        pool().post([state, n, take] {
            if (state->next.load() < n) take();
        });
    take();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == n; });
}

std::future<void> run_async(std::function<void()> task) {
    auto job = std::make_shared<std::packaged_task<void()>>(std::move(task));
    std::future<void> done = job->get_future();
    if (worker_count() == 1)
        (*job)();
    else
        pool().post([job] { (*job)(); });
    return done;
}

}  // namespace pass2png
