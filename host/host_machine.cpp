#include "host/host_machine.h"

#include "platform/line_tap.h"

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

uint64_t HostMachine::monotonic() const {
    ++counts_.clock_reads;
    return monotonic_ns();
}

HostMachine::HostMachine(Console* console)
    : console_(console), origin_ns_(monotonic_ns()), ref_raw_ns_(origin_ns_),
      previous_(pc::Machine::current_or_null()) {
    if (console_) set_vga(console_->colour());
    pc::Machine::set_current(this);
}

HostMachine::~HostMachine() {
    shutdown();
    if (pc::Machine::current_or_null() == this) pc::Machine::set_current(previous_);
}

uint64_t HostMachine::real_ns() const {
    leave_out_stall();
    return real_at(ref_raw_ns_);
}

void HostMachine::leave_out_stall() const {
    // A PC program never loses the processor; here the process may be
    // descheduled, or the terminal may take long to draw. A gap between two
    // readings (of platform calls, of the timer) longer than STALL_NS is
    // taken from the clock the program sees, so that a silence limit of
    // some milliseconds does not end an answer that is waiting in the tty
    // all along.
    // Platform calls take no reading: a gap holds a stall beyond STALL_NS
    // and CALL_SPAN_NS for each call made in it, MAX_GAP_NS at most.
    const uint64_t raw = monotonic();
    const uint64_t span = raw - ref_raw_ns_;
    const uint64_t calls = std::max<uint64_t>(since_reading_, 1);
    const uint64_t allowed = std::min(STALL_NS + (calls - 1) * CALL_SPAN_NS, MAX_GAP_NS);
    if (span > allowed) lost_ns_ += span - allowed;
    ref_raw_ns_ = raw;
    since_reading_ = 0;
}

uint64_t HostMachine::real_at(uint64_t raw) const {
    return raw - origin_ns_ - lost_ns_ + ahead_ns_;
}

uint64_t HostMachine::now_ns() const {
    uint64_t now = real_ns();
    // Taking an interrupt costs a PC some microseconds; here it could be
    // over within one timer clock, and a timer reading right after the
    // tick handler would then show the new tick with the old period's
    // count. The first reading after a delivery comes that much later on
    // the clock, which runs ahead for it.
    if (cost_until_ns_ > now) {
        run_ahead(cost_until_ns_ - now);
        now = cost_until_ns_;
    }
    cost_until_ns_ = 0;
    if (!interrupt_flag() && !delaying_) {
        // A disabled section is over in microseconds on a PC, and code
        // counts on it: a timer reading takes the count and the pending
        // tick as one. Here the process may be preempted in the middle, so
        // from its first reading the clock advances one call's cost a call
        // at most until the flag is set again, when it catches up.
        if (held_from_ns_ == 0) {
            held_from_ns_ = std::max(now, seen_ns_);
            held_from_calls_ = held_calls_;
        }
        now = std::min(now,
                       held_from_ns_ + uint64_t{held_calls_ - held_from_calls_} * DISABLED_CALL_NS);
    }
    seen_ns_ = std::max(seen_ns_, now);
    return seen_ns_;
}

uint64_t HostMachine::peek_ns() const {
    // An observer's look takes no reading: a stall it took into account
    // would leave the program's time as the observer saw it.
    const uint64_t now = real_at(monotonic());
    if (interrupt_flag() || delaying_ || held_from_ns_ == 0) return std::max(now, seen_ns_);
    return std::max(
        seen_ns_,
        std::min(now, held_from_ns_ + uint64_t{held_calls_ - held_from_calls_} * DISABLED_CALL_NS));
}

void HostMachine::add_source(HostSource* s) {
    loop_.add(s);
}

void HostMachine::remove_source(HostSource* s) {
    loop_.remove(s);
}

void HostMachine::check_signal() {
    if (const int sig = pending_end_signal()) exit_program(128 + sig);
}

uint32_t HostMachine::first_block_at(uint32_t idle) const {
    // More than IDLE_CALLS_BEFORE_BLOCK calls idle, and as many since the
    // last block: a loop that polls makes many calls between two blocks;
    // the few calls a program makes once its wait has ended (the next
    // command, the next byte) are not held up one block each.
    if (idle < calls_at_block_) return IDLE_CALLS_BEFORE_BLOCK + 1;
    return std::max(IDLE_CALLS_BEFORE_BLOCK, calls_at_block_ + IDLE_CALLS_BEFORE_BLOCK) + 1;
}

uint64_t HostMachine::block_ns(uint64_t now) {
    // Most calls are neither a counted poll nor a long idle run: they are
    // told so before the 8259 pair is asked.
    if (poll_end_ns_ == 0 && idle_calls() <= IDLE_CALLS_BEFORE_BLOCK) return 0;
    // A request already pending is taken first.
    if (pic().intr()) return 0;
    if (poll_end_ns_ != 0) {
        // A wait loop of the driver: nothing but an interrupt ends it
        // early, and one block serves the rest of its budget.
        return poll_end_ns_ > now ? poll_end_ns_ - now : 0;
    }
    const uint32_t idle = idle_calls();
    if (idle < first_block_at(idle)) return 0;
    calls_at_block_ = idle;
    uint64_t block = MAX_IDLE_BLOCK_NS;
    if (wake_ns_ > now) {
        block = std::min(block, wake_ns_ - now);
    } else if (now - wake_ns_ < LOOK_PERIOD_NS ||
               (pc::ns_from_clocks(pit().latch_clock()) < wake_ns_ &&
                now - wake_ns_ < WAKE_LOOK_NS)) {
        // The time polled for has just come, or came and the loop has not
        // read the timer since: it sees the time at its next look, and a
        // block now would last until something else. (A loop that never
        // looks again blocks once WAKE_LOOK_NS has passed.)
        return 0;
    }
    return block;
}

void HostMachine::serve(uint64_t timeout_ns) {
    // A source's error report may draw on the screen; nothing it does must
    // serve the sources again under the loop below.
    if (serving_) return;
    const ServingGuard guard(serving_);
    check_signal();
    // What a source has waiting goes out first: a tty with room takes it
    // now, and only one that stays full is polled for room. Its next due
    // time follows from what it handed on.
    loop_.flush_output();
    // Never sleep past a source's due time, nor across the next timer tick
    // unless only the machine's own tick handler would take it: the code
    // reads the time through the timer and says how long it waits (the
    // wait hint), so such ticks are counted into the tick word on waking,
    // before the code can look, and a wait takes no wake for each.
    const uint64_t now = now_ns();
    const bool count_ticks = ticks_countable();
    uint64_t until = next_due_ns();
    if (!count_ticks) until = std::min(until, pc::ns_from_clocks(next_tick_clock()));
    if (until > now)
        timeout_ns = std::min(timeout_ns, until - now);
    else
        timeout_ns = 0;

    // A block also takes back the time the clock was lent: it lasts that
    // much longer on the host's clock while the program's stands still.
    const uint64_t wall_ns = timeout_ns > 0 ? timeout_ns + ahead_ns_ : 0;
    if (wall_ns > 0)
        if (pc::LineTap* tap = pc::line_tap()) tap->idle(); // a block: the trace goes out first
    const uint64_t before = monotonic();
    const bool keys = loop_.wait(console_ ? console_->input_fd() : -1, wall_ns);
    const uint64_t after = monotonic();
    const uint64_t slept = after - before;
    if (wall_ns > 0) {
        const uint64_t back = std::min(ahead_ns_, slept);
        ahead_ns_ -= back;
        // The block itself is time the program waited; only a late return
        // is left out.
        if (slept > wall_ns + STALL_NS) lost_ns_ += slept - wall_ns - STALL_NS;
    } else if (slept > STALL_NS) {
        lost_ns_ += slept - STALL_NS;
    }
    ref_raw_ns_ = after;
    since_reading_ = 0;
    check_signal();
    const uint64_t looked = now_ns();
    loop_ns_ = looked;
    last_look_ns_ = looked - ahead_ns_;
    last_key_look_ns_ = looked;
    if (count_ticks) count_quiet_ticks(looked);
    if (keys) take_keys();
    loop_.serve(looked);
}

void HostMachine::look_at_keys() {
    // Only the keyboard: the sources are served at the calls' own looks,
    // and a peek a line (the paced upload's) would look at them as often.
    const int fd = console_ ? console_->input_fd() : -1;
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    const timespec zero{0, 0};
    ++counts_.ppolls;
    last_key_look_ns_ = seen_ns_;
    if (ppoll(&p, 1, &zero, nullptr) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        take_keys();
}

void HostMachine::take_keys() {
    const size_t before = keys_.size();
    console_->read_keys(keys_);
    if (keys_.size() != before) note_activity();
}

void HostMachine::draw_now() {
    if (!console_) return;
    uint32_t rows = take_dirty_rows();
    if (console_->needs_full_draw()) rows = (1u << SCREEN_ROWS) - 1;
    console_->draw(*this, rows);
    last_draw_ns_ = now_ns();
}

void HostMachine::pass_call() {
    // The machine's steps in one piece, on the clock as last read.
    pass_call_time();
    run_devices();
    service_timer(seen_ns_);
    deliver();
}

void HostMachine::pass_call_time() {
    // No reading of the clock: the call is counted, for the stall rule and
    // a disabled section's clock.
    ++counts_.calls;
    ++since_reading_;
    if (interrupts_delivered() != costed_delivered_) {
        costed_delivered_ = interrupts_delivered();
        cost_until_ns_ = seen_ns_ + INTERRUPT_COST_NS;
    }
    if (interrupt_flag()) {
        held_from_ns_ = 0;
        held_calls_ = 0;
    } else {
        ++held_calls_;
    }
}

void HostMachine::run_devices() {
    // Nothing is served with the interrupt flag clear: what a device
    // raises could only be taken once it is set again, and a disabled
    // section stays short.
    if (!interrupt_flag()) return;
    const uint64_t now = seen_ns_; // as the clock was last read
    // What the clock decides (a look, a source's due time, a draw) is
    // judged once a reading: the calls in between see no time pass, and
    // most of them (neither a counted poll nor a long idle run) pass here.
    const bool read = now != checked_ns_;
    if (!read && poll_end_ns_ == 0 && idle_calls() <= IDLE_CALLS_BEFORE_BLOCK) return;
    const uint64_t block = block_ns(now);
    bool look = block > 0;
    if (read) {
        checked_ns_ = now;
        look = look || look_due(now) || now >= next_due_ns();
    }
    if (look) {
        if (block > 0 || now - last_draw_ns_ >= DRAW_PERIOD_NS) draw_now();
        serve(block);
    }
}

uint32_t HostMachine::poll(uint32_t most) {
    set_interrupt_flag(true);
    const uint64_t start = now_ns();
    const uint64_t end = start + uint64_t{most} * POLL_NS;
    const uint64_t delivered = interrupts_delivered();
    uint64_t now = start;
    for (;;) {
        poll_end_ns_ = end;
        call_point();
        poll_end_ns_ = 0;
        now = now_ns();
        if (interrupts_delivered() != delivered || now >= end) break;
    }
    // Whole polls, rounded up: a budget never outlasts its polls x 1 us.
    const uint64_t polls = (now - start + POLL_NS - 1) / POLL_NS;
    return static_cast<uint32_t>(std::clamp<uint64_t>(polls, 1, most));
}

void HostMachine::wake_after_clocks(uint32_t counts) {
    // Counted from the reading the code compared, that is from the latch;
    // against the clock as the last call saw it, microseconds ago: no new
    // reading for each byte pause of an upload.
    const uint64_t now = seen_ns_;
    const uint64_t at = pc::ns_from_clocks(pit().latch_clock() + counts);
    if (at <= now) return;
    const uint64_t wait = at - now;
    wake_ns_ = at;
    if (may_lend(at, wait)) run_ahead(wait);
}

bool HostMachine::may_lend(uint64_t at_ns, uint64_t wait_ns) const {
    // A short wait is lent, unless something is due within it: a timer
    // tick, a source's next byte.
    return wait_ns <= LEND_NS && interrupt_flag() && ahead_ns_ + wait_ns <= MAX_AHEAD_NS &&
           at_ns < next_tick_ns() && at_ns < next_due_ns();
}

bool HostMachine::pause_clocks(uint32_t counts) {
    // From the clock as the last call saw it, microseconds ago, as the
    // reading the code would take now: the byte pauses of an upload take
    // none.
    const uint64_t wait = pc::ns_from_clocks(counts);
    const uint64_t at = seen_ns_ + wait;
    if (!may_lend(at, wait)) return false;
    wake_ns_ = at;
    run_ahead(wait);
    // The clock the calls after it see: moved on by the pause, unread.
    seen_ns_ = std::max(seen_ns_, real_at(ref_raw_ns_));
    return true;
}

void HostMachine::wait_ms(unsigned ms) {
    const ServingGuard real_time(delaying_); // a delay takes real time, whatever the flag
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
        const uint64_t now = now_ns();
        if (now - last_draw_ns_ >= DRAW_PERIOD_NS) draw_now();
        // The keyboard as the last look saw it, if that was recent: a key
        // reaches the program a few milliseconds late at most, and a peek
        // a line (the paced upload's) costs no system call each.
        if (last_key_look_ns_ == 0 || now - last_key_look_ns_ >= KEY_PEEK_NS) look_at_keys();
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
    loop_.shutdown();
    if (console_) {
        draw_now();
        console_->restore();
    }
}

} // namespace host
