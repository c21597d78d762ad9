#include "host/host_machine.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "host/end_signals.h"

namespace host {
namespace {

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace

HostMachine::HostMachine(Console* console)
    : console_(console), origin_ns_(monotonic_ns()), previous_(pc::Machine::current_or_null()) {
    if (console_) set_vga(console_->colour());
    pc::Machine::set_current(this);
}

HostMachine::~HostMachine() {
    shutdown();
    if (pc::Machine::current_or_null() == this) pc::Machine::set_current(previous_);
}

uint64_t HostMachine::now_ns() const {
    return monotonic_ns() - origin_ns_;
}

void HostMachine::add_source(HostSource* s) {
    if (s) sources_.push_back(s);
}

void HostMachine::remove_source(HostSource* s) {
    std::erase(sources_, s);
}

void HostMachine::check_signal() {
    if (const int sig = pending_end_signal()) exit_program(128 + sig);
}

uint64_t HostMachine::idle_block_ns() {
    const uint32_t idle = idle_calls();
    if (idle <= IDLE_CALLS_BEFORE_BLOCK) {
        idle_since_ns_ = 0;
        return 0;
    }
    const uint64_t now = now_ns();
    if (idle_since_ns_ == 0) idle_since_ns_ = now;
    const uint64_t idle_for = now - idle_since_ns_;
    if (idle_for < SPIN_BEFORE_BLOCK_NS) return 0;
    // Blocks grow with the length of the idle run, half of it at a time, so
    // a wait ends at most half its length late.
    return std::min<uint64_t>(idle_for / 2, MAX_IDLE_BLOCK_NS);
}

void HostMachine::serve(uint64_t timeout_ns) {
    check_signal();
    // Never sleep across the next timer tick: the tick word must see it.
    const uint64_t now = now_ns();
    const uint64_t tick_ns = pc::ns_from_clocks(next_tick_clock());
    if (tick_ns > now)
        timeout_ns = std::min(timeout_ns, tick_ns - now);
    else
        timeout_ns = 0;

    // The keyboard first, then each source; more descriptors join here.
    fds_.clear();
    const int key_fd = console_ ? console_->input_fd() : -1;
    if (key_fd >= 0) fds_.push_back(pollfd{key_fd, POLLIN, 0});
    for (HostSource* s : sources_)
        fds_.push_back(pollfd{s->poll_fd(), s->poll_fd() >= 0 ? s->poll_events() : short(0), 0});
    timespec ts{static_cast<time_t>(timeout_ns / 1000000000u),
                static_cast<long>(timeout_ns % 1000000000u)};
    const int n =
        fds_.empty() && timeout_ns == 0 ? 0 : ppoll(fds_.data(), fds_.size(), &ts, nullptr);
    check_signal();
    last_look_ns_ = now_ns();
    if (n > 0 && key_fd >= 0 && (fds_[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const size_t before = keys_.size();
        console_->read_keys(keys_);
        if (keys_.size() != before) note_activity();
    }
    for (HostSource* s : sources_)
        s->service(last_look_ns_);
}

void HostMachine::draw_now() {
    if (!console_) return;
    uint32_t rows = take_dirty_rows();
    if (console_->needs_full_draw()) rows = (1u << SCREEN_ROWS) - 1;
    console_->draw(*this, rows);
    last_draw_ns_ = now_ns();
}

void HostMachine::pass_call_time(bool stretchable) {
    stretchable_ = stretchable;
    if (stretchable) return;
    // A counted poll must not block, and must not be faster than on the PC
    // the budgets were made for: it spins for its cost.
    const uint64_t until = now_ns() + POLL_COST_NS;
    while (now_ns() < until) {
    }
}

void HostMachine::run_devices() {
    const uint64_t block = stretchable_ ? idle_block_ns() : 0;
    const uint64_t now = now_ns();
    if (block > 0 || now - last_look_ns_ >= LOOK_PERIOD_NS) {
        if (block > 0 || now - last_draw_ns_ >= DRAW_PERIOD_NS) draw_now();
        serve(block);
    }
}

void HostMachine::wait_ms(unsigned ms) {
    const uint64_t end = now_ns() + static_cast<uint64_t>(ms) * 1000000u;
    draw_now();
    for (;;) {
        service_timer();
        deliver();
        const uint64_t now = now_ns();
        if (now >= end) break;
        serve(std::min(end - now, MAX_IDLE_BLOCK_NS));
    }
}

int HostMachine::key_peek() {
    if (keys_.empty()) {
        if (now_ns() - last_draw_ns_ >= DRAW_PERIOD_NS) draw_now();
        serve(0);
    }
    return keys_.empty() ? 0 : keys_.front();
}

int HostMachine::key_take() {
    draw_now();
    while (keys_.empty()) {
        if (!console_) exit_program(1); // no keyboard: nothing will ever come
        serve(MAX_IDLE_BLOCK_NS);
        service_timer();
        deliver();
        if (console_->needs_full_draw()) draw_now();
    }
    const int code = keys_.front();
    keys_.pop_front();
    note_activity();
    return code;
}

void HostMachine::tone(unsigned hz) {
    // The terminal has a bell, not a speaker: one ring per tone started.
    if (hz != 0 && tone_hz_ == 0 && console_) console_->bell();
    tone_hz_ = hz;
}

void HostMachine::shutdown() {
    if (shut_) return;
    shut_ = true;
    for (HostSource* s : sources_)
        s->shutdown();
    if (console_) {
        draw_now();
        console_->restore();
    }
}

} // namespace host
