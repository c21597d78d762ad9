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

#include <poll.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "host/console.h"
#include "platform/machine.h"

namespace host {

// A device of the host with a file descriptor (a tty bridge, ...): polled
// together with the keyboard, served at every device pass.
class HostSource {
  public:
    virtual ~HostSource() = default;
    // Descriptor to wait on and the poll events wanted now; fd -1 for none.
    virtual int poll_fd() const = 0;
    virtual short poll_events() const = 0;
    // Moves data; called at device passes and when poll() reports the fd.
    virtual void service(uint64_t now_ns) = 0;
    // What poll() reported for the descriptor just before service (0 when
    // it was not polled or nothing is ready).
    virtual void poll_result(short revents) { (void)revents; }
    // When service must run again whatever the descriptor says (a paced
    // transmitter's next byte); UINT64_MAX for never. A block in poll()
    // ends by then.
    virtual uint64_t next_due_ns() const { return UINT64_MAX; }
    // Puts the device back as it was found (program end).
    virtual void shutdown() {}
};

class HostMachine : public pc::Machine {
  public:
    // console may be null: no keys, nothing drawn.
    explicit HostMachine(Console* console);
    ~HostMachine() override;

    uint64_t now_ns() const override;
    void wait_ms(unsigned ms) override;
    int key_peek() override;
    int key_take() override;
    void tone(unsigned hz) override;
    void shutdown() override;

    void add_source(HostSource* s);
    void remove_source(HostSource* s);
    // Draws the changed rows now.
    void draw_now();

    // Longest single block in poll() while idle, and how many calls of a
    // loop that meets nothing count as polling.
    static constexpr uint64_t MAX_IDLE_BLOCK_NS = 5000000;
    static constexpr uint32_t IDLE_CALLS_BEFORE_BLOCK = 64;
    // A polling loop spins this long before it may block: short waits (the
    // byte pauses of 10 and 30 us of the paced and acknowledged uploads)
    // are over before a block could end. Longer, and a streamed upload
    // spins away half of every burst's time.
    static constexpr uint64_t SPIN_BEFORE_BLOCK_NS = 100000;
    // How often a busy loop looks at the descriptors and redraws.
    static constexpr uint64_t LOOK_PERIOD_NS = 1000000;
    static constexpr uint64_t DRAW_PERIOD_NS = 40000000;

    // What one counted poll (a call that only sets the interrupt flag)
    // costs: a pass of a real machine's loop, so poll budgets last as long.
    static constexpr uint64_t POLL_COST_NS = 1000;
    // How far the clock moves per platform call while the interrupt flag
    // is clear (see pass_call_time).
    static constexpr uint64_t DISABLED_CALL_NS = 1000;
    // The longest gap between two platform calls the program's clock shows
    // (see leave_out_stall).
    static constexpr uint64_t STALL_NS = 1000000;
    // What entering and leaving an interrupt handler costs.
    static constexpr uint64_t INTERRUPT_COST_NS = 2000;

  protected:
    void pass_call_time(bool stretchable) override;
    void run_devices() override;

  private:
    // Waits up to timeout_ns for a descriptor, then serves what is ready.
    void serve(uint64_t timeout_ns);
    // The clock the program sees, before a disabled section holds it.
    uint64_t real_ns() const;
    void leave_out_stall();
    uint64_t idle_block_ns();
    // Whether something other than a timer tick happened since last asked.
    bool woken();
    uint64_t next_due_ns() const;
    void check_signal();

    Console* console_;
    uint64_t origin_ns_;
    uint64_t lost_ns_ = 0;          // host time left out of the clock (stalls)
    uint64_t ref_raw_ns_ = 0;       // monotonic time of the last platform call or wait
    uint64_t held_ns_ = 0;          // the clock inside a disabled section, 0 outside one
    mutable uint64_t seen_ns_ = 0;  // the time now_ns() last gave
    uint64_t costed_delivered_ = 0; // interrupts whose cost has been paid
    uint64_t last_look_ns_ = 0;
    uint64_t last_draw_ns_ = 0;
    std::deque<int> keys_;
    std::vector<HostSource*> sources_;
    std::vector<pollfd> fds_;
    unsigned tone_hz_ = 0;
    bool stretchable_ = true;     // the call under way may block while idle
    uint64_t idle_since_ns_ = 0;  // when the current idle run began, 0 outside one
    uint32_t calls_at_block_ = 0; // idle_calls() at the last block
    uint64_t seen_delivered_ = 0;
    uint16_t seen_ticks_ = 0;
    bool key_came_ = false;
    bool shut_ = false;
    bool serving_ = false; // serve() under way
    struct ServingGuard {
        bool& flag;
        explicit ServingGuard(bool& f) : flag(f) { flag = true; }
        ~ServingGuard() { flag = false; }
    };
    pc::Machine* previous_;
};

} // namespace host
