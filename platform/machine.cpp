#include "platform/machine.h"

#include <cstdlib>
#include <utility>

namespace pc {

namespace {

constexpr uint32_t TICK_WORD_ADDR = 0x46C;

// The machine's own timer handler: count the tick, end the interrupt.
void bios_timer_isr() {
    Machine& m = Machine::current();
    m.set_tick_word(static_cast<uint16_t>(m.tick_word() + 1));
    outportb(0x20, 0x20);
}

// A BIOS's handler for a hardware line nobody claimed: end the interrupt.
// On IR7 of either chip it first reads the in-service register: a default
// IR7 (a request that fell before the acknowledge) has no bit there and
// takes no end-of-interrupt on that chip, which would end another line's
// service; the slave's comes through the master's line 2, which still
// needs its own.
template <int Line> void bios_unclaimed_isr() {
    if ((Line & 7) == 7) {
        const uint16_t cmd = Line < 8 ? 0x20 : 0xA0;
        outportb(cmd, 0x0B); // OCW3: read ISR
        const uint8_t isr = inportb(cmd);
        outportb(cmd, 0x0A); // back to IRR, as found
        if (!(isr & 0x80)) {
            if (Line >= 8) outportb(0x20, 0x20);
            return;
        }
    }
    if (Line >= 8) outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
}

void bios_iret() {}

template <size_t... L> constexpr std::array<isr_t, 16> unclaimed_table(std::index_sequence<L...>) {
    return {&bios_unclaimed_isr<static_cast<int>(L)>...};
}
constexpr std::array<isr_t, 16> UNCLAIMED = unclaimed_table(std::make_index_sequence<16>{});

} // namespace

Machine::Machine() : pit_([this] { return now_clocks(); }) {
    pic_.map(bus_);
    bus_.map(0x40, 4, &pit_);
    for (int n = 0; n < 256; ++n)
        vectors_[n] = default_vector(n);
    for (auto& row : cells_)
        for (auto& c : row)
            c = {' ', 0x07};
    dirty_rows_ = (1u << SCREEN_ROWS) - 1;
}

Machine::~Machine() {
    if (current_ == this) current_ = nullptr;
}

void Machine::no_current_machine() {
    throw std::logic_error("no current machine");
}

isr_t Machine::default_vector(int n) {
    if (n == 0x08) return &bios_timer_isr;
    if (n >= 0x09 && n <= 0x0F) return UNCLAIMED[static_cast<size_t>(n - 0x08)];
    if (n >= 0x70 && n <= 0x77) return UNCLAIMED[static_cast<size_t>(n - 0x70 + 8)];
    return &bios_iret;
}

uint16_t Machine::peekw(uint32_t linear) const {
    return linear == TICK_WORD_ADDR ? tick_word_ : 0;
}

void Machine::pokew(uint32_t linear, uint16_t value) {
    if (linear == TICK_WORD_ADDR) tick_word_ = value;
}

void Machine::service_timer_at(uint64_t ns) {
    const uint64_t period = pit_.period();
    const uint64_t origin = pit_.origin();
    const uint64_t now = clocks_from_ns(ns);
    // The first output edge after now on the timer's present schedule. A
    // count loaded since the edge awaited was set starts a schedule of its
    // own (the chip resets its output with the mode): an edge of the
    // period it cut short would come while the new count still runs.
    const uint64_t edge = origin + period * ((now - origin) / period + 1);
    if (!next_tick_on_schedule() || next_tick_ > edge) set_next_tick(edge);
    if (now >= next_tick_) {
        // Output edge of channel 0: a request on line 0. The output is high
        // but for the moment of the edge, so the request is still up when
        // the CPU acknowledges it. Edges missed while the CPU was not
        // looking are lost, as on the hardware.
        pic_.set_line(0, false);
        pic_.set_line(0, true);
        set_next_tick(edge);
    }
    // Now origin < next_tick_ <= edge and now < next_tick_. The edge only
    // moves later as time goes on, so nothing changes before next_tick_.
    quiet_from_ns_ = ns;
    quiet_span_ns_ = now >= origin ? next_tick_ns_ - ns : 0;
    quiet_pit_ = pit_.generation();
}

bool Machine::next_tick_on_schedule() const {
    const uint64_t origin = pit_.origin();
    return next_tick_ > origin && (next_tick_ - origin) % pit_.period() == 0;
}

bool Machine::ticks_countable() const {
    const Pic8259& master = pic_.master();
    if (!iflag_ || depth_ != 0 || vectors_[8] != &bios_timer_isr) return false;
    // An edge awaited off the schedule is put right by the next service
    // first: counted, it would stand for an edge that never comes.
    if (!next_tick_on_schedule()) return false;
    return master.irr == 0 && master.isr == 0 && !(master.imr & 0x01) && pic_.slave().isr == 0;
}

uint64_t Machine::count_quiet_ticks(uint64_t until_ns) {
    if (!ticks_countable()) return 0;
    const uint64_t until = clocks_from_ns(until_ns);
    const uint64_t period = pit_.period();
    if (next_tick_ > until) return 0;
    const uint64_t n = (until - next_tick_) / period + 1;
    tick_word_ = static_cast<uint16_t>(tick_word_ + n);
    delivered_ += n;
    set_next_tick(next_tick_ + n * period);
    quiet_span_ns_ = 0; // the next service_timer looks again
    quick_end_ = 0;     // and no call may pass it by
    return n;
}

void Machine::deliver_pending() {
    if (depth_ > 4) return;
    quick_end_ = 0; // the handler's calls are the machine's to judge
    while (iflag_ && pic_.intr()) {
        const int v = pic_.acknowledge();
        ++delivered_;
        // The machine's own tick handler only counts the tick word: a loop
        // that waits for time says so (the wait hint) and wakes at its time,
        // so a tick leaves a polling loop as idle as it was.
        const bool activity = v != pic_.master().vector_base || vectors_[8] != &bios_timer_isr;
        if (activity) note_activity();
        iflag_ = false; // the CPU clears IF on entry; IRET restores it
        ++depth_;
        if (isr_t h = vectors_[static_cast<uint8_t>(v)]) h();
        --depth_;
        iflag_ = true;
        quick_end_ = 0; // and so are the program's calls after it
        // And again once the handler is done: its own calls (a burst of
        // bytes moved, a call or two each) are its work, not the program
        // polling, and the program has yet to look at what it did. Counted
        // from the start only, a long burst would make the program's next
        // call look idle, and a reader with a deadline would sleep to it
        // with the rest of its answer in the buffer.
        if (activity) note_activity();
    }
}

void Machine::exit_program(int status) {
    shutdown();
    std::exit(status);
}

void Machine::put_cell(int row, int col, screen_cell c) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return;
    screen_cell& cur = cells_[row][col];
    if (cur.ch == c.ch && cur.attr == c.attr) return;
    cur = c;
    dirty_rows_ |= 1u << row;
}

void Machine::set_cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
}

uint32_t Machine::take_dirty_rows() {
    return std::exchange(dirty_rows_, 0u);
}

} // namespace pc
