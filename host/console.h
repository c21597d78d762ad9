// What the host machine draws its screen on and reads its keys from.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {
class Machine;
}

namespace host {

class Console {
  public:
    virtual ~Console() = default;
    // Descriptor that becomes readable when keys arrive; -1 when none.
    virtual int input_fd() const = 0;
    // Moves the keys that have arrived, as BIOS codes, to the back of out.
    virtual void read_keys(std::deque<int>& out) = 0;
    // Draws the rows of m's screen whose bits are set, and the cursor.
    virtual void draw(const pc::Machine& m, uint32_t rows) = 0;
    // Whether the next draw must be a whole one (the terminal was resized).
    virtual bool needs_full_draw() const { return false; }
    virtual void bell() = 0;
    // Whether the display shows colours (else the monochrome attributes).
    virtual bool colour() const = 0;
    // Puts the terminal back as it was found; more calls do nothing.
    virtual void restore() = 0;
};

} // namespace host
