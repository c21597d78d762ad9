// An observer of the serial line as the machine carries it: every byte
// between the PC and the modem with its time, and the modem control and
// status lines. The simulated PC reports from its serial line (where its
// transcript is kept), the host from its tty bridge (what was written to
// and read from the tty). The line trace is one; none is set by default.
#pragma once

#include <cstdint>

namespace pc {

struct ModemLines {
    bool dtr, rts, cts, dsr, dcd, ri;
};

class LineTap {
  public:
    virtual ~LineTap() = default;
    // A byte on the line; to_modem: PC to modem. t_ns on the machine's clock.
    virtual void byte(uint64_t t_ns, bool to_modem, uint8_t b) = 0;
    // The lines as they stand after a change of any of them.
    virtual void lines(uint64_t t_ns, const ModemLines& l) = 0;
    // The machine is about to block (host): whatever is gathered goes out.
    virtual void idle() {}
};

// Called by the machines' serial lines for every byte and line change: the
// tap set, nullptr for none.
LineTap* line_tap();
// Called by the line trace as it starts and ends: tap as the observer.
void set_line_tap(LineTap* tap);

} // namespace pc
