#include "sim/serial_line.h"

#include "platform/line_tap.h"

namespace sim {

using namespace uart_regs;

SerialLine::SerialLine(SimMachine& m)
    : m_(m), to_peer_(
                 m, [this] { return peer_format_; },
                 [this](uint8_t byte, uint8_t errors) {
                     // A break is no character for the card's command parser.
                     if (peer_ && !(errors & LSR_BI)) peer_->on_byte(byte);
                 }),
      to_uart_(
          m, [this] { return uart_ ? uart_->wire_format() : WireFormat{}; },
          [this](uint8_t byte, uint8_t errors) {
              on_wire_ = false;
              if (uart_) uart_->line_receive_with_errors(byte, errors);
          }) {
    logging_ = m.line_transcripts();
    // Room for a dialogue's transcript at once, not grown from one entry.
    if (logging_) log_.reserve(1024);
}

void SerialLine::attach_uart(UartEnd* u) {
    uart_ = u;
    inputs_changed();
}

void SerialLine::uart_sent(uint8_t byte, bool framed) {
    if (logging_) log_.push_back({m_.now_ns(), true, byte});
    if (pc::LineTap* tap = pc::line_tap()) tap->byte(m_.now_ns(), true, byte);
    if (!framed && peer_) peer_->on_byte(byte);
}

void SerialLine::uart_control(bool dtr, bool rts) {
    if (dtr == dtr_ && rts == rts_) return;
    const bool rts_rose = rts && !rts_;
    dtr_ = dtr;
    rts_ = rts;
    tap_lines();
    if (peer_) peer_->on_control(dtr, rts);
    if (rts_rose && !sending_) start_next();
}

void SerialLine::set_peer_obeys_rts(bool on) {
    peer_obeys_rts_ = on;
    if (!sending_) start_next();
}

void SerialLine::peer_send(uint8_t byte) {
    to_pc_.push_back(byte);
    if (!sending_) start_next();
}

void SerialLine::peer_send(const std::string& text) {
    for (unsigned char c : text)
        to_pc_.push_back(c);
    if (!sending_) start_next();
}

void SerialLine::peer_flush() {
    to_pc_.clear();
}

std::vector<uint8_t> SerialLine::bytes_to_uart(size_t most) const {
    std::vector<uint8_t> v;
    if (on_wire_ && most > 0) v.push_back(wire_byte_);
    for (auto it = to_pc_.begin(); it != to_pc_.end() && v.size() < most; ++it)
        v.push_back(*it);
    return v;
}

void SerialLine::start_next() {
    if (to_pc_.empty() || (peer_obeys_rts_ && !rts_)) {
        sending_ = false;
        return;
    }
    sending_ = true;
    const uint8_t byte = to_pc_.front();
    to_pc_.pop_front();
    wire_byte_ = byte;
    on_wire_ = true;
    to_uart_.send(byte, peer_format_);
    send_event_ = m_.after(frame_ns(), [this, byte] {
        if (logging_) log_.push_back({m_.now_ns(), false, byte});
        if (pc::LineTap* tap = pc::line_tap()) tap->byte(m_.now_ns(), false, byte);
        start_next();
    });
}

void SerialLine::set_cts(bool on) {
    cts_ = on;
    inputs_changed();
}
void SerialLine::set_dsr(bool on) {
    dsr_ = on;
    inputs_changed();
}
void SerialLine::set_dcd(bool on) {
    dcd_ = on;
    inputs_changed();
}
void SerialLine::set_ri(bool on) {
    ri_ = on;
    inputs_changed();
}

void SerialLine::inputs_changed() {
    tap_lines();
    if (uart_) uart_->line_modem_inputs(cts_, dsr_, ri_, dcd_);
}

void SerialLine::tap_lines() {
    if (pc::LineTap* tap = pc::line_tap())
        tap->lines(m_.now_ns(), pc::ModemLines{dtr_, rts_, cts_, dsr_, dcd_, ri_});
}

std::string SerialLine::sent_text() const {
    std::string s;
    for (const Entry& e : log_)
        if (e.to_modem) s.push_back(static_cast<char>(e.byte));
    return s;
}

std::string SerialLine::received_text() const {
    std::string s;
    for (const Entry& e : log_)
        if (!e.to_modem) s.push_back(static_cast<char>(e.byte));
    return s;
}

} // namespace sim
