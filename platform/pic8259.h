// The cascaded pair of 8259 interrupt controllers of a PC/AT, in software.
// Master at 0x20/0x21 (lines 0-7, vectors 0x08-0x0F), slave at 0xA0/0xA1
// (lines 8-15, vectors 0x70-0x77) on master line 2. Edge triggered, fixed
// priority, non-specific and specific EOI, OCW3 register select.
// A request latched by its rising edge must still be high at the
// acknowledge; one whose line fell gives the chip's IR7 vector with no
// in-service bit (the default IR7). The master's slave input is the
// exception: the master answers it (line 2 in service) and a slave with
// no request left gives its own IR7 vector.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/port_bus.h"

namespace pc {

struct Pic8259 {
    uint8_t irr = 0;    // request register: latched rising edges
    uint8_t isr = 0;    // in-service register
    uint8_t imr = 0xFF; // mask register
    uint8_t level = 0;  // input line levels, for edge detection
    uint8_t vector_base = 0;
    bool read_isr = false; // OCW3: next even-port read gives ISR instead of IRR
    int init_step = 0;     // ICW2..ICW4 still expected after ICW1
    bool icw4_needed = false;

    // Called by the pair as a device line changes: a rising edge latched.
    void set_level(int line, bool high);
    // Called by the pair: the highest-priority unmasked request above
    // everything in service, or -1.
    int pending() const {
        const unsigned req = irr & static_cast<uint8_t>(~imr);
        if (req == 0) return -1;
        const int line = std::countr_zero(req);
        // A line in service at the same or a higher priority holds it back.
        const unsigned up_to = (2u << line) - 1;
        return (isr & up_to) ? -1 : line;
    }
    // Called by write for OCW2 0x20: the highest line in service ended.
    void eoi_nonspecific();
    // Called through the pair's ports (inportb, outportb): IRR or ISR (by
    // OCW3) or the mask read; ICWs, OCWs and the mask written.
    uint8_t read(uint16_t offset) const;
    void write(uint16_t offset, uint8_t value);
};

class PicPair {
  public:
    PicPair();
    // Called by the devices (UARTs, timer, cards): request line 0-15 up or
    // down (2 is the cascade and not for devices).
    void set_line(int line, bool high);
    // Called by the machine at each delivery point: true when the CPU's
    // INTR input is asserted.
    bool intr() const { return master_.pending() >= 0; }
    // Called by the machine for a CPU that saw INTR, the acknowledge: the
    // vector to run,
    // with ISR set, or a default IR7 (see above).
    int acknowledge();

    // Called by the machine as it is built: the master at 0x20/0x21 and the
    // slave at 0xA0/0xA1.
    void map(PortBus& bus);

    const Pic8259& master() const { return master_; }
    const Pic8259& slave() const { return slave_; }
    void reset();

  private:
    class Port : public IoDevice {
      public:
        Port(PicPair* owner, Pic8259* chip) : owner_(owner), chip_(chip) {}
        uint8_t read(uint16_t offset) override;
        void write(uint16_t offset, uint8_t value) override;

      private:
        PicPair* owner_;
        Pic8259* chip_;
    };
    void update_cascade();
    Pic8259 master_;
    Pic8259 slave_;
    Port master_port_{this, &master_};
    Port slave_port_{this, &slave_};
};

} // namespace pc
