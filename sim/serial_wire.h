// One direction of a serial cable, at the level of the bits: the sender puts
// each frame on the wire at its own bit time and format, and the receiver
// samples the levels at its own, as a 16550 does: a falling edge starts a
// character, the start bit is checked at its middle (high there: a false
// start, ignored), every further bit is sampled at its middle from that
// edge. A stop bit sampled low is a framing error, after which the receiver
// takes that low as the next start bit; a character whose every sample is
// low is a break, and the receiver waits for the line to go high again.
// Matched ends give the bytes sent at the times they were sent.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/uart_regs.h"
#include "sim/sim_machine.h"

namespace sim {

// Speed and frame of one end.
struct WireFormat {
    uint32_t divisor = 1;   // of the 1.8432 MHz clock over 16: 1 is 115,200 bit/s
    uint8_t data_bits = 8;  // 5 to 8
    uint8_t parity = 0;     // LCR bits 3-5 (LCR_PARITY, LCR_EVEN, LCR_STICK); 0: none
    uint8_t half_stops = 2; // 2, 3 (1.5 stop bits), 4

    // The format a UART's line control register and divisor latch give.
    static WireFormat from_lcr(uint8_t lcr, uint16_t divisor);
    bool has_parity() const { return parity & uart_regs::LCR_PARITY; }
    // Bits before the stop bit: start, data, parity.
    unsigned bits() const { return 1u + data_bits + (has_parity() ? 1u : 0u); }
    // One frame's time, rounded to the nanosecond.
    uint64_t frame_ns() const;
    // Offset of half bit h from the start edge (h = 1: middle of the start bit).
    uint64_t half_bit_ns(uint64_t h) const {
        return h * divisor * 8 * NS_PER_S / uart_regs::UART_CLOCK_HZ;
    }
    // Level of the parity bit for these data bits.
    bool parity_level(uint8_t data) const;
    bool operator==(const WireFormat&) const = default;
};

class SerialWire {
  public:
    // What the receiver hands on: the byte and its LSR_PE, LSR_FE, LSR_BI.
    using Deliver = std::function<void(uint8_t byte, uint8_t errors)>;
    using Format = std::function<WireFormat()>;
    SerialWire(SimMachine& m, Format receiver_format, Deliver deliver);
    ~SerialWire();
    SerialWire(const SerialWire&) = delete;
    SerialWire& operator=(const SerialWire&) = delete;

    // A frame begins now at the sender's format.
    void send(uint8_t byte, const WireFormat& f);
    // The sender holds the line low (break) from now until break_off.
    void break_on();
    void break_off();

  private:
    struct Span {
        uint64_t t0, t1; // [t0, t1)
        WireFormat f;
        uint8_t byte;
        bool low;         // a break: low throughout
        uint64_t stop_t0; // where its stop bits begin (a break: NONE)
    };
    bool level(uint64_t t) const;
    // The first falling edge in [from, to]; UINT64_MAX when none.
    uint64_t next_fall(uint64_t from, uint64_t to) const;
    void hunt();
    void arm(uint64_t edge);
    void sample();
    bool take_alone(const WireFormat& f);

    SimMachine& m_;
    Format format_;
    Deliver deliver_;
    // In time order; a few at most (the frames the receiver has not passed),
    // kept in a vector whose room is reused frame after frame.
    std::vector<Span> spans_;
    uint64_t hunt_from_ = 0; // the receiver looks for a start edge from here
    bool armed_ = false;     // a character is being taken in
    uint64_t edge_ = 0;
    EventQueue::Id ev_ = 0;
};

} // namespace sim
