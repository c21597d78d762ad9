// The simulated PC: platform services on virtual time. Devices schedule
// events; every platform call costs a little virtual time so that polling
// loops make progress; waits jump ahead from event to event. Runs are
// reproducible: the same inputs give the same bytes at the same times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "sim/event_queue.h"

namespace sim {

constexpr uint64_t NS_PER_MS = 1000000;
constexpr uint64_t NS_PER_S = 1000000000;

// Thrown when code waits for a key the script does not hold.
struct KeyScriptEnd : std::runtime_error {
    KeyScriptEnd() : std::runtime_error("key script exhausted") {}
};
// Thrown when virtual time passes the limit a test set.
struct TimeLimit : std::runtime_error {
    TimeLimit() : std::runtime_error("virtual time limit reached") {}
};

class SimMachine : public pc::Machine {
  public:
    SimMachine();
    ~SimMachine() override;

    // ---- virtual time
    // The clock and the event calls every device makes are defined out of
    // line, once: an inline copy compiled elsewhere with other options (a
    // fuzz target's sanitizers) could otherwise stand in for them.
    uint64_t now_ns() const override;
    // Starts the clock elsewhere (before anything ran): wrap tests.
    void set_start_ns(uint64_t t);
    EventQueue::Id at(uint64_t t_ns, EventFn&& fn);
    EventQueue::Id after(uint64_t dt_ns, EventFn&& fn);
    void cancel(EventQueue::Id id) { events_.cancel(id); }
    // Lets time pass with the CPU idle (interrupts still served).
    void run_for(uint64_t ns);
    void wait_ms(unsigned ms) override;
    // Virtual time a platform call costs while code is busy.
    void set_call_cost_ns(uint64_t ns) {
        call_cost_ = ns;
        quick_calls_in_use();
    }
    // Off: every call takes the machine's full pass (no quick span), so
    // that tests can show the span changes no byte, time or cell.
    void set_quick_calls(bool on) {
        quick_calls_ = on;
        quick_calls_in_use();
    }
    // Beyond this virtual time every platform call throws TimeLimit.
    void set_time_limit_ns(uint64_t t) {
        limit_ = t;
        quick_end_ = 0;
    }
    // The program: virtual time may not run ahead of the wall clock times
    // speed. The wall clock is read once a simulated millisecond (once a
    // wall millisecond below speed 1). An infinite speed does not pace: the
    // clock is read about once a wall millisecond, for the terminal, and
    // virtual time is only kept within UNPACED_BOUND times the wall clock,
    // so that a wait with nothing to do (a key wait) does not run it
    // through the years.
    void lock_to_wall(double speed);
    static constexpr double UNPACED_BOUND = 100000.0;
    // Lines of a machine locked to the wall clock keep no transcript: it
    // runs there for a person, and nothing reads one (a line trace has the
    // line tap), so memory stays flat in the size of the file.
    bool line_transcripts() const { return !wall_locked_; }
    // Time of the next scheduled event, UINT64_MAX when none.
    uint64_t next_event_ns() const { return events_.next_time(); }
    // A counted poll: time passes from stop to stop (events, timer edges,
    // keys, the time the code waits for) until an interrupt is taken or
    // the polls' worth has passed. Nothing else can end a wait loop of the
    // driver, so the loop takes few calls however long it waits.
    uint32_t poll(uint32_t most) override;
    // The time the code polls for is one more stop.
    void wake_after_clocks(uint32_t counts) override;
    // Code that only reads the time till then: the time passes in one
    // step, events, ticks and interrupts each at their own time.
    void sleep_after_clocks(uint32_t counts) override;
    // A delay from now: the same step, with no reading of the timer.
    bool pause_clocks(uint32_t counts) override;
    // A device changed what a read of its registers gives (line or modem
    // status, identification): a loop polling it has something to see.
    void note_device_change() { ++device_changes_; }

    // ---- keyboard script
    void key_at(uint64_t t_ns, int code);
    // Keys available from now on, in order.
    void keys(std::initializer_list<int> codes);
    void type(const std::string& text);
    size_t keys_left() const { return keys_.size(); }
    int key_peek() override;
    int key_take() override;
    // Called when a key is needed and none will come; default throws.
    std::function<int()> on_no_key;

    // ---- speaker
    struct Tone {
        uint64_t t_ns;
        unsigned hz;
    };
    void tone(unsigned hz) override;
    const std::vector<Tone>& tones() const { return tones_; }

    // ---- screen, read by tests
    std::string row_text(int row) const;
    std::string row_attrs_hex(int row) const;

    // ---- end of program: throws pc::ProgramExit
    [[noreturn]] void exit_program(int status) override;

  protected:
    // Called while time is locked to the wall clock, about every
    // millisecond of wall time: a terminal redraws and reads keys here.
    virtual void on_wall_pace() {}
    // The wall clock the lock reads and its sleep (steady clock and a
    // thread sleep; tests give their own).
    virtual uint64_t wall_clock_ns();
    virtual void wall_sleep(uint64_t ns);
    // A platform call in one piece: time, events, timer, interrupts.
    void pass_call() override;
    // Final: pass_call uses them directly.
    void pass_call_time() final;
    void run_devices() final {
        if (events_.next_time() <= now_) run_due_events();
    }

  private:
    void run_due_events();
    // The virtual time one platform call takes: its cost, stretched while
    // the code only polls, never past the next stop.
    void pass_time();
    // A call's cost after idle calls without activity.
    uint64_t cost_after(uint32_t idle) const;
    void advance_to(uint64_t t) {
        if (t <= now_) return;
        if (t > limit_) time_limit_reached();
        now_ = t;
        if (now_ >= next_look_ns_) pace_wall();
    }
    [[noreturn]] void time_limit_reached();
    // Idle time up to limit: to the next stop, or past quiet ticks at once.
    void idle_step(uint64_t limit);
    // What is due now: events, the timer's edge, interrupts.
    void serve_due() {
        run_devices();
        service_timer(now_);
        deliver();
    }
    // Idle time up to t, each stop on the way served.
    void idle_until(uint64_t t);
    // A delay's step: to t, then the code goes on at once.
    void sleep_until(uint64_t t);
    // The next time a wait or a poll must stop at: an event, a timer edge,
    // a key still to come.
    uint64_t next_stop() const {
        uint64_t stop = std::min(events_.next_time(), next_tick_ns());
        // A key already due is no stop: waits and polling go on past it.
        if (key_stop_ > now_) stop = std::min(stop, key_stop_);
        if (wake_stop_ > now_) stop = std::min(stop, wake_stop_);
        return stop;
    }
    void keys_changed() {
        key_stop_ = keys_.empty() ? UINT64_MAX : keys_.front().t;
        quick_end_ = 0;
    }
    // Sets up the quick span (see pc::Machine) for the call cost. Calls
    // that cost nothing are left to pass_call: there a call at the time the
    // code polls for is activity each time, not once.
    void quick_calls_in_use();
    // The quick span from now: to the next stop, the time limit, the
    // timer's next need of service or the next look at the wall clock.
    void quick_from_now() {
        quick_end_ = std::min({next_stop(), limit_, timer_quiet_until_ns(), next_look_ns_});
    }
    void pace_wall();

    struct Key {
        uint64_t t;
        int code;
    };
    EventQueue events_;
    uint64_t now_ = 0;
    uint64_t call_cost_ = 1000;
    uint64_t limit_ = UINT64_MAX;
    bool quick_calls_ = true;
    std::deque<Key> keys_;
    uint64_t key_stop_ = UINT64_MAX; // time of the first key, UINT64_MAX for none
    uint64_t wake_stop_ = 0;         // the time the code polls for, once passed no stop
    uint64_t device_changes_ = 0;
    // Wake times (timer clocks) the polling code asked since the last step
    // or the last thing that happened, and the idle count at the last ask.
    static constexpr int HINTS_KEPT = 4;
    uint64_t hints_[HINTS_KEPT] = {};
    int hints_n_ = 0;
    int repeats_ = 0; // asks in a row that repeated an earlier one
    uint32_t hint_idle_ = 0;
    std::vector<Tone> tones_;
    double wall_speed_ = 0;
    bool wall_locked_ = false;
    uint64_t wall_origin_ns_ = 0;
    uint64_t virt_origin_ns_ = 0;
    uint64_t last_pace_wall_ns_ = 0;
    uint64_t last_look_wall_ns_ = 0;
    uint64_t look_step_ns_ = 0;          // virtual time between looks at the wall
    uint64_t next_look_ns_ = UINT64_MAX; // virtual time of the next look
    bool unpaced_ = false;
    pc::Machine* previous_ = nullptr;
};

} // namespace sim
