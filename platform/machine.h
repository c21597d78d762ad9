// The machine behind the platform calls. One machine is current at a time;
// main or a test fixture chooses it. The simulated PC and the Linux host are
// subclasses: they supply the clock, the waits, the keyboard, the speaker and
// what the screen is drawn on. The CPU flag, the vector table, the 8259 pair,
// the interval timer and the tick word are the same on both.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/pic8259.h"
#include "platform/pit8254.h"
#include "platform/platform.h"
#include "platform/port_bus.h"

namespace pc {

// Exact conversions between nanoseconds and timer input clocks, split at
// whole seconds so that no 128-bit division is needed: clocks_from_ns
// rounds down, ns_from_clocks rounds up, so clocks_from_ns(ns) >= c exactly
// when ns >= ns_from_clocks(c).
constexpr uint64_t clocks_from_ns(uint64_t ns) {
    constexpr uint64_t NS = 1000000000u;
    return ns / NS * PIT_HZ + ns % NS * PIT_HZ / NS;
}
constexpr uint64_t ns_from_clocks(uint64_t clocks) {
    constexpr uint64_t NS = 1000000000u;
    return clocks / PIT_HZ * NS + (clocks % PIT_HZ * NS + PIT_HZ - 1) / PIT_HZ;
}

class Machine {
  public:
    Machine();
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Called by every platform call: the machine main or the test fixture
    // made current (set_current).
    static Machine& current() {
        if (!current_) no_current_machine();
        return *current_;
    }
    static Machine* current_or_null() { return current_; }
    static void set_current(Machine* m) { current_ = m; }

    PortBus& bus() { return bus_; }
    PicPair& pic() { return pic_; }
    Pit8254& pit() { return pit_; }

    // ---- clock
    // Called by the machine's own timer and waits, and by the tests: the
    // machine's time in nanoseconds.
    virtual uint64_t now_ns() const = 0;
    // The same clock as an observer reads it (a report, a trace): it does
    // not count as the program's reading, which the host's clock keeps
    // account of, so watching a run leaves its timing alone.
    virtual uint64_t peek_ns() const { return now_ns(); }
    uint64_t now_clocks() const { return clocks_from_ns(now_ns()); }
    // Input clock of the next timer output edge (the next BIOS tick).
    uint64_t next_tick_clock() const { return next_tick_; }
    // The same edge in nanoseconds: ns_from_clocks(next_tick_clock()).
    uint64_t next_tick_ns() const { return next_tick_ns_; }

    // ---- the CPU
    bool interrupt_flag() const { return iflag_; }
    // Whether an interrupt handler is running.
    bool in_handler() const { return depth_ != 0; }
    void set_interrupt_flag(bool on) { iflag_ = on; }
    isr_t vector(int n) const { return vectors_[static_cast<uint8_t>(n)]; }
    void set_vector(int n, isr_t h) { vectors_[static_cast<uint8_t>(n)] = h; }
    // The handler a vector holds when the machine starts.
    static isr_t default_vector(int n);
    uint16_t peekw(uint32_t linear) const;
    void pokew(uint32_t linear, uint16_t value);
    uint16_t tick_word() const { return tick_word_; }
    void set_tick_word(uint16_t v) { tick_word_ = v; }
    uint64_t interrupts_delivered() const { return delivered_; }

    // Called by every platform call: time for the call, due device work,
    // the timer, then any interrupt the CPU may take.
    [[gnu::always_inline]] void call_point() {
        ++idle_calls_;
        // A call that can meet nothing (the quick span, below) only takes
        // its time: most calls of a timer reading or a status poll.
        if (quick_clock_ != nullptr) {
            const uint64_t cost = idle_calls_ <= quick_idle_max_      ? quick_cost_
                                  : idle_calls_ >= quick_steady_from_ ? quick_steady_cost_
                                                                      : 0;
            if (cost != 0 && *quick_clock_ + cost < quick_end_ && pit_.generation() == quiet_pit_ &&
                !(iflag_ && pic_.intr())) {
                *quick_clock_ += cost;
                return;
            }
        }
        pass_call();
    }
    // Called by poll_point, one pass of a counted wait loop: the flag is
    // set, and the machine may let time pass until something happens, up to
    // most polls' worth (POLL_NS each). Returns the polls' worth that
    // passed, 1 to most. Here: one ordinary call, one poll.
    virtual uint32_t poll(uint32_t most) {
        (void)most;
        set_interrupt_flag(true);
        call_point();
        return 1;
    }
    // Called by timer_wait_hint: the code polls the time for counts more
    // timer clocks.
    virtual void wake_after_clocks(uint32_t counts) { (void)counts; }
    // Called by timer_sleep_hint: the same from code that only reads the
    // time till then.
    virtual void sleep_after_clocks(uint32_t counts) { wake_after_clocks(counts); }
    // Called by timer_pause: the code pauses for counts timer clocks from
    // now; true when they have passed already. Here: the code reads the
    // time.
    virtual bool pause_clocks(uint32_t counts) {
        (void)counts;
        return false;
    }
    // Called by outportb (a write may raise a request) and the host's
    // waits: runs pending interrupts while the flag is set.
    void deliver() {
        if (iflag_ && pic_.intr()) deliver_pending();
    }
    // Called by the devices and work_taken_hint: something happened that a
    // polling loop may be waiting for.
    void note_activity() { idle_calls_ = 0; }
    uint32_t idle_calls() const { return idle_calls_; }

    // ---- platform services, per machine, called by the platform calls of
    // the same name: delay (wait_ms), bioskey (key_peek, key_take), sound
    // and nosound (tone), io_delay (io_pause), sys_exit (shutdown,
    // exit_program).
    virtual void wait_ms(unsigned ms) = 0;
    virtual int key_peek() = 0;
    virtual int key_take() = 0;
    virtual void tone(unsigned hz) = 0; // 0 silences
    virtual void io_pause() {}
    // Restores what the machine changed (terminal, ttys) before the end.
    virtual void shutdown() {}
    [[noreturn]] virtual void exit_program(int status);

    // ---- the text screen
    screen_cell cell(int row, int col) const { return cells_[row][col]; }
    void put_cell(int row, int col, screen_cell c);
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    void set_cursor(int row, int col);
    bool vga() const { return vga_; }
    void set_vga(bool on) { vga_ = on; }
    // Rows changed since the last call (bit per row); clears the marks.
    uint32_t take_dirty_rows();

  protected:
    // The quick span: up to quick_end_ on *quick_clock_, with the timer as
    // it was programmed and no interrupt the CPU would take, a call does
    // nothing but move *quick_clock_ on by its cost, exactly what pass_call
    // would do there: quick_cost_ up to quick_idle_max_ calls since the
    // last activity, quick_steady_cost_ from quick_steady_from_ calls on,
    // and in between the full pass. The machine keeps quick_end_ no later
    // than the first call that could meet something, and sets it back to 0
    // where it cannot tell; an interrupt taken ends the span too.
    // The simulated PC's quick clock is its virtual clock, each call
    // costing its time (an idle loop's stretched calls at their longest
    // from quick_steady_from_); the host's counts the calls that share a
    // reading of its clock, one each.
    uint64_t* quick_clock_ = nullptr;
    uint64_t quick_cost_ = 0;
    uint64_t quick_steady_cost_ = 0;
    mutable uint64_t quick_end_ = 0;
    uint32_t quick_idle_max_ = 0;
    uint32_t quick_steady_from_ = UINT32_MAX;
    // Up to here the timer needs no service (while its programming holds).
    uint64_t timer_quiet_until_ns() const { return quiet_from_ns_ + quiet_span_ns_; }
    // Whether service_timer(now) would find nothing to do.
    bool timer_quiet_at(uint64_t now) const {
        return now - quiet_from_ns_ < quiet_span_ns_ && pit_.generation() == quiet_pit_;
    }

    // Time one platform call takes (simulated PC) or nothing (host).
    virtual void pass_call_time() {}
    // Device work that is due now: events, host file descriptors.
    virtual void run_devices() {}
    // The work of one platform call once counted, in this order. A machine
    // may do the same steps in one piece of its own.
    virtual void pass_call() {
        pass_call_time();
        run_devices();
        service_timer();
        deliver();
    }
    // Raises the timer's request when its output edge has come.
    void service_timer() { service_timer(now_ns()); }
    // Timer edges up to until_ns that only the machine's own tick handler
    // would take (its vector in place, the line open, nothing else
    // requested or in service, the flag set, no handler running) are
    // counted into the tick word at once, as if each had been taken.
    // Returns how many; 0 when the usual way must serve them.
    uint64_t count_quiet_ticks(uint64_t until_ns);
    // Whether edges now would be counted so: a machine that blocks may
    // then sleep across them and count them when it wakes.
    bool ticks_countable() const;
    // The same, with now_ns() already at hand.
    void service_timer(uint64_t now) {
        // Until the next edge nothing changes, unless the timer was
        // reprogrammed or the clock went back.
        if (timer_quiet_at(now)) return;
        service_timer_at(now);
    }

  private:
    [[noreturn]] static void no_current_machine();
    void service_timer_at(uint64_t ns);
    // Whether the edge awaited is one of the timer's present schedule.
    bool next_tick_on_schedule() const;
    void set_next_tick(uint64_t clock) {
        next_tick_ = clock;
        next_tick_ns_ = ns_from_clocks(clock);
    }
    void deliver_pending();

    static inline Machine* current_ = nullptr;
    PortBus bus_;
    PicPair pic_;
    Pit8254 pit_;
    bool iflag_ = true;
    int depth_ = 0;
    uint64_t delivered_ = 0;
    uint32_t idle_calls_ = 0;
    uint64_t next_tick_ = 65536;
    uint64_t next_tick_ns_ = ns_from_clocks(65536);
    // service_timer has nothing to do from quiet_from_ns_ for quiet_span_ns_
    // (up to the next edge) while the timer keeps its count.
    uint64_t quiet_from_ns_ = 0;
    uint64_t quiet_span_ns_ = 0;
    uint32_t quiet_pit_ = 0;
    uint16_t tick_word_ = 0;
    std::array<isr_t, 256> vectors_{};
    screen_cell cells_[SCREEN_ROWS][SCREEN_COLS]{};
    uint32_t dirty_rows_ = 0;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    bool vga_ = true;
};

// Thrown by a test machine's exit_program, so tests can see the status.
struct ProgramExit {
    int status;
};

} // namespace pc
