// Events on virtual time, run in time order, ties in scheduling order.
//
// A binary heap of (time, id) over a vector; the callbacks live in a pool of
// slots that are reused, so scheduling an event allocates nothing once the
// queue has grown to its working size. An id carries its slot and a
// sequence number that grows with every event, so ids order events of the
// same time by scheduling order and an id is never handed out twice.
// Cancelling frees the slot at once and leaves the heap entry behind, to be
// dropped when it comes to the top (or when such entries pile up).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

// What an event runs. The devices' callbacks capture a pointer or two and
// are held in place, moved as plain bytes; any other callable (one that
// owns something, or is larger) lives on the heap, the record holding its
// pointer. Events are made, moved and run by the hundred thousand a run:
// no call through a manager to move one.
class EventFn {
  public:
    EventFn() = default;
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, EventFn> && std::invocable<std::decay_t<F>&>)
        EventFn(F&& f) { // NOLINT: converts from any callable, as std::function does
        using D = std::decay_t<F>;
        if constexpr (sizeof(D) <= SIZE && alignof(D) <= alignof(void*) &&
                      std::is_trivially_copyable_v<D>) {
            ::new (static_cast<void*>(buf_)) D(std::forward<F>(f));
            call_ = [](void* p) { (*std::launder(static_cast<D*>(p)))(); };
        } else {
            D* held = new D(std::forward<F>(f));
            std::memcpy(buf_, &held, sizeof held);
            call_ = [](void* p) { (**static_cast<D**>(p))(); };
            drop_ = [](void* p) { delete *static_cast<D**>(p); };
        }
    }
    EventFn(EventFn&& o) noexcept { take(o); }
    EventFn& operator=(EventFn&& o) noexcept {
        if (this != &o) {
            reset();
            take(o);
        }
        return *this;
    }
    EventFn(const EventFn&) = delete;
    EventFn& operator=(const EventFn&) = delete;
    ~EventFn() { reset(); }

    void operator()() { call_(buf_); }
    explicit operator bool() const { return call_ != nullptr; }

  private:
    static constexpr size_t SIZE = 3 * sizeof(void*);
    void take(EventFn& o) {
        std::memcpy(buf_, o.buf_, SIZE);
        call_ = o.call_;
        drop_ = o.drop_;
        o.call_ = nullptr;
        o.drop_ = nullptr;
    }
    void reset() {
        if (drop_) drop_(buf_);
        call_ = nullptr;
        drop_ = nullptr;
    }
    alignas(void*) unsigned char buf_[SIZE]{};
    void (*call_)(void*) = nullptr;
    void (*drop_)(void*) = nullptr; // null: nothing to destroy (held in place, or none)
};

class EventQueue {
  public:
    using Id = uint64_t;

    // Called by the simulated PC and its devices (the wires, the cards): fn
    // to run at t_ns; the event's id.
    Id at(uint64_t t_ns, EventFn&& fn);

    // Called by the devices for an event they no longer want; an id that
    // already ran, was cancelled or was never handed out: nothing.
    void cancel(Id id);

    // Called by the simulated PC's waits: whether an event is queued, and
    // when the first is due (UINT64_MAX for none).
    bool empty() const { return heap_.empty(); }
    uint64_t next_time() const { return heap_.empty() ? UINT64_MAX : heap_.front().t; }

    // Called by the simulated PC as its clock moves: runs every event due at
    // or before now (events may schedule more, and cancel others); how many
    // ran.
    int run_due(uint64_t now);

    // Called by the tests: no event left.
    void clear();

  private:
    static constexpr unsigned SLOT_BITS = 24;
    static constexpr uint64_t SLOT_MASK = (uint64_t{1} << SLOT_BITS) - 1;

    struct Entry {
        uint64_t t;
        Id id;
    };
    struct Slot {
        Id id = 0; // 0 while free
        EventFn fn;
    };

    // Heap order: the earliest time on top, then the smallest id.
    static bool before(const Entry& a, const Entry& b) {
        return a.t != b.t ? a.t < b.t : a.id < b.id;
    }
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return before(b, a); }
    };
    // The queue is short (a few events per device): a plain binary heap
    // with the hole moved down or up, no swaps.
    void push(Entry e);
    void pop();
    bool live(const Entry& e) const { return slots_[e.id & SLOT_MASK].id == e.id; }

    EventFn release(uint64_t slot);
    // Keeps a live event on top, so next_time() and empty() need no search.
    void drop_stale_top();
    void compact();

    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t stale_ = 0; // cancelled entries still in the heap
    uint64_t last_seq_ = 0;
};

} // namespace sim
