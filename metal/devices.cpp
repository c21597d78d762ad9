// The bare PC's clock, waits, speaker and text screen.
//
// Clock: the tick handler on vector 0x08 counts channel 0's periods into
// the BIOS tick count at 0040:006C and into a count of its own; the fine
// part comes from channel 0's count. In mode 2 the count runs down by one
// each input clock; in mode 3 (the BIOS's square wave) it runs down by two
// through each half period, so the half comes from the output bit that the
// read-back status gives.
#include "metal/metal.h"
#include "platform/platform.h"

namespace metal {
namespace {

volatile uint32_t g_periods = 0; // channel 0 periods since start
uint8_t g_mode = 3;              // channel 0's mode, as last programmed
uint64_t g_last_clock = 0;       // readings never go back

volatile uint16_t* screen_base() {
    return phys<uint16_t>(*phys<uint8_t>(VIDEO_MODE) == 7 ? 0xB0000 : 0xB8000);
}

} // namespace

void note_channel0_command(uint8_t value) {
    // Channel 0, a count to be loaded (not a latch or read-back command).
    if ((value >> 6) == 0 && (value & 0x30) != 0) g_mode = (value >> 1) & 7;
}

void tick_isr() {
    *phys<uint32_t>(TICK_ADDR) = *phys<uint32_t>(TICK_ADDR) + 1;
    g_periods = g_periods + 1;
    end_of_interrupt(0);
}

uint64_t clocks() {
    const int was = save_disable();
    out8(0x43, 0xC2); // read-back: status and count of channel 0
    const uint8_t status = in8(0x40);
    const uint8_t lo = in8(0x40);
    const uint8_t hi = in8(0x40);
    out8(0x20, 0x0A);
    const bool pending = (in8(0x20) & 0x01) != 0;
    uint32_t periods = g_periods;
    const uint32_t count = (lo | (hi << 8)) ? (lo | (hi << 8)) : 65536u;
    uint32_t into; // input clocks into the present period
    if ((g_mode & 3) == 3) {
        into = (65536u - count) / 2 + ((status & 0x80) ? 0u : 32768u);
    } else {
        into = 65536u - count;
    }
    // A period that ended while its interrupt still waits.
    if (pending && into < 32768u) ++periods;
    restore_flag(was);
    uint64_t c = static_cast<uint64_t>(periods) * 65536u + into;
    if (c < g_last_clock) c = g_last_clock;
    g_last_clock = c;
    return c;
}

void screen_clear() {
    volatile uint16_t* s = screen_base();
    for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; ++i)
        s[i] = 0x0720;
}

void screen_text(int row, const char* text, uint8_t attr) {
    volatile uint16_t* s = screen_base() + row * SCREEN_COLS;
    for (int col = 0; col < SCREEN_COLS; ++col) {
        const uint8_t ch = *text ? static_cast<uint8_t>(*text++) : ' ';
        s[col] = static_cast<uint16_t>(ch | (attr << 8));
    }
}

} // namespace metal

using namespace metal;

void delay(unsigned ms) {
    const uint64_t end = clocks() + static_cast<uint64_t>(ms) * 1193182u / 1000u;
    while (clocks() < end)
        asm volatile("pause");
}

void sound(unsigned hz) {
    if (hz < 19) hz = 19; // the divisor's 16 bits
    const uint32_t divisor = 1193182u / hz;
    out8(0x43, 0xB6); // channel 2, both bytes, square wave
    out8(0x42, static_cast<uint8_t>(divisor));
    out8(0x42, static_cast<uint8_t>(divisor >> 8));
    out8(0x61, in8(0x61) | 0x03); // gate and speaker on
}

void nosound() {
    out8(0x61, in8(0x61) & 0xFC);
}

void screen_put(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return;
    screen_base()[row * SCREEN_COLS + col] = static_cast<uint16_t>(ch | (attr << 8));
}

screen_cell screen_get(int row, int col) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return {' ', 0x07};
    const uint16_t v = screen_base()[row * SCREEN_COLS + col];
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

void screen_cursor(int row, int col) {
    const uint16_t crtc = *phys<uint8_t>(VIDEO_MODE) == 7 ? 0x3B4 : 0x3D4;
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) {
        out8(crtc, 0x0A);
        out8(crtc + 1, 0x20); // cursor off
        return;
    }
    const uint16_t at = static_cast<uint16_t>(row * SCREEN_COLS + col);
    out8(crtc, 0x0A);
    out8(crtc + 1, 0x0E); // underline cursor, scan lines 14-15
    out8(crtc, 0x0B);
    out8(crtc + 1, 0x0F);
    out8(crtc, 0x0E);
    out8(crtc + 1, static_cast<uint8_t>(at >> 8));
    out8(crtc, 0x0F);
    out8(crtc + 1, static_cast<uint8_t>(at));
}

int screen_is_vga() {
    return *phys<uint8_t>(VIDEO_MODE) == 7 ? 0 : 1;
}
