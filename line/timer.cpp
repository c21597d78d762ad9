#include "line/timer.h"

#include "platform/platform.h"

namespace {

// The last reading, kept while channel 0 runs the program's count (from
// init_timer to reset_timer), and whether there is one.
bool g_set_up = false;
bool g_have_last = false;
uint32_t g_last = 0;

} // namespace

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
    // A tick the BIOS has not counted yet: the count has just been reloaded
    // while its interrupt is still pending.
    if ((irr & 0x01) && (fine >> 8) == 0) ticks = static_cast<uint16_t>(ticks + 1);
    uint32_t r = (static_cast<uint32_t>(ticks) << 16) | fine;
    if (g_set_up) {
        // The tick word and the request register can lag the count: an
        // emulated timer raises its request some time after its count has
        // been reloaded (and a request kept waiting past the allowance
        // above looks the same), so the count shows a tick they do not yet.
        // Taken as it is, the reading would step back a whole tick and a
        // deadline taken from it would fall that much early. So the reading
        // goes on from the last one, a count lower than the last one being a
        // reload, unless the tick word is further on.
        if (g_have_last) {
            const uint32_t reloaded = fine < static_cast<uint16_t>(g_last) ? 0x10000u : 0u;
            const uint32_t on = ((g_last & 0xFFFF0000u) + reloaded) | fine;
            if (static_cast<int32_t>(r - on) < 0) r = on;
        }
        g_last = r;
        g_have_last = true;
    }
    enable();
    return r;
}

namespace {

// Called by istimeup and wait_after: whether a reading reached the
// deadline; else the machine is told how far off it is (hint:
// timer_wait_hint or timer_sleep_hint).
bool reached(uint32_t deadline, void (*hint)(uint32_t)) {
    // By the signed difference: the reading wraps once an hour, and a
    // deadline up to half the range (30 minutes) away stays ahead of it
    // however long the caller went without asking.
    const int32_t late = static_cast<int32_t>(readtimer() - deadline);
    if (late >= 0) return true;
    hint(static_cast<uint32_t>(-static_cast<int64_t>(late)));
    return false;
}

} // namespace

int istimeup(uint32_t deadline) {
    // Code polls this until the deadline: a machine that waits while code
    // polls may wake just then.
    return reached(deadline, timer_wait_hint) ? 1 : 0;
}

void wait_after(uint32_t counts) {
    // A machine that lets a short pause pass at once spares all readings.
    if (counts != 0 && timer_pause(counts)) return;
    const uint32_t deadline = readtimer() + counts;
    // Said before the next reading: a machine that lets the time pass at
    // once spares the readings a short wait would take to see it.
    if (counts != 0) timer_sleep_hint(counts);
    while (!reached(deadline, timer_sleep_hint)) {
    }
}

namespace {

// Called by the delays: wait_after for n units of per_unit counts.
void wait_counts(uint16_t n, uint32_t per_unit) {
    wait_after(static_cast<uint32_t>(n) * per_unit);
}

// Called by init_timer and reset_timer: channel 0 in mode, with the full
// count of 65536.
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
    g_set_up = true; // the count starts afresh: no reading before it counts
    g_have_last = false;
}
void reset_timer() {
    program_channel0(0x36);
    g_set_up = false;
    g_have_last = false;
}
