// The Linux host as the PC: the monotonic clock, waits that sleep while
// devices are served, keys and screen through a Console, the speaker as
// the terminal bell. A loop that keeps polling without anything happening
// blocks in poll() on the console's input and the sources' descriptors
// instead of spinning.
//
// The clock the program sees is the monotonic clock less the time the host
// takes from it (the process descheduled, a slow terminal), and it moves
// one call's cost at a time while the interrupt flag is clear: the
// program's timing assumptions (a disabled section is short, an answer's
// bytes come without a pause the modem did not make) hold on a busy host.
#pragma once

#include <cstdint>
#include <deque>

#include "host/console.h"
#include "host/event_loop.h"
#include "platform/machine.h"

namespace host {

class HostMachine final : public pc::Machine {
  public:
    // console may be null: no keys, nothing drawn.
    explicit HostMachine(Console* console);
    ~HostMachine() override;

    uint64_t now_ns() const override;
    // The time the loop last woke and served the sources: what a device
    // reached through a platform call takes for now. It costs the call no
    // reading of the clock, and lags it by a look period at most.
    uint64_t loop_ns() const { return loop_ns_; }
    uint64_t peek_ns() const override;
    void wait_ms(unsigned ms) override;
    int key_peek() override;
    int key_take() override;
    void tone(unsigned hz) override;
    void shutdown() override;

    void add_source(HostSource* s);
    void remove_source(HostSource* s);
    // Draws the changed rows now.
    void draw_now();

    // Longest single block in ppoll() while idle, and how many calls of a
    // loop that meets nothing count as polling. A block also ends at the
    // next timer tick, a source's due time, the time the code polls for,
    // and whenever a descriptor or a signal wakes it.
    static constexpr uint64_t MAX_IDLE_BLOCK_NS = 100000000;
    static constexpr uint32_t IDLE_CALLS_BEFORE_BLOCK = 64;
    // A wait for a time this close (the byte pauses of 10 and 30 us of the
    // paced and acknowledged uploads) is not worth a block, which costs
    // more than the wait: the clock moves to its end at once, and the time
    // it ran ahead of the host's is taken back at the next block (which
    // lasts that much longer: no wait ends early for it). It never runs
    // ahead by more than MAX_AHEAD_NS: the byte pauses of a refill of the
    // tty bridge (507 bytes of 10 us) are taken back at the block that
    // waits for the next refill, not in blocks of their own.
    static constexpr uint64_t LEND_NS = 200000;
    static constexpr uint64_t MAX_AHEAD_NS = 10000000;
    // How often a busy loop looks at the descriptors and redraws.
    static constexpr uint64_t LOOK_PERIOD_NS = 1000000;
    // A key peek looks at the keyboard itself once this long has passed
    // since the last look at it (a block's or a peek's): as often as the
    // screen is drawn, and a key reaches the program that late at most.
    static constexpr uint64_t KEY_PEEK_NS = 40000000;
    // How long after the time polled for a loop that has not read the
    // timer since is still taken as about to look, not idle.
    static constexpr uint64_t WAKE_LOOK_NS = 10000000;
    static constexpr uint64_t DRAW_PERIOD_NS = 40000000;

    // A platform call takes no reading of the host's clock: the clock is
    // read where the program reads the time (now_ns: the timer's latch, a
    // wait), and between two readings the program sees none pass. A gap
    // between readings counts as a stall (see leave_out_stall) beyond
    // STALL_NS and CALL_SPAN_NS for each platform call made in it, and
    // beyond MAX_GAP_NS in any case: a preemption amid a handler's burst
    // of a thousand calls is still left out.
    static constexpr uint64_t CALL_SPAN_NS = 100000;
    static constexpr uint64_t MAX_GAP_NS = 8000000;

    // How far the clock moves per platform call while the interrupt flag
    // is clear (see pass_call_time).
    static constexpr uint64_t DISABLED_CALL_NS = 1000;
    // The longest gap between two platform calls the program's clock shows
    // (see leave_out_stall).
    static constexpr uint64_t STALL_NS = 1000000;
    // What entering and leaving an interrupt handler costs.
    static constexpr uint64_t INTERRUPT_COST_NS = 2000;

    // A counted poll blocks until something happens or its polls' worth
    // of time has passed.
    uint32_t poll(uint32_t most) override;
    void wake_after_clocks(uint32_t counts) override;
    // A pause short enough to lend is lent at once, without a reading.
    bool pause_clocks(uint32_t counts) override;
    // How far the clock runs ahead of the host's now (lent time).
    uint64_t ahead_ns() const { return ahead_ns_; }

    // What the machine has done so far, for the benches: platform calls,
    // readings of the host's clock, and ppoll() calls (the wakes).
    struct Counts {
        uint64_t calls = 0;
        uint64_t clock_reads = 0;
        uint64_t ppolls = 0;
    };
    Counts counts() const {
        Counts c = counts_;
        c.ppolls += loop_.ppolls();
        return c;
    }

  protected:
    void pass_call() override;
    void pass_call_time() override;
    void run_devices() override;

  private:
    // Waits up to timeout_ns in the loop, then serves what is ready.
    void serve(uint64_t timeout_ns);
    // The clock the program sees, before a disabled section holds it:
    // a new reading, with a stall since the last one left out.
    uint64_t real_ns() const;
    // The same, from a reading of the monotonic clock already taken.
    uint64_t real_at(uint64_t raw) const;
    // Reads the host's clock and leaves out a stall since the last reading.
    void leave_out_stall() const;
    // How long the call under way may block: a poll until its end, another
    // call once its loop has been idle for a while; 0 for not at all.
    uint64_t block_ns(uint64_t now);
    // The first count of idle calls, from idle on, at which a call may
    // block as an idle loop's.
    uint32_t first_block_at(uint32_t idle) const;
    uint64_t next_due_ns() const { return loop_.next_due_ns(); }
    // Whether a call at now (with the flag set) looks at the descriptors:
    // LOOK_PERIOD_NS since the last look, on the clock less the time lent.
    bool look_due(uint64_t now) const { return now - ahead_ns_ - last_look_ns_ >= LOOK_PERIOD_NS; }
    // Moves the clock ahead by ns without waiting (lent time).
    void run_ahead(uint64_t ns) const { ahead_ns_ += ns; }
    void check_signal();
    // Takes what the keyboard has, without waiting.
    void look_at_keys();
    // Reads the keys the keyboard's descriptor has ready.
    void take_keys();
    // Whether a wait of wait_ns that ends at at_ns may be lent.
    bool may_lend(uint64_t at_ns, uint64_t wait_ns) const;

    // The host's monotonic clock, counted.
    uint64_t monotonic() const;

    Console* console_;
    mutable Counts counts_;
    uint64_t origin_ns_;
    mutable uint64_t lost_ns_ = 0;       // host time left out of the clock (stalls)
    mutable uint64_t ahead_ns_ = 0;      // lent time not yet taken back by a block
    mutable uint64_t ref_raw_ns_ = 0;    // monotonic time of the last reading
    mutable uint32_t since_reading_ = 0; // platform calls since that reading
    // A disabled section's clock: its first reading, 0 for none yet, and
    // the calls made in the section, up to that reading and since.
    mutable uint64_t held_from_ns_ = 0;
    mutable uint32_t held_from_calls_ = 0;
    uint32_t held_calls_ = 0;
    mutable uint64_t seen_ns_ = 0;       // the time now_ns() last gave
    uint64_t costed_delivered_ = 0;      // interrupts whose cost has been paid
    mutable uint64_t cost_until_ns_ = 0; // the next reading shows at least this (a handler's entry)
    uint64_t checked_ns_ = UINT64_MAX;   // the clock the last look, due and draw checks judged
    // The last look at the descriptors, on the clock less the time lent:
    // pauses lent in a row (the paced upload's) bring no look of their own.
    uint64_t last_look_ns_ = 0;
    uint64_t last_key_look_ns_ = 0; // the last look at the keyboard
    uint64_t last_draw_ns_ = 0;
    uint64_t loop_ns_ = 0; // the last wake of the loop (serve)
    std::deque<int> keys_;
    EventLoop loop_;
    unsigned tone_hz_ = 0;
    uint32_t calls_at_block_ = 0; // idle_calls() at the last block
    uint64_t poll_end_ns_ = 0;    // end of the counted poll under way, 0 outside one
    uint64_t wake_ns_ = 0;        // the time the code polls for
    bool shut_ = false;
    bool serving_ = false;  // serve() under way
    bool delaying_ = false; // wait_ms() under way: its clock is never held
    struct ServingGuard {
        bool& flag;
        explicit ServingGuard(bool& f) : flag(f) { flag = true; }
        ~ServingGuard() { flag = false; }
    };
    pc::Machine* previous_;
};

} // namespace host
