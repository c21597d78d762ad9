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
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sim {

class EventQueue {
  public:
    using Id = uint64_t;

    // Called by the simulated PC and its devices (the wires, the cards): fn
    // to run at t_ns; the event's id.
    Id at(uint64_t t_ns, std::function<void()>&& fn);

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
        std::function<void()> fn;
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

    std::function<void()> release(uint64_t slot);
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
