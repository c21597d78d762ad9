// The wire side of the UART models: frame timing, the transmitter's shift
// register, the receiver with its character time-out, and the modem lines.
#include "sim/uart.h"

namespace sim {

namespace {

// A receive FIFO below its trigger level interrupts after this many frame
// times without a byte arriving or being read.
constexpr uint64_t TIMEOUT_FRAMES = 4;

} // namespace

void Uart::format_changed() {
    format_ = WireFormat::from_lcr(lcr_, div_);
    frame_ns_ = format_.frame_ns();
}

// ---- transmitter --------------------------------------------------------------

void Uart::start_shift() {
    tsr_ = tx_.pop(nullptr);
    tsr_busy_ = true;
    tsr_on_wire_ = line_ && !loopback();
    if (tsr_on_wire_) line_->uart_frame(tsr_, format_);
    if (tx_.count == 0) thr_ipending_ = true; // the holding register has emptied
    shift_event_ = m_.after(frame_ns_, [this] { shift_done(); });
}

void Uart::shift_done() {
    shift_event_ = 0;
    tsr_busy_ = false;
    const uint8_t byte = tsr_;
    if (tx_.count) start_shift(); // the next frame follows without a gap
    if (tsr_on_wire_) {
        if (line_) line_->uart_sent(byte, true);
    } else if (loopback()) {
        receive(byte, 0);
    }
    update_irq();
}

// ---- receiver -----------------------------------------------------------------

void Uart::line_receive(uint8_t byte) {
    line_receive_with_errors(byte, 0);
}

void Uart::line_receive_with_errors(uint8_t byte, uint8_t lsr_errors) {
    if (loopback()) return; // the receiver listens to the transmitter only
    receive(byte, lsr_errors & (LSR_PE | LSR_FE | LSR_BI));
}

void Uart::receive(uint8_t byte, uint8_t errors) {
    if (rx_.count < capacity()) {
        const bool at_top = rx_.count == 0;
        rx_.push(byte, errors);
        if (!fifo_enabled() || at_top) lsr_err_ |= errors;
        if (fifo_enabled() && errors) fifo_err_ = true;
    } else if (!fifo_enabled()) {
        rx_.back_byte() = byte; // the unread byte is lost
        rx_.back_err() = errors;
        lsr_err_ |= LSR_OE | errors;
    } else {
        lsr_err_ |= LSR_OE; // FIFO full: the new byte is lost, the FIFO kept
    }
    note_rx_activity();
    update_irq();
}

void Uart::note_rx_activity() {
    rx_activity_ns_ = m_.now_ns();
    if (!fifo_enabled() || rx_.count == 0 || timeout_armed_) return;
    // One pending check at a time: it moves itself on when activity moved.
    timeout_armed_ = true;
    timeout_event_ = m_.after(TIMEOUT_FRAMES * frame_ns_, [this] { timeout_check(); });
}

void Uart::timeout_check() {
    timeout_armed_ = false;
    if (!fifo_enabled() || rx_.count == 0) return;
    const uint64_t due = rx_activity_ns_ + TIMEOUT_FRAMES * frame_ns_;
    if (m_.now_ns() >= due) {
        timeout_pending_ = true;
        update_irq();
        return;
    }
    timeout_armed_ = true;
    timeout_event_ = m_.at(due, [this] { timeout_check(); });
}

// ---- modem lines --------------------------------------------------------------

void Uart::line_modem_inputs(bool cts, bool dsr, bool ri, bool dcd) {
    pin_cts_ = cts;
    pin_dsr_ = dsr;
    pin_ri_ = ri;
    pin_dcd_ = dcd;
    modem_inputs_changed();
}

void Uart::modem_inputs_changed() {
    const bool lb = loopback();
    uint8_t levels = 0;
    if (lb ? (mcr_ & MCR_RTS) : pin_cts_) levels |= MSR_CTS;
    if (lb ? (mcr_ & MCR_DTR) : pin_dsr_) levels |= MSR_DSR;
    if (lb ? (mcr_ & MCR_OUT1) : pin_ri_) levels |= MSR_RI;
    if (lb ? (mcr_ & MCR_OUT2) : pin_dcd_) levels |= MSR_DCD;
    const uint8_t old = msr_ & MSR_LINES;
    const uint8_t changed = old ^ levels;
    uint8_t deltas = msr_ & MSR_DELTAS;
    if (!connecting_) {
        if (changed & MSR_CTS) deltas |= MSR_DCTS;
        if (changed & MSR_DSR) deltas |= MSR_DDSR;
        if ((old & MSR_RI) && !(levels & MSR_RI)) deltas |= MSR_TERI; // ring ended
        if (changed & MSR_DCD) deltas |= MSR_DDCD;
    }
    msr_ = levels | deltas;
    update_irq();
}

void Uart::control_to_line() {
    if (!line_) return;
    if (loopback())
        line_->uart_control(false, false);
    else
        line_->uart_control(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
}

} // namespace sim
