#include "line/timer.h"

#include "platform/platform.h"

uint32_t readtimer() {
    disable();
    outportb(0x20, 0x0A); // next read of 0x20 gives the request register
    outportb(0x43, 0x00); // latch channel 0's count
    const uint8_t irr = inportb(0x20);
    const uint8_t lo = inportb(0x40);
    const uint8_t hi = inportb(0x40);
    // The count runs down from 65536, which reads as 0 just after the
    // reload: that is the start of the tick, not its end.
    const uint16_t count = static_cast<uint16_t>(lo | (hi << 8));
    const uint16_t fine = count == 0 ? 0 : static_cast<uint16_t>(~count);
    uint16_t ticks = peekw(0x0000, 0x046C);
    enable();
    // A tick the BIOS has not counted yet: the count has just been reloaded
    // while its interrupt is still pending.
    if ((irr & 0x01) && (fine >> 8) == 0) ticks = static_cast<uint16_t>(ticks + 1);
    return (static_cast<uint32_t>(ticks) << 16) | fine;
}

int istimeup(uint32_t deadline) {
    // By the signed difference: the reading wraps once an hour, and a
    // deadline up to half the range (30 minutes) away stays ahead of it
    // however long the caller went without asking.
    const uint32_t now = readtimer();
    const int32_t late = static_cast<int32_t>(now - deadline);
    if (late >= 0) return 1;
    // Code polls this until the deadline: a machine that waits while code
    // polls may wake just then.
    timer_wait_hint(static_cast<uint32_t>(-static_cast<int64_t>(late)));
    return 0;
}

namespace {

void wait_counts(uint16_t n, uint32_t per_unit) {
    const uint32_t deadline = readtimer() + static_cast<uint32_t>(n) * per_unit;
    while (!istimeup(deadline)) {
    }
}

void program_channel0(uint8_t mode) {
    outportb(0x43, mode);
    outportb(0x40, 0x00);
    outportb(0x40, 0x00);
}

} // namespace

void s_delay(uint16_t n) {
    wait_counts(n, 1193182);
}
void d_delay(uint16_t n) {
    wait_counts(n, 119318);
}
void h_delay(uint16_t n) {
    wait_counts(n, 11932);
}
void m_delay(uint16_t n) {
    wait_counts(n, 1193);
}
void u_delay(uint16_t n) {
    wait_counts(n, 119);
}

// The reading needs a count that runs down by one: a BIOS leaves channel 0
// in mode 3, whose count runs down by two twice a period, so the program
// puts it in mode 2 (same period, same ticks) while it runs, and back after.
void init_timer() {
    program_channel0(0x34);
}
void reset_timer() {
    program_channel0(0x36);
}
