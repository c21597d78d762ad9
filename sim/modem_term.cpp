#include "sim/modem_term.h"

namespace sim {

LineTerminal::LineTerminal(SimMachine& m, SerialLine& line) : m_(m), line_(line) {
    line_.attach_uart(this);
    line_.uart_control(true, true);
}

LineTerminal::~LineTerminal() {
    if (busy_) m_.cancel(ev_);
    line_.attach_uart(nullptr);
}

void LineTerminal::line_modem_inputs(bool cts, bool dsr, bool /*ri*/, bool dcd) {
    if (dcd != dcd_) dcd_log_.push_back({m_.now_ns(), dcd});
    dcd_ = dcd;
    dsr_ = dsr;
    const bool was = cts_;
    cts_ = cts;
    if (!was && cts && holding_) {
        holding_ = false;
        held_ns_ += m_.now_ns() - held_since_;
        next();
    }
}

void LineTerminal::send(const std::string& text) {
    if (out_pos_ >= out_.size()) {
        out_.clear();
        out_pos_ = 0;
    }
    out_ += text;
    if (!busy_ && !holding_) next();
}

void LineTerminal::next() {
    if (out_pos_ >= out_.size()) {
        busy_ = false;
        return;
    }
    if (!cts_) {
        busy_ = false;
        holding_ = true;
        held_since_ = m_.now_ns();
        return;
    }
    busy_ = true;
    const uint8_t byte = static_cast<uint8_t>(out_[out_pos_++]);
    ev_ = m_.after(frame_ns(), [this, byte] {
        busy_ = false;
        line_.uart_sent(byte);
        next();
    });
}

std::string LineTerminal::take() {
    std::string s;
    s.swap(rx_);
    return s;
}

std::string LineTerminal::wait(uint64_t ns) {
    m_.run_for(ns);
    return take();
}

std::string LineTerminal::talk(const std::string& text, uint64_t ns) {
    send(text);
    // A card that holds CTS low for good must not hang the caller.
    const uint64_t give_up = m_.now_ns() + 120 * NS_PER_S;
    while (!idle() && m_.now_ns() < give_up)
        m_.run_for(frame_ns() * (out_.size() - out_pos_ + 1)); // at least what is left
    return wait(ns);
}

} // namespace sim
