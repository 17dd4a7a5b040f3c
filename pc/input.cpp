// The one locked queue between the window's thread and the program's: the window puts
// keys and pointer movements in, the program takes them at its keyboard and mouse calls.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>

#include "machine_internal.h"
#include "pc/keyboard.h"

namespace pc {
void mouse_host_event(int16_t x, int16_t y, uint16_t buttons);
void bios_queue_key(uint16_t key_word);

namespace {

struct Event {
    enum Kind : uint8_t { Key, Mouse, WindowGone } kind;
    uint16_t word;
    int16_t x, y;
    uint16_t buttons;
};

struct Queue {
    std::mutex m;                // the window's thread puts, the program's thread takes
    std::condition_variable cv;  // the program's thread waits on it for the window's input
    std::deque<Event> events;
};

Queue& queue() {
    static Queue* q = new Queue;  // the window may push while statics go away
    return *q;
}

void push(const Event& e) {
    Queue& q = queue();
    {
        std::lock_guard l(q.m);
        q.events.push_back(e);
    }
    q.cv.notify_all();
}

// An interrupted run (Ctrl-C at the terminal, a SIGTERM or SIGHUP) ends as it would at the
// Esc key: a capture stops on a whole line and keeps what it has.
void take_signal_as_escape() {
    const int sig = take_stop_signal();
    if (sig == 0) return;
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(
        stderr, "station: %s received; Esc sent to the program (a second signal ends it at once)\n",
        name);
    push(Event{Event::Key, key::Escape, 0, 0, 0});
}

}  // namespace

void input_push_key(uint16_t key_word) {
    push(Event{Event::Key, key_word, 0, 0, 0});
}

void input_push_mouse(int16_t x, int16_t y, uint16_t buttons) {
    push(Event{Event::Mouse, 0, x, y, buttons});
}

void input_push_window_gone() {
    push(Event{Event::WindowGone, 0, 0, 0, 0});
}

void input_take() {
    if (stop_signal_pending()) take_signal_as_escape();
    Queue& q = queue();
    std::deque<Event> got;
    {
        std::lock_guard l(q.m);
        if (q.events.empty()) return;
        got.swap(q.events);
    }
    for (const Event& e : got) {
        switch (e.kind) {
            case Event::Key:
                bios_queue_key(e.word);
                break;
            case Event::Mouse:
                mouse_host_event(e.x, e.y, e.buttons);
                break;
            case Event::WindowGone:
                // Nobody can type any more: a used-up key script ends a run as headless.
                keyboard_set_headless(true);
                break;
        }
    }
}

bool input_wait(uint64_t until_ns) {
    Queue& q = queue();
    std::unique_lock l(q.m);
    const uint64_t now = monotonic_ns();
    if (q.events.empty() && until_ns > now) {
        q.cv.wait_for(l, std::chrono::nanoseconds(until_ns - now),
                      [&] { return !q.events.empty(); });
    }
    return !q.events.empty();
}

}  // namespace pc
