// UART models of the simulated PC: 8250, 16450, 16550 (FIFO broken) and
// 16550A (16-byte FIFOs). Eight registers at any base address, the request
// line on the 8259 pair gated by OUT2, and the wire timed from the divisor
// and frame format through a SerialLine.
#pragma once

#include <cstdint>

#include "platform/port_bus.h"
#include "sim/serial_line.h"
#include "sim/sim_machine.h"

namespace sim {

enum class UartKind { U8250, U16450, U16550, U16550A };

class Uart : public pc::IoDevice, public UartEnd {
  public:
    // Maps itself on the machine's bus at base (8 ports) with its request
    // line on the 8259 pair.
    Uart(SimMachine& m, UartKind kind, uint16_t base, int irq_line);
    ~Uart() override; // unmaps, lowers its line
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    void connect(SerialLine& line); // attach_uart on the line, keeps the pointer
    // Moves the card (used when Plug and Play configures it).
    void map_at(uint16_t base, int irq_line);
    void unmap(); // no longer on the bus (reads there give 0xFF)
    bool mapped() const;

    // Side-effect-free views for tests.
    uint8_t ier() const;
    uint8_t lcr() const;
    uint8_t mcr() const;
    uint8_t fcr() const;
    uint16_t divisor() const;
    bool fifo_enabled() const;
    bool irq_output() const;

    uint64_t frame_ns() const override;
    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    void line_receive(uint8_t byte) override;
    void line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) override;

  private:
    struct State;
    State* s_;
};

} // namespace sim
