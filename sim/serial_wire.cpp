#include "sim/serial_wire.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace sim {

using namespace uart_regs;

namespace {

constexpr uint64_t NONE = UINT64_MAX;

// Nanoseconds times clock ticks of one bit: a bit lasts divisor x 16 clocks.
uint64_t bit_scale(const WireFormat& f) {
    return uint64_t{f.divisor} * 16 * NS_PER_S;
}

// The bit of a frame that time t (ns after its start edge) falls in.
uint64_t bit_index(const WireFormat& f, uint64_t elapsed) {
    return elapsed * UART_CLOCK_HZ / bit_scale(f);
}

// The first nanosecond of bit k.
uint64_t bit_start(const WireFormat& f, uint64_t k) {
    return (k * bit_scale(f) + UART_CLOCK_HZ - 1) / UART_CLOCK_HZ;
}

} // namespace

WireFormat WireFormat::from_lcr(uint8_t lcr, uint16_t divisor) {
    WireFormat f;
    f.divisor = divisor ? divisor : 65536u;
    f.data_bits = static_cast<uint8_t>(5 + (lcr & LCR_WLEN));
    f.parity = (lcr & LCR_PARITY) ? static_cast<uint8_t>(lcr & (LCR_PARITY | LCR_EVEN | LCR_STICK))
                                  : uint8_t{0};
    f.half_stops = (lcr & LCR_STOP2) ? (f.data_bits == 5 ? 3 : 4) : 2;
    return f;
}

uint64_t WireFormat::frame_ns() const {
    const uint64_t half_bits = 2 * bits() + half_stops;
    const uint64_t scaled = half_bits * divisor * 16 * NS_PER_S;
    return (scaled + UART_CLOCK_HZ) / (2 * uint64_t{UART_CLOCK_HZ}); // rounded
}

bool WireFormat::parity_level(uint8_t data) const {
    if (parity & LCR_STICK) return !(parity & LCR_EVEN); // stick: even gives 0, odd 1
    const bool odd_ones = std::popcount(static_cast<unsigned>(data)) & 1;
    return (parity & LCR_EVEN) ? odd_ones : !odd_ones;
}

SerialWire::SerialWire(SimMachine& m, Format receiver_format, Deliver deliver)
    : m_(m), format_(std::move(receiver_format)), deliver_(std::move(deliver)) {}

SerialWire::~SerialWire() {
    if (armed_) m_.cancel(ev_);
}

void SerialWire::send(uint8_t byte, const WireFormat& f) {
    const uint64_t now = m_.now_ns();
    const auto data = static_cast<uint8_t>(byte & ((1u << f.data_bits) - 1));
    spans_.push_back(Span{now, now + f.frame_ns(), f, data, false, now + bit_start(f, f.bits())});
    if (!armed_) hunt();
}

void SerialWire::break_on() {
    spans_.push_back(Span{m_.now_ns(), NONE, WireFormat{}, 0, true, NONE});
    if (!armed_) hunt();
}

void SerialWire::break_off() {
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
        if (it->low && it->t1 == NONE) {
            it->t1 = m_.now_ns();
            break;
        }
}

bool SerialWire::level(uint64_t t) const {
    bool high = true; // idle: mark
    for (const Span& s : spans_) {
        if (t < s.t0 || t >= s.t1) continue;
        if (s.low) return false; // a break holds the line low over anything sent
        const uint64_t k = bit_index(s.f, t - s.t0);
        if (k == 0)
            high = false; // start bit
        else if (k <= s.f.data_bits)
            high = (s.byte >> (k - 1)) & 1;
        else if (s.f.has_parity() && k == s.f.data_bits + 1u)
            high = s.f.parity_level(s.byte);
        // else a stop bit: mark
    }
    return high;
}

uint64_t SerialWire::next_fall(uint64_t from, uint64_t to) const {
    uint64_t best = NONE;
    auto consider = [&](uint64_t t) {
        if (t < from || t > to || t >= best) return;
        // Before time began the line was idle.
        if ((t == 0 || level(t - 1)) && !level(t)) best = t;
    };
    for (const Span& s : spans_) {
        if (s.t0 > to) break;
        if (s.t1 != NONE && s.t1 < from) continue;
        consider(s.t0);
        if (s.low) continue;
        for (uint64_t k = 1; k < s.f.bits(); ++k)
            consider(s.t0 + bit_start(s.f, k));
    }
    return best;
}

void SerialWire::hunt() {
    // What lies wholly before the receiver's look-out can no longer matter,
    // nor can a frame of which only its stop bits are left from just before
    // the look-out on: they are mark, as the idle line.
    size_t gone = 0;
    for (; gone < spans_.size(); ++gone) {
        const Span& s = spans_[gone];
        const bool over = s.t1 < hunt_from_;
        const bool in_stop = !s.low && hunt_from_ > s.stop_t0;
        if (!over && !in_stop) break;
    }
    spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(gone));
    // A frame alone on the line from the look-out on falls at its start.
    if (spans_.size() == 1 && !spans_.front().low && spans_.front().t0 >= hunt_from_) {
        if (spans_.front().t0 <= m_.now_ns()) arm(spans_.front().t0);
        return;
    }
    const uint64_t edge = next_fall(hunt_from_, m_.now_ns());
    if (edge != NONE) arm(edge);
}

void SerialWire::arm(uint64_t edge) {
    armed_ = true;
    edge_ = edge;
    // The character is taken in at the end of the receiver's own frame.
    ev_ = m_.at(edge + format_().frame_ns(), [this] { sample(); });
}

// Matched ends and a frame alone on the wire: sampling gives the byte sent,
// without errors, and the receiver looks on from its stop bit.
bool SerialWire::take_alone(const WireFormat& f) {
    const Span* frame = nullptr;
    const uint64_t end = edge_ + f.frame_ns();
    for (const Span& s : spans_) {
        if (s.t0 == edge_ && !s.low && s.f == f) {
            frame = &s;
            continue;
        }
        if (s.t0 < end && s.t1 > edge_) return false; // shares the time
    }
    if (!frame) return false;
    const uint8_t byte = frame->byte;
    hunt_from_ = edge_ + f.half_bit_ns(2 * f.bits() + 1);
    hunt();
    deliver_(byte, 0);
    return true;
}

void SerialWire::sample() {
    armed_ = false;
    const WireFormat f = format_();
    if (take_alone(f)) return;
    auto at = [&](uint64_t half) { return edge_ + f.half_bit_ns(half); };
    if (level(at(1))) { // false start: a glitch, not a character
        hunt_from_ = at(1);
        hunt();
        return;
    }
    uint8_t data = 0;
    bool all_low = true;
    unsigned k = 1;
    for (; k <= f.data_bits; ++k) {
        const bool b = level(at(2 * k + 1));
        data = static_cast<uint8_t>(data | (b ? 1u << (k - 1) : 0u));
        all_low = all_low && !b;
    }
    uint8_t errors = 0;
    if (f.has_parity()) {
        const bool p = level(at(2 * k + 1));
        if (p != f.parity_level(data)) errors |= LSR_PE;
        all_low = all_low && !p;
        ++k;
    }
    const uint64_t stop_t = at(2 * k + 1);
    const bool stop = level(stop_t);
    if (!stop) errors = static_cast<uint8_t>(all_low ? LSR_BI : errors | LSR_FE);
    // Where the receiver looks next, before the byte is handed on (whose
    // taker may send at once).
    if (!stop && !all_low) {
        // After a framing error the low stop bit is taken as the next start
        // bit, its middle being where the stop bit was sampled.
        hunt_from_ = stop_t - f.half_bit_ns(1);
        arm(hunt_from_);
    } else {
        hunt_from_ = stop_t;
        hunt();
    }
    deliver_(data, errors);
}

} // namespace sim
