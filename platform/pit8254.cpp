#include "platform/pit8254.h"

namespace pc {

uint16_t Pit8254::count_now() const {
    const uint64_t since = clocks_() - origin_;
    const uint32_t p = period();
    const uint64_t elapsed = p == 65536u ? since & 0xFFFF : since % p; // the usual full count
    return static_cast<uint16_t>(period() - elapsed);                  // 65536 shows as 0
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
                latched_ = count_now();
                latch_valid_ = true;
                read_high_next_ = false;
            }
            return;
        }
        mode_ = (value >> 1) & 7;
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
