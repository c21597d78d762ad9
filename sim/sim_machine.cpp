#include "sim/sim_machine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace sim {

namespace {

// A loop that finds nothing to do for this many calls is taken as polling:
// from then on each call costs twice the time of the one before, never more
// than MAX_IDLE_STEP and never past the next stop (an event, a timer edge,
// a key, the time the code polls for), so a long wait costs few host cycles
// while every event still happens at its own time.
constexpr uint32_t IDLE_CALLS_BEFORE_STRETCH = 256;
constexpr uint64_t MAX_IDLE_STEP_NS = 50000;
// A loop that waits for a time takes one step to its next stop
// (wake_after_clocks) once it has come round with nothing to do and at
// least this many calls found nothing; the step is MAX_WAIT_STEP_NS at most.
constexpr uint32_t IDLE_CALLS_BEFORE_WAIT_STEP = 16;
constexpr uint64_t MAX_WAIT_STEP_NS = 200 * NS_PER_MS;
// Longest sleep of the wall-clock lock between two looks at the terminal.
constexpr uint64_t PACE_SLICE_NS = 10 * NS_PER_MS;
// Longest virtual time between two looks at the wall clock unpaced.
constexpr uint64_t MAX_UNPACED_LOOK_NS = NS_PER_S;

} // namespace

SimMachine::SimMachine() : previous_(pc::Machine::current_or_null()) {
    pc::Machine::set_current(this);
    quick_calls_in_use();
}

void SimMachine::quick_calls_in_use() {
    quick_clock_ = quick_calls_ && call_cost_ > 0 ? &now_ : nullptr;
    quick_end_ = 0;
    // The costs pass_time gives: call_cost_ up to the stretch, then
    // growing call by call until they stay the same.
    quick_cost_ = cost_after(0);
    quick_idle_max_ = IDLE_CALLS_BEFORE_STRETCH;
    uint32_t idle = IDLE_CALLS_BEFORE_STRETCH + 1;
    while (idle < IDLE_CALLS_BEFORE_STRETCH + 24 && cost_after(idle + 1) != cost_after(idle))
        ++idle;
    quick_steady_from_ = idle;
    quick_steady_cost_ = cost_after(idle);
}

SimMachine::~SimMachine() {
    if (pc::Machine::current_or_null() == this) pc::Machine::set_current(previous_);
}

uint64_t SimMachine::now_ns() const {
    return now_;
}

EventQueue::Id SimMachine::at(uint64_t t_ns, EventFn&& fn) {
    quick_end_ = std::min(quick_end_, t_ns);
    return events_.at(t_ns, std::move(fn));
}

EventQueue::Id SimMachine::after(uint64_t dt_ns, EventFn&& fn) {
    return at(now_ + dt_ns, std::move(fn));
}

void SimMachine::set_start_ns(uint64_t t) {
    now_ = t;
    quick_end_ = 0;
    service_timer();
}

void SimMachine::time_limit_reached() {
    now_ = limit_;
    throw TimeLimit();
}

uint64_t SimMachine::cost_after(uint32_t idle) const {
    if (idle <= IDLE_CALLS_BEFORE_STRETCH) return call_cost_;
    const uint32_t shift = std::min<uint32_t>(idle - IDLE_CALLS_BEFORE_STRETCH, 24);
    return std::max(std::min<uint64_t>(call_cost_ << shift, MAX_IDLE_STEP_NS), call_cost_);
}

inline void SimMachine::pass_time() {
    const uint64_t cost = cost_after(idle_calls());
    const uint64_t stop = next_stop();
    if (stop <= now_) return; // something is due now: the call takes no time
    advance_to(std::min(now_ + cost, stop));
    // The time the code polls for has come: its next reading must see it
    // at once, not a stretched call later.
    if (now_ == wake_stop_) note_activity();
}

void SimMachine::pass_call_time() {
    pass_time();
}

void SimMachine::pass_call() {
    pass_time();
    serve_due();
    quick_from_now();
}

void SimMachine::run_due_events() {
    // An event ends the idle stretching only when the code can see it: a
    // request is left pending, or a register reads otherwise. A byte moving
    // from a transmit FIFO into the shift register, or a card's own timer,
    // leaves a polling loop as idle as it was.
    const uint64_t changes = device_changes_;
    if (events_.run_due(now_) > 0 && (device_changes_ != changes || pic().intr())) note_activity();
}

uint32_t SimMachine::poll(uint32_t most) {
    set_interrupt_flag(true);
    const uint64_t start = now_;
    const uint64_t end = start + uint64_t{most} * POLL_NS;
    const uint64_t delivered = interrupts_delivered();
    for (;;) {
        const uint64_t stop = std::min(next_stop(), end);
        if (stop > now_) advance_to(stop);
        serve_due();
        if (interrupts_delivered() != delivered || now_ >= end) break;
    }
    // Whole polls, rounded up: a budget never outlasts its polls x 1 us.
    const uint64_t polls = (now_ - start + POLL_NS - 1) / POLL_NS;
    return static_cast<uint32_t>(std::clamp<uint64_t>(polls, 1, most));
}

void SimMachine::wake_after_clocks(uint32_t counts) {
    // Counted from the reading the code compared, that is from the latch.
    const uint64_t clock = pit().latch_clock() + counts;
    const uint64_t t = pc::ns_from_clocks(clock);
    wake_stop_ = wake_stop_ > now_ ? std::min(wake_stop_, t) : t;
    if (wake_stop_ <= now_) return;
    quick_end_ = std::min(quick_end_, wake_stop_);
    // A loop that waits for a time and has come round once with nothing to
    // do (the same time asked again, no request, no device change, no key
    // since) does nothing more until its next stop: time passes there in
    // one step, as in a counted poll. Everything the loop can see is a
    // stop, so it sees each at its time. The first round of a loop, or a
    // round that found work (a byte taken from the ring gives a new
    // deadline), is not waited in.
    // Two asks in a row must repeat earlier ones: a loop that looks at two
    // times (a deadline, and when to look at the keys) has then asked both.
    if (idle_calls() < hint_idle_) { // something happened since
        hints_n_ = 0;
        repeats_ = 0;
    }
    hint_idle_ = idle_calls();
    uint64_t* const seen_end = hints_ + hints_n_;
    if (std::find(hints_, seen_end, clock) == seen_end) {
        if (hints_n_ < HINTS_KEPT) hints_[hints_n_++] = clock;
        repeats_ = 0;
        return;
    }
    if (++repeats_ < 2 || idle_calls() <= IDLE_CALLS_BEFORE_WAIT_STEP) return;
    hints_n_ = 0;
    repeats_ = 0;
    // Not past a bound: a loop may also wait for a time it has not asked
    // yet (a deadline set in this round), which it then sees at most this
    // late. A stop the loop cannot see (an event that leaves no request
    // and no register change, a tick the machine's own handler takes) is
    // passed within the step: the loop's next round would find what this
    // one found, and ask the same times again.
    const uint64_t bound = now_ + MAX_WAIT_STEP_NS;
    const uint32_t idle = idle_calls();
    const bool key_was_due = key_stop_ <= now_;
    for (;;) {
        idle_step(bound);
        serve_due();
        if (now_ == wake_stop_) {
            note_activity();
            return;
        }
        // A request left pending (the flag clear) is the loop's to see too.
        if (idle_calls() < idle || pic().intr() || now_ >= bound ||
            (!key_was_due && key_stop_ <= now_))
            return;
    }
}

void SimMachine::sleep_after_clocks(uint32_t counts) {
    const uint64_t t = pc::ns_from_clocks(pit().latch_clock() + counts);
    // With the flag clear a tick would wait for the code, which reads its
    // request on the way: the time passes call by call then.
    if (t <= now_ || !interrupt_flag()) {
        wake_after_clocks(counts);
        return;
    }
    sleep_until(t);
}

bool SimMachine::pause_clocks(uint32_t counts) {
    // The same step from now, without the readings that would show it: the
    // same events and interrupts at the same times, the delay no longer
    // lengthened by its readings' calls.
    if (!interrupt_flag()) return false;
    sleep_until(now_ + pc::ns_from_clocks(counts));
    return true;
}

void SimMachine::sleep_until(uint64_t t) {
    idle_until(t);
    note_activity(); // the time the code waited for has come
    quick_from_now();
}

void SimMachine::run_for(uint64_t ns) {
    const uint64_t target = now_ + ns;
    serve_due();
    idle_until(target);
}

void SimMachine::idle_until(uint64_t t) {
    while (now_ < t) {
        idle_step(t);
        serve_due();
    }
}

void SimMachine::idle_step(uint64_t limit) {
    // Timer ticks with nothing else to do until the next stop are counted
    // at once: a long idle wait (the demo's key wait at a high speed, a
    // loop waiting for its deadline) does not take each of them in turn.
    uint64_t other = std::min(events_.next_time(), limit);
    if (key_stop_ > now_) other = std::min(other, key_stop_);
    if (wake_stop_ > now_) other = std::min(other, wake_stop_);
    if (other > next_tick_ns() && count_quiet_ticks(other) > 0)
        advance_to(other);
    else
        advance_to(std::min(next_stop(), limit));
}

void SimMachine::wait_ms(unsigned ms) {
    run_for(static_cast<uint64_t>(ms) * NS_PER_MS);
}

uint64_t SimMachine::wall_clock_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void SimMachine::wall_sleep(uint64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void SimMachine::lock_to_wall(double speed) {
    wall_locked_ = speed > 0;
    unpaced_ = wall_locked_ && std::isinf(speed);
    wall_speed_ = unpaced_ ? UNPACED_BOUND : speed;
    // Once a simulated millisecond; below speed 1 once a wall millisecond,
    // so that the terminal is still looked at that often.
    look_step_ns_ =
        wall_locked_
            ? static_cast<uint64_t>(static_cast<double>(NS_PER_MS) * std::min(1.0, wall_speed_))
            : 0;
    look_step_ns_ = std::max<uint64_t>(look_step_ns_, 1);
    wall_origin_ns_ = wall_clock_ns();
    virt_origin_ns_ = now_;
    last_look_wall_ns_ = 0;
    next_look_ns_ = wall_locked_ ? now_ + look_step_ns_ : UINT64_MAX;
    quick_end_ = 0;
}

void SimMachine::pace_wall() {
    const uint64_t virt = now_ - virt_origin_ns_;
    uint64_t wall = wall_clock_ns() - wall_origin_ns_;
    if (unpaced_) {
        // As often as the terminal needs, whatever the host's speed: the
        // step doubles while looks come sooner than half a wall
        // millisecond apart and halves when they come later than two.
        const uint64_t since = wall - last_look_wall_ns_;
        if (since < NS_PER_MS / 2)
            look_step_ns_ = std::min(look_step_ns_ * 2, MAX_UNPACED_LOOK_NS);
        else if (since > 2 * NS_PER_MS)
            look_step_ns_ = std::max<uint64_t>(look_step_ns_ / 2, NS_PER_MS);
    }
    last_look_wall_ns_ = wall;
    next_look_ns_ = now_ + look_step_ns_;
    const auto due_wall = static_cast<uint64_t>(static_cast<double>(virt) / wall_speed_);
    // A long step of virtual time (a wait jumping to its end) sleeps in
    // slices, so the terminal is still looked at while it passes.
    bool slept = false;
    while (due_wall > wall + 2 * NS_PER_MS) {
        wall_sleep(std::min(due_wall - wall, PACE_SLICE_NS));
        wall = wall_clock_ns() - wall_origin_ns_;
        last_pace_wall_ns_ = wall;
        on_wall_pace();
        slept = true;
    }
    if (!slept && wall >= last_pace_wall_ns_ + NS_PER_MS) {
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
