/*
 * Polls the keyboard and all sources together, then gives each source its own result; serve()
 * relies on the fds_ that the last wait() built and pairs slots with sources by position.
 */
#include "host/event_loop.h"

#include <time.h>

#include <algorithm>

namespace host {

void EventLoop::add(HostSource* s) {
    if (s) sources_.push_back(s);
}

void EventLoop::remove(HostSource* s) {
    std::erase(sources_, s);
}

uint64_t EventLoop::next_due_ns() const {
    uint64_t due = UINT64_MAX;
    for (const HostSource* s : sources_)
        due = std::min(due, s->next_due_ns());
    return due;
}

void EventLoop::flush_output() {
    for (HostSource* s : sources_)
        s->flush_output();
}

bool EventLoop::wait(int key_fd, uint64_t wall_ns) {
    fds_.clear();
    if (key_fd >= 0) fds_.push_back(pollfd{key_fd, POLLIN, 0});
    first_source_ = static_cast<uint32_t>(fds_.size());
    // A source with no descriptor still takes a slot, which ppoll() skips for its negative fd, so
    // slot first_source_ + i stays that of source i.
    for (const HostSource* s : sources_)
        fds_.push_back(pollfd{s->poll_fd(), s->poll_fd() >= 0 ? s->poll_events() : short(0), 0});
    // Nothing to look at and no time to wait: no system call.
    polled_ = !fds_.empty() || wall_ns != 0;
    if (!polled_) return false;
    ++ppolls_;
    // 1500000000 ns becomes 1 s and 500000000 ns.
    const timespec ts{static_cast<time_t>(wall_ns / 1000000000u),
                      static_cast<long>(wall_ns % 1000000000u)};
    // A signal ends the wait (EINTR); the machine looks for an ending one.
    if (ppoll(fds_.data(), fds_.size(), &ts, nullptr) <= 0) {
        // After a timeout or an error serve() must hand out 0, not what the slots hold.
        polled_ = false;
        return false;
    }
    return key_fd >= 0 && (fds_[0].revents & (POLLIN | POLLHUP | POLLERR));
}

void EventLoop::serve(uint64_t now_ns) {
    // By index: a service() that adds a source may reallocate the vector.
    for (size_t i = 0; i < sources_.size(); ++i) {
        const size_t f = first_source_ + i;
        sources_[i]->poll_result(polled_ && f < fds_.size() ? fds_[f].revents : short(0));
        sources_[i]->service(now_ns);
    }
}

void EventLoop::shutdown() {
    for (HostSource* s : sources_)
        s->shutdown();
}

} // namespace host
