#include "sim/sim_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace sim {

namespace {

// A loop that finds nothing to do for this many calls is taken as polling:
// from then on each call costs twice the time of the one before, never more
// than MAX_IDLE_STEP and never past the next event, so a long wait costs few
// host cycles while every event still happens at its own time.
constexpr uint32_t IDLE_CALLS_BEFORE_STRETCH = 64;
constexpr uint64_t MAX_IDLE_STEP_NS = 50000;

uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

SimMachine::SimMachine() : previous_(pc::Machine::current_or_null()) {
    pc::Machine::set_current(this);
}

SimMachine::~SimMachine() {
    if (pc::Machine::current_or_null() == this) pc::Machine::set_current(previous_);
}

void SimMachine::set_start_ns(uint64_t t) {
    now_ = t;
    service_timer();
}

void SimMachine::time_limit_reached() {
    now_ = limit_;
    throw TimeLimit();
}

inline void SimMachine::pass_time(bool stretchable) {
    uint64_t cost = call_cost_;
    const uint32_t idle = idle_calls();
    if (stretchable && idle > IDLE_CALLS_BEFORE_STRETCH) {
        const uint32_t shift = std::min<uint32_t>(idle - IDLE_CALLS_BEFORE_STRETCH, 24);
        cost = std::min<uint64_t>(call_cost_ << shift, MAX_IDLE_STEP_NS);
        cost = std::max(cost, call_cost_);
    }
    const uint64_t stop = next_stop();
    if (stop <= now_) return; // something is due now: the call takes no time
    advance_to(std::min(now_ + cost, stop));
}

void SimMachine::pass_call_time(bool stretchable) {
    pass_time(stretchable);
}

void SimMachine::pass_call(bool stretchable) {
    pass_time(stretchable);
    if (events_.next_time() <= now_) run_due_events();
    service_timer(now_);
    deliver();
}

void SimMachine::run_due_events() {
    if (events_.run_due(now_) > 0) note_activity();
}

void SimMachine::run_for(uint64_t ns) {
    const uint64_t target = now_ + ns;
    for (;;) {
        run_devices();
        service_timer();
        deliver();
        if (now_ >= target) break;
        advance_to(std::min(next_stop(), target));
    }
}

void SimMachine::wait_ms(unsigned ms) {
    run_for(static_cast<uint64_t>(ms) * NS_PER_MS);
}

void SimMachine::lock_to_wall(double speed) {
    wall_speed_ = speed;
    wall_locked_ = speed > 0;
    wall_origin_ns_ = wall_ns();
    virt_origin_ns_ = now_;
}

void SimMachine::pace_wall() {
    const uint64_t virt = now_ - virt_origin_ns_;
    const uint64_t wall = wall_ns() - wall_origin_ns_;
    const auto due_wall = static_cast<uint64_t>(static_cast<double>(virt) / wall_speed_);
    if (due_wall > wall + 2 * NS_PER_MS)
        std::this_thread::sleep_for(std::chrono::nanoseconds(due_wall - wall));
    if (wall >= last_pace_wall_ns_ + NS_PER_MS || due_wall > wall + 2 * NS_PER_MS) {
        last_pace_wall_ns_ = wall;
        on_wall_pace();
    }
}

void SimMachine::key_at(uint64_t t_ns, int code) {
    auto it = std::upper_bound(keys_.begin(), keys_.end(), t_ns,
                               [](uint64_t t, const Key& k) { return t < k.t; });
    keys_.insert(it, Key{t_ns, code});
    keys_changed();
}

void SimMachine::keys(std::initializer_list<int> codes) {
    const uint64_t t = keys_.empty() ? now_ : std::max(now_, keys_.back().t);
    for (int c : codes)
        keys_.push_back(Key{t, c});
    keys_changed();
}

void SimMachine::type(const std::string& text) {
    const uint64_t t = keys_.empty() ? now_ : std::max(now_, keys_.back().t);
    for (unsigned char c : text)
        keys_.push_back(Key{t, c});
    keys_changed();
}

int SimMachine::key_peek() {
    if (!keys_.empty() && keys_.front().t <= now_) return keys_.front().code;
    return 0;
}

int SimMachine::key_take() {
    for (;;) {
        if (!keys_.empty() && keys_.front().t <= now_) {
            const int code = keys_.front().code;
            keys_.pop_front();
            keys_changed();
            note_activity();
            return code;
        }
        if (keys_.empty()) {
            if (on_no_key) return on_no_key();
            throw KeyScriptEnd();
        }
        run_for(keys_.front().t - now_);
    }
}

void SimMachine::tone(unsigned hz) {
    tones_.push_back(Tone{now_, hz});
}

std::string SimMachine::row_text(int row) const {
    std::string s;
    for (int c = 0; c < SCREEN_COLS; ++c)
        s.push_back(static_cast<char>(cell(row, c).ch));
    return s;
}

std::string SimMachine::row_attrs_hex(int row) const {
    std::string s;
    char buf[4];
    for (int c = 0; c < SCREEN_COLS; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", cell(row, c).attr);
        s += buf;
    }
    return s;
}

void SimMachine::exit_program(int status) {
    shutdown();
    throw pc::ProgramExit{status};
}

} // namespace sim
