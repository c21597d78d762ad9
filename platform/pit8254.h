// Channel 0 of the 8253/8254 interval timer, clocked at 1,193,182 Hz.
// Command port 0x43 (latch 0x00, modes 0x34/0x36), count at 0x40, read and
// written low byte then high byte. Channels 1 and 2 are accepted and ignored.
// The count runs as the chip's does: by one in mode 2 (rate generator), by
// two through each half period in mode 3 (square wave, the mode a BIOS
// leaves), reloaded at the start of each half. The model starts in mode 2
// with a full count; a test stands for a BIOS's square wave by programming
// mode 3. Commands for the one-shot modes (0, 1, 4, 5) are ignored.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/port_bus.h"

namespace pc {

constexpr uint64_t PIT_HZ = 1193182;

class Pit8254 : public IoDevice {
  public:
    explicit Pit8254(std::function<uint64_t()> clocks) : clocks_(std::move(clocks)) {}
    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;

    // Called by the machine's timer service (period, origin, generation)
    // and its clock (latch_clock) to keep line 0 and the reading in step;
    // by the tests for the rest.
    // Input clocks per output period (65536 for a loaded count of 0).
    uint32_t period() const { return reload_ ? reload_ : 65536u; }
    // Input clock at which the current period started counting.
    uint64_t origin() const { return origin_; }
    // The count channel 0 shows now (0 stands for 65536).
    uint16_t count_now() const;
    uint8_t mode() const { return mode_; }
    // Channel 0's output: in mode 3 high through the first half period.
    bool output_high() const;
    // Changes whenever a new count is loaded (a new origin and period).
    uint32_t generation() const { return generation_; }
    // Input clock of the last latch command: when the count last read was taken.
    uint64_t latch_clock() const { return latch_clock_; }

  private:
    // The count at an input clock of the current period or later.
    uint16_t count_at(uint64_t clock) const;
    std::function<uint64_t()> clocks_;
    uint64_t origin_ = 0;
    uint16_t reload_ = 0;
    uint8_t mode_ = 2;
    uint16_t latched_ = 0;
    bool latch_valid_ = false;
    bool read_high_next_ = false;
    bool write_high_next_ = false;
    uint8_t write_low_ = 0;
    uint32_t generation_ = 0;
    uint64_t latch_clock_ = 0;
};

} // namespace pc
