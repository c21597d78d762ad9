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

    Id at(uint64_t t_ns, std::function<void()> fn) {
        uint64_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = slots_.size();
            if (slot > SLOT_MASK) throw std::length_error("too many pending events");
            slots_.emplace_back();
        }
        const Id id = (++last_seq_ << SLOT_BITS) | slot;
        slots_[slot].id = id;
        slots_[slot].fn = std::move(fn);
        heap_.push_back(Entry{t_ns, id});
        std::push_heap(heap_.begin(), heap_.end(), later);
        return id;
    }

    // An id that already ran, was cancelled or was never handed out: nothing.
    void cancel(Id id) {
        const uint64_t slot = id & SLOT_MASK;
        if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) return;
        std::function<void()> dropped = release(slot);
        ++stale_;
        drop_stale_top();
        if (stale_ > 32 && stale_ * 2 > heap_.size()) compact();
        // The callback is destroyed last, when the queue is consistent again.
    }

    bool empty() const { return heap_.empty(); }
    uint64_t next_time() const { return heap_.empty() ? UINT64_MAX : heap_.front().t; }

    // Runs every event due at or before now (events may schedule more, and
    // cancel others). Returns how many ran.
    int run_due(uint64_t now) {
        int n = 0;
        while (!heap_.empty() && heap_.front().t <= now) {
            const Id id = heap_.front().id;
            std::pop_heap(heap_.begin(), heap_.end(), later);
            heap_.pop_back();
            std::function<void()> fn = release(id & SLOT_MASK);
            drop_stale_top();
            fn();
            ++n;
        }
        return n;
    }

    void clear() {
        std::vector<Slot> dropped;
        dropped.swap(slots_);
        heap_.clear();
        free_.clear();
        stale_ = 0;
    }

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
    static bool later(const Entry& a, const Entry& b) {
        return a.t != b.t ? a.t > b.t : a.id > b.id;
    }
    bool live(const Entry& e) const { return slots_[e.id & SLOT_MASK].id == e.id; }

    std::function<void()> release(uint64_t slot) {
        Slot& s = slots_[slot];
        std::function<void()> fn = std::move(s.fn);
        s.fn = nullptr;
        s.id = 0;
        free_.push_back(static_cast<uint32_t>(slot));
        return fn;
    }
    // Keeps a live event on top, so next_time() and empty() need no search.
    void drop_stale_top() {
        while (!heap_.empty() && !live(heap_.front())) {
            std::pop_heap(heap_.begin(), heap_.end(), later);
            heap_.pop_back();
            --stale_;
        }
    }
    void compact() {
        std::erase_if(heap_, [this](const Entry& e) { return !live(e); });
        std::make_heap(heap_.begin(), heap_.end(), later);
        stale_ = 0;
    }

    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t stale_ = 0; // cancelled entries still in the heap
    uint64_t last_seq_ = 0;
};

} // namespace sim
