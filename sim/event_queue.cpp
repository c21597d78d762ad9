#include "sim/event_queue.h"

#include <stdexcept>

namespace sim {

EventQueue::Id EventQueue::at(uint64_t t_ns, EventFn&& fn) {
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

void EventQueue::cancel(Id id) {
    const uint64_t slot = id & SLOT_MASK;
    if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) return;
    EventFn dropped = release(slot);
    ++stale_;
    drop_stale_top();
    if (stale_ > 32 && stale_ * 2 > heap_.size()) compact();
    // The callback is destroyed last, when the queue is consistent again.
}

int EventQueue::run_due(uint64_t now) {
    int n = 0;
    while (!heap_.empty() && heap_.front().t <= now) {
        const Id id = heap_.front().id;
        pop();
        EventFn fn = release(id & SLOT_MASK);
        drop_stale_top();
        fn();
        ++n;
    }
    return n;
}

void EventQueue::clear() {
    std::vector<Slot> dropped;
    dropped.swap(slots_);
    heap_.clear();
    free_.clear();
    stale_ = 0;
}

void EventQueue::push(Entry e) {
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

void EventQueue::pop() {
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

EventFn EventQueue::release(uint64_t slot) {
    Slot& s = slots_[slot];
    EventFn fn = std::move(s.fn); // leaves the slot's empty
    s.id = 0;
    free_.push_back(static_cast<uint32_t>(slot));
    return fn;
}

void EventQueue::drop_stale_top() {
    while (!heap_.empty() && !live(heap_.front())) {
        pop();
        --stale_;
    }
}

void EventQueue::compact() {
    std::erase_if(heap_, [this](const Entry& e) { return !live(e); });
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    stale_ = 0;
}

} // namespace sim
