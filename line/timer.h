// The fine clock: the BIOS tick word joined with the interval timer's count
// into one 32-bit reading of 1/1193182 s, with deadlines and busy waits.
#pragma once

#include <cstdint>

constexpr uint32_t TIMER_PER_SECOND = 1193182;
constexpr uint32_t TIMER_PER_HUNDREDTH = 11932;

// Called by the line primitives, the uploads and the progress for their
// deadlines and gaps: the reading now.
uint32_t readtimer();
// Called by every wait that has a deadline: 1 once the deadline (a reading
// plus a count) has been reached, else 0; deadlines up to half the
// reading's range ahead are kept across its wrap.
int istimeup(uint32_t deadline);
// Called by the delays below and by the uploads' byte pause: waits `counts`
// timer clocks from now, doing nothing else: the time is read until they
// have passed, unless the machine lets them pass at once (timer_pause).
void wait_after(uint32_t counts);
// Called by sendat (h_delay) and sendtomodem's '~' (m_delay); the others
// are not called by the program: waits of n units.
void s_delay(uint16_t n); // seconds
void d_delay(uint16_t n); // tenths of a second
void h_delay(uint16_t n); // hundredths of a second
void m_delay(uint16_t n); // milliseconds
void u_delay(uint16_t n); // units of 119 counts, about 0.1 ms
// Called as the program starts (init_timer) and, on the bare PC, as it
// ends (reset_timer): the program's own set-up of channel 0 (mode 2, rate
// generator), without which readtimer is not sound, and the BIOS's square
// wave (mode 3) back. In between, a reading never steps back across a tick
// whose request comes after the count has been reloaded.
void init_timer();
void reset_timer();
