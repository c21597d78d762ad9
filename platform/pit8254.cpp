#include "platform/pit8254.h"

namespace pc {

uint16_t Pit8254::count_now() const {
    return count_at(clocks_());
}

uint16_t Pit8254::count_at(uint64_t clock) const {
    const uint64_t since = clock - origin_;
    const uint32_t n = period();
    const uint32_t e = static_cast<uint32_t>(n == 65536u ? since & 0xFFFF : since % n);
    if (mode_ != 3) return static_cast<uint16_t>(n - e); // runs down by one; 65536 shows as 0
    // Square wave: the count runs down by two through each half period and
    // is reloaded at the start of each. An odd count is high for (n + 1) / 2
    // clocks (its first step is by one) and low for (n - 1) / 2 (its first
    // step is by three).
    const uint32_t high = (n + 1) / 2;
    if (e < high) return static_cast<uint16_t>(e == 0 ? n : n + (n & 1) - 2 * e);
    const uint32_t k = e - high;
    return static_cast<uint16_t>(k == 0 ? n : n - (n & 1) - 2 * k);
}

bool Pit8254::output_high() const {
    if (mode_ != 3) return true; // mode 2: low only for the clock before the reload
    const uint64_t since = clocks_() - origin_;
    const uint32_t n = period();
    const uint32_t e = static_cast<uint32_t>(n == 65536u ? since & 0xFFFF : since % n);
    return e < (n + 1) / 2;
}

uint8_t Pit8254::read(uint16_t offset) {
    if (offset != 0) return 0xFF;
    const uint16_t value = latch_valid_ ? latched_ : count_now();
    uint8_t byte;
    if (!read_high_next_) {
        byte = static_cast<uint8_t>(value & 0xFF);
        read_high_next_ = true;
    } else {
        byte = static_cast<uint8_t>(value >> 8);
        read_high_next_ = false;
        latch_valid_ = false; // a latch holds until both bytes are read
    }
    return byte;
}

void Pit8254::write(uint16_t offset, uint8_t value) {
    if (offset == 3) {
        if ((value >> 6) != 0) return; // channels 1 and 2: not modelled
        if ((value & 0x30) == 0) {     // counter latch command
            if (!latch_valid_) {
                latch_clock_ = clocks_();
                latched_ = count_at(latch_clock_);
                latch_valid_ = true;
                read_high_next_ = false;
            }
            return;
        }
        const uint8_t mode = (value >> 1) & 3; // modes 6 and 7 are 2 and 3
        // Only the two periodic modes are kept; a one-shot mode (0, 1, 4, 5)
        // would stop the BIOS tick, and nothing here programs one.
        if (mode != 2 && mode != 3) return;
        mode_ = mode;
        write_high_next_ = false;
        read_high_next_ = false;
        latch_valid_ = false;
        return;
    }
    if (offset != 0) return;
    if (!write_high_next_) {
        write_low_ = value;
        write_high_next_ = true;
        return;
    }
    write_high_next_ = false;
    reload_ = static_cast<uint16_t>(write_low_ | (value << 8));
    origin_ = clocks_(); // the new count starts now
    ++generation_;
}

} // namespace pc
