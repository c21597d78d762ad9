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
        push(Entry{t_ns, id});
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
            pop();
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
    static bool before(const Entry& a, const Entry& b) {
        return a.t != b.t ? a.t < b.t : a.id < b.id;
    }
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return before(b, a); }
    };
    // The queue is short (a few events per device): a plain binary heap
    // with the hole moved down or up, no swaps.
    void push(Entry e) {
        size_t i = heap_.size();
        heap_.push_back(e);
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!before(e, heap_[parent])) break;
            heap_[i] = heap_[parent];
            i = parent;
        }
        heap_[i] = e;
    }
    void pop() {
        const Entry e = heap_.back();
        heap_.pop_back();
        const size_t n = heap_.size();
        if (n == 0) return;
        size_t i = 0;
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
            if (!before(heap_[child], e)) break;
            heap_[i] = heap_[child];
            i = child;
        }
        heap_[i] = e;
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
            pop();
            --stale_;
        }
    }
    void compact() {
        std::erase_if(heap_, [this](const Entry& e) { return !live(e); });
        std::make_heap(heap_.begin(), heap_.end(), Later{});
        stale_ = 0;
    }

    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t stale_ = 0; // cancelled entries still in the heap
    uint64_t last_seq_ = 0;
};

} // namespace sim
