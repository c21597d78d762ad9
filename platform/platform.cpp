// The platform calls, forwarded to the current machine.
#include "platform/platform.h"

#include <cstdlib>

#include "platform/machine.h"

using pc::Machine;

uint8_t inportb(uint16_t port) {
    Machine& m = Machine::current();
    m.call_point();
    return m.bus().read(port);
}

void outportb(uint16_t port, uint8_t value) {
    Machine& m = Machine::current();
    m.call_point();
    m.bus().write(port, value);
    m.deliver(); // a write may have raised a request (an unmask, a UART enable)
}

void io_delay() {
    Machine& m = Machine::current();
    m.io_pause();
    m.call_point();
}

void disable() {
    Machine& m = Machine::current();
    m.call_point();
    m.set_interrupt_flag(false);
}

void enable() {
    Machine& m = Machine::current();
    m.set_interrupt_flag(true);
    m.call_point();
}

int save_disable() {
    Machine& m = Machine::current();
    m.call_point();
    const int was = m.interrupt_flag() ? 1 : 0;
    m.set_interrupt_flag(false);
    return was;
}

void restore_flag(int state) {
    Machine& m = Machine::current();
    m.set_interrupt_flag(state != 0);
    m.call_point();
}

uint32_t poll_point(uint32_t most) {
    return Machine::current().poll(most == 0 ? 1 : most);
}

void timer_wait_hint(uint32_t counts) {
    Machine::current().wake_after_clocks(counts);
}

void timer_sleep_hint(uint32_t counts) {
    Machine::current().sleep_after_clocks(counts);
}

bool timer_pause(uint32_t counts) {
    return Machine::current().pause_clocks(counts);
}

void work_taken_hint() {
    Machine::current().note_activity();
}

isr_t getvect(int n) {
    Machine& m = Machine::current();
    m.call_point();
    return m.vector(n);
}

void setvect(int n, isr_t handler) {
    Machine& m = Machine::current();
    m.call_point();
    m.set_vector(n, handler);
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    Machine& m = Machine::current();
    m.call_point();
    return m.peekw(static_cast<uint32_t>(seg) * 16u + off);
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    Machine& m = Machine::current();
    m.call_point();
    m.pokew(static_cast<uint32_t>(seg) * 16u + off, value);
}

void delay(unsigned ms) {
    Machine::current().wait_ms(ms);
}

namespace {
bool unattended_keys = false;
} // namespace

void keys_unattended(bool on) {
    unattended_keys = on;
}

int bioskey(int cmd) {
    Machine& m = Machine::current();
    m.call_point();
    if (cmd == 1) return m.key_peek();
    if (unattended_keys && m.key_peek() == 0) return 13; // Enter
    return m.key_take();
}

void sound(unsigned hz) {
    Machine::current().tone(hz);
}
void nosound() {
    Machine::current().tone(0);
}

void screen_put(int row, int col, uint8_t ch, uint8_t attr) {
    Machine::current().put_cell(row, col, {ch, attr});
}

screen_cell screen_get(int row, int col) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return {' ', 0x07};
    return Machine::current().cell(row, col);
}

void screen_cursor(int row, int col) {
    Machine::current().set_cursor(row, col);
}

int screen_is_vga() {
    return Machine::current().vga() ? 1 : 0;
}

void sys_exit(int status) {
    Machine::current().exit_program(status);
    std::abort(); // exit_program never returns
}
