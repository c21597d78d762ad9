// Events on virtual time, run in time order, ties in scheduling order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace sim {

class EventQueue {
  public:
    using Id = uint64_t;
    Id at(uint64_t t_ns, std::function<void()> fn) {
        const Id id = ++last_id_;
        queue_.emplace(std::make_pair(t_ns, id), std::move(fn));
        return id;
    }
    void cancel(Id id) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->first.second == id) {
                queue_.erase(it);
                return;
            }
    }
    bool empty() const { return queue_.empty(); }
    uint64_t next_time() const { return queue_.empty() ? UINT64_MAX : queue_.begin()->first.first; }
    // Runs every event due at or before now (events may schedule more).
    // Returns how many ran.
    int run_due(uint64_t now) {
        int n = 0;
        while (!queue_.empty() && queue_.begin()->first.first <= now) {
            auto fn = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            fn();
            ++n;
        }
        return n;
    }
    void clear() { queue_.clear(); }

  private:
    std::map<std::pair<uint64_t, Id>, std::function<void()>> queue_;
    Id last_id_ = 0;
};

} // namespace sim
