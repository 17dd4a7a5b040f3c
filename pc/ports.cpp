// The I/O port bus. A later registration of a port hides an earlier one until it goes
// away; a port nobody owns reads 0xFF and drops writes.
//
// Every IN and OUT of a program comes through here, many millions in a pass, while
// registrations are a handful per run. So a lookup takes no lock: it reads an immutable
// dispatch table through an atomic pointer. A registration builds a new table, swaps it
// in and waits until no thread still reads the old one before freeing it, so that once a
// PortHandle is gone its handlers are never called again. Each reading thread announces
// the table it is in through a slot of its own (a hazard pointer), so that readers share
// no written cache line with each other.
#include "pc/ports.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "machine_internal.h"

namespace {

struct Range {
    int id;
    uint16_t first, last;
    pc::PortRead read;
    pc::PortWrite write;
};

struct Table {
    std::vector<std::shared_ptr<const Range>> ranges;  // keeps the handlers alive
    std::array<const Range*, 65536> slot{};            // owner of each port, or null
};

// One reading thread's announcement of the table it is using.
struct alignas(64) Reader {
    std::atomic<const Table*> table{nullptr};
    std::atomic<bool> taken{true};
    Reader* next = nullptr;
    int depth = 0;  // handlers may use the bus: only the outermost call announces
};

struct Bus {
    std::atomic<const Table*> current;
    std::atomic<Reader*> readers{nullptr};
    std::mutex writers;                                // one registration at a time
    std::vector<std::shared_ptr<const Range>> ranges;  // in order of registration
    int next_id = 0;

    Bus() : current(new Table) {}

    // Publishes the table of `ranges` and frees the one it replaces once nobody reads it.
    void publish() {
        auto* t = new Table;
        t->ranges = ranges;
        for (const auto& r : ranges)
            for (uint32_t p = r->first; p <= r->last; ++p) t->slot[p] = r.get();
        const Table* old = current.exchange(t);
        for (Reader* r = readers.load(); r; r = r->next) {
            while (r->table.load() == old) std::this_thread::yield();
        }
        delete old;
    }
};

// Never destroyed: devices may unregister from static destructors in any order.
Bus& bus() {
    static Bus* b = new Bus;
    return *b;
}

thread_local Reader* tl_reader = nullptr;
thread_local bool tl_exited = false;

// Gives the thread's slot back when the thread ends, for the next thread to use.
struct ReaderRelease {
    Reader* r = nullptr;
    ~ReaderRelease() {
        tl_reader = nullptr;
        tl_exited = true;
        if (r) r->taken.store(false);
    }
};

Reader* acquire_reader() {
    Bus& b = bus();
    Reader* r = nullptr;
    for (Reader* s = b.readers.load(); s && !r; s = s->next) {
        bool free = false;
        if (s->taken.compare_exchange_strong(free, true)) r = s;
    }
    if (!r) {
        r = new Reader;  // kept for good: a writer may be looking at it right now
        Reader* head = b.readers.load();
        do {
            r->next = head;
        } while (!b.readers.compare_exchange_weak(head, r));
    }
    // A bus call from a thread-exit destructor keeps its slot to the end.
    if (!tl_exited) {
        thread_local ReaderRelease release;
        release.r = r;
    }
    tl_reader = r;
    return r;
}

// Announces this thread in the current table for the time of one IN or OUT.
class Lookup {
  public:
    Lookup() : r_(tl_reader ? tl_reader : acquire_reader()) {
        if (r_->depth++ > 0) {
            table_ = r_->table.load(std::memory_order_relaxed);
            return;
        }
        Bus& b = bus();
        const Table* t = b.current.load(std::memory_order_acquire);
        // Announce, then check that the table is still current: a writer that swapped in
        // between will either be seen here or see this announcement and wait.
        for (;;) {
            r_->table.store(t);
            const Table* now = b.current.load();
            if (now == t) break;
            t = now;
        }
        table_ = t;
    }
    ~Lookup() {
        if (--r_->depth == 0) r_->table.store(nullptr, std::memory_order_release);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    const Range* owner(uint16_t port) const { return table_->slot[port]; }

  private:
    Reader* r_;
    const Table* table_;
};

}  // namespace

namespace pc {

PortHandle::PortHandle(uint16_t first, uint16_t last, PortRead read, PortWrite write) {
    Bus& b = bus();
    std::lock_guard l(b.writers);
    id_ = b.next_id++;
    b.ranges.push_back(
        std::make_shared<const Range>(Range{id_, first, last, std::move(read), std::move(write)}));
    b.publish();
}

PortHandle::~PortHandle() {
    if (id_ < 0) return;
    Bus& b = bus();
    std::lock_guard l(b.writers);
    for (auto it = b.ranges.begin(); it != b.ranges.end(); ++it) {
        if ((*it)->id == id_) {
            b.ranges.erase(it);
            break;
        }
    }
    b.publish();
}

PortHandle::PortHandle(PortHandle&& other) noexcept : id_(other.id_) {
    other.id_ = -1;
}

PortHandle& PortHandle::operator=(PortHandle&& other) noexcept {
    if (this != &other) {
        PortHandle gone(std::move(*this));
        id_ = other.id_;
        other.id_ = -1;
    }
    return *this;
}

}  // namespace pc

// Handlers may use the bus but must not register: a registration waits for every call in
// progress, its own caller's too.
uint8_t inp(uint16_t port) {
    Lookup l;
    const Range* r = l.owner(port);
    if (!r || !r->read) return 0xFF;
    // Reading a device other than the display (an adaptor) is work that needs no input.
    if (port < 0x3B0 || port > 0x3DF) pc::note_program_activity();
    return r->read(port);
}

void outp(uint16_t port, uint8_t value) {
    Lookup l;
    const Range* r = l.owner(port);
    if (!r || !r->write) return;
    r->write(port, value);
}

void outpw(uint16_t port, uint16_t value) {
    outp(port, value & 0xFF);
    outp(static_cast<uint16_t>(port + 1), value >> 8);
}
