// The register side of a UART model at COM1 of a test's simulated PC, as
// the UART tests drive it: a byte out to a register, a byte in, and the
// divisor and line format set through the latch.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "sim/uart.h"

namespace uart_rig {

constexpr uint16_t COM1 = 0x3F8;

inline void out(uint16_t off, uint8_t v) {
    outportb(static_cast<uint16_t>(COM1 + off), v);
}
inline uint8_t in(uint16_t off) {
    return inportb(static_cast<uint16_t>(COM1 + off));
}
inline void set_format(uint16_t divisor, uint8_t lcr) {
    out(sim::UART_LCR, sim::LCR_DLAB);
    out(sim::UART_RBR, static_cast<uint8_t>(divisor));
    out(sim::UART_IER, static_cast<uint8_t>(divisor >> 8));
    out(sim::UART_LCR, lcr);
}

} // namespace uart_rig
